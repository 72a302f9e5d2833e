#pragma once

// What the framework's plug-in wrappers call in our code, included by both wrappers (see
// framework-patches/README.md): each unit here holds the logic of one patch, and the patches
// are only its call sites.

#include "Lv2/HostOptions.h"
#include "Lv2/ParameterPorts.h"
#include "Lv2/WindowPortSync.h"
#include "ProcessingLimits.h"
#include "State/HostStateFraming.h"
#include "WindowScale.h"

#pragma once

#include "Controls.h"
#include "HostSupport.h"

#include <vector>

namespace kelvaro::cli
{

/** A named setting for a kind of material. Controls it leaves out stay at their starting
    positions.
*/
struct FactoryPreset
{
    const char* name;
    const char* material;   // what it is made for, as `kelvaro presets` shows it
    host::Settings settings;
};

/** The factory presets, in the order they are listed. */
const std::vector<FactoryPreset>& factoryPresets();

/** The factory preset with this name (letter case aside), or nullptr. */
const FactoryPreset* findFactoryPreset (const juce::String& name);

/** The file name a preset is written under: its name and ".vstpreset". */
juce::String presetFileName (const FactoryPreset& preset);

/** The preset's identity as an LV2 preset of the LV2 plug-in: the plug-in's URI, ":preset-"
    and the name in lower case with dashes ("...:preset-808-sub-boom"). Hosts remember the
    preset a project last loaded by it, so it stays as it is.
*/
juce::String lv2PresetUri (const FactoryPreset& preset);

} // namespace kelvaro::cli

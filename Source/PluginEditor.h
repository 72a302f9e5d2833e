#pragma once

#include "PluginProcessor.h"

/** The plug-in's window. For now the framework's generic parameter view. */
class GrolvikAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit GrolvikAudioProcessorEditor (GrolvikAudioProcessor&);
};

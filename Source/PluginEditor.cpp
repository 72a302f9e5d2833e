#include "PluginEditor.h"

GrolvikAudioProcessorEditor::GrolvikAudioProcessorEditor (GrolvikAudioProcessor& p)
    : juce::GenericAudioProcessorEditor (p)
{
}

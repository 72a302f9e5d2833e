#pragma once

#include "Exactly.h"
#include "Parameters.h"
#include "Dsp/ToneBank.h"
#include "Dsp/TubeOversampler.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

/** Kelvaro: a bass enhancer with a switchable 4x-oversampled tube stage.

    The class keeps the name every released build has given it, on purpose: the editor, the tools
    and the tests know the processor by it, and a rename would change nothing a host sees.

    Signal path per block: tube stage (when TUBE is on), input gain, the HF, SUB BASS and BASS
    filter groups, output gain. Parameters are read once per block; nothing is smoothed.
*/
class GrolvikAudioProcessor : public juce::AudioProcessor
{
public:
    GrolvikAudioProcessor();
    ~GrolvikAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The parameters and their state tree; the editor binds its controls to it. */
    juce::AudioProcessorValueTreeState apvts;

private:
    /** The parameter values one block is processed with. */
    struct BlockSettings
    {
        float inputGain, outputGain, drive;
        kelvaro::ToneAmounts toneAmounts;
        bool tubeOn;
    };

    BlockSettings readBlockSettings() noexcept;
    void processInPieces (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;
    void processChain (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;
    void applyTubeStage (juce::AudioBuffer<float>& buffer, float drive) noexcept;
    void applyToneFilters (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;

    std::unique_ptr<kelvaro::TubeOversampler> oversampling;

    /** The nine tone filters of toneDesigns, with their state. */
    kelvaro::ToneBank toneBank;

    /** Where the audio thread reads one parameter's value, looked up once: the state object
        finds parameters by identifier in a map, needless work for every block. The value is
        held to what the parameter allows as it is read, whatever a host has sent.
    */
    struct ParameterSource
    {
        std::atomic<float>* value = nullptr;
        const kelvaro::ParameterSpec* spec = nullptr;

        float load() const noexcept   { return spec->usableValue (value->load()); }
    };

    struct ParameterSources
    {
        ParameterSource input, output, saturation, tube;
        std::array<ParameterSource, kelvaro::toneGroups.size()> toneAmounts;   // in the order of toneGroups
    };

    ParameterSource sourceOf (const char* parameterId);

    ParameterSources parameterSources {};

    /** Decibels to a gain factor, worked out again only when the decibels change: the power
        function costs about as much as filtering a few samples, and small host blocks would pay
        for it three times each.
    */
    class GainOfDecibels
    {
    public:
        float operator() (float decibels) noexcept
        {
            if (! kelvaro::exactlyEqual (decibels, lastDecibels))
            {
                lastDecibels = decibels;
                lastGain = juce::Decibels::decibelsToGain (decibels);
            }

            return lastGain;
        }

    private:
        float lastDecibels = 0.0f, lastGain = 1.0f;
    };

    GainOfDecibels inputGainOf, outputGainOf, driveOf;

    // What prepareToPlay sized the processing objects for; 0 until it has run.
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrolvikAudioProcessor)
};

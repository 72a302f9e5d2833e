#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "State/SavedState.h"
#include "Dsp/TubeStage.h"

namespace IDs = kelvaro::ParameterIDs;

GrolvikAudioProcessor::GrolvikAudioProcessor()
    // The bus names "a" and "b" and the state's root type "x1" stay as they are: hosts show and
    // store the bus names with a project's routing, and every saved project holds the root type.
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("a", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("b", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "x1", kelvaro::createParameterLayout())
{
    oversampling = std::make_unique<kelvaro::TubeOversampler>();

    parameterSources.input = sourceOf (IDs::input);
    parameterSources.output = sourceOf (IDs::output);
    parameterSources.saturation = sourceOf (IDs::saturation);
    parameterSources.tube = sourceOf (IDs::tube);

    for (size_t group = 0; group < kelvaro::toneGroups.size(); ++group)
        parameterSources.toneAmounts[group] = sourceOf (kelvaro::toneGroups[group].parameterId);
}

GrolvikAudioProcessor::ParameterSource GrolvikAudioProcessor::sourceOf (const char* parameterId)
{
    return { apvts.getRawParameterValue (parameterId), kelvaro::findParameterSpec (parameterId) };
}

GrolvikAudioProcessor::~GrolvikAudioProcessor() = default;

// Fixed: hosts that list or store the processor by its own name have "x1".
const juce::String GrolvikAudioProcessor::getName() const   { return "x1"; }

//==============================================================================
void GrolvikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock,
                                        (juce::uint32) getTotalNumOutputChannels() };

    toneBank.prepare (spec);
    oversampling->prepare ((size_t) samplesPerBlock);

    preparedBlockSize = samplesPerBlock;
    preparedChannels = getTotalNumOutputChannels();
}

void GrolvikAudioProcessor::releaseResources() {}

//==============================================================================
void GrolvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Nothing is sized for this block yet (no prepareToPlay, or more channels than prepared):
    // pass the audio through untouched rather than run unprepared objects. An empty block has
    // nothing to process.
    if (preparedBlockSize <= 0 || buffer.getNumChannels() > preparedChannels || buffer.getNumSamples() == 0)
        return;

    const auto settings = readBlockSettings();

    if (buffer.getNumSamples() <= preparedBlockSize)
        processChain (buffer, settings);
    else
        processInPieces (buffer, settings);
}

// A host that sends a block longer than it promised: the chain runs over pieces the oversampler
// can take, all with this block's settings.
void GrolvikAudioProcessor::processInPieces (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (preparedBlockSize, numSamples - start));
        processChain (piece, settings);
    }
}

GrolvikAudioProcessor::BlockSettings GrolvikAudioProcessor::readBlockSettings() noexcept
{
    const auto& sources = parameterSources;

    BlockSettings settings {};
    settings.inputGain = inputGainOf (sources.input.load());
    settings.outputGain = outputGainOf (sources.output.load());

    for (size_t group = 0; group < kelvaro::toneGroups.size(); ++group)
        settings.toneAmounts[group] = sources.toneAmounts[group].load();

    settings.drive = driveOf (sources.saturation.load());
    settings.tubeOn = ! kelvaro::exactlyEqual (sources.tube.load(), 0.0f);
    return settings;
}

void GrolvikAudioProcessor::processChain (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    if (settings.tubeOn)
        applyTubeStage (buffer, settings.drive);

    buffer.applyGain (settings.inputGain);
    applyToneFilters (buffer, settings);
    buffer.applyGain (settings.outputGain);
}

// The oversampler's few samples of delay are not reported as latency, on purpose: they are part
// of the tube's sound, and a host that compensated for them would shift the track in every
// project already mixed with it.
void GrolvikAudioProcessor::applyTubeStage (juce::AudioBuffer<float>& buffer, float drive) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    oversampling->process (block, { kelvaro::tubeCurveOnActivePath(), drive });
}

void GrolvikAudioProcessor::applyToneFilters (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    toneBank.process (settings.toneAmounts, block);
}

//==============================================================================
double GrolvikAudioProcessor::getTailLengthSeconds() const   { return 0.0; }
bool GrolvikAudioProcessor::acceptsMidi() const              { return false; }
bool GrolvikAudioProcessor::producesMidi() const             { return false; }
bool GrolvikAudioProcessor::isMidiEffect() const             { return false; }

juce::AudioProcessorEditor* GrolvikAudioProcessor::createEditor()
{
    return new GrolvikAudioProcessorEditor (*this);
}

bool GrolvikAudioProcessor::hasEditor() const                { return true; }

int GrolvikAudioProcessor::getNumPrograms()                            { return 1; }
int GrolvikAudioProcessor::getCurrentProgram()                         { return 0; }
void GrolvikAudioProcessor::setCurrentProgram (int)                    {}
const juce::String GrolvikAudioProcessor::getProgramName (int)         { return {}; }
void GrolvikAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void GrolvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    kelvaro::SavedState::write (apvts, destData);
}

void GrolvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    kelvaro::SavedState::restore (apvts, data, sizeInBytes);
}

//==============================================================================
bool GrolvikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GrolvikAudioProcessor();
}

#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateBlob.h"
#include "TubeStage.h"

namespace IDs = kelvaro::ParameterIDs;

GrolvikAudioProcessor::GrolvikAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("a", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("b", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "x1", kelvaro::createParameterLayout())
{
    oversampling = kelvaro::createTubeOversampler();

    for (auto* filter : { &hfPeak, &subPeak, &subCut220, &subCut720, &subShelf,
                          &bassShelf, &bassHighPass, &bassPeak, &bassCut70 })
        *filter = std::make_unique<BandFilter>();
}

GrolvikAudioProcessor::~GrolvikAudioProcessor() = default;

const juce::String GrolvikAudioProcessor::getName() const   { return "x1"; }

//==============================================================================
void GrolvikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock,
                                        (juce::uint32) getTotalNumOutputChannels() };

    for (auto* filter : { hfPeak.get(), subPeak.get(), subCut220.get(), subCut720.get(), subShelf.get(),
                          bassShelf.get(), bassHighPass.get(), bassPeak.get(), bassCut70.get() })
        filter->prepare (spec);

    oversampling->reset();
    oversampling->initProcessing ((size_t) samplesPerBlock);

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
    const auto numSamples = buffer.getNumSamples();

    // One piece, unless the host sends a block longer than it promised: then the chain runs
    // over pieces the oversampler can take, all with this block's settings.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (preparedBlockSize, numSamples - start));
        processChain (piece, settings);
    }
}

GrolvikAudioProcessor::BlockSettings GrolvikAudioProcessor::readBlockSettings() const noexcept
{
    const auto raw = [this] (const char* id) { return apvts.getRawParameterValue (id)->load(); };

    BlockSettings settings {};
    settings.inputGain = juce::Decibels::decibelsToGain (raw (IDs::input));
    settings.outputGain = juce::Decibels::decibelsToGain (raw (IDs::output));
    settings.hfAmount = raw (IDs::hf);
    settings.subBassAmount = raw (IDs::subBass);
    settings.bassAmount = raw (IDs::bass);
    settings.drive = juce::Decibels::decibelsToGain (raw (IDs::saturation));
    settings.tubeOn = raw (IDs::tube) != 0.0f;
    settings.sampleRate = getSampleRate();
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

void GrolvikAudioProcessor::applyTubeStage (juce::AudioBuffer<float>& buffer, float drive) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    auto up = oversampling->processSamplesUp (block);
    kelvaro::shapeWithTubeCurve (up, drive);
    oversampling->processSamplesDown (block);
}

void GrolvikAudioProcessor::applyToneFilters (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    const auto rate = settings.sampleRate;

    kelvaro::processFilterGroup (kelvaro::hfDesigns, { hfPeak.get() }, settings.hfAmount, rate, block);
    kelvaro::processFilterGroup (kelvaro::subBassDesigns,
                                 { subPeak.get(), subCut220.get(), subCut720.get(), subShelf.get() },
                                 settings.subBassAmount, rate, block);
    kelvaro::processFilterGroup (kelvaro::bassDesigns,
                                 { bassShelf.get(), bassHighPass.get(), bassPeak.get(), bassCut70.get() },
                                 settings.bassAmount, rate, block);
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
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void GrolvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = kelvaro::readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    addCurrentValuesOfParametersMissingFrom (state);
    apvts.replaceState (state);
}

void GrolvikAudioProcessor::addCurrentValuesOfParametersMissingFrom (juce::ValueTree& state) const
{
    // The state object resets a parameter that the document does not mention to its default;
    // a document that leaves a parameter out should leave that parameter as it is. Appended in
    // ascending identifier order, as the state object itself would.
    static const auto idsInOrder = []
    {
        juce::StringArray ids;

        for (const auto& spec : kelvaro::parameterTable)
            ids.add (spec.id);

        ids.sort (false);
        return ids;
    }();

    for (const auto& id : idsInOrder)
    {
        if (state.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", (double) apvts.getRawParameterValue (id)->load(), nullptr);
        state.appendChild (param, nullptr);
    }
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

// libFuzzer target: restoring saved state from any bytes, as a host does when it loads a
// project. Each input goes to a fresh, prepared processor whose parameters are away from their
// defaults, and must leave it sound: no crash, no sanitizer finding, no framework assertion, no
// hang (libFuzzer's -timeout); a blob the reader refuses leaves the saved state byte for byte
// as it was; after any restore every parameter is finite and within its range, and a processed
// block is finite; every accepted state saves into one that a fresh processor accepts with the
// same values. Run it with scripts/fuzz_state.sh.

#include "PluginProcessor.h"
#include "State/SavedState.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    [[noreturn]] void fail (const juce::String& what)
    {
        std::cerr << "state restore check failed: " << what << std::endl;
        std::abort();
    }

    /** Debug builds log the framework's assertions: each one is a finding. */
    struct AssertionsAreFindings : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (message.startsWith ("JUCE Assertion failure"))
                fail (message);
        }
    };

    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void setParameter (GrolvikAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::unique_ptr<GrolvikAudioProcessor> makeProcessorAwayFromDefaults()
    {
        auto processor = std::make_unique<GrolvikAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        for (const auto& [id, value] : { std::pair { "p1", 4.25f }, { "p2", -7.5f }, { "p3", 2.0f }, { "e1", 1.0f },
                                         { "iG", 6.5f }, { "oG", -3.2f }, { "d1", 2.25f }, { "s1", 1.0f } })
            setParameter (*processor, id, value);

        return processor;
    }

    void checkParametersAreFiniteAndInRange (GrolvikAudioProcessor& processor)
    {
        for (const auto& spec : kelvaro::parameterTable)
        {
            const auto value = processor.apvts.getRawParameterValue (spec.id)->load();

            if (! std::isfinite (value) || value < spec.start || value > spec.end)
                fail (juce::String (spec.id) + " holds " + juce::String (value));
        }
    }

    /** Whatever state was accepted, the state then saved is accepted again by a fresh
        instance and gives it the same values.
    */
    void checkSavedStateRestoresTheSameValues (GrolvikAudioProcessor& processor, const juce::MemoryBlock& saved)
    {
        if (! kelvaro::SavedState::read (saved.getData(), (int) saved.getSize()).has_value())
            fail ("an accepted state was saved into one the reader refuses");

        GrolvikAudioProcessor fresh;
        fresh.setStateInformation (saved.getData(), (int) saved.getSize());

        for (const auto& spec : kelvaro::parameterTable)
            if (! kelvaro::exactlyEqual (fresh.apvts.getRawParameterValue (spec.id)->load(),
                                         processor.apvts.getRawParameterValue (spec.id)->load()))
                fail ("the saved state restores another value of " + juce::String (spec.id));

        if (saveState (fresh) != saved)
            fail ("the saved state does not save again as it was");
    }

    void checkProcessedBlockIsFinite (GrolvikAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * std::sin (0.05f * (float) (i + 7 * channel)));

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    fail ("the block after the restore is not finite");
    }
}

namespace
{
    juce::ScopedJuceInitialiser_GUI* framework = nullptr;

    void shutDownFramework()
    {
        delete framework;
        framework = nullptr;
    }
}

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The logger is never destroyed: it must outlive the leak detector's counters, which report
    // at exit.
    static auto* assertions = new AssertionsAreFindings();
    juce::Logger::setCurrentLogger (assertions);

    // Parameters and their state object need the framework's message manager. libFuzzer ends
    // the process with exit(), so the framework is shut down by a handler registered once a
    // processor has existed: it then runs before the leak detector's counters for the
    // framework's own objects (such as its timer thread) are destroyed.
    framework = new juce::ScopedJuceInitialiser_GUI();
    makeProcessorAwayFromDefaults();
    std::atexit (shutDownFramework);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto processor = makeProcessorAwayFromDefaults();
    const auto before = saveState (*processor);
    const auto refused = ! kelvaro::SavedState::read (data, (int) size).has_value();

    processor->setStateInformation (data, (int) size);
    const auto after = saveState (*processor);

    if (refused && after != before)
        fail ("a refused blob changed the state");

    checkParametersAreFiniteAndInRange (*processor);
    checkProcessedBlockIsFinite (*processor);

    if (! refused)
        checkSavedStateRestoresTheSameValues (*processor, after);

    return 0;
}

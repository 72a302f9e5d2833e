#pragma once

// What the saved-state tests share: framed texts, and saving and restoring a processor.

#include "HostileStates.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>

namespace kelvaro::test
{

inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The text of a framed state, without the framing. */
inline juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

inline juce::MemoryBlock frame (const juce::String& text, std::optional<juce::int32> lengthField = {}, bool trailingZero = true)
{
    return frameState (text, lengthField, trailingZero);
}

inline juce::MemoryBlock frameAfterZeroByte (const juce::String& text)
{
    juce::MemoryBlock bytes (1, true);
    bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return frameStateBytes (bytes.getData(), bytes.getSize());
}

inline juce::String stateWith (const juce::String& params, const juce::String& root = "x1")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + params + "</" + root + ">";
}

inline void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** Gives every parameter a value away from its default. */
inline void setAwayFromDefaults (GrolvikAudioProcessor& processor)
{
    setParameter (processor, IDs::hf, 4.25f);
    setParameter (processor, IDs::subBass, -7.5f);
    setParameter (processor, IDs::bass, 2.0f);
    setParameter (processor, IDs::tube, 1.0f);
    setParameter (processor, IDs::input, 6.5f);
    setParameter (processor, IDs::output, -3.2f);
    setParameter (processor, IDs::saturation, 2.25f);
    setParameter (processor, IDs::scale, 1.0f);
}

/** A fresh instance restored from `saved` holds every parameter `original` holds, and saves the
    same bytes again.
*/
inline void expectAFreshInstanceReopensItTheSame (GrolvikAudioProcessor& original, const juce::MemoryBlock& saved)
{
    GrolvikAudioProcessor reopened;
    restore (reopened, saved);

    for (const auto& spec : parameterTable)
        EXPECT_EQ (parameterValue (reopened, spec.id), parameterValue (original, spec.id)) << spec.id;

    EXPECT_EQ (saveState (reopened), saved);
}

/** Runs a function on a thread with a small stack, as some hosts restore state on, and ends
    the test run if it has not finished within the time limit.
*/
inline void runOnSmallStack (const juce::String& what, std::function<void()> function, size_t stackBytes = 128 * 1024)
{
    struct SmallStackThread : juce::Thread
    {
        SmallStackThread (std::function<void()> f, size_t stack) : juce::Thread ("state restore", stack), work (std::move (f)) {}
        void run() override { work(); }
        std::function<void()> work;
    };

    SmallStackThread thread (std::move (function), stackBytes);
    ASSERT_TRUE (thread.startThread());

    if (! thread.waitForThreadToExit (20000))
    {
        std::cerr << "FAILED: restoring " << what << " did not finish within 20 s" << std::endl;
        std::_Exit (EXIT_FAILURE);   // the thread cannot be stopped; nothing else can be trusted
    }
}

/** depth empty elements, each inside the one before. */
inline juce::String nested (int depth)
{
    juce::String open, close;
    open.preallocateBytes ((size_t) depth * 3);
    close.preallocateBytes ((size_t) depth * 4);

    for (int i = 0; i < depth; ++i)
    {
        open << "<a>";
        close << "</a>";
    }

    return open + close;
}

} // namespace kelvaro::test

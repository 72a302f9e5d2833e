// The memory an instance holds: what it takes when it is made and prepared, and that it takes no
// more however long it plays and is automated, or is prepared again for the same block size, and
// no more for its state being saved and restored over and over. (That the audio thread itself
// allocates nothing is RealTimeSafetyTests'.)

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

using namespace kelvaro::test;

namespace
{
    /** The bytes the C library's heap holds for the program: small blocks, and the large ones
        mapped on their own.
    */
    long heapInUse()
    {
        const auto info = mallinfo2();
        return (long) (info.uordblks + info.hblkhd);
    }

    /** Whether the heap's figures mean anything: a sanitizer's allocator keeps its own. */
    constexpr bool heapFiguresAreTheLibrarys()
    {
       #if defined (__SANITIZE_ADDRESS__)
        return false;
       #elif defined (__has_feature)
        #if __has_feature (address_sanitizer)
        return false;
        #else
        return true;
        #endif
       #else
        return true;
       #endif
    }

    /** Lets the message thread (this one) deliver what the framework has posted to it, as a
        host's message thread does as it comes.
    */
    void deliverMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void saveAndRestore (GrolvikAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    /** Plays a while with every control automated, preparing again for the same block size now
        and then.
    */
    void playAndAutomate (GrolvikAudioProcessor& processor, double sampleRate, int blockSize, int numChannels, int numBlocks = 2000)
    {
        auto buffer = makeNoise (blockSize, numChannels, 0.5f, 4);
        juce::MidiBuffer midi;

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto t = (float) (block % 200) / 199.0f;
            setParameter (processor, IDs::hf, -30.0f + 60.0f * t);
            setParameter (processor, IDs::subBass, 30.0f - 60.0f * t);
            setParameter (processor, IDs::bass, 10.0f * t);
            setParameter (processor, IDs::tube, block % 3 == 0 ? 0.0f : 1.0f);
            setParameter (processor, IDs::input, 30.0f * t);
            setParameter (processor, IDs::saturation, 3.0f * t);
            processor.processBlock (buffer, midi);

            if (block % 500 == 250)
                processor.prepareToPlay (sampleRate, blockSize);

            if (block % 100 == 0)
                deliverMessages();
        }

        deliverMessages();
    }

    /** A first instance, played, automated, saved and restored: what the framework makes once
        for all instances is made.
    */
    void warmUp()
    {
        auto first = makePreparedProcessor();
        playAndAutomate (*first, 48000.0, 512, 2);
        saveAndRestore (*first);
        deliverMessages();
    }
}

TEST (Memory, AnInstanceHoldsWhatItTookWhenPreparedHoweverLongItPlays)
{
    if (! heapFiguresAreTheLibrarys())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own figures";

    warmUp();

    for (const auto& [sampleRate, blockSize, numChannels] : { std::tuple { 48000.0, 512, 2 }, std::tuple { 48000.0, 512, 1 },
                                                              std::tuple { 48000.0, 4096, 2 }, std::tuple { 192000.0, 4096, 2 } })
    {
        SCOPED_TRACE (juce::String (sampleRate) + " Hz, block " + juce::String (blockSize) + ", " + juce::String (numChannels) + " ch");

        // Made, prepared, and played a moment with its controls moving: the framework's state
        // tree takes a parameter's value the first times it changes, on the message thread.
        const auto before = heapInUse();
        auto processor = makePreparedProcessor (sampleRate, blockSize, numChannels);
        playAndAutomate (*processor, sampleRate, blockSize, numChannels, 300);
        const auto prepared = heapInUse();

        // A message or two in the framework's queue may come and go; anything the instance took
        // per block would come to tens of kilobytes.
        playAndAutomate (*processor, sampleRate, blockSize, numChannels);
        EXPECT_LE (std::abs (heapInUse() - prepared), 256L);

        std::printf ("an instance prepared at %.0f Hz for blocks of %d, %d channel(s): %ld bytes on the heap and %zu in the object\n",
                     sampleRate, blockSize, numChannels, prepared - before, sizeof (GrolvikAudioProcessor));
    }
}

TEST (Memory, RestoringTheStateOverAndOverTakesNoMore)
{
    if (! heapFiguresAreTheLibrarys())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own figures";

    warmUp();
    auto processor = makePreparedProcessor();
    setParameters (*processor, host::TypicalSettings::everythingOn);

    // The framework builds the state tree afresh on each restore, its blocks sized by the text:
    // the heap moves by a few hundred bytes either way, and must not climb with the restores
    // (by a thousand times what each one kept).
    const auto restoreMany = [&]
    {
        for (int i = 0; i < 500; ++i)
        {
            saveAndRestore (*processor);

            if (i % 50 == 0)
                deliverMessages();
        }

        deliverMessages();
    };

    restoreMany();
    const auto after500 = heapInUse();
    restoreMany();
    restoreMany();
    const auto change = heapInUse() - after500;
    EXPECT_LT (std::abs (change), 4096L) << change << " bytes";
}

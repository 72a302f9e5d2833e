// Fingerprints of what Kelvaro produces, recorded from a known-good build: the audio of a table
// of settings and the saved states (the factory preset files: cli/FactoryPresetTests.cpp). Any
// change to the code that is meant to leave the sound and the stored formats alone must keep
// every fingerprint.
//
// The renders are made on every instruction set's path the processor has (SSE2, AVX2, AVX-512):
// each path computes the same bits, so one table holds for all of them, on every machine.
//
// Run with KELVARO_PRINT_GOLDEN=1 to print the table of fingerprints the build produces, e.g.
// after a change that is meant to alter the sound.

#include "Fingerprints.h"
#include "InstructionSetPaths.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

using namespace kelvaro::test;

namespace
{
    struct NamedSettings
    {
        const char* name;
        host::Settings settings;
    };

    /** The settings the renders and saved states are fingerprinted for (tube set separately). */
    const std::vector<NamedSettings>& settingsTable()
    {
        namespace Typical = host::TypicalSettings;

        static const std::vector<NamedSettings> table {
            { "neutral", {} },
            { "tones", Typical::tonesActive },
            { "everything", Typical::everythingOn },
            { "cuts", { { IDs::hf, -30.0f }, { IDs::subBass, -30.0f }, { IDs::output, -30.0f }, { IDs::saturation, 3.0f } } },
            { "limits", { { IDs::hf, 30.0f }, { IDs::subBass, 30.0f }, { IDs::bass, 10.0f },
                          { IDs::input, 30.0f }, { IDs::saturation, 3.0f }, { IDs::scale, 1.0f } } },
        };

        return table;
    }

    /** Noise with a loud low sine in it, so that both the filters and the tube curve work. */
    juce::AudioBuffer<float> goldenInput (double sampleRate, int numChannels)
    {
        const auto numSamples = 6000;
        auto buffer = makeNoise (numSamples, numChannels, 0.2f, 7);
        const auto sine = makeSine (55.0, sampleRate, numSamples, numChannels, 0.6f);

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.addFrom (channel, 0, sine, channel, 0, numSamples);

        return buffer;
    }

    /** The fingerprint of every render of the table: settings, tube off and on, mono and stereo,
        44.1 to 192 kHz.
    */
    std::map<std::string, std::string> fingerprintsOfRenders()
    {
        std::map<std::string, std::string> produced;

        for (const auto& settings : settingsTable())
            for (const auto tubeOn : { false, true })
                for (const auto channels : { 1, 2 })
                    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
                    {
                        // A block size that leaves a short last block, and a second processor call
                        // with a longer block than prepared.
                        auto processor = makePreparedProcessor (sampleRate, 500, channels);
                        setParameters (*processor, settings.settings);
                        setParameter (*processor, IDs::tube, tubeOn ? 1.0f : 0.0f);

                        auto buffer = goldenInput (sampleRate, channels);
                        processInBlocks (*processor, buffer, 480);

                        auto longBlock = goldenInput (sampleRate, channels);
                        processInBlocks (*processor, longBlock, 1500);
                        buffer.setSize (channels, buffer.getNumSamples() * 2, true);
                        for (int channel = 0; channel < channels; ++channel)
                            buffer.copyFrom (channel, longBlock.getNumSamples(), longBlock, channel, 0, longBlock.getNumSamples());

                        const auto name = std::string (settings.name) + (tubeOn ? " tube" : "") + " "
                                        + std::to_string (channels) + "ch " + std::to_string ((int) sampleRate);
                        produced[name] = fingerprintOf (buffer);
                    }

        return produced;
    }
}

TEST (Golden, RendersAreBitIdenticalToTheRecordedOnesOnEveryInstructionSet)
{
    static const std::map<std::string, std::string> recorded {
        { "cuts 1ch 192000", "da36e51031cef813" },
        { "cuts 1ch 44100", "375229c7d43778a7" },
        { "cuts 1ch 48000", "3ff9283718f1dd7b" },
        { "cuts 1ch 96000", "703ca9eb72900e26" },
        { "cuts 2ch 192000", "821b8786e6513bce" },
        { "cuts 2ch 44100", "e2ea41636186ef10" },
        { "cuts 2ch 48000", "d24a79d3780b4fdc" },
        { "cuts 2ch 96000", "1bba899d4542f85b" },
        { "cuts tube 1ch 192000", "632981970a26ba74" },
        { "cuts tube 1ch 44100", "cbe7731e5080ec64" },
        { "cuts tube 1ch 48000", "24dbe353969f26dd" },
        { "cuts tube 1ch 96000", "1d137811bafafe16" },
        { "cuts tube 2ch 192000", "4279fd73650f54a2" },
        { "cuts tube 2ch 44100", "82495cb487bb9bd5" },
        { "cuts tube 2ch 48000", "a340b6051fa648d1" },
        { "cuts tube 2ch 96000", "298c43e79477fd37" },
        { "everything 1ch 192000", "d3cea74473d17e04" },
        { "everything 1ch 44100", "c08cd9271b822d52" },
        { "everything 1ch 48000", "e7708a44230cadf7" },
        { "everything 1ch 96000", "94b63779f8ef1d41" },
        { "everything 2ch 192000", "7a53091bdaddc960" },
        { "everything 2ch 44100", "c6161f3c2c08d5bd" },
        { "everything 2ch 48000", "76c6c17a016a433f" },
        { "everything 2ch 96000", "a4ee5cf1872a9022" },
        { "everything tube 1ch 192000", "bfc7e46a183d97f4" },
        { "everything tube 1ch 44100", "669563335d2c98a1" },
        { "everything tube 1ch 48000", "921f815c5bf67343" },
        { "everything tube 1ch 96000", "8ea24e290c08d3d2" },
        { "everything tube 2ch 192000", "4cd00b8f5e622e4d" },
        { "everything tube 2ch 44100", "03e0c45571175b14" },
        { "everything tube 2ch 48000", "bb710318a3770483" },
        { "everything tube 2ch 96000", "15a52da5369dd1f1" },
        { "limits 1ch 192000", "13908c98b7d33e97" },
        { "limits 1ch 44100", "6f9b902bee271091" },
        { "limits 1ch 48000", "d97d1e6a59fec621" },
        { "limits 1ch 96000", "0b602c29920701d3" },
        { "limits 2ch 192000", "22ea7a51ccb11a5d" },
        { "limits 2ch 44100", "cc411bf241a964ff" },
        { "limits 2ch 48000", "579188d82928681b" },
        { "limits 2ch 96000", "c45a423f4a141ecf" },
        { "limits tube 1ch 192000", "c95ee9184a6d0da0" },
        { "limits tube 1ch 44100", "d9725f3351b56b12" },
        { "limits tube 1ch 48000", "6d17e393adbeded9" },
        { "limits tube 1ch 96000", "2bac0e07b1670fbc" },
        { "limits tube 2ch 192000", "93aab98a307176a1" },
        { "limits tube 2ch 44100", "fe12755ea68601d2" },
        { "limits tube 2ch 48000", "4ee94f1b9ae99054" },
        { "limits tube 2ch 96000", "48b00e0b77254012" },
        { "neutral 1ch 192000", "18bf11d290955231" },
        { "neutral 1ch 44100", "8d364f38bf3d49dd" },
        { "neutral 1ch 48000", "c7b204ad845d0a8d" },
        { "neutral 1ch 96000", "9a5f7536d7be0679" },
        { "neutral 2ch 192000", "b7ea612006b30ce9" },
        { "neutral 2ch 44100", "9925eb7b0d623bc9" },
        { "neutral 2ch 48000", "379420a187670619" },
        { "neutral 2ch 96000", "304354aefdd71719" },
        { "neutral tube 1ch 192000", "cf6f74d7fb914663" },
        { "neutral tube 1ch 44100", "235b2cfb87f0a47c" },
        { "neutral tube 1ch 48000", "9de4532e2023d274" },
        { "neutral tube 1ch 96000", "f005506cf69f3bd5" },
        { "neutral tube 2ch 192000", "f5e6e49d58e819ce" },
        { "neutral tube 2ch 44100", "7550febc5db90d75" },
        { "neutral tube 2ch 48000", "ed704e11b64857b0" },
        { "neutral tube 2ch 96000", "829936d07d340003" },
        { "tones 1ch 192000", "7fa8b778dd21bdfd" },
        { "tones 1ch 44100", "a877e8320df0af33" },
        { "tones 1ch 48000", "edfdeb02ce86fc97" },
        { "tones 1ch 96000", "0dedc55543c4532c" },
        { "tones 2ch 192000", "539fde079ab381a2" },
        { "tones 2ch 44100", "ca3048946ad2caa7" },
        { "tones 2ch 48000", "50439565bf6961de" },
        { "tones 2ch 96000", "9a650f9d3a979af5" },
        { "tones tube 1ch 192000", "fca7360206852273" },
        { "tones tube 1ch 44100", "a76e4684cb23c06d" },
        { "tones tube 1ch 48000", "2bca3d8ed75848f4" },
        { "tones tube 1ch 96000", "70e18c49c8a29700" },
        { "tones tube 2ch 192000", "e7aefa6cc8f84e27" },
        { "tones tube 2ch 44100", "1fe723819104e7d1" },
        { "tones tube 2ch 48000", "0d1b4d2816c1cd94" },
        { "tones tube 2ch 96000", "a3b4fa83dad24f48" },
    };

    for (const auto set : supportedInstructionSets())
    {
        SCOPED_TRACE (nameOf (set));
        const ScopedInstructionSet path (set);
        expectFingerprints (fingerprintsOfRenders(), recorded);

        if (printingGolden())
            break;
    }
}

TEST (Golden, SavedStatesAreByteIdenticalToTheRecordedOnes)
{
    static const std::map<std::string, std::string> recorded {
        { "cuts", "56f76246579703cb" },
        { "everything", "23b8b790dce4474e" },
        { "limits", "95221e558696f1d5" },
        { "neutral", "f0166b64d7b5411c" },
        { "tones", "8b2e0c15ad39e451" },
    };

    std::map<std::string, std::string> produced;

    for (const auto& settings : settingsTable())
    {
        GrolvikAudioProcessor processor;
        setParameters (processor, settings.settings);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        produced[settings.name] = fingerprintOf (state);

        // Restored into a new instance and saved again: the same bytes.
        GrolvikAudioProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock again;
        restored.getStateInformation (again);
        EXPECT_EQ (again, state) << settings.name;
    }

    expectFingerprints (produced, recorded);
}

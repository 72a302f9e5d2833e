// Fingerprints of what Kelvaro produces, recorded from a known-good build: the audio of a table
// of settings and the saved states (the factory preset files: cli/FactoryPresetTests.cpp). Any
// change to the code that is meant to leave the sound and the stored formats alone must keep
// every fingerprint.
//
// Run with KELVARO_PRINT_GOLDEN=1 to print the table of fingerprints the build produces, e.g.
// after a change that is meant to alter the sound.

#include "Fingerprints.h"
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
}

TEST (Golden, RendersAreBitIdenticalToTheRecordedOnes)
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
        { "cuts tube 1ch 192000", "7cf1c61a7fe44c1f" },
        { "cuts tube 1ch 44100", "00dbede4e1988332" },
        { "cuts tube 1ch 48000", "4d4f070ac405d24e" },
        { "cuts tube 1ch 96000", "365f909c79ee3c27" },
        { "cuts tube 2ch 192000", "6c3852193e304559" },
        { "cuts tube 2ch 44100", "ca634e9ce73af1e7" },
        { "cuts tube 2ch 48000", "4f1a1d240f1db24e" },
        { "cuts tube 2ch 96000", "43589c3dd4a5a05d" },
        { "everything 1ch 192000", "d3cea74473d17e04" },
        { "everything 1ch 44100", "c08cd9271b822d52" },
        { "everything 1ch 48000", "e7708a44230cadf7" },
        { "everything 1ch 96000", "94b63779f8ef1d41" },
        { "everything 2ch 192000", "7a53091bdaddc960" },
        { "everything 2ch 44100", "c6161f3c2c08d5bd" },
        { "everything 2ch 48000", "76c6c17a016a433f" },
        { "everything 2ch 96000", "a4ee5cf1872a9022" },
        { "everything tube 1ch 192000", "f602d125be3e1a5e" },
        { "everything tube 1ch 44100", "4f1be319cd63fe2a" },
        { "everything tube 1ch 48000", "98cdc6e7a6aa2885" },
        { "everything tube 1ch 96000", "8600a13a363cf121" },
        { "everything tube 2ch 192000", "bdf1ddf4448cd04e" },
        { "everything tube 2ch 44100", "5732987f7603684d" },
        { "everything tube 2ch 48000", "d1294efefa5bf51d" },
        { "everything tube 2ch 96000", "0106de7edaab2e9c" },
        { "limits 1ch 192000", "13908c98b7d33e97" },
        { "limits 1ch 44100", "6f9b902bee271091" },
        { "limits 1ch 48000", "d97d1e6a59fec621" },
        { "limits 1ch 96000", "0b602c29920701d3" },
        { "limits 2ch 192000", "22ea7a51ccb11a5d" },
        { "limits 2ch 44100", "cc411bf241a964ff" },
        { "limits 2ch 48000", "579188d82928681b" },
        { "limits 2ch 96000", "c45a423f4a141ecf" },
        { "limits tube 1ch 192000", "8fb9534cf17c7e88" },
        { "limits tube 1ch 44100", "87bdc6e5fd4dd667" },
        { "limits tube 1ch 48000", "8e32f642a46c9c6f" },
        { "limits tube 1ch 96000", "b3c2b451d0ab62e6" },
        { "limits tube 2ch 192000", "f82e646e41fd05e1" },
        { "limits tube 2ch 44100", "22a65612f73eb7d4" },
        { "limits tube 2ch 48000", "240f9119165a6fb8" },
        { "limits tube 2ch 96000", "de88e723381d8ccc" },
        { "neutral 1ch 192000", "18bf11d290955231" },
        { "neutral 1ch 44100", "8d364f38bf3d49dd" },
        { "neutral 1ch 48000", "c7b204ad845d0a8d" },
        { "neutral 1ch 96000", "9a5f7536d7be0679" },
        { "neutral 2ch 192000", "b7ea612006b30ce9" },
        { "neutral 2ch 44100", "9925eb7b0d623bc9" },
        { "neutral 2ch 48000", "379420a187670619" },
        { "neutral 2ch 96000", "304354aefdd71719" },
        { "neutral tube 1ch 192000", "990ff5ec7cd14c05" },
        { "neutral tube 1ch 44100", "046ae280593db0e7" },
        { "neutral tube 1ch 48000", "d01083e366365e84" },
        { "neutral tube 1ch 96000", "9e7b00107ff7c706" },
        { "neutral tube 2ch 192000", "2cf76ce0e50c7e51" },
        { "neutral tube 2ch 44100", "a0fa90e5ab8eac90" },
        { "neutral tube 2ch 48000", "df8a50fbba2cf612" },
        { "neutral tube 2ch 96000", "5f8cc8b9c9ccdf92" },
        { "tones 1ch 192000", "7fa8b778dd21bdfd" },
        { "tones 1ch 44100", "a877e8320df0af33" },
        { "tones 1ch 48000", "edfdeb02ce86fc97" },
        { "tones 1ch 96000", "0dedc55543c4532c" },
        { "tones 2ch 192000", "539fde079ab381a2" },
        { "tones 2ch 44100", "ca3048946ad2caa7" },
        { "tones 2ch 48000", "50439565bf6961de" },
        { "tones 2ch 96000", "9a650f9d3a979af5" },
        { "tones tube 1ch 192000", "8ef832bd8b3e70db" },
        { "tones tube 1ch 44100", "0b5a0954f4cd097e" },
        { "tones tube 1ch 48000", "f9545eecac2a660f" },
        { "tones tube 1ch 96000", "8e834c437654f57a" },
        { "tones tube 2ch 192000", "c15b66d34f6d048a" },
        { "tones tube 2ch 44100", "9b03c2272ba35126" },
        { "tones tube 2ch 48000", "712802a2ea2a9f9b" },
        { "tones tube 2ch 96000", "365643329fb95430" },
    };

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

    expectFingerprints (produced, recorded);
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

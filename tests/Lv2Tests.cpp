// The built Kelvaro.lv2 loaded by LV2 hosts: the framework's LV2 host (the same lilv library
// Ardour and Carla use underneath) and lilv's own lv2info.

#include "HostSupport.h"
#include "HostileStates.h"
#include "RawPluginHosts.h"
#include "TestHelpers.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <lv2/atom/atom.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    const juce::File lv2Folder = juce::File (KELVARO_LV2_BUNDLE).getParentDirectory();
    const juce::String uri { KELVARO_LV2_URI };

    /** Points HOME, while it lives, at a folder whose ~/.lv2 holds only the built bundle. The
        framework's LV2 host searches ~/.lv2 (and the system's folders) when it starts, so it
        finds the built plug-in there, and not a copy of Kelvaro installed in the real ~/.lv2
        (lilv keeps the first plug-in it finds with a URI).
    */
    class HomeWithTheBuiltPlugin
    {
    public:
        HomeWithTheBuiltPlugin() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        {
            const auto lv2 = home.path().getChildFile (".lv2");
            EXPECT_TRUE (lv2.createDirectory());
            EXPECT_TRUE (juce::File (KELVARO_LV2_BUNDLE).createSymbolicLink (lv2.getChildFile ("Kelvaro.lv2"), true));
            setenv ("HOME", home.path().getFullPathName().toRawUTF8(), 1);
        }

        ~HomeWithTheBuiltPlugin()
        {
            setenv ("HOME", previous.toRawUTF8(), 1);
        }

    private:
        ScratchFolder home;
        juce::String previous;
    };

    /** The built LV2 plug-in, created by the framework's LV2 host. */
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate = 48000.0, int blockSize = 512)
    {
        const HomeWithTheBuiltPlugin home;
        juce::LV2PluginFormat format;
        juce::String error;
        auto instance = host::loadPlugin (format, uri, "Kelvaro", sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << (error.isEmpty() ? "no Kelvaro at " + uri + " in " + juce::String (KELVARO_LV2_BUNDLE) : error);
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = host::loadVST3 (juce::File (KELVARO_VST3_BUNDLE), "Kelvaro", sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** Runs one silent block. An LV2 host hands parameter changes to the plug-in, and learns of
        the plug-in's own, along with the audio.
    */
    void runSilentBlock (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        host::processInBlocks (instance, silence, 512);
    }

    /** Sets the instance's parameters, prepares it and hands the changes over. */
    void prepareWith (juce::AudioPluginInstance& instance, const host::Settings& settings)
    {
        ASSERT_TRUE (host::applySettings (instance, settings));
        runSilentBlock (instance);
    }

    juce::String lv2info()
    {
        ScratchFolder folder;
        const auto run = runProgram ({ "env", "LV2_PATH=" + lv2Folder.getFullPathName(), "lv2info", uri }, folder.path());
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return run.out;
    }
}

TEST (Lv2Plugin, LilvDescribesTheStereoEffectFromItsBundle)
{
    const auto description = lv2info();

    EXPECT_TRUE (description.startsWith (uri)) << description;
    EXPECT_TRUE (description.contains ("Name:              Kelvaro")) << description;
    EXPECT_TRUE (description.contains ("Author:            Zentavo Audio International")) << description;
    EXPECT_TRUE (description.contains ("http://lv2plug.in/ns/ext/state#interface")) << description;

    for (const auto* port : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_TRUE (description.contains ("Symbol:      " + juce::String (port) + "\n")) << port;

    EXPECT_FALSE (description.contains ("audio_in_3"));
}

TEST (Lv2Plugin, HostSeesEveryParameterWithItsRangeAndDefault)
{
    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Kelvaro");

    for (const auto& spec : parameterTable)
    {
        SCOPED_TRACE (spec.hostName);
        auto* parameter = host::findParameterByHostName (*instance, spec.hostName);
        ASSERT_NE (parameter, nullptr);

        const auto valueAt = [parameter] (float normalised) { return parameter->getText (normalised, 32); };
        EXPECT_EQ (parameter->isBoolean(), spec.isSwitch);

        if (spec.isSwitch)
        {
            EXPECT_EQ (valueAt (parameter->getDefaultValue()), spec.defaultValue != 0.0f ? "On" : "Off");
            continue;
        }

        EXPECT_FLOAT_EQ (valueAt (0.0f).getFloatValue(), spec.start);
        EXPECT_FLOAT_EQ (valueAt (1.0f).getFloatValue(), spec.end);
        EXPECT_FLOAT_EQ (valueAt (parameter->getDefaultValue()).getFloatValue(), spec.defaultValue);
    }
}

TEST (Lv2Plugin, RendersWhatTheVst3PluginRendersWithTheSameSettings)
{
    auto lv2 = loadLv2();
    auto vst3 = loadVst3();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (vst3->setBusesLayout (host::layoutForChannels (2)));
    EXPECT_EQ (lv2->getTotalNumInputChannels(), 2);
    EXPECT_EQ (lv2->getTotalNumOutputChannels(), 2);

    prepareWith (*lv2, host::TypicalSettings::everythingOn);
    prepareWith (*vst3, host::TypicalSettings::everythingOn);

    auto throughLv2 = makeNoise (512 * 32, 2, 0.5f);
    auto throughVst3 = throughLv2;
    host::processInBlocks (*lv2, throughLv2, 512);
    host::processInBlocks (*vst3, throughVst3, 512);

    EXPECT_TRUE (bitIdentical (throughLv2, throughVst3));
    EXPECT_GT (throughLv2.getMagnitude (0, throughLv2.getNumSamples()), 0.0f);
}

TEST (Lv2Plugin, StateSurvivesTheHostsSaveAndRestore)
{
    juce::MemoryBlock saved;
    std::vector<float> values;

    {
        auto instance = loadLv2();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (host::setParameterValue (*instance, *findParameterSpec (ParameterIDs::scale), 1.0f));
        prepareWith (*instance, host::TypicalSettings::everythingOn);

        for (auto* parameter : instance->getParameters())
            values.push_back (parameter->getValue());

        instance->getStateInformation (saved);
    }

    auto restored = loadLv2();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    runSilentBlock (*restored);

    const auto& parameters = restored->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), values.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (parameters[(int) i]->getValue(), values[i], 1.0e-6f) << parameters[(int) i]->getName (100);
}

TEST (Lv2Plugin, DamagedStateTextsRefuseTheWholeState)
{
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());

    // The text a host stored for other settings, with the zero byte it stores after it.
    auto processor = makePreparedProcessor();
    setParameters (*processor, host::TypicalSettings::everythingOn);
    juce::MemoryBlock otherSettings;
    processor->getStateInformation (otherSettings);
    const auto storedText = otherSettings.toBase64Encoding().toStdString();
    const std::string stored (storedText.c_str(), storedText.size() + 1);

    const auto before = plugin.save();
    ASSERT_TRUE (before.has_value());
    ASSERT_NE (*before, stored);

    const auto encodedOf = [] (const juce::MemoryBlock& blob) { return blob.toBase64Encoding().toStdString(); };

    std::vector<std::pair<std::string, std::string>> cases {
        { "a count of 2,000,000,000 bytes", "2000000000." },
        { "a negative count", "-5." + storedText.substr (storedText.find ('.') + 1) },
        { "a count of 99,999,999 bytes", "99999999." },
        { "a count without a dot", "12345678901234567890" },
        { "one character short", storedText.substr (0, storedText.size() - 1) },
        { "one character too many", storedText + "A" },
        { "a character outside the code", storedText.substr (0, storedText.size() - 1) + "/" },
        { "bytes after the zero byte", stored + "x" },
        { "text that is not ASCII", "12.\xc3\xa9\xff\xfe" },
        { "empty", "" },
    };

    for (const auto& [what, blob] : hostileStates())
        cases.push_back ({ std::string ("the encoding of ") + what, encodedOf (blob) });

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        runWithTimeLimit (juce::String ("the LV2 plug-in restoring ") + what, [&, &text = text]
        {
            plugin.restore (text.data(), text.size());
        });

        EXPECT_EQ (plugin.save(), before);
    }

    EXPECT_EQ (plugin.restore (stored.data(), stored.size(), LV2_ATOM__Int), LV2_STATE_ERR_BAD_TYPE);
    EXPECT_EQ (plugin.save(), before);

    // What the plug-in stores is accepted, with or without the zero byte after it.
    for (const auto& text : { stored, storedText })
    {
        ASSERT_EQ (plugin.restore (text.data(), text.size()), LV2_STATE_SUCCESS);
        EXPECT_EQ (plugin.save(), stored);
    }
}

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

    /** What lilv's lv2info says of the built bundle, found through an LV2_PATH of its own that
        also holds the LV2 core specification (lv2-dev), which names the plug-in classes.
    */
    juce::String lv2info()
    {
        ScratchFolder folder;
        const auto lv2Path = folder / "lv2";
        EXPECT_TRUE (lv2Path.createDirectory());
        EXPECT_TRUE (juce::File (KELVARO_LV2_BUNDLE).createSymbolicLink (lv2Path.getChildFile ("Kelvaro.lv2"), true));
        EXPECT_TRUE (juce::File ("/usr/lib/lv2/core.lv2").createSymbolicLink (lv2Path.getChildFile ("core.lv2"), true));

        const auto run = runProgram ({ "env", "LV2_PATH=" + lv2Path.getFullPathName(), "lv2info", uri }, folder.path());
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return run.out;
    }

    /** The factory presets' names, from the .vstpreset files the tool wrote through the plug-in. */
    juce::StringArray factoryPresetNames()
    {
        juce::StringArray names;

        for (const auto& file : juce::File (KELVARO_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            names.add (file.getFileNameWithoutExtension());

        names.sort (false);
        return names;
    }

    /** Loads a .vstpreset file's bytes into a VST3 instance, as a host's preset browser does. */
    bool loadVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
    {
        struct Loader : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& p) : bytes (p) {}
            void visitVST3Client (const VST3Client& client) override   { loaded = client.setPreset (bytes); }

            const juce::MemoryBlock& bytes;
            bool loaded = false;
        };

        Loader loader (preset);
        instance.getExtensions (loader);
        return loader.loaded;
    }

    using PublishedValues = std::vector<RawLv2Plugin::PublishedValue>;

    /** Expects every parameter published once, with its value in its own units, a switch as an
        atom:Bool and the rest as atom:Float.
    */
    void expectEveryValuePublished (const PublishedValues& published, const host::Settings& settings)
    {
        EXPECT_EQ (published.size(), parameterTable.size());

        for (const auto& spec : parameterTable)
        {
            SCOPED_TRACE (spec.hostName);
            auto expected = spec.defaultValue;

            for (const auto& setting : settings)
                if (setting.parameter == &spec)
                    expected = setting.value;

            const auto property = (uri + ":" + spec.id).toStdString();
            const auto found = std::find_if (published.begin(), published.end(), [&] (const auto& p) { return p.property == property; });
            ASSERT_NE (found, published.end()) << property << " was not published";
            EXPECT_NEAR (found->value, expected, 1.0e-5f);
            EXPECT_EQ (found->type, spec.isSwitch ? LV2_ATOM__Bool : LV2_ATOM__Float);
        }
    }
}

TEST (Lv2Plugin, LilvDescribesTheStereoEffectFromItsBundle)
{
    const auto description = lv2info();

    EXPECT_TRUE (description.startsWith (uri)) << description;
    EXPECT_TRUE (description.contains ("Name:              Kelvaro")) << description;
    EXPECT_TRUE (description.contains ("Author:            Zentavo Audio International")) << description;
    EXPECT_TRUE (description.contains ("Author Email:      mailto:support@zentavo-audio.com\n")) << description;
    EXPECT_TRUE (description.contains ("Class:             Equaliser Plugin\n")) << description;
    EXPECT_TRUE (description.contains ("http://lv2plug.in/ns/ext/state#interface")) << description;

    for (const auto* port : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_TRUE (description.contains ("Symbol:      " + juce::String (port) + "\n")) << port;

    EXPECT_FALSE (description.contains ("audio_in_3"));

    // The factory presets by name, and no other (no empty-named one).
    const auto presetLines = juce::StringArray::fromLines (description.fromFirstOccurrenceOf ("Presets:", false, false)
                                                                      .upToFirstOccurrenceOf ("Port 0:", false, false).trim());
    juce::StringArray presets;

    for (const auto& line : presetLines)
        presets.add (line.trim());

    presets.sort (false);
    EXPECT_EQ (presets, factoryPresetNames()) << description;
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

TEST (Lv2Plugin, PublishesEveryValueWhenCreatedAndWhenItsStateIsRestored)
{
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());

    // A new instance tells the host the values it starts with; then nothing, until one changes.
    expectEveryValuePublished (plugin.run(), {});
    EXPECT_TRUE (plugin.run().empty());

    // What the host sets is the host's already: it is not sent back.
    const auto p1 = (uri + ":" + ParameterIDs::hf).toStdString();
    EXPECT_TRUE (plugin.run ({ RawLv2Plugin::patchSet (p1, 5.0f) }).empty());

    // A restored state, even one holding the values the plug-in has, is told in full.
    const auto saved = plugin.save();
    ASSERT_TRUE (saved.has_value());
    ASSERT_EQ (plugin.restore (saved->data(), saved->size()), LV2_STATE_SUCCESS);
    expectEveryValuePublished (plugin.run(), { { ParameterIDs::hf, 5.0f } });

    // So is another one.
    auto processor = makePreparedProcessor();
    setParameters (*processor, host::TypicalSettings::everythingOn);
    juce::MemoryBlock otherSettings;
    processor->getStateInformation (otherSettings);
    const auto text = otherSettings.toBase64Encoding().toStdString();
    ASSERT_EQ (plugin.restore (text.data(), text.size()), LV2_STATE_SUCCESS);
    expectEveryValuePublished (plugin.run(), host::TypicalSettings::everythingOn);
}

TEST (Lv2Plugin, AnswersAHostAskingForItsValues)
{
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());
    plugin.run();

    // patch:Get without a property asks for every value, with one for that one alone.
    expectEveryValuePublished (plugin.run ({ RawLv2Plugin::patchGet() }), {});

    const auto p2 = (uri + ":" + ParameterIDs::subBass).toStdString();
    const auto answer = plugin.run ({ RawLv2Plugin::patchSet (p2, -7.5f), RawLv2Plugin::patchGet (p2) });
    ASSERT_EQ (answer.size(), 1u);
    EXPECT_EQ (answer[0].property, p2);
    EXPECT_FLOAT_EQ (answer[0].value, -7.5f);

    EXPECT_TRUE (plugin.run ({ RawLv2Plugin::patchGet ((uri + ":nothing").toStdString()) }).empty());
}

TEST (Lv2Plugin, OffersTheFactoryPresetsByNameEachSettingWhatItsVst3PresetSets)
{
    auto lv2 = loadLv2();
    auto vst3 = loadVst3();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    juce::StringArray offered;

    for (int program = 0; program < lv2->getNumPrograms(); ++program)
        offered.add (lv2->getProgramName (program));

    offered.sort (false);
    ASSERT_EQ (offered, factoryPresetNames());

    // Each preset sets every parameter: one loaded after another leaves nothing of it behind.
    for (int program = 0; program < lv2->getNumPrograms(); ++program)
    {
        const auto name = lv2->getProgramName (program);
        SCOPED_TRACE (name);
        lv2->setCurrentProgram (program);
        runSilentBlock (*lv2);

        juce::MemoryBlock vst3Preset;
        ASSERT_TRUE (juce::File (KELVARO_FACTORY_PRESETS).getChildFile (name + ".vstpreset").loadFileAsData (vst3Preset));
        ASSERT_TRUE (loadVst3Preset (*vst3, vst3Preset));

        for (const auto& spec : parameterTable)
            EXPECT_NEAR (host::findParameterByHostName (*lv2, spec.hostName)->getValue(),
                         host::findParameterByHostName (*vst3, spec.hostName)->getValue(), 1.0e-6f) << spec.hostName;
    }
}

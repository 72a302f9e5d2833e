// The built Kelvaro.lv2 loaded by LV2 hosts: the framework's LV2 host (the same lilv library
// Ardour and Carla use underneath) and lilv's own lv2info.

#include "State/HostStateFraming.h"
#include "HostSupport.h"
#include "HostileStates.h"
#include "RawPluginHosts.h"
#include "State/SavedState.h"
#include "TestHelpers.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/units/units.h>
#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>
#include <tuple>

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

    /** Processes one silent block: an LV2 host hands parameter changes to the plug-in along
        with the audio, in the parameters' control ports.
    */
    void processSilentBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        host::processInBlocks (instance, silence, 512);
    }

    void runSilentBlock (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (48000.0, 512);
        processSilentBlock (instance);
    }

    /** Prepares the instance, sets its parameters and hands the changes over. The framework's
        LV2 host creates the plug-in again in prepareToPlay, from a state it saves first, which
        holds the control ports' values as they were last handed over: settings made before it
        would be lost.
    */
    void prepareWith (juce::AudioPluginInstance& instance, const host::Settings& settings)
    {
        instance.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (host::applySettings (instance, settings));
        processSilentBlock (instance);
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

    /** The plug-in's settings as it saves them, by parameter identifier. */
    std::map<juce::String, float> heldValues (RawLv2Plugin& plugin)
    {
        std::map<juce::String, float> values;
        const auto text = plugin.save();
        const auto block = text.has_value() ? decodeLv2StateText (text->data(), text->size()) : std::nullopt;
        const auto state = block.has_value() ? SavedState::read (block->getData(), (int) block->getSize()) : std::nullopt;
        EXPECT_TRUE (state.has_value()) << "the plug-in saved no readable state";

        if (state.has_value())
            for (const auto& child : *state)
                values[child.getProperty ("id").toString()] = (float) child.getProperty ("value");

        return values;
    }

    /** Expects the plug-in to hold exactly the settings, every other parameter at its default. */
    void expectHolds (RawLv2Plugin& plugin, const host::Settings& settings, const juce::String& when)
    {
        const auto held = heldValues (plugin);

        for (const auto& setting : host::withDefaults (settings))
        {
            const auto* id = setting.parameter->id;
            ASSERT_EQ (held.count (id), 1u) << id;
            EXPECT_NEAR (held.at (id), setting.value, 1.0e-5f) << id << " " << when;
        }
    }

    void setControls (RawLv2Plugin& plugin, const host::Settings& settings)
    {
        for (const auto& setting : host::withDefaults (settings))
            plugin.control (setting.parameter->id) = setting.value;
    }

    /** A window of the host's, on the screen, for the plug-in's window to be embedded in. */
    struct HostWindow : juce::Component
    {
        HostWindow()
        {
            setSize (900, 700);
            addToDesktop (0);
            setVisible (true);
        }
    };

    /** The text the plug-in stores for settings, with the zero byte a host stores after it. */
    std::string storedTextFor (const host::Settings& settings)
    {
        auto processor = makePreparedProcessor();
        setParameters (*processor, settings);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto text = state.toBase64Encoding().toStdString();
        return std::string (text.c_str(), text.size() + 1);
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

TEST (Lv2Plugin, ControlPortsTellHostsTheUnitsAndChoicesThePanelShows)
{
    // Read as hosts read it, through lilv: each control's unit (the panel's, dB for SUB BASS
    // too), the switch as a switch, and the window size as a choice of its two sizes.
    const auto world = std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> (lilv_world_new(), &lilv_world_free);
    const auto node = [&world] (const char* uriText) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world.get(), uriText), &lilv_node_free); };

    const auto bundle = node ((juce::URL (juce::File (KELVARO_LV2_BUNDLE)).toString (false) + "/").toRawUTF8());
    lilv_world_load_bundle (world.get(), bundle.get());
    const auto pluginUri = node (KELVARO_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());
    ASSERT_NE (plugin, nullptr);

    const auto unitPredicate = node (LV2_UNITS__unit);
    const auto decibels = node (LV2_UNITS__db);
    const auto toggled = node (LV2_CORE__toggled);
    const auto enumeration = node (LV2_CORE__enumeration);

    const std::map<juce::String, const char*> expectedUnits {
        { ParameterIDs::hf, LV2_UNITS__db }, { ParameterIDs::subBass, LV2_UNITS__db }, { ParameterIDs::input, LV2_UNITS__db },
        { ParameterIDs::output, LV2_UNITS__db }, { ParameterIDs::saturation, LV2_UNITS__db },
    };

    for (const auto& spec : parameterTable)
    {
        SCOPED_TRACE (spec.hostName);
        const auto symbol = std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_string (world.get(), spec.id), &lilv_node_free);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol.get());
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (lilv_port_get_index (plugin, port), RawLv2Plugin::portOf (spec));

        auto* units = lilv_port_get_value (plugin, port, unitPredicate.get());
        EXPECT_EQ (lilv_nodes_size (units), expectedUnits.count (spec.id));

        if (expectedUnits.count (spec.id) != 0)
        {
            EXPECT_TRUE (lilv_nodes_contains (units, decibels.get()));
        }

        lilv_nodes_free (units);

        EXPECT_EQ (lilv_port_has_property (plugin, port, toggled.get()), spec.isSwitch);
        EXPECT_EQ (lilv_port_has_property (plugin, port, enumeration.get()), spec.namedValues.count != 0);

        auto* points = lilv_port_get_scale_points (plugin, port);
        std::map<float, juce::String> labels;

        LILV_FOREACH (scale_points, i, points)
        {
            const auto* point = lilv_scale_points_get (points, i);
            labels[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }

        lilv_scale_points_free (points);

        std::map<float, juce::String> expectedLabels;

        for (const auto& named : spec.namedValues)
            expectedLabels[named.value] = named.name;

        EXPECT_EQ (labels, expectedLabels);
    }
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

        // The window size is a choice of the Scale menu's sizes, shown by their names.
        if (spec.namedValues.count != 0)
        {
            EXPECT_EQ (parameter->getAllValueStrings(), juce::StringArray ({ "65%", "100%" }));
            EXPECT_EQ (valueAt (parameter->getDefaultValue()), "65%");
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
        LV2_State_Status status = LV2_STATE_SUCCESS;

        runWithTimeLimit (juce::String ("the LV2 plug-in restoring ") + what, [&, &text = text]
        {
            status = plugin.restore (text.data(), text.size());
        });

        EXPECT_NE (status, LV2_STATE_SUCCESS) << "a state ignored was reported restored";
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

TEST (Lv2Plugin, ControlPortsSetTheParametersWhenTheHostChangesThem)
{
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());

    plugin.run();
    expectHolds (plugin, {}, "with every control at its default");

    setControls (plugin, host::TypicalSettings::everythingOn);
    plugin.run();
    expectHolds (plugin, host::TypicalSettings::everythingOn, "after the host set its controls");

    // A number no host should write holds the parameter's stand-in, and the rest stay.
    plugin.control (ParameterIDs::output) = std::numeric_limits<float>::quiet_NaN();
    plugin.run();
    auto withOutputAtDefault = host::TypicalSettings::everythingOn;
    withOutputAtDefault.push_back ({ ParameterIDs::output, findParameterSpec (ParameterIDs::output)->defaultValue });
    expectHolds (plugin, withOutputAtDefault, "after a NaN in OUTPUT's port");
}

TEST (Lv2Plugin, ARestoredStateStandsUntilTheHostChangesAControl)
{
    // A restore wins over what the ports held before it, even values the host wrote into them
    // that the plug-in has not read yet: a host restoring a project writes the project's port
    // values around the restore, and a project saved before the parameters were ports holds
    // none. A control the host changes afterwards is applied.
    const auto stored = storedTextFor (host::TypicalSettings::everythingOn);

    for (const auto runFirst : { false, true })
    {
        SCOPED_TRACE (runFirst ? "restored into a running instance" : "restored before the ports are connected");
        RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
        ASSERT_TRUE (plugin.isValid());

        if (runFirst)
            plugin.run();

        // Values unlike both the defaults and the state's, not yet read by the plug-in.
        setControls (plugin, { { ParameterIDs::hf, -12.0f }, { ParameterIDs::tube, 0.0f }, { ParameterIDs::output, -20.0f } });
        ASSERT_EQ (plugin.restore (stored.data(), stored.size()), LV2_STATE_SUCCESS);
        plugin.run();
        plugin.run();
        expectHolds (plugin, host::TypicalSettings::everythingOn, "after the restore");

        plugin.control (ParameterIDs::subBass) = -12.0f;
        plugin.run();
        auto changed = host::TypicalSettings::everythingOn;
        changed.push_back ({ ParameterIDs::subBass, -12.0f });
        expectHolds (plugin, changed, "after the host changed SUB BASS");
    }
}

TEST (Lv2Plugin, ARefusedStateFailsAndTheHostsControlsStand)
{
    // A host that sets its controls and then restores a state the plug-in refuses (damaged in
    // its project) must hear what its controls show, as if the restore had not been tried.
    const auto refused = [] (const char* outputValue)
    {
        const auto text = frameState ("<x1><PARAM id=\"oG\" value=\"" + juce::String (outputValue) + "\"/></x1>")
                              .toBase64Encoding().toStdString();
        return std::string (text.c_str(), text.size() + 1);
    };

    for (const auto runFirst : { false, true })
    {
        SCOPED_TRACE (runFirst ? "into a running instance" : "before the ports are connected");
        RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
        ASSERT_TRUE (plugin.isValid());

        if (runFirst)
            plugin.run();

        setControls (plugin, { { ParameterIDs::output, -12.0f }, { ParameterIDs::hf, 4.0f } });

        for (const auto* value : { "nan", "0x1p3", "1e9999" })
            EXPECT_EQ (plugin.restore (refused (value).data(), refused (value).size()), LV2_STATE_ERR_UNKNOWN) << value;

        plugin.run();
        expectHolds (plugin, { { ParameterIDs::output, -12.0f }, { ParameterIDs::hf, 4.0f } }, "after the refused restores");
    }
}

TEST (Lv2Plugin, ActivatingItAgainStartsItAfreshWithNothingOfEarlierAudio)
{
    // A host deactivates a plug-in when it is bypassed and activates it when it is taken back:
    // what the filters and the tube held from before must not sound then.
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());
    setControls (plugin, host::TypicalSettings::everythingOn);

    const auto tailAfterSignal = [&plugin] (bool reactivate)
    {
        plugin.setInput (0.5f);
        plugin.run();
        plugin.setInput (0.0f);

        if (reactivate)
            plugin.reactivate();

        plugin.run();
        return plugin.outputPeak();
    };

    EXPECT_GT (tailAfterSignal (false), 1.0e-3f) << "the settings leave no tail to hear";
    EXPECT_EQ (tailAfterSignal (true), 0.0f);
}

TEST (Lv2Plugin, ItsWindowWritesTheValuesThePlugInChangesToTheHostsControls)
{
    // The host holds the values in the control ports. With the plug-in's window open, values
    // the plug-in changes itself (its editor, or a preset loaded in its own window, which
    // restores a state) are written to their ports, as the host's controls would write them.
    // Values the host set, which reach the plug-in as it processes, are not written back.
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());
    plugin.run();

    HostWindow hostWindow;
    RawLv2Ui ui { plugin, hostWindow.getWindowHandle() };
    ASSERT_TRUE (ui.isValid());

    plugin.control (ParameterIDs::hf) = 3.0f;
    std::thread audioThread ([&plugin] { plugin.run(); });
    audioThread.join();
    EXPECT_TRUE (ui.writes.empty()) << ui.writes.size() << " values the host set were written back";

    // The restore runs on the host's GUI thread, as a preset loaded from the host's menu does:
    // the window must not call the host back from inside the host's own call.
    const auto stored = storedTextFor (host::TypicalSettings::everythingOn);
    ASSERT_EQ (plugin.restore (stored.data(), stored.size()), LV2_STATE_SUCCESS);
    EXPECT_EQ (ui.writesFromInsideAPluginCall, 0);
    EXPECT_TRUE (ui.writes.empty()) << "written before the host's next idle call";
    ui.idle();

    const auto written = ui.lastWritten();

    for (const auto& setting : host::withDefaults (host::TypicalSettings::everythingOn))
    {
        const auto port = RawLv2Plugin::portOf (*setting.parameter);
        const auto before = juce::String (setting.parameter->id) == ParameterIDs::hf ? 3.0f : setting.parameter->defaultValue;

        if (exactlyEqual (setting.value, before))
            continue;

        SCOPED_TRACE (setting.parameter->hostName);
        ASSERT_EQ (written.count (port), 1u) << "no value written to its port";
        EXPECT_NEAR (written.at (port), setting.value, 1.0e-5f);
    }

    EXPECT_EQ (written.size(), 7u) << "the seven values the restore changed, and no other port";
}

TEST (Lv2Plugin, ItsWindowCorrectsTheHostsControlsThatDoNotShowWhatThePlugInHolds)
{
    // A project saved before the parameters were control ports restores the plug-in's
    // settings from its state, and the host's controls stay at their defaults. When the
    // window opens, the host tells it each control's value; the window writes the plug-in's
    // own value where they differ. Later events are the host's own changes: not answered.
    RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
    ASSERT_TRUE (plugin.isValid());
    const auto stored = storedTextFor (host::TypicalSettings::everythingOn);
    ASSERT_EQ (plugin.restore (stored.data(), stored.size()), LV2_STATE_SUCCESS);
    plugin.run();

    HostWindow hostWindow;
    RawLv2Ui ui { plugin, hostWindow.getWindowHandle() };
    ASSERT_TRUE (ui.isValid());

    for (const auto& spec : parameterTable)
        ui.portEvent (RawLv2Plugin::portOf (spec), spec.defaultValue);

    ui.idle();
    const auto written = ui.lastWritten();

    EXPECT_EQ (written.size(), 7u) << "the seven values that differ from the defaults, and no other";

    for (const auto& setting : host::TypicalSettings::everythingOn)
    {
        const auto port = RawLv2Plugin::portOf (*setting.parameter);
        SCOPED_TRACE (setting.parameter->hostName);
        ASSERT_EQ (written.count (port), 1u);
        EXPECT_NEAR (written.at (port), setting.value, 1.0e-5f);
    }

    ui.writes.clear();
    ui.portEvent (RawLv2Plugin::portOf (*findParameterSpec (ParameterIDs::hf)), -20.0f);
    ui.idle();
    EXPECT_TRUE (ui.writes.empty()) << "a change of the host's own was answered";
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

//==============================================================================
namespace
{
    /** What Linux hosts hand instantiate (their options, in order, with the types and sizes
        they give), at their usual rates and block lengths.
    */
    std::vector<std::pair<const char*, Lv2HostOffer>> realHostOffers()
    {
        const auto offer = [] (double rate, int blockToRun)
        {
            Lv2HostOffer o;
            o.sampleRate = rate;
            o.blockLengthToRun = blockToRun;
            return o;
        };

        // Ardour 7.3, seen from inside a plug-in it loaded through its Lua session host, with
        // its own options besides (one a 4-byte atom:Long).
        auto ardour = offer (48000.0, 1024);
        ardour.with (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (int32_t) 1)
              .with (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) 8192)
              .with (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (int32_t) 8192)
              .with ("http://lv2plug.in/ns/ext/parameters#sampleRate", LV2_ATOM__Float, 48000.0f)
              .with (LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, (int32_t) 1024)
              .with ("http://ardour.org/lv2/threads/#schedPolicy", LV2_ATOM__Int, (int32_t) 1)
              .with ("http://ardour.org/lv2/threads/#schedPriority", LV2_ATOM__Int, (int32_t) 77)
              .with ("http://lv2plug.in/ns/extensions/ui#scaleFactor", LV2_ATOM__Float, 1.0f)
              .with ("http://ardour.org/lv2/theme/#styleFlat", LV2_ATOM__Bool, (int32_t) 0)
              .with ("http://kxstudio.sf.net/ns/lv2ext/props#TransientWindowId", LV2_ATOM__Long, (int32_t) 0);

        // jalv 1.6.6 on a JACK server at 48 kHz with 512-frame periods, seen the same way.
        auto jalv = offer (48000.0, 512);
        jalv.with ("http://lv2plug.in/ns/ext/parameters#sampleRate", LV2_ATOM__Float, 48000.0f)
            .with (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (int32_t) 512)
            .with (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) 512)
            .with (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (int32_t) 32768)
            .with ("http://lv2plug.in/ns/extensions/ui#updateRate", LV2_ATOM__Float, 30.0f);

        // Audacity 3.2.4: its block lengths are size_t, 8 bytes typed atom:Int, the longest its
        // default of 2^20 frames (the nominal one only to a plug-in that lists it as supported).
        auto audacity = offer (44100.0, 8192);
        audacity.with (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (int32_t) 8192)
                .with (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (uint64_t) 1)
                .with (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (uint64_t) 1 << 20)
                .with (LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, (uint64_t) 1 << 20)
                .with ("http://lv2plug.in/ns/ext/parameters#sampleRate", LV2_ATOM__Float, 44100.0f);

        // Qtractor 0.9.31 (from its source: it cannot run without an ALSA sequencer): its
        // period as the shortest and nominal block, its longest for offline work, 4 bytes each.
        auto qtractor = offer (44100.0, 4096);
        qtractor.with (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (uint32_t) 1024)
                .with (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (uint32_t) 4096)
                .with (LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, (uint32_t) 1024)
                .with (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (uint32_t) 8192);

        return { { "Ardour 7.3", ardour }, { "jalv 1.6.6", jalv }, { "Audacity 3.2.4", audacity }, { "Qtractor 0.9.31", qtractor } };
    }

    /** A block of noise through the plug-in with its controls at the settings, at the
        offer's block length and rate.
    */
    std::vector<float> outputOfNoiseBlock (RawLv2Plugin& plugin, const host::Settings& settings)
    {
        setControls (plugin, settings);
        plugin.setInput (0.25f);
        plugin.run();
        plugin.setInput (-0.125f);
        plugin.run();
        return plugin.output();
    }
}

TEST (Lv2Plugin, InstantiatesWithTheOptionsEachHostGivesAndPlaysAsWithAnyOther)
{
    for (const auto& [name, offer] : realHostOffers())
    {
        SCOPED_TRACE (name);
        RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE), offer };
        ASSERT_TRUE (plugin.isValid()) << (plugin.logged.empty() ? "no reason logged" : plugin.logged[0]);
        EXPECT_TRUE (plugin.logged.empty()) << plugin.logged[0];

        // The same audio as the plug-in given only a 32-bit longest block of that length.
        RawLv2Plugin reference { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE), offer.sampleRate, offer.blockLengthToRun };
        const auto output = outputOfNoiseBlock (plugin, host::TypicalSettings::everythingOn);
        EXPECT_EQ (output, outputOfNoiseBlock (reference, host::TypicalSettings::everythingOn));
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float s) { return std::isfinite (s) && ! exactlyEqual (s, 0.0f); }));
    }
}

TEST (Lv2Plugin, RunsAtTheLowestAndHighestRatesItAccepts)
{
    for (const auto rate : { 8000.0, 1536000.0 })
    {
        SCOPED_TRACE (rate);
        RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE), rate, 256 };
        ASSERT_TRUE (plugin.isValid());
        const auto output = outputOfNoiseBlock (plugin, host::TypicalSettings::everythingOn);
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float s) { return std::isfinite (s); }));
    }
}

TEST (Lv2Plugin, RefusesWhatItCannotRunWithAndTellsTheHostsLogWhy)
{
    // A host without a longest block (the buf-size extension asks every host that promises
    // bounded blocks to give it) is refused, as is any rate or length the processor cannot
    // run with: no instance, one line in the host's log, nothing thrown.
    const auto withBlock = [] (auto length)
    {
        Lv2HostOffer offer;
        offer.with (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, length);
        return offer;
    };

    const auto atRate = [] (double rate) { return Lv2HostOffer::typical (rate, 512); };

    auto twoRates = Lv2HostOffer::typical (48000.0, 512);
    twoRates.with ("http://lv2plug.in/ns/ext/parameters#sampleRate", LV2_ATOM__Float, 44100.0f);

    auto noOptionsFeature = Lv2HostOffer::typical (48000.0, 512);
    noOptionsFeature.withOptions = false;

    const std::vector<std::tuple<const char*, Lv2HostOffer, const char*>> cases {
        { "no longest block",                  Lv2HostOffer {},                   "gives no longest block (bufsz:maxBlockLength)" },
        { "no options at all",                 noOptionsFeature,                  "no options" },
        { "a rate of 0",                       atRate (0.0),                      "sample rate of 0 Hz" },
        { "a rate of NaN",                     atRate (std::numeric_limits<double>::quiet_NaN()), "sample rate of nan Hz" },
        { "a rate of 4 kHz",                   atRate (4000.0),                   "sample rate of 4000 Hz" },
        { "a rate of 2 MHz",                   atRate (2.0e6),                    "sample rate of 2000000 Hz" },
        { "a block of 2^30 frames",            withBlock ((int32_t) 1 << 30),     "1073741824 frames" },
        { "a block of 2^30 frames in 8 bytes", withBlock ((int64_t) 1 << 30),     "1073741824 frames" },
        { "a block length of 2 bytes",         withBlock ((int16_t) 512),         "not a whole number" },
        { "two sample rates",                  twoRates,                          "two sample rates" },
    };

    for (const auto& [what, offer, reason] : cases)
    {
        SCOPED_TRACE (what);
        std::unique_ptr<RawLv2Plugin> plugin;
        ASSERT_NO_THROW (plugin = std::make_unique<RawLv2Plugin> (juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE), offer));
        EXPECT_FALSE (plugin->isInstantiated());
        ASSERT_EQ (plugin->logged.size(), 1u);
        EXPECT_TRUE (plugin->logged[0].rfind ("Kelvaro: not started: ", 0) == 0) << plugin->logged[0];
        EXPECT_NE (plugin->logged[0].find (reason), std::string::npos) << plugin->logged[0];
    }
}

// kelvaro presets: the factory presets, listed, or written through the plug-in as a DAW would
// save them: as .vstpreset files, and as the LV2 preset descriptions the LV2 bundle carries.

#include "Commands.h"
#include "Console.h"
#include "Failure.h"
#include "FactoryPresets.h"
#include "State/HostStateFraming.h"
#include "HostedKelvaro.h"
#include "NumberText.h"
#include "OutputFiles.h"

namespace kelvaro::cli
{

namespace
{
    juce::String describe (const host::Settings& controls)
    {
        juce::StringArray parts;

        for (const auto& control : controls)
            parts.add (juce::String (control.parameter->controlName) + " " + describeValue (*control.parameter, control.value));

        return parts.joinIntoString (", ");
    }

    void listPresets()
    {
        constexpr int nameWidth = 24;
        juce::String text ("Factory presets (kelvaro render --preset NAME):\n\n");

        for (const auto& preset : factoryPresets())
            text << "  " << juce::String (preset.name).paddedRight (' ', nameWidth) << preset.material << "\n"
                 << "  " << juce::String().paddedRight (' ', nameWidth) << describe (preset.settings) << "\n";

        printOut (text);
    }

    /** The VST3 preset file the plug-in saves with the preset's settings. */
    juce::MemoryBlock savedThroughPlugin (const FactoryPreset& preset, const juce::File& bundle)
    {
        auto instance = loadKelvaro (bundle, 48000.0, 512);
        applyControls (*instance, preset.settings);
        return savePresetWithChanges (*instance);
    }

    //==============================================================================
    const juce::String lv2Uri { KELVARO_LV2_URI };

    /** A string as a Turtle literal's contents. */
    juce::String escapedForTurtle (const juce::String& text)
    {
        return text.replace ("\\", "\\\\").replace ("\"", "\\\"");
    }

    /** The settings the plug-in saved for a preset, as its LV2 state holds them: the framework's
        LV2 wrapper stores the processor's own state (what the VST3 wrapper's component state
        starts with, before its private data) as text in the framework's base-64 form.
    */
    juce::String lv2StateText (const juce::MemoryBlock& savedPreset)
    {
        const auto contents = parsePresetFile (savedPreset);
        const auto parts = contents.has_value() ? splitVst3ComponentState (contents->componentState.getData(),
                                                                           contents->componentState.getSize())
                                                : std::nullopt;

        if (! parts.has_value())
            fail (exitInternal, "the plug-in's own preset could not be read back");

        return juce::MemoryBlock (contents->componentState.getData(), parts->processorStateBytes).toBase64Encoding();
    }

    /** The preset's value for every parameter's control port (its symbol is the parameter's
        identifier), in the parameter's own units. A host sets its controls to them as it loads
        the preset; the plug-in itself takes its settings from the state.
    */
    juce::String lv2PortValues (const FactoryPreset& preset)
    {
        juce::StringArray ports;

        for (const auto& setting : host::withDefaults (preset.settings))
            ports.add ("[\n"
                       "\t\tlv2:symbol \"" + juce::String (setting.parameter->id) + "\" ;\n"
                       "\t\tpset:value " + numberText (setting.value) + "\n"
                       "\t]");

        return ports.joinIntoString (" , ");
    }

    juce::String lv2PresetDescription (const FactoryPreset& preset, const juce::MemoryBlock& savedPreset)
    {
        return "<" + lv2PresetUri (preset) + ">\n"
               "\ta pset:Preset ;\n"
               "\tlv2:appliesTo <" + lv2Uri + "> ;\n"
               "\trdfs:label \"" + escapedForTurtle (preset.name) + "\" ;\n"
               "\trdfs:comment \"" + escapedForTurtle (preset.material) + "\" ;\n"
               "\tlv2:port " + lv2PortValues (preset) + " ;\n"
               "\tstate:state [\n"
               "\t\t<" + lv2Uri + ":StateString> \"" + lv2StateText (savedPreset) + "\"\n"
               "\t] .\n";
    }

    juce::String lv2PresetsFile (const std::vector<juce::MemoryBlock>& savedPresets)
    {
        juce::String description ("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n");

        for (size_t i = 0; i < factoryPresets().size(); ++i)
            description << "\n" << lv2PresetDescription (factoryPresets()[i], savedPresets[i]);

        return description;
    }

    /** The files `presets` writes: each one's temporary is made before anything is saved, and
        none is committed before all are written.
    */
    struct PresetOutputs
    {
        std::vector<std::unique_ptr<PendingOutput>> vst3Presets;   // in the table's order
        std::unique_ptr<PendingOutput> lv2Presets;
    };

    PresetOutputs makeOutputs (const juce::File& folder, const juce::File& lv2File)
    {
        if (folder != juce::File())
            OutputFolder::checkOnly (folder);

        if (folder != juce::File() && isFolder (folder))
            for (const auto& preset : factoryPresets())
                checkCanWrite (folder.getChildFile (presetFileName (preset)));

        if (lv2File != juce::File())
            checkCanWrite (lv2File);

        PresetOutputs outputs;

        if (folder != juce::File())
        {
            for (const auto& preset : factoryPresets())
                outputs.vst3Presets.push_back (std::make_unique<PendingOutput> (folder.getChildFile (presetFileName (preset))));
        }

        if (lv2File != juce::File())
            outputs.lv2Presets = std::make_unique<PendingOutput> (lv2File);

        return outputs;
    }
}

int runPresets (const juce::StringArray& args)
{
    const CommandArguments arguments (args, { { "--write", true }, { "--write-lv2", true }, { "--plugin", true } }, "presets");

    if (! arguments.positional().isEmpty())
        fail (exitUsage, "presets takes no arguments besides --write, --write-lv2 and --plugin: " + arguments.positional()[0]);

    if (! arguments.has ("--write") && ! arguments.has ("--write-lv2"))
    {
        listPresets();
        return exitSuccess;
    }

    const auto here = startingFolder();
    const auto folder = arguments.has ("--write") ? here.getChildFile (arguments.valueOf ("--write")) : juce::File();
    const auto lv2File = arguments.has ("--write-lv2") ? here.getChildFile (arguments.valueOf ("--write-lv2")) : juce::File();
    const auto bundle = locateBundle (arguments.valueOf ("--plugin"));

    const OutputFolder madeFolder (folder);
    auto outputs = makeOutputs (folder, lv2File);
    std::vector<juce::MemoryBlock> savedPresets;

    for (const auto& preset : factoryPresets())
        savedPresets.push_back (savedThroughPlugin (preset, bundle));

    for (size_t i = 0; i < outputs.vst3Presets.size(); ++i)
        outputs.vst3Presets[i]->writeBytes (savedPresets[i].getData(), savedPresets[i].getSize());

    if (outputs.lv2Presets != nullptr)
    {
        const auto text = lv2PresetsFile (savedPresets);
        outputs.lv2Presets->writeBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    for (auto& output : outputs.vst3Presets)
        output->commit();

    if (outputs.lv2Presets != nullptr)
        outputs.lv2Presets->commit();

    juce::String report;

    if (folder != juce::File())
        report << "wrote " << (int) factoryPresets().size() << " presets into " << shown (folder) << "\n";

    if (lv2File != juce::File())
        report << "wrote " << (int) factoryPresets().size() << " LV2 presets into " << shown (lv2File) << "\n";

    printOut (report);
    return exitSuccess;
}

} // namespace kelvaro::cli

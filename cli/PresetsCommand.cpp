// kelvaro presets: the factory presets, listed, or written through the plug-in as a DAW would
// save them: as .vstpreset files, and as the LV2 preset descriptions the LV2 bundle carries.

#include "Commands.h"
#include "Failure.h"
#include "FactoryPresets.h"
#include "State/HostStateFraming.h"
#include "HostedKelvaro.h"
#include "OutputFiles.h"

#include <iostream>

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
        std::cout << "Factory presets (kelvaro render --preset NAME):\n\n";

        for (const auto& preset : factoryPresets())
            std::cout << "  " << juce::String (preset.name).paddedRight (' ', nameWidth) << preset.material << "\n"
                      << "  " << juce::String().paddedRight (' ', nameWidth) << describe (preset.settings) << "\n";

        std::cout << std::flush;
    }

    /** The VST3 preset file the plug-in saves with the preset's settings. */
    juce::MemoryBlock savedThroughPlugin (const FactoryPreset& preset, const juce::File& bundle)
    {
        auto instance = loadKelvaro (bundle, 48000.0, 512);
        applyControls (*instance, preset.settings);
        return savePresetWithChanges (*instance);
    }

    void writePreset (const FactoryPreset& preset, const juce::File& bundle, const juce::File& folder)
    {
        const auto bytes = savedThroughPlugin (preset, bundle);

        PendingOutput file (folder.getChildFile (presetFileName (preset)));
        file.writeBytes (bytes.getData(), bytes.getSize());
        file.commit();
    }

    void writePresets (const juce::File& folder, const juce::File& bundle)
    {
        if (folder.existsAsFile() || ! folder.createDirectory())
            fail (exitOutput, "cannot create folder " + shown (folder));

        for (const auto& preset : factoryPresets())
            writePreset (preset, bundle, folder);

        std::cout << "wrote " << factoryPresets().size() << " presets into " << shown (folder) << std::endl;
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
                       "\t\tpset:value " + juce::String (setting.value) + "\n"
                       "\t]");

        return ports.joinIntoString (" , ");
    }

    juce::String lv2PresetDescription (const FactoryPreset& preset, const juce::File& bundle)
    {
        return "<" + lv2PresetUri (preset) + ">\n"
               "\ta pset:Preset ;\n"
               "\tlv2:appliesTo <" + lv2Uri + "> ;\n"
               "\trdfs:label \"" + escapedForTurtle (preset.name) + "\" ;\n"
               "\trdfs:comment \"" + escapedForTurtle (preset.material) + "\" ;\n"
               "\tlv2:port " + lv2PortValues (preset) + " ;\n"
               "\tstate:state [\n"
               "\t\t<" + lv2Uri + ":StateString> \"" + lv2StateText (savedThroughPlugin (preset, bundle)) + "\"\n"
               "\t] .\n";
    }

    void writeLv2Presets (const juce::File& file, const juce::File& bundle)
    {
        juce::String description ("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n");

        for (const auto& preset : factoryPresets())
            description << "\n" << lv2PresetDescription (preset, bundle);

        PendingOutput output (file);
        output.writeBytes (description.toRawUTF8(), description.getNumBytesAsUTF8());
        output.commit();

        std::cout << "wrote " << factoryPresets().size() << " LV2 presets into " << shown (file) << std::endl;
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

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto bundle = locateBundle (arguments.valueOf ("--plugin"));

    if (arguments.has ("--write"))
        writePresets (here.getChildFile (arguments.valueOf ("--write")), bundle);

    if (arguments.has ("--write-lv2"))
        writeLv2Presets (here.getChildFile (arguments.valueOf ("--write-lv2")), bundle);

    return exitSuccess;
}

} // namespace kelvaro::cli

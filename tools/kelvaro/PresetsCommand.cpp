// kelvaro presets: the factory presets, listed, or written as .vstpreset files through the
// plug-in, as a DAW would save them.

#include "Commands.h"
#include "Failure.h"
#include "FactoryPresets.h"
#include "HostedKelvaro.h"
#include "OutputFiles.h"

#include <iostream>

namespace kelvaro::cli
{

namespace
{
    // Gives each control as its name and formatted value, and joins them with commas.
    juce::String describe (const ControlSettings& controls)
    {
        juce::StringArray parts;

        for (const auto& control : controls)
            parts.add (juce::String (control.parameter->controlName) + " " + describeValue (*control.parameter, control.value));

        return parts.joinIntoString (", ");
    }

    void listPresets()
    {
        // Names are padded to 24 columns, and the second line of each entry is blank to that width
        // so the controls line up under the material.
        constexpr int nameWidth = 24;
        std::cout << "Factory presets (kelvaro render --preset NAME):\n\n";

        for (const auto& preset : factoryPresets())
            std::cout << "  " << juce::String (preset.name).paddedRight (' ', nameWidth) << preset.material << "\n"
                      << "  " << juce::String().paddedRight (' ', nameWidth) << describe (controlsOf (preset)) << "\n";

        std::cout << std::flush;
    }

    // Each preset loads a fresh plug-in instance at 48 kHz with 512-sample blocks, so no setting
    // carries over from the previous preset. The bytes come from the plug-in itself and reach the
    // file through PendingOutput.
    void writePreset (const FactoryPreset& preset, const juce::File& bundle, const juce::File& folder)
    {
        auto instance = loadKelvaro (bundle, 48000.0, 512);
        applyControls (*instance, controlsOf (preset));
        const auto bytes = savePresetWithChanges (*instance);

        PendingOutput file (folder.getChildFile (presetFileName (preset)));
        file.writeBytes (bytes.getData(), bytes.getSize());
        file.commit();
    }

    void writePresets (const juce::File& folder, const juce::File& bundle)
    {
        // A file bearing the folder's name, or a folder that cannot be created, fails before any
        // preset is written.
        if (folder.existsAsFile() || ! folder.createDirectory())
            fail (exitOutput, "cannot create folder " + shown (folder));

        // Each preset is committed on its own, so a failure part way through leaves the earlier
        // files in place.
        for (const auto& preset : factoryPresets())
            writePreset (preset, bundle, folder);

        std::cout << "wrote " << factoryPresets().size() << " presets into " << shown (folder) << std::endl;
    }
}

int runPresets (const juce::StringArray& args)
{
    const CommandArguments arguments (args, { { "--write", true }, { "--plugin", true } }, "presets");

    // Positional words are refused, and the message names the first one.
    if (! arguments.positional().isEmpty())
        fail (exitUsage, "presets takes no arguments besides --write and --plugin: " + arguments.positional()[0]);

    // Without --write the command only prints the list.
    if (! arguments.has ("--write"))
    {
        listPresets();
        return exitSuccess;
    }

    // The --write value is taken relative to the current folder.
    writePresets (juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueOf ("--write")),
                  locateBundle (arguments.valueOf ("--plugin")));
    return exitSuccess;
}

} // namespace kelvaro::cli

/*
 * Finds the Kelvaro VST3 bundle, loads an instance from it, and handles that instance's channel
 * layout, parameters and presets, turning each failure into fail() with an exit code from
 * Failure.h. A preset file is read through InputFile with a size limit and parsed with
 * parsePresetFile. Its class id is checked against the instance's own saved preset and its state
 * with holdsReadableKelvaroState, and only then are its bytes handed to the instance. Every preset
 * exchange goes through withVST3Client, which fails when the instance is not a VST3 one.
 */
#include "HostedKelvaro.h"
#include "Failure.h"
#include "InputFiles.h"

#include <functional>

namespace kelvaro::cli
{

namespace
{
    /** Where the bundle may be, in the order searched. The tool as built uses the bundle built
        with it; an installed tool the one installed with it (the package puts the tool in
        /usr/bin and the bundle in /usr/lib/vst3), else the one in the user's or the system's
        VST3 folder.
    */
    std::vector<juce::File> bundleCandidates()
    {
        // When the running executable is the tool at its build path, only the bundle built with it
        // is tried, so a build never picks up an installed bundle.
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

        if (executable == juce::File (KELVARO_BUILT_TOOL))
            return { juce::File (KELVARO_VST3_BUNDLE) };

        // The first candidate sits beside the install prefix: /usr/bin/kelvaro has parent
        // /usr/bin, whose sibling lib/vst3 gives /usr/lib/vst3/Kelvaro.vst3.
        return {
            executable.getParentDirectory().getSiblingFile ("lib/vst3/Kelvaro.vst3"),
            juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Kelvaro.vst3"),
            juce::File ("/usr/local/lib/vst3/Kelvaro.vst3"),
            juce::File ("/usr/lib/vst3/Kelvaro.vst3"),
        };
    }
}

juce::File locateBundle (const juce::String& pluginOption)
{
    if (pluginOption.isNotEmpty())
    {
        // A relative --plugin path is resolved from the starting folder, not the current working
        // folder, which can change once an instance has been created.
        const auto given = startingFolder().getChildFile (pluginOption);

        // A VST3 bundle is a folder, so a regular file or a missing path is refused here.
        if (! given.isDirectory())
            fail (exitPlugin, "plug-in bundle not found: " + shown (given));

        return given;
    }

    // The first existing candidate wins, in the order bundleCandidates lists them.
    for (const auto& candidate : bundleCandidates())
        if (candidate.isDirectory())
            return candidate;

    // The candidates are listed again so that the message names every path that was searched.
    juce::StringArray searched;

    for (const auto& candidate : bundleCandidates())
        searched.add (candidate.getFullPathName());

    fail (exitPlugin, "plug-in bundle not found (looked for " + searched.joinIntoString (", ")
                          + "); build or install Kelvaro, or pass --plugin PATH");
}

std::unique_ptr<juce::AudioPluginInstance> loadKelvaro (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::String error;

    // loadVST3 fills error only when it has a reason. An empty error without an instance is taken
    // to mean that the bundle holds no plug-in named Kelvaro.
    if (auto instance = host::loadVST3 (bundle, "Kelvaro", sampleRate, blockSize, error))
        return instance;

    if (error.isEmpty())
        fail (exitPlugin, shown (bundle) + " is not a Kelvaro VST3 bundle");

    fail (exitPlugin, "cannot load Kelvaro from " + shown (bundle) + ": " + error);
}

//==============================================================================
bool acceptsChannels (const juce::AudioPluginInstance& instance, int numChannels)
{
    // A count of zero or less is refused before the instance is asked about the layout.
    return numChannels > 0 && instance.checkBusesLayoutSupported (host::layoutForChannels (numChannels));
}

void useChannels (juce::AudioPluginInstance& instance, int numChannels, const juce::String& whatHasThem)
{
    // Both the layout check and the actual setBusesLayout must succeed; whatHasThem, such as a
    // file name, starts the message.
    if (! acceptsChannels (instance, numChannels) || ! instance.setBusesLayout (host::layoutForChannels (numChannels)))
        fail (exitInput, whatHasThem + ": unsupported channel count " + juce::String (numChannels)
                             + " (Kelvaro takes mono or stereo)");
}

void applyControls (juce::AudioPluginInstance& instance, const host::Settings& controls)
{
    // The controls are set in order, and the first parameter the instance lacks stops the command.
    for (const auto& control : controls)
        if (! host::setParameterValue (instance, *control.parameter, control.value))
            fail (exitPlugin, "the loaded plug-in has no parameter " + juce::String (control.parameter->hostName));
}

//==============================================================================
namespace
{
    /** Runs a function with the framework's VST3 access to a hosted instance. */
    void withVST3Client (const juce::AudioPluginInstance& instance,
                         const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& function)
    {
        // The visitor holds the function by reference, which is valid because it lives only for
        // the duration of this call.
        struct Visitor : juce::ExtensionsVisitor
        {
            explicit Visitor (const std::function<void (const VST3Client&)>& f) : function (f) {}
            // visited is set only after the function returns, and only when the framework calls
            // this hook.
            void visitVST3Client (const VST3Client& client) override   { function (client); visited = true; }

            const std::function<void (const VST3Client&)>& function;
            bool visited = false;
        };

        Visitor visitor (function);
        instance.getExtensions (visitor);

        // If the hook was never called, the instance offered no VST3 client.
        if (! visitor.visited)
            fail (exitPlugin, "the loaded plug-in is not a VST3 instance");
    }

    // A missing path is reported before InputFile opens it, with a message that also covers a
    // misspelt factory preset name.
    juce::MemoryBlock readWholeFile (const juce::File& file)
    {
        // A name that leads nowhere was no factory preset either (see the render command).
        if (! file.exists())
            fail (exitPreset, shown (file) + ": no such preset file, nor a factory preset of that name (see kelvaro presets)");

        // The file is read whole, up to maximumPresetFileBytes; every failure carries exitPreset.
        return InputFile (file, { "a preset file", exitPreset, maximumPresetFileBytes }).readAll();
    }
}

PresetContents readPresetFile (const juce::File& file)
{
    // An empty parse result means the bytes are not a usable VST3 preset.
    if (auto contents = parsePresetFile (readWholeFile (file)))
        return *contents;

    fail (exitPreset, shown (file) + " is not a valid VST3 preset (corrupt or truncated)");
}

juce::MemoryBlock savePreset (const juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock preset;
    // The client's preset is copied out through the callback, because the client is only reachable
    // inside it.
    withVST3Client (instance, [&] (const auto& client) { preset = client.getPreset(); });

    // An empty preset counts as the plug-in misbehaving, hence exitInternal rather than a preset
    // error.
    if (preset.isEmpty())
        fail (exitInternal, "the plug-in did not give its settings as a preset");

    return preset;
}

juce::MemoryBlock savePresetWithChanges (juce::AudioPluginInstance& instance)
{
    // One processing call of a single silent sample at 48 kHz runs before the state is read. The
    // buffer is sized for the larger of the input and output channel counts, so processBlock has
    // every channel it may touch.
    instance.prepareToPlay (48000.0, 1);
    juce::AudioBuffer<float> silence (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 1);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
    instance.releaseResources();

    return savePreset (instance);
}

juce::String componentClassId (const juce::AudioPluginInstance& instance)
{
    // The class id is taken by saving the instance's own preset and parsing it, so the comparison
    // uses the same reader as the file.
    if (auto contents = parsePresetFile (savePreset (instance)))
        return contents->classId;

    fail (exitInternal, "the plug-in's own preset could not be read back");
}

void loadPreset (juce::AudioPluginInstance& instance, const juce::File& file)
{
    // The steps run in order: read and parse the file, compare class ids, check the state, then
    // set the preset. Each failing step stops the command before the instance is changed.
    const auto contents = readPresetFile (file);
    const auto expectedClassId = componentClassId (instance);

    if (contents.classId != expectedClassId)
        fail (exitPreset, shown (file) + " is a preset of another plug-in (class " + contents.classId
                              + ", Kelvaro is " + expectedClassId + ")");

    // The SDK would load any bytes into the plug-in, which ignores a state it cannot read; check
    // with the plug-in's own reader so that a damaged state is reported instead, and never
    // reaches the framework's wrapper.
    if (! holdsReadableKelvaroState (contents.componentState))
        fail (exitPreset, shown (file) + " does not hold a readable Kelvaro state (corrupt preset)");

    bool loaded = false;
    // setPreset's result is kept, so a preset the client rejects is reported instead of being
    // ignored.
    withVST3Client (instance, [&] (const auto& client) { loaded = client.setPreset (contents.bytes); });

    if (! loaded)
        fail (exitPreset, "Kelvaro refused the settings in " + shown (file));
}

} // namespace kelvaro::cli

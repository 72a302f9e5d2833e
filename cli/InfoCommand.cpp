// kelvaro info: what the module tells a host about itself.

#include "Commands.h"
#include "Console.h"
#include "Failure.h"
#include "HostedKelvaro.h"
#include "NumberText.h"

namespace kelvaro::cli
{

namespace
{
    // Used both to load the instance and to prepare it for the timing probe, so the latency shown
    // holds for this rate and block size.
    constexpr double probeRate = 48000.0;
    constexpr int probeBlockSize = 512;

    // Every cell but the last is padded to its width, so widths needs at least one entry fewer
    // than cells. The leading space plus one space per cell indents rows by two, e.g. { "bundle",
    // "/x" } with width 11 gives "  bundle      /x". Trailing spaces are trimmed.
    juce::String row (const juce::StringArray& cells, const std::vector<int>& widths)
    {
        juce::String line = " ";

        for (int i = 0; i < cells.size(); ++i)
            line << " " << (i + 1 < cells.size() ? cells[i].paddedRight (' ', widths[(size_t) i]) : cells[i]);

        return line.trimEnd();
    }

    juce::String describePlugin (const juce::AudioPluginInstance& instance, const juce::File& bundle)
    {
        const auto description = instance.getPluginDescription();
        // A single width pads only the label column; the value after it is left as it is.
        const std::vector<int> widths { 11 };

        juce::String text;
        text << description.name << " " << description.version << " by " << description.manufacturerName << "\n"
             << row ({ "bundle", bundle.getFullPathName() }, widths) << "\n"
             << row ({ "format", description.pluginFormatName }, widths) << "\n"
             << row ({ "category", description.category + (description.isInstrument ? " (instrument)" : " (effect)") }, widths) << "\n"
             << row ({ "class UID", componentClassId (instance) }, widths) << "\n"
             << row ({ "MIDI", juce::String (instance.acceptsMidi() ? "takes MIDI" : "no MIDI in")
                                   + (instance.producesMidi() ? ", sends MIDI" : ", no MIDI out") }, widths) << "\n";
        return text;
    }

    /** The control name the tool uses for a hosted parameter, or "-" for the host's own. */
    juce::String controlNameFor (const juce::String& hostName)
    {
        // Names are compared exactly against the table's host names, so a parameter missing from
        // the table shows "-".
        for (const auto& parameter : parameterTable)
            if (hostName == parameter.hostName)
                return parameter.controlName;

        return "-";
    }

    juce::String describeParameters (juce::AudioPluginInstance& instance)
    {
        const auto& parameters = instance.getParameters();
        // Five widths for six columns: the last column, the current value, is not padded.
        const std::vector<int> widths { 3, 7, 11, 22, 9 };

        juce::String text;
        text << "\nParameters (" << parameters.size() << "):\n"
                  << row ({ "#", "name", "control", "range", "default", "value" }, widths) << "\n";

        for (auto* parameter : parameters)
        {
            // The texts at normalised 0 and 1 give the range's two ends, in the parameter's own
            // formatting.
            const auto valueText = [parameter] (float normalised) { return parameter->getText (normalised, 32); };
            const auto label = parameter->getLabel().isEmpty() ? juce::String() : " " + parameter->getLabel();
            const auto name = parameter->getName (32);

            text << row ({ juce::String (parameter->getParameterIndex()), name, controlNameFor (name),
                           valueText (0.0f) + " .. " + valueText (1.0f) + label, valueText (parameter->getDefaultValue()),
                           valueText (parameter->getValue()) }, widths) << "\n";
        }

        return text;
    }

    juce::String describeBusLayouts (const juce::AudioPluginInstance& instance)
    {
        using Set = juce::AudioChannelSet;
        // Each pair is tried as a layout with one input bus and one output bus.
        const std::pair<Set, Set> candidates[] {
            { Set::mono(), Set::mono() }, { Set::stereo(), Set::stereo() }, { Set::mono(), Set::stereo() },
            { Set::stereo(), Set::mono() }, { Set::create5point1(), Set::create5point1() },
        };

        juce::String text ("\nBus layouts (input -> output):\n");

        for (const auto& [in, out] : candidates)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (out);

            // Six channels are shown as "5.1"; other sets use their lower-cased description.
            const auto name = [] (const Set& set) { return set.size() == 6 ? juce::String ("5.1") : set.getDescription().toLowerCase(); };
            // Only asks whether the layout would be taken; the instance's buses are not changed.
            const auto accepted = instance.checkBusesLayoutSupported (layout);
            text << row ({ name (in) + " -> " + name (out), accepted ? "accepted" : "refused" }, { 18 }) << "\n";
        }

        return text;
    }

    juce::String describeTiming (juce::AudioPluginInstance& instance)
    {
        // Latency and tail are read while prepared at the probe values, then the instance's
        // resources are released again.
        instance.prepareToPlay (probeRate, probeBlockSize);

        juce::String text;
        text << "\nLatency: " << instance.getLatencySamples() << " samples (at " << (int) probeRate << " Hz, "
             << probeBlockSize << "-sample blocks)\n"
             << "Tail:    " << numberText (instance.getTailLengthSeconds()) << " s\n";

        instance.releaseResources();
        return text;
    }
}

int runInfo (const juce::StringArray& args)
{
    // Only --plugin is known, and it takes a value.
    const CommandArguments arguments (args, { { "--plugin", true } }, "info");

    // Any positional argument is a usage error; the message names the first one.
    if (! arguments.positional().isEmpty())
        fail (exitUsage, "info takes no arguments besides --plugin: " + arguments.positional()[0]);

    const auto bundle = locateBundle (arguments.valueOf ("--plugin"));
    auto instance = loadKelvaro (bundle, probeRate, probeBlockSize);

    printOut (describePlugin (*instance, bundle) + describeParameters (*instance) + describeBusLayouts (*instance)
              + describeTiming (*instance));
    return exitSuccess;
}

} // namespace kelvaro::cli

// kelvaro demo: a short bass line made here, rendered through the plug-in with a typical
// setting, and the response chart of that setting, so that a new user hears and sees what
// Kelvaro does.

#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "Failure.h"
#include "AudioFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kelvaro::cli
{

namespace
{
    constexpr double demoSampleRate = 48000.0;
    constexpr int demoChannels = 2;

    // The setting the demo plays: a deeper, warmer bass with a touch of tube, and the output
    // lowered so that the louder low end keeps its headroom.
    const juce::StringArray demoControls { "--sub-bass", "6", "--bass", "3", "--tube", "on",
                                           "--saturation", "1.5", "--output", "-12" };
    const char* const demoResponseSetting = "sub-bass=6,bass=3";

    /** A picked bass note: a fundamental with a few decaying harmonics and a quick attack. */
    float bassNoteSample (double frequency, double time)
    {
        constexpr double harmonics[][2] = { { 1, 1.0 }, { 2, 0.45 }, { 3, 0.25 }, { 4, 0.12 }, { 5, 0.06 } };
        const auto attack = juce::jmin (1.0, time / 0.004);
        double sample = 0.0;

        for (const auto& [number, level] : harmonics)
        {
            const auto decay = std::exp (-time * (2.5 + 1.5 * number));
            sample += level * decay * std::sin (juce::MathConstants<double>::twoPi * frequency * number * time);
        }

        return (float) (0.35 * attack * sample);
    }

    /** Four bars of eighth notes at 100 beats per minute, in E: about ten seconds. */
    juce::AudioBuffer<float> synthesiseBassLine()
    {
        const double bar[] = { 41.20, 41.20, 49.00, 55.00, 41.20, 61.74, 55.00, 49.00,
                               41.20, 41.20, 49.00, 55.00, 65.41, 61.74, 55.00, 36.71 };
        constexpr double noteSeconds = 0.3;
        constexpr int bars = 4;
        const auto noteSamples = (int) (noteSeconds * demoSampleRate);
        const auto numNotes = (int) std::size (bar) * bars / 2;

        juce::AudioBuffer<float> buffer (demoChannels, numNotes * noteSamples + (int) demoSampleRate);
        buffer.clear();

        for (int note = 0; note < numNotes; ++note)
        {
            const auto frequency = bar[(size_t) note % std::size (bar)];

            // Each note rings on under the next one, as a string does until it is damped.
            for (int i = 0; i < 2 * noteSamples && note * noteSamples + i < buffer.getNumSamples(); ++i)
            {
                const auto damping = i < noteSamples ? 1.0f : 1.0f - (float) (i - noteSamples) / (float) noteSamples;
                const auto value = damping * bassNoteSample (frequency, i / demoSampleRate);

                for (int channel = 0; channel < demoChannels; ++channel)
                    buffer.addSample (channel, note * noteSamples + i, value);
            }
        }

        return buffer;
    }

    void writeBassLine (const juce::File& file)
    {
        const auto bassLine = synthesiseBassLine();
        PendingOutput pending (file);
        AudioFileOutput output (pending, demoSampleRate, demoChannels, false);
        output.write (bassLine, bassLine.getNumSamples());
        output.commit();
    }

    juce::StringArray withPlugin (juce::StringArray arguments, const juce::String& plugin)
    {
        if (plugin.isNotEmpty())
            arguments.addArray ({ "--plugin", plugin });

        return arguments;
    }
}

int runDemo (const juce::StringArray& args)
{
    const CommandArguments arguments (args, { { "--out-dir", true }, { "--plugin", true } }, "demo");

    if (! arguments.positional().isEmpty())
        fail (exitUsage, "demo takes no file names: " + arguments.positional()[0]);

    const auto folder = startingFolder().getChildFile (
        arguments.has ("--out-dir") ? arguments.valueOf ("--out-dir") : "kelvaro-demo");

    if (! folder.createDirectory())
        fail (exitOutput, "cannot create folder " + shown (folder));

    const auto dry = folder.getChildFile ("bassline.wav");
    const auto wet = folder.getChildFile ("bassline-kelvaro.wav");
    const auto chart = folder.getChildFile ("response.png");
    const auto table = folder.getChildFile ("response.csv");
    const auto plugin = arguments.valueOf ("--plugin");

    // Whether the folder takes every file is known before the first one is written.
    for (const auto& file : { dry, wet, chart, table })
        PendingOutput probe (file);

    writeBassLine (dry);

    auto render = juce::StringArray { dry.getFullPathName(), wet.getFullPathName(), "--quiet" };
    render.addArray (demoControls);
    runRender (withPlugin (render, plugin));

    runResponse (withPlugin ({ "--setting", "neutral", "--setting", demoResponseSetting,
                               "--png", chart.getFullPathName(), "--csv", table.getFullPathName() },
                             plugin));

    printOut ("Kelvaro demo, with " + demoControls.joinIntoString (" ") + ":\n"
              + "  dry bass line:        " + dry.getFullPathName() + "\n"
              + "  through Kelvaro:      " + wet.getFullPathName() + "\n"
              + "  response chart:       " + chart.getFullPathName() + "\n"
              + "  response table (CSV): " + table.getFullPathName() + "\n");

    return exitSuccess;
}

} // namespace kelvaro::cli

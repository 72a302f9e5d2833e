// kelvaro response: the tone filters' magnitude response, measured through the hosted plug-in.

#include "Commands.h"
#include "Console.h"
#include "Failure.h"
#include "FactoryPresets.h"
#include "HostedKelvaro.h"
#include "NumberText.h"
#include "OutputFiles.h"
#include "ResponsePlot.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace kelvaro::cli
{

namespace
{
    // A fixed rate, whatever any audio file's is, so every curve is measured alike.
    constexpr double measurementRate = 48000.0;
    constexpr int measurementBlockSize = 512;
    constexpr int impulseOrder = 17;   // 131072 samples, 2.7 s: the 13 Hz high-pass has long died away

    const juce::String defaultTitle = "Kelvaro tone response";
    const juce::String subtitle = "Magnitude measured through the plug-in at 48 kHz with TUBE off";

    // Every option added here takes a value.
    std::vector<AcceptedOption> responseOptions()
    {
        // --tube and --saturation are accepted here so that they are refused with a reason.
        auto options = controlOptions();
        options.insert (options.end(), {
            { "--setting", true }, { "--preset", true }, { "--png", true }, { "--csv", true }, { "--points", true },
            { "--width", true }, { "--height", true }, { "--title", true }, { "--plugin", true },
        });
        return options;
    }

    void checkIsToneControl (const ParameterSpec& parameter, const juce::String& given)
    {
        if (! isToneControl (parameter))
            fail (exitUsage, given + " cannot be set for a response: it is measured with TUBE off");
    }

    //==============================================================================
    struct ResponseSetting
    {
        juce::String label;
        host::Settings controls;
    };

    // Each control is shown as its name and described value, joined with ", ".
    juce::String labelFor (const host::Settings& controls)
    {
        juce::StringArray parts;

        for (const auto& control : controls)
            parts.add (juce::String (control.parameter->controlName) + " " + describeValue (*control.parameter, control.value));

        return parts.isEmpty() ? "all controls at 0" : parts.joinIntoString (", ");
    }

    /** "sub-bass=10,bass=3", or "neutral" for every control at 0. */
    ResponseSetting parseSetting (const juce::String& text)
    {
        // "neutral", after trimming, gives no controls, that is every control at 0.
        host::Settings controls;

        if (text.trim() != "neutral")
        {
            for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
            {
                // The control name is the text before the first '='.
                const auto name = item.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto* parameter = findParameterSpec (name);

                // Rejects items such as "bass" or "=3".
                if (! item.containsChar ('=') || name.isEmpty())
                    fail (exitUsage, "--setting \"" + text + "\": write each control as name=value, e.g. sub-bass=10,bass=3");

                // The name must match the parameter's controlName exactly, not merely be found by
                // findParameterSpec.
                if (parameter == nullptr || name != parameter->controlName)
                    fail (exitUsage, "--setting \"" + text + "\": unknown control " + name);

                checkIsToneControl (*parameter, name);

                // The same parameter twice in one --setting is refused, whatever value each time.
                if (std::any_of (controls.begin(), controls.end(), [&] (const auto& c) { return c.parameter == parameter; }))
                    fail (exitUsage, "--setting \"" + text + "\": " + name + " is given twice");

                // The value is everything after the first '=', trimmed.
                controls.push_back (parseControlValue (*parameter, item.fromFirstOccurrenceOf ("=", false, false).trim(), name));
            }
        }

        return { labelFor (controls), controls };
    }

    /** A factory preset's tone controls (its TUBE and SATURATION have no say in the response). */
    ResponseSetting presetSetting (const juce::String& name)
    {
        const auto* preset = findFactoryPreset (name);

        if (preset == nullptr)
            fail (exitUsage, "--preset " + name + ": no factory preset of that name (see kelvaro presets)");

        host::Settings controls;

        // Only tone controls are kept, since TUBE is forced off for the measurement.
        for (const auto& control : preset->settings)
            if (isToneControl (*control.parameter))
                controls.push_back (control);

        return { preset->name, controls };
    }

    std::vector<ResponseSetting> settingsFrom (const CommandArguments& arguments)
    {
        // Controls given as direct options such as --hf.
        const auto direct = controlsFromOptions (arguments);

        for (const auto& control : direct)
            checkIsToneControl (*control.parameter, "--" + juce::String (control.parameter->controlName));

        // With neither --setting nor --preset there is one curve from the direct options, labelled
        // "all controls at 0" when none were given.
        if (! arguments.has ("--setting") && ! arguments.has ("--preset"))
            return { { labelFor (direct), direct } };

        if (! direct.empty())
            fail (exitUsage, "give the controls either as --setting or --preset, or as options like --hf, not both");

        std::vector<ResponseSetting> settings;

        // One curve per --setting or --preset, in command-line order, the two kinds mixed.
        for (const auto& option : arguments.options())
        {
            if (option.name == "--setting")
                settings.push_back (parseSetting (option.value));
            else if (option.name == "--preset")
                settings.push_back (presetSetting (option.value));
        }

        return settings;
    }

    //==============================================================================
    /** The plug-in's response to a unit impulse with these controls (and TUBE off). */
    juce::AudioBuffer<float> measureImpulseResponse (const juce::File& bundle, const host::Settings& controls)
    {
        // A fresh mono instance per setting, so no state carries over between curves.
        auto instance = loadKelvaro (bundle, measurementRate, measurementBlockSize);
        useChannels (*instance, 1, "response");

        // TUBE is set to 0 first; the tone controls follow it.
        host::Settings withTubeOff { { ParameterIDs::tube, 0.0f } };
        withTubeOff.insert (withTubeOff.end(), controls.begin(), controls.end());
        applyControls (*instance, withTubeOff);

        instance->setNonRealtime (true);
        instance->prepareToPlay (measurementRate, measurementBlockSize);

        // 131072 zeroed samples with a unit impulse at sample 0.
        juce::AudioBuffer<float> buffer (1, 1 << impulseOrder);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        // Processed in place, so the buffer then holds the impulse response.
        processInBlocks (*instance, buffer, measurementBlockSize);
        instance->releaseResources();
        return buffer;
    }

    /** Gain in dB at each frequency, read off the impulse response's spectrum (interpolated
        between the bins, which lie 0.37 Hz apart).
    */
    std::vector<float> gainsFromImpulseResponse (const juce::AudioBuffer<float>& impulseResponse,
                                                 const std::vector<double>& frequencies)
    {
        juce::dsp::FFT fft (impulseOrder);
        // The frequency-only transform works in an array twice the FFT size; its magnitudes land
        // in the first half.
        std::vector<float> spectrum ((size_t) (2 * fft.getSize()), 0.0f);
        std::copy_n (impulseResponse.getReadPointer (0), fft.getSize(), spectrum.begin());
        fft.performFrequencyOnlyForwardTransform (spectrum.data());

        std::vector<float> gains;

        for (auto frequency : frequencies)
        {
            // Fractional bin index: 1000 Hz gives 1000 * 131072 / 48000 = 2730.67, two thirds of
            // the way from bin 2730 to 2731.
            const auto bin = frequency * fft.getSize() / measurementRate;
            const auto below = (size_t) bin;
            const auto magnitude = juce::jmap ((float) (bin - (double) below), spectrum[below], spectrum[below + 1]);
            // A zero magnitude maps to the -200 dB floor instead of minus infinity.
            gains.push_back (juce::Decibels::gainToDecibels (magnitude, -200.0f));
        }

        return gains;
    }

    std::vector<double> logSpacedFrequencies (int count)
    {
        std::vector<double> frequencies;

        // Geometric steps: i = 0 gives the lowest frequency and i = count - 1 the highest;
        // --points is at least 20, so count - 1 is never 0.
        for (int i = 0; i < count; ++i)
            frequencies.push_back (plotLowestFrequency * std::pow (plotHighestFrequency / plotLowestFrequency, i / (count - 1.0)));

        return frequencies;
    }

    //==============================================================================
    juce::String csvField (const juce::String& text)
    {
        // A field holding a comma, quote or newline is quoted with its quotes doubled: say "a"
        // becomes "say ""a""".
        if (! text.containsAnyOf (",\"\n"))
            return text;

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    /** A header row (frequency_hz, then each setting's label), then one row per frequency with
        each setting's gain in dB.
    */
    juce::String toCsv (const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves)
    {
        juce::StringArray header { "frequency_hz" };

        for (const auto& curve : curves)
            header.add (csvField (curve.label));

        juce::String csv = header.joinIntoString (",") + "\n";

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            juce::StringArray row { numberText (frequencies[i], 3) };

            // One gain per curve, in header order; every curve has a gain for each frequency.
            for (const auto& curve : curves)
                row.add (numberText (curve.gainDb[i], 4));

            csv << row.joinIntoString (",") << "\n";
        }

        return csv;
    }

    juce::MemoryBlock toPng (const juce::Image& image)
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, stream))
            fail (exitInternal, "could not encode the plot as PNG");

        return stream.getMemoryBlock();
    }

    // An absent option gives juce::File(), which runResponse treats as "not asked for".
    juce::File outputFile (const CommandArguments& arguments, const juce::String& option, const juce::String& extension)
    {
        if (! arguments.has (option))
            return {};

        // A relative path is taken from startingFolder.
        const auto file = startingFolder().getChildFile (arguments.valueOf (option));

        if (! file.hasFileExtension (extension))
            fail (exitUsage, option + " " + arguments.valueOf (option) + " must be a ." + extension + " file");

        // Checked before any measurement, so an unwritable path fails early.
        checkCanWrite (file);
        return file;
    }
}

//==============================================================================
int runResponse (const juce::StringArray& args)
{
    const CommandArguments arguments (args, responseOptions(), "response");

    // Every file must come through --png or --csv.
    if (! arguments.positional().isEmpty())
        fail (exitUsage, "response takes no file names without an option: " + arguments.positional()[0]);

    const auto settings = settingsFrom (arguments);
    // Ranges are enforced: points 20–5000 (default 300), width 400–8000 (1200), height 300–8000
    // (720).
    const auto points = arguments.has ("--points") ? parseWholeNumber ("--points", arguments.valueOf ("--points"), 20, 5000) : 300;
    const auto width = arguments.has ("--width") ? parseWholeNumber ("--width", arguments.valueOf ("--width"), 400, 8000) : 1200;
    const auto height = arguments.has ("--height") ? parseWholeNumber ("--height", arguments.valueOf ("--height"), 300, 8000) : 720;
    const auto title = arguments.has ("--title") ? arguments.valueOf ("--title") : defaultTitle;

    const auto png = outputFile (arguments, "--png", "png");
    const auto csv = outputFile (arguments, "--csv", "csv");

    if (png == juce::File() && csv == juce::File())
        fail (exitUsage, "response needs --png FILE, --csv FILE or both");

    const auto bundle = locateBundle (arguments.valueOf ("--plugin"));

    // Both files are made before the measurement and written before either replaces an existing one.
    const auto pngOutput = png != juce::File() ? std::make_unique<PendingOutput> (png) : nullptr;
    const auto csvOutput = csv != juce::File() ? std::make_unique<PendingOutput> (csv) : nullptr;

    const auto frequencies = logSpacedFrequencies (points);
    std::vector<ResponseCurve> curves;

    // One impulse measurement per setting, each through its own instance.
    for (const auto& setting : settings)
        curves.push_back ({ setting.label, gainsFromImpulseResponse (measureImpulseResponse (bundle, setting.controls), frequencies) });

    if (pngOutput != nullptr)
    {
        const auto bytes = toPng (drawResponsePlot (frequencies, curves, title, subtitle, width, height));
        pngOutput->writeBytes (bytes.getData(), bytes.getSize());
    }

    if (csvOutput != nullptr)
    {
        const auto text = toCsv (frequencies, curves);
        csvOutput->writeBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    juce::String report;

    // The report is printed only after both outputs have been committed.
    for (auto* output : { pngOutput.get(), csvOutput.get() })
    {
        if (output != nullptr)
        {
            output->commit();
            report << "wrote " << shown (output->getTarget()) << "\n";
        }
    }

    printOut (report);
    return exitSuccess;
}

} // namespace kelvaro::cli

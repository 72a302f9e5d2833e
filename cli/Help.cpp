/*
 * Builds the text of the tool's help pages. generalHelp lists the commands and ends with an
 * exit-code table generated from exitCodeMeanings and otherSignalsMeaning, so the codes shown
 * follow the enum's table. commandHelp picks one command's page by its exact name. The render and
 * response pages splice in a list of controls generated from soundControls(), so the names and
 * ranges printed follow the parameter table; the response page keeps only the tone controls. All
 * five command pages end with the same --plugin description.
 */
#include "Commands.h"
#include "Controls.h"
#include "Failure.h"

namespace kelvaro::cli
{

namespace
{
    /** One line per sound control with its range, from the parameter table. */
    juce::String controlsSection (bool toneOnly)
    {
        // The lines accumulate in parameter-table order, one per control that passes the filter.
        juce::String text;

        for (const auto* parameter : soundControls())
        {
            // With toneOnly set, controls that isToneControl rejects are left out, as the response
            // page needs.
            if (toneOnly && ! isToneControl (*parameter))
                continue;

            // A switch takes on or off, so its placeholder shows both words; any other control
            // shows a generic value.
            const auto value = parameter->isSwitch ? "on|off" : "VALUE";
            // The option and placeholder are padded to 24 columns so every range starts in the
            // same column: "--sub-bass VALUE" has 16 characters and gets 8 spaces. paddedRight
            // only adds spaces, so a longer entry is kept whole and its range follows it directly.
            text << "  " << ("--" + juce::String (parameter->controlName) + " " + value).paddedRight (' ', 24)
                 << describeRange (*parameter) << "\n";
        }

        return text;
    }

    juce::String exitCodes()
    {
        // Seven columns hold the widest code label, "128+N" with 5 characters, plus a gap of at
        // least two spaces before its meaning.
        constexpr int codeWidth = 7;
        juce::String text ("Exit codes:\n");

        const auto addCode = [&] (const juce::String& code, const juce::String& meaning)
        {
            // Continuation lines are indented by 2 + 7 = 9 spaces, the width of the leading indent
            // plus the code column, so they line up under the meaning's first line.
            const auto indent = juce::String::repeatedString (" ", 2 + codeWidth);
            // Each line break inside a meaning is followed by that indent. exitUsage's three-line
            // meaning therefore prints as one block beside the code 2.
            text << "  " << code.paddedRight (' ', codeWidth) << meaning.replace ("\n", "\n" + indent) << "\n";
        };

        // The codes are printed as decimal numbers in the order of exitCodeMeanings, so 130 comes
        // after 6.
        for (const auto& [code, meaning] : exitCodeMeanings)
            addCode (juce::String ((int) code), meaning);

        // The signal row goes last and carries a label instead of a number, because its code
        // depends on the signal.
        addCode ("128+N", otherSignalsMeaning);
        return text;
    }

    // This text is shared by the render, response, info, demo and presets pages, so the default
    // search path is worded only here.
    const char* const pluginOption =
        "  --plugin PATH           the Kelvaro.vst3 to load (default: the one built or installed\n"
        "                          with this tool, else the one in ~/.vst3, /usr/local/lib/vst3\n"
        "                          or /usr/lib/vst3)\n";

    // The render page lists every sound control, since render accepts all of them.
    juce::String renderHelp()
    {
        // The first literal is wrapped in juce::String so that the later + operators join Strings.
        // Adjacent literals inside it are merged by the compiler, but two bare char pointers could
        // not be added.
        return juce::String (
            "Usage: kelvaro render IN OUT [options]\n"
            "       kelvaro render --out-dir DIR IN... [options]\n"
            "\n"
            "Processes audio files through Kelvaro and writes them with the input's sample rate\n"
            "(8 kHz to 384 kHz) and channels (mono or stereo). Reads what libsndfile reads: WAV,\n"
            "RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and more. OUT's extension chooses the format:\n"
            ".wav (RF64 when it passes 4 GB), .flac or .aiff. With --out-dir, each input is written\n"
            "to DIR under its own name with the extension .wav (DIR is created if needed), as many\n"
            "files at once as there are processors (see --jobs), each through its own instance of\n"
            "the plug-in and exactly as it would be rendered alone.\n"
            "The output is exactly what the plug-in produces in a host at the same block size: no\n"
            "fades, no dither, no latency compensation. It is written under a temporary name and\n"
            "replaces OUT only when complete, keeping OUT's permissions, so a failed or stopped\n"
            "render (Ctrl+C, SIGTERM or any other signal that would end it) leaves OUT as it was.\n"
            "\n"
            "What is refused before anything is written:\n"
            "  - an output or --save-preset that is a file the render reads (an input, the --preset\n"
            "    file) or another output, however the paths are spelt: links are followed\n"
            "  - an output or --save-preset that is a device, FIFO or socket: kelvaro writes only\n"
            "    regular files\n"
            "  - an output that cannot be written: every output's temporary file is made first\n"
            "  - an input or preset that is not a regular file (a folder, FIFO or device), an audio\n"
            "    file over 1 TiB or a preset over 4 MiB\n"
            "  - an input holding a sample that is NaN or infinite (the message gives its frame,\n"
            "    counted from 0, and channel), or shorter than its header says, or that cannot be\n"
            "    read to its end (the message gives the frame where it ends)\n"
            "  - an empty value for any option\n"
            "A render whose output would hold a NaN or infinite sample (an input far beyond full\n"
            "scale through large gains) stops with exit code 6 and leaves no file. In a batch, a\n"
            "file that fails so is reported and the others are rendered; the exit code is that of\n"
            "the first file that failed, in the order given. --save-preset is written once the\n"
            "renders are done, unless none was written.\n"
            "\n"
            "Controls (values in the panel's units; controls not given stay at their starting\n"
            "positions, or at the preset's values):\n")
            + controlsSection (false)
            + "\n"
              "Options:\n"
              "  --preset FILE|NAME      start from the settings in a .vstpreset file, or from a\n"
              "                          factory preset (kelvaro presets); the control options\n"
              "                          above override it\n"
              "  --save-preset FILE      also write the settings used as a .vstpreset file\n"
              "  --float                 write 32-bit float samples (default: 24-bit integer);\n"
              "                          WAV and AIFF only\n"
              "  --block-size N          host block size in samples, 1 to 65536 (default 512)\n"
              "  --jobs N                files rendered at once with --out-dir, 1 to 256 (default:\n"
              "                          one per processor kelvaro may run on)\n"
              "  --quiet                 do not print the summary line per file\n"
            + pluginOption
            + "\n"
              "Examples:\n"
              "  kelvaro render bass.wav bass-warm.wav --sub-bass 8 --bass 3 --tube on --saturation 1.5\n"
              "  kelvaro render --out-dir processed stems/*.flac --preset Warm.vstpreset --output -3\n"
              "  kelvaro render in.wav out.wav --hf -4 --float --save-preset Dark.vstpreset\n"
              "  kelvaro render kick.wav kick-punch.wav --preset \"Kick Punch\"\n";
    }

    // The response page lists only the controls accepted by isToneControl, the ones a curve's
    // settings can name.
    juce::String responseHelp()
    {
        // As on the render page, the String wrapper lets the generated controls list and the later
        // literals be joined with +.
        return juce::String (
            "Usage: kelvaro response [--setting CONTROLS | --preset NAME]... (--png FILE | --csv FILE | both)\n"
            "                        [options]\n"
            "\n"
            "Measures the magnitude response of the tone controls through the plug-in (an impulse\n"
            "at 48 kHz, TUBE off) from 10 Hz to 20 kHz, and draws it as a PNG chart, writes it as\n"
            "CSV, or both. The CSV has a header row (frequency_hz, then each setting's label) and a\n"
            "row per frequency: the frequency in Hz, then each setting's gain in dB.\n"
            "\n"
            "Each --setting gives one curve: CONTROLS is name=value pairs separated by commas,\n"
            "e.g. \"sub-bass=10,bass=3\"; controls not named are at 0; \"neutral\" is all at 0.\n"
            "Each --preset gives the curve of a factory preset's tone controls (kelvaro presets).\n"
            "Without --setting or --preset, the control options below give the one curve.\n"
            "\n"
            "Controls:\n")
            + controlsSection (true)
            + "\n"
              "Options:\n"
              "  --setting CONTROLS      one curve per --setting (repeat to compare settings)\n"
              "  --preset NAME           one curve for a factory preset's tone controls\n"
              "  --png FILE              write the chart\n"
              "  --csv FILE              write the values\n"
              "  --points N              frequencies, log-spaced, 20 to 5000 (default 300)\n"
              "  --width N, --height N   chart size in pixels (default 1200 x 720)\n"
              "  --title TEXT            chart title (default \"Kelvaro tone response\")\n"
            + pluginOption
            + "\n"
              "Example:\n"
              "  kelvaro response --setting neutral --setting \"sub-bass=10,bass=3\" \\\n"
              "                   --setting \"hf=-6\" --png response.png --csv response.csv\n";
    }

    // The info page has no controls list: its only option is the shared --plugin text.
    juce::String infoHelp()
    {
        return juce::String (
            "Usage: kelvaro info [--plugin PATH]\n"
            "\n"
            "Loads Kelvaro as a host does and prints what it reports: name, vendor, version,\n"
            "category and class UID; each parameter with its index, name, range, default and\n"
            "current value; which bus layouts it accepts; and its latency and tail.\n"
            "\n"
            "Options:\n")
            + pluginOption;
    }

    // The demo page's wording names the setting and the file names the demo uses; both are written
    // here as plain text.
    juce::String demoHelp()
    {
        return juce::String (
            "Usage: kelvaro demo [--out-dir DIR] [--plugin PATH]\n"
            "\n"
            "Makes a short bass line (bassline.wav), renders it through Kelvaro with SUB BASS 6,\n"
            "BASS 3 and the tube on (bassline-kelvaro.wav), and measures that setting's response\n"
            "against neutral (response.png, response.csv). Writes into DIR, by default\n"
            "./kelvaro-demo.\n"
            "\n"
            "Options:\n")
            + pluginOption;
    }

    // The presets page describes --write and --write-lv2 and ends with the shared --plugin text.
    juce::String presetsHelp()
    {
        return juce::String (
            "Usage: kelvaro presets [--write DIR] [--write-lv2 FILE] [--plugin PATH]\n"
            "\n"
            "Lists the factory presets: named settings for kinds of material, each with what it is\n"
            "made for and its controls. Use one with kelvaro render --preset NAME, or chart it with\n"
            "kelvaro response --preset NAME. With --write, saves each through the plug-in as\n"
            "DIR/NAME.vstpreset, a file any VST3 host loads (DIR is created if needed). With\n"
            "--write-lv2, writes the settings the plug-in saves for each as LV2 presets of the LV2\n"
            "plug-in into FILE (the Kelvaro.lv2 bundle carries them as presets.ttl). No file is\n"
            "replaced before all are written, and none that is a device, FIFO or socket.\n"
            "\n"
            "Options:\n"
            "  --write DIR             write the presets as .vstpreset files into DIR\n"
            "  --write-lv2 FILE        write the presets as LV2 presets into FILE\n")
            + pluginOption;
    }
}

// The general page lists the commands and then appends the exit-code table built by exitCodes().
juce::String generalHelp()
{
    // The wording about --name VALUE and --name=VALUE describes the option syntax for every
    // command.
    return juce::String (
        "Usage: kelvaro COMMAND [options]\n"
        "\n"
        "Kelvaro from the command line, through the real VST3 plug-in.\n"
        "\n"
        "Commands:\n"
        "  render      process audio files and write WAV, FLAC or AIFF files\n"
        "  response    measure the tone controls' frequency response; PNG chart and CSV\n"
        "  info        show what the plug-in tells a host\n"
        "  demo        render a short bass line through Kelvaro and chart the setting\n"
        "  presets     list the factory presets, or write them as .vstpreset files or LV2 presets\n"
        "  help CMD    show the options of a command (or: kelvaro CMD --help)\n"
        "\n"
        "Option values may be given as --name VALUE or --name=VALUE.\n"
        "\n")
        + exitCodes();
}

// The comparison is exact and case-sensitive, so "Render" matches no page.
juce::String commandHelp (const juce::String& command)
{
    if (command == "render")    return renderHelp();
    if (command == "response")  return responseHelp();
    if (command == "info")      return infoHelp();
    if (command == "demo")      return demoHelp();
    if (command == "presets")   return presetsHelp();
    // An unknown or empty command gives an empty String, which a caller can test with isEmpty to
    // tell a missing page from a real one.
    return {};
}

} // namespace kelvaro::cli

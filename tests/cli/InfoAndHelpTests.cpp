// `kelvaro info` and the help texts.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

namespace
{
    /** The first line of the text containing every fragment, in order, or an empty string. */
    juce::String lineWith (const juce::String& text, std::initializer_list<const char*> fragments)
    {
        // Each line is searched on its own, so fragments that fall on two different lines never
        // match together.
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            int from = 0;
            bool all = true;

            for (const auto* fragment : fragments)
            {
                // The search resumes where the previous fragment began, not after it, so fragments
                // must appear in the given order but may overlap: { "0", "0.00" } matches a line
                // that holds only "0.00".
                from = line.indexOf (from, fragment);

                if (from < 0)
                {
                    all = false;
                    break;
                }
            }

            // An empty fragment list leaves all true, so the first line is returned.
            if (all)
                return line;
        }

        // No line matched; the tests detect this with EXPECT_NE (..., "").
        return {};
    }
}

TEST (InfoCommand, ShowsTheEffectItsParametersWithBypassAndTheLayoutsItAccepts)
{
    ScratchFolder scratch;
    const auto run = runTool ({ "info" }, scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto& out = run.out;

    // The two plug-in macros are string literals, joined with the literals around them at compile
    // time, so the banner must carry the built version and manufacturer exactly.
    EXPECT_TRUE (out.startsWith ("Kelvaro " JucePlugin_VersionString " by " JucePlugin_Manufacturer)) << out;
    EXPECT_NE (lineWith (out, { "class UID", "ABCDEF019182FAEB5A4E545656524253" }), "");
    EXPECT_NE (lineWith (out, { "category", "Fx" }), "");
    // The heading counts the table's rows plus the Bypass parameter.
    const auto parametersHeading = "Parameters (" + juce::String (kelvaro::parameterTable.size() + 1) + ")";   // and Bypass
    EXPECT_NE (lineWith (out, { parametersHeading.toRawUTF8() }), "");

    for (size_t index = 0; index < kelvaro::parameterTable.size(); ++index)
    {
        const auto& row = kelvaro::parameterTable[index];
        // Each row must appear as its index, host name and control name, in that order, on a
        // single line.
        EXPECT_NE (lineWith (out, { juce::String (index).toRawUTF8(), row.hostName, row.controlName }), "") << row.controlName;
    }

    // Spot checks of the columns after the names, for a gain control and for the on/off tube
    // switch: the range, then two values.
    EXPECT_NE (lineWith (out, { "0", "P1", "hf", "-30.00 .. 30.00", "0.00", "0.00" }), "") << out;
    EXPECT_NE (lineWith (out, { "3", "E1", "tube", "Off .. On", "Off", "Off" }), "") << out;
    // Bypass is listed at index 8 with an Off .. On range.
    EXPECT_NE (lineWith (out, { "8", "Bypass", "Off .. On" }), "") << out;

    // Layouts with the same channel count in and out are accepted for mono and stereo. Those that
    // change the count are refused, and so is 5.1.
    EXPECT_NE (lineWith (out, { "mono -> mono", "accepted" }), "");
    EXPECT_NE (lineWith (out, { "stereo -> stereo", "accepted" }), "");
    EXPECT_NE (lineWith (out, { "mono -> stereo", "refused" }), "");
    EXPECT_NE (lineWith (out, { "stereo -> mono", "refused" }), "");
    EXPECT_NE (lineWith (out, { "5.1 -> 5.1", "refused" }), "");
    EXPECT_NE (lineWith (out, { "Latency: 0 samples" }), "");
    EXPECT_NE (lineWith (out, { "Tail:", "0 s" }), "");
}

TEST (ToolHelp, ListsTheCommandsTheExitCodesAndEachCommandsControls)
{
    ScratchFolder scratch;

    const auto general = runTool ({ "--help" }, scratch.path());
    EXPECT_EQ (general.exitCode, 0);

    for (const auto* command : { "render", "response", "info" })
        EXPECT_NE (lineWith (general.out, { command }), "") << command;

    // Exit codes are listed one per line, each indented by two spaces and followed by a space. The
    // 128+N entry covers exits caused by signals.
    for (const auto* code : { "0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "130 ", "128+N " })
        EXPECT_TRUE (general.out.contains ("\n  " + juce::String (code))) << code;

    // 143 is 128 + 15, and 15 is SIGTERM's number on Linux.
    EXPECT_NE (lineWith (general.out, { "143 SIGTERM" }), "");

    const auto render = runTool ({ "render", "--help" }, scratch.path());
    EXPECT_EQ (render.exitCode, 0);
    // Each control's option line shows the form of its argument and its range.
    EXPECT_NE (lineWith (render.out, { "--hf VALUE", "-30 to 30 dB" }), "");
    EXPECT_NE (lineWith (render.out, { "--sub-bass VALUE", "-30 to 30" }), "");
    EXPECT_NE (lineWith (render.out, { "--bass VALUE", "0 to 10" }), "");
    EXPECT_NE (lineWith (render.out, { "--tube on|off", "on or off" }), "");
    EXPECT_NE (lineWith (render.out, { "--saturation VALUE", "0 to 3 dB" }), "");
    EXPECT_NE (lineWith (render.out, { "--input VALUE", "0 to 30 dB" }), "");
    EXPECT_NE (lineWith (render.out, { "--output VALUE", "-30 to 0 dB" }), "");
    // No --scale option may appear in render's help.
    EXPECT_EQ (lineWith (render.out, { "--scale" }), "");
    EXPECT_NE (lineWith (render.out, { "links are followed" }), "");
    EXPECT_NE (lineWith (render.out, { "NaN or infinite" }), "");

    // The help command also takes a command name and prints that command's help.
    const auto response = runTool ({ "help", "response" }, scratch.path());
    EXPECT_EQ (response.exitCode, 0);
    EXPECT_NE (lineWith (response.out, { "--setting CONTROLS" }), "");

    const auto unknown = runTool ({ "help", "mix" }, scratch.path());
    // An unknown name given to help exits with code 2 and is named on stderr.
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.err.startsWith ("kelvaro: no command 'mix'")) << unknown.err;
}

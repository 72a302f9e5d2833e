// What the built plug-in modules show a host, and what they need to load: their format's entry
// points and nothing else, and no audio codec library.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
    // One entry per built module: the format names the trace, and entryPoints is the exact set of
    // dynamic symbols the library must define.
    struct BuiltModule
    {
        const char* format;
        juce::File library;
        juce::StringArray entryPoints;
    };

    // The VST3 shared object sits inside its bundle under Contents/x86_64-linux, while the LV2
    // library path comes straight from the build. Entry points are sorted before comparing, so
    // their order here does not matter.
    const BuiltModule builtModules[] {
        { "VST3", juce::File (KELVARO_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Kelvaro.so"),
          { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { "LV2", juce::File (KELVARO_LV2_LIBRARY), { "lv2_descriptor", "lv2ui_descriptor" } },
    };

    // Failing to start or a non-zero exit records a non-fatal failure but still returns whatever
    // was read, so the caller's own checks still run and report.
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut)) << command.joinIntoString (" ");
        const auto output = process.readAllProcessOutput();
        EXPECT_EQ (process.getExitCode(), 0u) << command.joinIntoString (" ") << "\n" << output;
        return output;
    }

    /** The names of the symbols the library defines for others to use. */
    juce::StringArray exportedSymbols (const juce::File& library)
    {
        juce::StringArray names;

        // In POSIX format each line starts with the symbol name, followed by a space, so text up
        // to the first space is the name. --defined-only drops the symbols the library only
        // imports.
        for (const auto& line : juce::StringArray::fromLines (outputOf ({ "nm", "--dynamic", "--defined-only", "--format=posix",
                                                                          library.getFullPathName() })))
            if (line.isNotEmpty())
                names.add (line.upToFirstOccurrenceOf (" ", false, false));

        names.sort (false);
        return names;
    }
}

TEST (BuiltModules, ExportOnlyTheirFormatsEntryPoints)
{
    for (const auto& module : builtModules)
    {
        SCOPED_TRACE (module.format);
        ASSERT_TRUE (module.library.existsAsFile()) << module.library.getFullPathName();

        auto expected = module.entryPoints;
        expected.sort (false);
        // Both lists are sorted the same way and joined, so any extra or missing symbol fails the
        // test, and both full lists appear in the message.
        EXPECT_EQ (exportedSymbols (module.library).joinIntoString (" "), expected.joinIntoString (" "));
    }
}

TEST (BuiltModules, LinkNoAudioCodecLibrary)
{
    const char* codecs[] { "libFLAC", "libvorbis", "libogg", "libopus", "libmp3lame", "libmpg123", "libsndfile" };

    for (const auto& module : builtModules)
    {
        SCOPED_TRACE (module.format);
        const auto libraries = outputOf ({ "ldd", module.library.getFullPathName() });
        // Proves ldd really listed dependencies, so empty output cannot pass the codec checks
        // below.
        ASSERT_TRUE (libraries.contains ("libc.so")) << libraries;

        for (const auto* codec : codecs)
            EXPECT_FALSE (libraries.contains (codec)) << libraries;
    }
}

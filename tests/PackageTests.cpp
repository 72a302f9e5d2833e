// The Debian package as a user installs it: built with CPack from this build, checked by
// lintian, installed with dpkg, the installed plug-ins loaded by a VST3 host, by lilv and by
// Ardour (when it is installed) with their factory presets, the installed tool run, then purged
// without a trace. Needs root; run on its own (it installs into /usr).

#include "ArdourSession.h"
#include "HostSupport.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    const juce::String packageName = "kelvaro";
    const juce::String packageFile = packageName + "_" + JucePlugin_VersionString + "_amd64.deb";

    /** What the package installs of its own (folders it shares with others aside). */
    const juce::StringArray ownPaths {
        "/usr/lib/vst3/Kelvaro.vst3/Contents/x86_64-linux/Kelvaro.so",
        "/usr/lib/lv2/Kelvaro.lv2/manifest.ttl",
        "/usr/lib/lv2/Kelvaro.lv2/dsp.ttl",
        "/usr/lib/lv2/Kelvaro.lv2/presets.ttl",
        "/usr/bin/kelvaro",
        "/usr/share/vst3/presets/Zentavo Audio International/Kelvaro/Kick Punch.vstpreset",
        "/usr/share/man/man1/kelvaro.1.gz",
        "/usr/share/doc/kelvaro/copyright",
        "/usr/share/doc/kelvaro/changelog.gz",
    };

    const juce::StringArray ownFolders {
        "/usr/lib/vst3/Kelvaro.vst3",
        "/usr/lib/lv2/Kelvaro.lv2",
        "/usr/share/vst3/presets/Zentavo Audio International",
        "/usr/share/doc/kelvaro",
    };

    ToolRun run (const juce::StringArray& command)
    {
        ScratchFolder folder;
        return runProgram (command, folder.path());
    }

    bool isInstalled()
    {
        return run ({ "dpkg-query", "-W", "-f=${Status}", packageName }).out.contains ("install ok installed");
    }

    /** Purges the package when the test ends, however it ends. */
    struct PurgeAtEnd
    {
        ~PurgeAtEnd()   { run ({ "dpkg", "--purge", packageName }); }
    };

    /** The plug-in modules and the tool, from the package's list of files. */
    juce::StringArray installedBinaries (const juce::String& contents)
    {
        juce::StringArray binaries;

        for (const auto& line : juce::StringArray::fromLines (contents))
        {
            const auto path = line.fromFirstOccurrenceOf (" ./", false, false);

            if (path.endsWith (".so") || path == "usr/bin/kelvaro")
                binaries.add ("/" + path);
        }

        EXPECT_EQ (binaries.size(), 3) << contents;
        return binaries;
    }

    juce::File buildPackage (const juce::File& folder)
    {
        const auto built = runProgram ({ KELVARO_CPACK, "-G", "DEB", "--config", KELVARO_CPACK_CONFIG, "-B", folder.getFullPathName() },
                                       folder);
        EXPECT_EQ (built.exitCode, 0) << built.out << built.err;
        return folder.getChildFile (packageFile);
    }

    /** Ardour, given the installed plug-in of a format and no presets of the user's own, offers
        the package's factory presets in the plug-in's preset menu and loads them: the VST3
        plug-in's from /usr/share/vst3/presets, the LV2 plug-in's from its bundle.
    */
    void expectArdourLoadsTheInstalledFactoryPresets (Format format, const juce::File& installedBundle)
    {
        SCOPED_TRACE (formatName (format).toStdString());
        ArdourSession session (format, installedBundle);
        juce::StringArray lines;
        ASSERT_TRUE (session.run ({ "create=4800", "insert", "preset=Kick Punch", "preset=808 Sub Boom" }, lines));
        EXPECT_EQ (ArdourSession::lineOf (lines, "preset"), "preset Kick Punch");
    }
}

TEST (DebianPackage, InstallsLoadsInHostsAndPurgesWithoutATrace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";

    if (isInstalled())
        GTEST_SKIP() << "kelvaro is installed on this machine already; not touching it";

    ScratchFolder scratch;
    const auto deb = buildPackage (scratch.path());
    ASSERT_TRUE (deb.existsAsFile()) << deb.getFullPathName();

    const auto contents = run ({ "dpkg-deb", "--contents", deb.getFullPathName() }).out;
    const auto depends = run ({ "dpkg-deb", "--field", deb.getFullPathName(), "Depends" }).out;

    for (const auto& path : ownPaths)
        EXPECT_TRUE (contents.contains ("." + path + "\n")) << path << "\n" << contents;

    for (const auto* library : { "libc6", "libfreetype6", "libsndfile1", "libexpat1" })
        EXPECT_TRUE (depends.contains (library)) << depends;

    const auto lintian = run ({ "lintian", "--tag-display-limit", "0", deb.getFullPathName() });
    EXPECT_FALSE (lintian.out.contains ("E: ")) << lintian.out;

    const PurgeAtEnd purge;
    const auto installed = run ({ "dpkg", "--install", deb.getFullPathName() });
    ASSERT_EQ (installed.exitCode, 0) << installed.out << installed.err;

    for (const auto& binary : installedBinaries (contents))
    {
        const auto kind = run ({ "file", "--brief", binary }).out;
        EXPECT_TRUE (kind.contains (", stripped")) << binary << ": " << kind;
    }

    juce::String error;
    const auto vst3 = host::loadVST3 (juce::File ("/usr/lib/vst3/Kelvaro.vst3"), "Kelvaro", 48000.0, 512, error);
    EXPECT_NE (vst3, nullptr) << error;

    const auto lv2 = run ({ "env", "LV2_PATH=/usr/lib/lv2", "lv2info", KELVARO_LV2_URI });
    EXPECT_EQ (lv2.exitCode, 0) << lv2.err;
    EXPECT_TRUE (lv2.out.contains ("Bundle:            file:///usr/lib/lv2/Kelvaro.lv2/")) << lv2.out;

    const auto info = run ({ "/usr/bin/kelvaro", "info" });
    EXPECT_EQ (info.exitCode, 0) << info.err;
    EXPECT_TRUE (info.out.contains ("bundle      /usr/lib/vst3/Kelvaro.vst3")) << info.out;

    EXPECT_TRUE (lv2.out.contains ("Kick Punch")) << lv2.out;

    const auto presets = run ({ "/usr/bin/kelvaro", "presets" });
    EXPECT_TRUE (presets.out.contains ("Kick Punch")) << presets.out;

    if (ardourLua().existsAsFile())
    {
        expectArdourLoadsTheInstalledFactoryPresets (Format::vst3, juce::File ("/usr/lib/vst3/Kelvaro.vst3"));
        expectArdourLoadsTheInstalledFactoryPresets (Format::lv2, juce::File ("/usr/lib/lv2/Kelvaro.lv2"));
    }

    const auto purged = run ({ "dpkg", "--purge", packageName });
    EXPECT_EQ (purged.exitCode, 0) << purged.out << purged.err;

    for (const auto* paths : { &ownPaths, &ownFolders })
        for (const auto& path : *paths)
            EXPECT_FALSE (juce::File (path).exists()) << path;
}

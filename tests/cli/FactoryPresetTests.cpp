// `kelvaro presets` and the factory presets in `render` and `response`.

#include "Fingerprints.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

namespace
{
    /** The presets `kelvaro presets --write` saved into a folder, by name. */
    juce::Array<juce::File> writtenPresets (const juce::File& folder)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset");
        // Sorted so the presets are visited in the same order on every file system, whatever order
        // the directory listing gives.
        files.sort();
        return files;
    }
}

// For each preset, `presets` must list the name and `presets --write` must save the file; `render`
// then runs once by lowercased name and once by full path, and the two renders must match bit for
// bit and differ from the input.
TEST (FactoryPresets, EachListedPresetIsWrittenAsAVst3PresetThatRendersLikeItsName)
{
    ScratchFolder scratch;
    writeAudioFile (scratch / "in.wav", makeNoise (24000, 2, 0.3f), 48000.0);

    const auto listed = runTool ({ "presets" }, scratch.path());
    ASSERT_EQ (listed.exitCode, 0) << listed.err;

    const auto written = runTool ({ "presets", "--write", "factory" }, scratch.path());
    ASSERT_EQ (written.exitCode, 0) << written.err;

    const auto files = writtenPresets (scratch / "factory");
    // Only a lower bound; the golden test below records each file's bytes.
    ASSERT_GE (files.size(), 8);

    std::vector<juce::MemoryBlock> contents;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name);
        // The listing puts each name after a newline and two spaces, with two more spaces after
        // it. The trailing spaces stop a name from matching just the start of a longer one, and
        // the leading newline means a name on the very first line would not be found.
        EXPECT_TRUE (listed.out.contains ("\n  " + name + "  ")) << listed.out;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_TRUE (bytes.getSize() > 4 && std::memcmp (bytes.getData(), "VST3", 4) == 0);
        // Counts earlier presets with the same bytes; any match means two names save the same
        // settings.
        EXPECT_EQ (std::count (contents.begin(), contents.end(), bytes), 0) << "the same settings as another preset";
        contents.push_back (bytes);

        // By name (in any letter case) and from its file, the preset renders the same.
        const auto byName = runTool ({ "render", "in.wav", "by-name.wav", "--float", "--preset", name.toLowerCase() }, scratch.path());
        const auto byFile = runTool ({ "render", "in.wav", "by-file.wav", "--float", "--preset", file.getFullPathName() }, scratch.path());
        ASSERT_EQ (byName.exitCode, 0) << byName.err;
        ASSERT_EQ (byFile.exitCode, 0) << byFile.err;

        const auto rendered = readAudioFile (scratch / "by-name.wav").audio;
        EXPECT_TRUE (bitIdentical (rendered, readAudioFile (scratch / "by-file.wav").audio));
        // Compared with the input as read back, so a preset that leaves the sound untouched fails
        // here.
        EXPECT_FALSE (bitIdentical (rendered, readAudioFile (scratch / "in.wav").audio)) << "the preset changes nothing";
    }
}

// Charts two columns in one run: the built-in setting named neutral and the named factory preset,
// 20 points each.
TEST (FactoryPresets, ResponseChartsAPresetsToneControlsBesideOtherSettings)
{
    ScratchFolder scratch;
    const auto run = runTool ({ "response", "--setting", "neutral", "--preset", "808 Sub Boom", "--points", "20", "--csv", "r.csv" },
                              scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto rows = juce::StringArray::fromLines ((scratch / "r.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (rows.size(), 21);
    EXPECT_EQ (rows[0], "frequency_hz,all controls at 0,808 Sub Boom");

    // The preset lifts 22 Hz well above 1.2 kHz (its OUTPUT lowers both); neutral is flat.
    const auto sub = juce::StringArray::fromTokens (rows[3], ",", "");
    const auto middle = juce::StringArray::fromTokens (rows[12], ",", "");
    // Column 1 is the neutral setting, which must sit within 0.01 of 0 at both points; column 2 is
    // the preset.
    EXPECT_NEAR (sub[1].getDoubleValue(), 0.0, 0.01);
    EXPECT_NEAR (middle[1].getDoubleValue(), 0.0, 0.01);
    // Subtracting two points of the same column cancels any gain that shifts the whole curve, so
    // only the lift toward the low end is tested.
    EXPECT_GT (sub[2].getDoubleValue() - middle[2].getDoubleValue(), 6.0);
}

TEST (Golden, FactoryPresetFilesAreByteIdenticalToTheRecordedOnes)
{
    // File name to the recorded fingerprint of its bytes; changing a preset's settings or how the
    // files are written fails here until the entry is recorded again.
    static const std::map<std::string, std::string> recorded {
        { "808 Sub Boom.vstpreset", "5564b6cf1559b93d" },
        { "Air for a Dull Mix.vstpreset", "10830fccdc2cbd6a" },
        { "Electric Bass Warmth.vstpreset", "2c27e9af1225a8a6" },
        { "Kick Punch.vstpreset", "c43296b5fef48d18" },
        { "Mix Low End Lift.vstpreset", "64ba60411b8bc3e0" },
        { "Synth Bass Drive.vstpreset", "d84c970fd82b131d" },
        { "Thin Vocal Body.vstpreset", "953079a60fead336" },
        { "Upright Bass.vstpreset", "030c85fa9dec6a88" },
        { "Voice Rumble Cut.vstpreset", "b8facbac4fff24b9" },
        { "Warm Drum Bus.vstpreset", "6cdeed5149697a12" },
        { "presets.ttl", "1c9336eb2eb24c5d" },   // each preset with its control port values
    };

    std::map<std::string, std::string> produced;

    // Reads the presets the build placed in its factory folder, not the ones the tool writes at
    // run time.
    for (const auto& file : juce::File (KELVARO_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        produced[file.getFileName().toStdString()] = fingerprintOf (bytes);
    }

    juce::MemoryBlock lv2Presets;
    // The LV2 bundle keeps all its presets in one presets.ttl, which is fingerprinted as a whole.
    ASSERT_TRUE (juce::File (KELVARO_LV2_BUNDLE).getChildFile ("presets.ttl").loadFileAsData (lv2Presets));
    produced["presets.ttl"] = fingerprintOf (lv2Presets);

    expectFingerprints (produced, recorded);
}

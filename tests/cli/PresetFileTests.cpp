// .vstpreset files written and read by `kelvaro render`.

#include "ToolTestSupport.h"
#include "State/SavedState.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

namespace
{
    // Sets six of the render controls; input is not set.
    const host::Settings warm { { "sub-bass", 10.0f }, { "bass", 3.5f }, { "tube", 1.0f }, { "saturation", 2.0f },
                          { "hf", -2.0f }, { "output", -3.0f } };

    // Half a second (24000 frames at 48 kHz) of stereo noise. The samples are returned as read
    // back from the file, which is what the tool itself reads, so later comparisons see the same
    // values.
    juce::AudioBuffer<float> makeInput (const juce::File& file)
    {
        writeAudioFile (file, makeNoise (24000, 2, 0.5f), 48000.0);
        return readAudioFile (file).audio;
    }

    /** Kelvaro's component class ID as the VST3 SDK writes it into a preset: the 16 bytes of the
        four big-endian words ABCDEF01, 9182FAEB, 'ZNTV', 'VRBS', as 32 upper-case hex digits.
    */
    juce::String expectedClassId()
    {
        const juce::uint8 bytes[] { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'Z', 'N', 'T', 'V', 'V', 'R', 'B', 'S' };
        // Group size 0 puts no spaces between bytes, giving two digits per byte and 32 in all.
        // Upper case matches the form the header is compared in.
        return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toUpperCase();
    }

    // One entry of the preset's chunk list: its four-character id and where its bytes lie, counted
    // from the start of the file.
    struct Chunk
    {
        juce::String id;
        juce::int64 offset, size;
    };

    juce::String fourCharacters (const juce::MemoryBlock& bytes, juce::int64 offset)
    {
        // Takes four raw bytes at the offset as text; the caller keeps offset + 4 within the
        // block.
        return juce::String (static_cast<const char*> (bytes.getData()) + offset, 4);
    }
}

TEST (RenderPresets, SavedPresetReproducesTheRenderAndExplicitControlsOverrideIt)
{
    ScratchFolder scratch;
    const auto input = makeInput (scratch / "in.wav");

    // A single run both renders and saves the controls it used into the preset.
    juce::StringArray saving { "render", "in.wav", "first.wav", "--float", "--save-preset", "warm.vstpreset" };
    saving.addArray (optionsFor (warm));
    const auto first = runTool (saving, scratch.path());
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_TRUE ((scratch / "warm.vstpreset").existsAsFile());

    // Rendering from the preset alone, with the same input and float output, must reproduce the
    // first render bit for bit.
    const auto again = runTool ({ "render", "in.wav", "again.wav", "--float", "--preset", "warm.vstpreset" }, scratch.path());
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_TRUE (bitIdentical (readAudioFile (scratch / "again.wav").audio, readAudioFile (scratch / "first.wav").audio));

    const auto overridden = runTool ({ "render", "in.wav", "overridden.wav", "--float", "--preset", "warm.vstpreset",
                                       "--hf", "-8", "--tube", "off" }, scratch.path());
    ASSERT_EQ (overridden.exitCode, 0) << overridden.err;

    // warm already holds hf -2 and tube 1, and these entries come after them. The render with --hf
    // -8 and --tube off must match this list driven directly at 48 kHz in blocks of 512.
    auto expectedControls = warm;
    expectedControls.push_back ({ "hf", -8.0f });
    expectedControls.push_back ({ "tube", 0.0f });
    EXPECT_TRUE (bitIdentical (readAudioFile (scratch / "overridden.wav").audio,
                               processDirectly (input, 48000.0, 512, expectedControls)));
}

TEST (RenderPresets, SavedFileHasTheVst3PresetLayoutWithKelvarosClassAndState)
{
    ScratchFolder scratch;
    makeInput (scratch / "in.wav");
    const auto run = runTool ({ "render", "in.wav", "out.wav", "--save-preset", "p.vstpreset", "--bass", "4" }, scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    juce::MemoryBlock bytes;
    ASSERT_TRUE ((scratch / "p.vstpreset").loadFileAsData (bytes));
    // The header takes 48 bytes: 4 for "VST3", 4 for the version, 32 for the class ID and 8 for
    // the list offset. Every read below needs the whole header present.
    ASSERT_GT (bytes.getSize(), 48u);
    // With false, the stream reads the block in place rather than copying it. readInt and
    // readInt64 read little-endian.
    juce::MemoryInputStream in (bytes, false);

    // Header: "VST3", version 1, the class ID in ASCII, the offset of the chunk list.
    EXPECT_EQ (fourCharacters (bytes, 0), "VST3");
    in.setPosition (4);
    EXPECT_EQ (in.readInt(), 1);
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()) + 8, 32), expectedClassId());
    in.setPosition (40);
    const auto listOffset = in.readInt64();
    // The list must start past the header and leave room for its own 8-byte head.
    ASSERT_GE (listOffset, 48);
    ASSERT_LE (listOffset + 8, (juce::int64) bytes.getSize());

    // The chunk list: "List", a count, then an id, offset and size for each chunk.
    EXPECT_EQ (fourCharacters (bytes, listOffset), "List");
    in.setPosition (listOffset + 4);
    const auto count = in.readInt();
    ASSERT_GE (count, 1);
    // Each list entry is 20 bytes: 4 for the id and 8 each for offset and size. With one chunk,
    // the file therefore ends 28 bytes after the list offset.
    ASSERT_EQ (listOffset + 8 + count * 20, (juce::int64) bytes.getSize());

    std::vector<Chunk> chunks;

    for (int i = 0; i < count; ++i)
    {
        const auto entry = listOffset + 8 + i * 20;
        in.setPosition (entry + 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        // Every chunk lies between the end of the header and the start of the list.
        EXPECT_TRUE (offset >= 48 && offset + size <= listOffset) << i;
        chunks.push_back ({ fourCharacters (bytes, entry), offset, size });
    }

    const auto comp = std::find_if (chunks.begin(), chunks.end(), [] (const Chunk& c) { return c.id == "Comp"; });
    ASSERT_NE (comp, chunks.end());
    // The component state starts right after the header.
    EXPECT_EQ (comp->offset, 48);
    // The state begins with this tag; these are the same bytes that SavedState::read is given
    // below.
    EXPECT_EQ (fourCharacters (bytes, comp->offset), "VC2!");

    // The component state is the plug-in's own, holding the settings used.
    const auto state = kelvaro::SavedState::read (static_cast<const char*> (bytes.getData()) + comp->offset, (int) comp->size);
    ASSERT_TRUE (state.has_value());
    // The --bass 4 given on the command line must show up as value 4 on the child whose id is p3.
    const auto bass = state->getChildWithProperty ("id", "p3");
    ASSERT_TRUE (bass.isValid());
    EXPECT_FLOAT_EQ ((float) bass.getProperty ("value"), 4.0f);
}

// Damaged and hostile .vstpreset files given to `kelvaro render --preset`: each is refused with
// exit code 4 and a one-line message before it reaches the plug-in, within a time limit, and
// leaves no output behind.

#include "HostileStates.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvaro::test;

namespace
{
    // One chunk of a preset: its ID, of which exactly four bytes are written, and its contents.
    struct PresetChunk
    {
        const char* id;
        juce::MemoryBlock data;
    };

    /** A preset file in the VST3 layout: header, the chunks in order, then the chunk list. */
    juce::MemoryBlock presetFile (const juce::String& classId, const std::vector<PresetChunk>& chunks)
    {
        // The 48-byte header holds the magic at 0, version 1 at 4, the 32-byte class ID at 8 and
        // the 64-bit list offset at 40, each number little-endian as JUCE's stream writes it;
        // chunk data starts at 48.
        juce::MemoryOutputStream out;
        out.write ("VST3", 4);
        out.writeInt (1);
        // classId must hold at least 32 bytes of UTF-8, because exactly 32 are copied.
        out.write (classId.toRawUTF8(), 32);
        out.writeInt64 (0);   // the list offset, filled in below

        std::vector<juce::int64> offsets;

        for (const auto& chunk : chunks)
        {
            // Each chunk's start is recorded before its bytes are written, so the list can point
            // back at it.
            offsets.push_back ((juce::int64) out.getPosition());
            out.write (chunk.data.getData(), chunk.data.getSize());
        }

        const auto listOffset = (juce::int64) out.getPosition();
        out.write ("List", 4);
        // The list is the tag, a 32-bit count, then 20 bytes per chunk (ID, 64-bit offset, 64-bit
        // size); one chunk gives a 28-byte list at the end of the file.
        out.writeInt ((int) chunks.size());

        for (size_t i = 0; i < chunks.size(); ++i)
        {
            out.write (chunks[i].id, 4);
            out.writeInt64 (offsets[i]);
            out.writeInt64 ((juce::int64) chunks[i].data.getSize());
        }

        auto bytes = out.getMemoryBlock();
        const auto littleEndianOffset = juce::ByteOrder::swapIfBigEndian ((juce::uint64) listOffset);
        bytes.copyFrom (&littleEndianOffset, 40, 8);
        return bytes;
    }

    // Overwrites one field of a finished file in place, little-endian like the writer, so a test
    // can damage a single value.
    void putInt64 (juce::MemoryBlock& bytes, juce::int64 offset, juce::int64 value)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
        bytes.copyFrom (&littleEndian, (int) offset, 8);
    }

    void putInt32 (juce::MemoryBlock& bytes, juce::int64 offset, juce::int32 value)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        bytes.copyFrom (&littleEndian, (int) offset, 4);
    }

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** A folder with an input, a preset saved by the tool, and the parts of its component state:
        the plug-in's blob and the private data the framework's wrapper appends.
    */
    class HostilePresets : public ::testing::Test
    {
    protected:
        // Has the tool save a real preset with one setting changed, takes its class ID from bytes
        // 8 to 39, and splits its first chunk into the plug-in's blob and the wrapper's trailing
        // data.
        void SetUp() override
        {
            writeAudioFile (scratch / "in.wav", makeNoise (4800, 2), 48000.0);

            const auto saved = runTool ({ "render", "in.wav", "scratch.wav", "--save-preset", "good.vstpreset", "--bass", "2" },
                                        scratch.path());
            ASSERT_EQ (saved.exitCode, 0) << saved.err;

            juce::MemoryBlock good;
            ASSERT_TRUE ((scratch / "good.vstpreset").loadFileAsData (good));
            ASSERT_GT (good.getSize(), 48u + 9u);
            classId = juce::String (static_cast<const char*> (good.getData()) + 8, 32);

            // The tool saves the component state first, right after the header.
            const auto* state = static_cast<const char*> (good.getData()) + 48;
            ASSERT_EQ (std::memcmp (state, "VC2!", 4), 0);
            // The blob is an 8-byte header (magic and a 32-bit length), then length bytes, then
            // one more byte: a length of 100 gives 109.
            const auto blobSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (state + 4);
            const auto listOffset = (size_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (good.getData()) + 40);
            // The first list entry's size field comes after 4 bytes of tag, 4 of count, 4 of ID
            // and 8 of offset, which puts it at listOffset + 20.
            const auto stateSize = (size_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (good.getData()) + listOffset + 20);
            ASSERT_GT (stateSize, blobSize);

            blob = juce::MemoryBlock (state, blobSize);
            wrapperData = juce::MemoryBlock (state + blobSize, stateSize - blobSize);
        }

        /** The plug-in's blob followed by the wrapper's data, as a host saves it. */
        juce::MemoryBlock stateAsSaved (const juce::MemoryBlock& pluginBlob) const
        {
            // The blob can be swapped for a hostile or damaged one while the real wrapper data
            // stays, so only the part under test is wrong.
            auto state = pluginBlob;
            state.append (wrapperData.getData(), wrapperData.getSize());
            return state;
        }

        juce::MemoryBlock presetWithState (const juce::MemoryBlock& componentState) const
        {
            return presetFile (classId, { { "Comp", componentState } });
        }

        /** Renders with the preset, with a time limit, and returns the run. */
        ToolRun renderWith (const juce::MemoryBlock& preset)
        {
            // Always the same name, so the expected messages can name preset.vstpreset; out.wav is
            // deleted first so a file left by an earlier case cannot pass the checks.
            const auto file = scratch / "preset.vstpreset";
            EXPECT_TRUE (file.replaceWithData (preset.getData(), preset.getSize()));
            (scratch / "out.wav").deleteFile();

            // Run under timeout, a hang ends with a nonzero exit code instead of stalling the
            // suite, and the exit code check then fails.
            return runTool ({ "render", "in.wav", "out.wav", "--preset", "preset.vstpreset" }, scratch.path(),
                            { "/usr/bin/timeout", "120" });
        }

        void expectRefused (const juce::MemoryBlock& preset, const juce::String& message)
        {
            const auto run = renderWith (preset);
            EXPECT_EQ (run.exitCode, 4) << run.err;
            // The match is exact, so the message must be the only line on stderr and carry nothing
            // extra.
            EXPECT_EQ (run.err, "kelvaro: preset.vstpreset " + message + "\n");
            EXPECT_FALSE ((scratch / "out.wav").exists());
        }

        ScratchFolder scratch;
        juce::String classId;
        juce::MemoryBlock blob, wrapperData;
    };

    // Faults in the container get the first message; faults inside the component state get the
    // second.
    const juce::String notAPreset ("is not a valid VST3 preset (corrupt or truncated)");
    const juce::String notAState ("does not hold a readable Kelvaro state (corrupt preset)");
}

TEST_F (HostilePresets, HostileStatesAreRefusedBeforeThePluginSeesThem)
{
    // Each hostile blob keeps the real wrapper data, so the refusal has to come from reading the
    // blob itself.
    for (const auto& [what, hostileBlob] : hostileStates())
    {
        SCOPED_TRACE (what);
        expectRefused (presetWithState (stateAsSaved (hostileBlob)), notAState);
    }
}

TEST_F (HostilePresets, MalformedChunkListsOffsetsAndSizesAreRefused)
{
    const auto good = presetWithState (stateAsSaved (blob));
    const auto fileSize = (juce::int64) good.getSize();
    // The good preset has one chunk, so its list is 8 + 20 = 28 bytes at the end; entry is that
    // chunk's ID, entry + 4 its offset and entry + 12 its size.
    const auto listOffset = fileSize - 8 - 20;
    const auto entry = listOffset + 8;

    using Damage = std::function<void (juce::MemoryBlock&)>;
    // Offsets 40 and 20 both point into the header, and listOffset - 4 points where no List tag
    // is. A count of 2 claims a second entry the file lacks. A size of listOffset - 48 + 4 is the
    // real state size plus 4, so the state overlaps the tag. Writing Cont over the ID leaves no
    // Comp chunk, and cutting the file at entry + 10 ends it inside the offset field.
    const std::pair<const char*, Damage> cases[] = {
        { "list offset beyond the file",           [&] (auto& b) { putInt64 (b, 40, fileSize + 100); } },
        { "negative list offset",                  [&] (auto& b) { putInt64 (b, 40, -8); } },
        { "list offset inside the header",         [&] (auto& b) { putInt64 (b, 40, 20); } },
        { "list offset off the list",              [&] (auto& b) { putInt64 (b, 40, listOffset - 4); } },
        { "no chunks",                             [&] (auto& b) { putInt32 (b, listOffset + 4, 0); } },
        { "negative chunk count",                  [&] (auto& b) { putInt32 (b, listOffset + 4, -1); } },
        { "more chunks than the list holds",       [&] (auto& b) { putInt32 (b, listOffset + 4, 2); } },
        { "huge chunk count",                      [&] (auto& b) { putInt32 (b, listOffset + 4, 0x7fffffff); } },
        { "state at a negative offset",            [&] (auto& b) { putInt64 (b, entry + 4, -16); } },
        { "state beyond the file",                 [&] (auto& b) { putInt64 (b, entry + 4, fileSize + 10); } },
        { "state inside the header",               [&] (auto& b) { putInt64 (b, entry + 4, 8); } },
        { "negative state size",                   [&] (auto& b) { putInt64 (b, entry + 12, -1); } },
        { "state running into the list",           [&] (auto& b) { putInt64 (b, entry + 12, listOffset - 48 + 4); } },
        { "state size that overflows the offset",  [&] (auto& b) { putInt64 (b, entry + 12, std::numeric_limits<juce::int64>::max()); } },
        { "no component state",                    [&] (auto& b) { b.copyFrom ("Cont", (int) entry, 4); } },
        { "class ID that is not hex digits",       [&] (auto& b) { b.copyFrom ("ZZZZ", 8, 4); } },
        { "cut off inside the chunk list",         [&] (auto& b) { b.setSize ((size_t) (entry + 10)); } },
    };

    for (const auto& [what, damage] : cases)
    {
        SCOPED_TRACE (what);
        auto preset = good;
        damage (preset);
        expectRefused (preset, notAPreset);
    }

    const auto state = stateAsSaved (blob);
    std::vector<PresetChunk> tooMany { { "Comp", state } };
    // One Comp chunk followed by 128 empty Info chunks, 129 entries in all.
    tooMany.resize (129, { "Info", {} });

    const std::pair<const char*, juce::MemoryBlock> builtCases[] = {
        { "two component states", presetFile (classId, { { "Comp", state }, { "Comp", state } }) },
        { "more chunks than a preset may have", presetFile (classId, tooMany) },
    };

    for (const auto& [what, preset] : builtCases)
    {
        SCOPED_TRACE (what);
        expectRefused (preset, notAPreset);
    }

    auto otherChunkOutside = presetFile (classId, { { "Comp", state }, { "Cont", bytesOf ("controller") } });
    // The last entry, the Cont chunk, starts at size - 20, and its offset field at + 4 is set one
    // past the file. Comp stays valid, so every entry's bounds must be checked, not only the
    // state's.
    putInt64 (otherChunkOutside, (juce::int64) otherChunkOutside.getSize() - 20 + 4, (juce::int64) otherChunkOutside.getSize() + 1);
    SCOPED_TRACE ("another chunk beyond the file");
    expectRefused (otherChunkOutside, notAPreset);
}

TEST_F (HostilePresets, DamagedWrapperDataIsRefused)
{
    const auto stateSize = (juce::int64) (blob.getSize() + wrapperData.getSize());
    // The wrapper data ends with a 64-bit record size and the 15-byte tag, as withRecord builds
    // it, so the size field sits 23 bytes before the end of the state.
    const auto recordSizeAt = stateSize - 15 - 8;

    // Rebuilds the wrapper data around a chosen record: eight zero bytes, the serialized tree, its
    // length, then the tag with no terminator.
    const auto withRecord = [this] (const juce::ValueTree& record)
    {
        juce::MemoryOutputStream out;
        out.write (blob.getData(), blob.getSize());
        out.writeInt64 (0);
        const auto start = out.getPosition();
        record.writeToStream (out);
        out.writeInt64 ((juce::int64) (out.getPosition() - start));
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    };

    // Two records outside the expected form: one with a child node, and one whose Bypass is text
    // rather than a boolean.
    juce::ValueTree withChild ("JUCEPrivateData");
    withChild.setProperty ("Bypass", false, nullptr);
    withChild.appendChild (juce::ValueTree ("more"), nullptr);

    juce::ValueTree otherProperty ("JUCEPrivateData");
    otherProperty.setProperty ("Bypass", "a string", nullptr);

    using Damage = std::function<void (juce::MemoryBlock&)>;
    // Each case damages a fresh saved state. A record size equal to the whole state cannot fit in
    // front of the tag. Setting the byte right after the blob changes what withRecord's layout
    // keeps as zero. The last case ends the state text on a UTF-8 lead byte with no continuation
    // byte after it.
    const std::pair<const char*, Damage> cases[] = {
        { "record size beyond the state",  [&] (auto& s) { putInt64 (s, recordSizeAt, stateSize); } },
        { "record size that wraps around", [&] (auto& s) { putInt64 (s, recordSizeAt, -5); } },
        { "bytes before the record",       [&] (auto& s) { s[(int) blob.getSize()] = 1; } },
        { "record with a child",           [&] (auto& s) { s = withRecord (withChild); } },
        { "record of another property",    [&] (auto& s) { s = withRecord (otherProperty); } },
        { "state text cut off in a UTF-8 sequence",
          [&] (auto& s) { s = frameStateBytes ("<x1/>\xc3", 6, 6, false); } },
    };

    for (const auto& [what, damage] : cases)
    {
        SCOPED_TRACE (what);
        auto state = stateAsSaved (blob);
        damage (state);
        expectRefused (presetWithState (state), notAState);
    }
}

// Layouts other writers produce that must still load: the blob with no wrapper data, extra
// controller and information chunks, a lower-case class ID, and bytes after the blob's text that
// end on a lone UTF-8 lead byte.
TEST_F (HostilePresets, PresetsAsOtherWritersMakeThemAreAccepted)
{
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "the plug-in's blob alone", presetWithState (blob) },
        { "controller and information chunks", presetFile (classId, { { "Comp", stateAsSaved (blob) },
                                                                        { "Cont", bytesOf ("") },
                                                                        { "Info", bytesOf ("<MetaInfo/>") } }) },
        { "lower-case class ID", presetFile (classId.toLowerCase(), { { "Comp", stateAsSaved (blob) } }) },
        { "bytes after the blob's text, which the plug-in ignores",
          presetWithState ([this] { auto state = blob; state.append ("xyz\xc3", 4); return state; }()) },
    };

    for (const auto& [what, preset] : cases)
    {
        SCOPED_TRACE (what);
        const auto run = renderWith (preset);
        // Acceptance means a clean exit and a written output; the rendered audio is not compared.
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE ((scratch / "out.wav").existsAsFile());
    }
}

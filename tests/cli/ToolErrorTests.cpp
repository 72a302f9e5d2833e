// Bad input to the kelvaro tool: a one-line message on stderr, a distinct exit code, and no
// output written or disturbed.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvaro::test;

namespace
{
    /** A folder with good and bad inputs, a good preset and damaged copies of it, and an
        earlier good render in out.wav that no failed run may touch.
    */
    class BadInput : public ::testing::Test
    {
    protected:
        // Order matters here: the render that saves good.vstpreset needs in.wav first, the damaged
        // presets are cut from that saved preset, and out.wav is written only after the render's
        // own scratch output is gone.
        void SetUp() override
        {
            // 4800 frames at 48 kHz is a tenth of a second of stereo; this is the one input every
            // case may rely on being valid.
            writeAudioFile (scratch / "in.wav", makeNoise (4800, 2), 48000.0);
            writeAudioFile (scratch / "three.wav", makeNoise (4800, 3), 48000.0);
            // 4000 Hz lies below the 8 kHz the tool's message gives as its lowest rate, so this
            // file is rejected for its rate alone.
            writeAudioFile (scratch / "slow.wav", makeNoise (4000, 1), 4000.0);
            // A text file with an audio extension; the cases use it both as input audio and as a
            // preset.
            ASSERT_TRUE ((scratch / "text.wav").replaceWithText ("this is not audio"));
            // A plain folder, given in the cases as input audio, as a preset and as a plug-in
            // bundle.
            ASSERT_TRUE ((scratch / "folder").createDirectory());

            // The tool itself writes the reference preset, so the header and state layout the
            // damaged copies start from are the tool's own.
            const auto saved = runTool ({ "render", "in.wav", "scratch.wav", "--save-preset", "good.vstpreset", "--bass", "2" },
                                        scratch.path());
            ASSERT_EQ (saved.exitCode, 0) << saved.err;
            // Only the preset is wanted from that render; the audio is removed so the scratch
            // folder holds no output of it.
            ASSERT_TRUE ((scratch / "scratch.wav").deleteFile());
            makeDamagedPresets();

            // Every case afterwards compares out.wav with this text, so any run that replaced or
            // rewrote the file is caught.
            ASSERT_TRUE ((scratch / "out.wav").replaceWithText (earlierRender));
            makeHostileFiles();
        }

        /** Files that are not what their names say, or lead elsewhere. */
        void makeHostileFiles()
        {
            // A copy of the input's folder through a link, and of the input through a symbolic
            // and a hard link.
            makeLink (scratch / "d", ".");
            // alias.wav points at in.wav, so rendering between the two names would read and write
            // the same data.
            makeLink (scratch / "alias.wav", "in.wav");
            // A hard link shares in.wav's file itself rather than naming a path, so comparing path
            // strings alone cannot show that hard.wav and in.wav are one file.
            ASSERT_EQ (link ((scratch / "in.wav").getFullPathName().toRawUTF8(), (scratch / "hard.wav").getFullPathName().toRawUTF8()), 0);

            // Opening this FIFO for reading would block with no writer; the test runs the tool
            // under timeout so that a hang shows as exit code 124.
            ASSERT_EQ (mkfifo ((scratch / "pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);

            // Sparse: a byte past each limit, taking no room on the disk.
            makeSparseFile (scratch / "huge.wav", (juce::int64 (1) << 40) + 1);
            // 4 << 20 is 4194304 bytes, 4 MiB, and the extra byte gives the 4194305 the preset
            // case expects in its message.
            makeSparseFile (scratch / "huge.vstpreset", (juce::int64 (4) << 20) + 1);

            // Each of the two files starts as a valid 16-bit WAV, and only the rate in its header
            // is changed afterwards.
            writeAudioFile (scratch / "zero-rate.wav", makeNoise (480, 2), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            setWavSampleRate (scratch / "zero-rate.wav", 0);
            writeAudioFile (scratch / "huge-rate.wav", makeNoise (480, 2), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            // 0x80000000 is 2147483648, 2^31, the rate the case expects to see reported as
            // unsupported.
            setWavSampleRate (scratch / "huge-rate.wav", 0x80000000u);

            // Arguments are channels, frame, channel index: stereo with NaN at frame 1200 of
            // channel index 1, which the tool reports as channel 2, since its message counts
            // channels from 1 and frames from 0.
            writeFloatFileWith (scratch / "nan.wav", 2, 1200, 1, std::numeric_limits<float>::quiet_NaN());
            // Mono with -infinity at frame 37, channel index 0, reported as channel 1.
            writeFloatFileWith (scratch / "inf.wav", 1, 37, 0, -std::numeric_limits<float>::infinity());
            // 3.0e38 is finite but close to the largest float, about 3.4e38, so the render case
            // raising it by 30 dB of input gain pushes the output past float range.
            writeFloatFileWith (scratch / "loud.wav", 2, 100, 0, 3.0e38f);

            makeDamagedAudio();
        }

        /** Audio files shorter than their headers say, and one that cannot be read to its end. */
        void makeDamagedAudio()
        {
            // 24-bit stereo: 6 bytes a frame. Cut to 1000 whole frames and half of the next.
            for (const auto& [name, format] : { std::pair { "cut.wav", SF_FORMAT_WAV }, std::pair { "cut.aiff", SF_FORMAT_AIFF } })
            {
                // 24-bit stereo takes 6 bytes a frame; removing 3800 × 6 − 3 = 22797 bytes from
                // the end of a 4800-frame file leaves 1000 whole frames and 3 bytes of the next,
                // while the header still gives 4800.
                writeAudioFile (scratch / name, makeNoise (4800, 2), 48000.0, format | SF_FORMAT_PCM_24);
                cutShort (scratch / name, 3800 * 6 - 3);
            }

            // A compressed file has no fixed bytes per frame, so it is cut at half its size and
            // the cases match only the message's prefix, not a frame number.
            writeAudioFile (scratch / "cut.flac", makeNoise (48000, 2), 48000.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
            cutShort (scratch / "cut.flac", (scratch / "cut.flac").getSize() / 2);

            // The Ogg file is cut the same way as the FLAC file; its case expects the "audio ends
            // at frame" wording rather than "cannot be read past frame".
            writeAudioFile (scratch / "cut.ogg", makeNoise (48000, 2), 48000.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
            cutShort (scratch / "cut.ogg", (scratch / "cut.ogg").getSize() / 2);

            // Whole, but with its middle overwritten: the decoder loses its way there.
            writeAudioFile (scratch / "damaged.flac", makeNoise (48000, 2), 48000.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
            juce::MemoryBlock flac;
            // The whole file is read into memory so that bytes can be flipped without changing its
            // length.
            ASSERT_TRUE ((scratch / "damaged.flac").loadFileAsData (flac));

            // 400 bytes from the midpoint are flipped in place; the length stays the same, so only
            // decoding of the middle can fail, not a size check.
            for (auto i = flac.getSize() / 2; i < flac.getSize() / 2 + 400; ++i)
                flac[i] = (char) (flac[i] ^ 0x5a);

            // The damaged bytes are written back over the original file, keeping its name and
            // size.
            ASSERT_TRUE ((scratch / "damaged.flac").replaceWithData (flac.getData(), flac.getSize()));
        }

        // Removes bytesToRemove bytes from the end of the file, keeping everything before them.
        static void cutShort (const juce::File& file, juce::int64 bytesToRemove)
        {
            ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() - bytesToRemove)), 0) << file.getFullPathName();
        }

        // Makes a file of exactly size bytes without writing its data.
        static void makeSparseFile (const juce::File& file, juce::int64 size)
        {
            ASSERT_TRUE (file.create());
            // truncate past the end extends the file with a hole, so its reported size is exact
            // while the disk holds almost none of it.
            ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0) << file.getFullPathName();
        }

        /** Quiet noise as 32-bit float with one sample replaced. */
        static void writeFloatFileWith (const juce::File& file, int channels, int frame, int channel, float value)
        {
            // frame must stay below the 4800 frames made here, and channel below channels.
            auto audio = makeNoise (4800, channels, 0.1f);
            // Only one sample is replaced, so the fault the tool reports has a single known frame
            // and channel.
            audio.setSample (channel, frame, value);
            writeAudioFile (file, audio, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        }

        // Reads good.vstpreset, so this must run after the render in SetUp has saved it.
        void makeDamagedPresets()
        {
            juce::MemoryBlock good;
            ASSERT_TRUE ((scratch / "good.vstpreset").loadFileAsData (good));

            // Cut off in the middle of the component state, chunk list and all.
            ASSERT_TRUE ((scratch / "truncated.vstpreset").replaceWithData (good.getData(), 60));

            // The same file saved from another plug-in: only the class ID in the header differs.
            auto foreign = good;
            // Writes 16 bytes at offset 8, the class ID; the case expects those same characters
            // quoted back in its message.
            foreign.copyFrom ("0123456789ABCDEF", 8, 16);
            // Apart from the class ID the file is byte for byte the good preset, so only the class
            // check can reject it.
            ASSERT_TRUE ((scratch / "foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize()));

            // Well-formed as a preset, but the component state inside is not one Kelvaro can read.
            // The state follows the 48-byte header and starts with the plug-in's "VC2!" framing.
            constexpr size_t stateStart = 48;
            // Checks that the state really begins at byte 48 before corrupting it, so that a
            // change in the preset layout fails here instead of damaging some other part of the
            // file.
            ASSERT_EQ (std::memcmp (static_cast<const char*> (good.getData()) + stateStart, "VC2!", 4), 0);
            auto damaged = good;
            // Only the four framing bytes change; the header and the preset's length stay valid.
            damaged.copyFrom ("XXXX", stateStart, 4);
            ASSERT_TRUE ((scratch / "damaged.vstpreset").replaceWithData (damaged.getData(), damaged.getSize()));
        }

        // Every file above is made in this folder, and the tool runs with it as its working
        // directory, so the relative names in the cases resolve here.
        ScratchFolder scratch;
        const juce::String earlierRender { "an earlier, good render" };
    };

    // One bad invocation of the tool and what it must produce.
    struct Case
    {
        // Names the case in failure output through SCOPED_TRACE.
        const char* what;
        // Passed to the tool as separate arguments, so an empty string reaches it as an argument
        // of its own.
        juce::StringArray arguments;
        // Grouped by kind of fault: 2 for usage, 3 input audio, 4 presets, 5 the plug-in, 6
        // outputs.
        int exitCode;
        // Matched as a substring of stderr, so an entry may be only the start of the message where
        // the rest, such as a frame number, depends on the decoder.
        const char* message;
    };

    // All cases run one after another in the same folder; because each must leave it unchanged, a
    // case that did write would also show up in the checks of the cases after it.
    const Case cases[] {
        // Usage
        { "unknown command", { "frobnicate" }, 2, "unknown command 'frobnicate'" },
        { "no command", {}, 2, "no command given" },
        { "unknown option", { "render", "in.wav", "out.wav", "--treble", "3" }, 2, "unknown option --treble for 'render'" },
        { "control out of range", { "render", "in.wav", "out.wav", "--hf", "40" }, 2, "--hf 40 is out of range (-30 to 30 dB)" },
        { "amount below its range", { "render", "in.wav", "out.wav", "--bass", "-1" }, 2, "--bass -1 is out of range (0 to 10)" },
        { "gain above its range", { "render", "in.wav", "out.wav", "--output=2" }, 2, "--output 2 is out of range (-30 to 0 dB)" },
        { "value not a number", { "render", "in.wav", "out.wav", "--input", "loud" }, 2, "--input loud is not a number (0 to 30 dB)" },
        { "value not finite", { "render", "in.wav", "out.wav", "--saturation", "nan" }, 2, "--saturation nan is not a number" },
        { "switch not on or off", { "render", "in.wav", "out.wav", "--tube", "maybe" }, 2, "--tube maybe is not valid (on or off)" },
        { "option without its value", { "render", "in.wav", "out.wav", "--output" }, 2, "--output needs a value" },
        { "block size of 0", { "render", "in.wav", "out.wav", "--block-size", "0" }, 2, "--block-size 0 is out of range (1 to 65536)" },
        { "block size not whole", { "render", "in.wav", "out.wav", "--block-size", "51.2" }, 2, "--block-size 51.2 is not a whole number" },
        { "output missing", { "render", "in.wav" }, 2, "render takes IN OUT" },
        { "output of no known format", { "render", "in.wav", "out.mp3" }, 2, "output out.mp3 must be a .wav, .flac or .aiff file" },
        { "float output as FLAC", { "render", "in.wav", "out.flac", "--float" }, 2, "--float needs a .wav or .aiff output" },
        { "output over its input", { "render", "in.wav", "in.wav" }, 2, "output in.wav would overwrite an input file" },
        { "two inputs, one output", { "render", "--out-dir", "batch", "in.wav", "folder/in.flac" }, 2, "would both be written to batch/in.wav" },
        { "response without files", { "response", "--hf", "3" }, 2, "response needs --png FILE, --csv FILE or both" },
        { "response with tube", { "response", "--setting", "tube=on", "--csv", "r.csv" }, 2, "tube cannot be set for a response" },
        { "setting of unknown control", { "response", "--setting", "sub-bass=3,treble=3", "--csv", "r.csv" }, 2, "unknown control treble" },
        { "setting without value", { "response", "--setting", "hf", "--csv", "r.csv" }, 2, "write each control as name=value" },
        { "setting out of range", { "response", "--setting", "bass=11", "--png", "r.png" }, 2, "bass 11 is out of range (0 to 10)" },
        { "response of an unknown preset", { "response", "--preset", "Big Bottom", "--csv", "r.csv" }, 2,
          "--preset Big Bottom: no factory preset of that name" },
        { "presets given a file", { "presets", "extra" }, 2, "presets takes no arguments besides --write, --write-lv2 and --plugin" },
        { "number beyond a double", { "render", "in.wav", "out.wav", "--hf", "1e309" }, 2, "--hf 1e309 is out of range (-30 to 30 dB)" },
        { "negative number beyond a double", { "render", "in.wav", "out.wav", "--block-size", "-1e999" }, 2,
          "--block-size -1e999 is out of range (1 to 65536)" },
        { "no jobs", { "render", "--out-dir", "batch", "in.wav", "--jobs", "0" }, 2, "--jobs 0 is out of range (1 to 256)" },
        { "jobs not whole", { "render", "--out-dir", "batch", "in.wav", "--jobs", "1.5" }, 2, "--jobs 1.5 is not a whole number (1 to 256)" },

        // Empty values, which would name the current folder, the root, or nothing
        { "empty output folder", { "render", "--out-dir", "", "in.wav" }, 2, "--out-dir needs a value, and was given an empty one" },
        { "empty preset", { "render", "in.wav", "out.wav", "--preset", "" }, 2, "--preset needs a value, and was given an empty one" },
        { "empty preset to save", { "render", "in.wav", "out.wav", "--save-preset=" }, 2, "--save-preset needs a value, and was given an empty one" },
        { "empty control value", { "render", "in.wav", "out.wav", "--hf", "" }, 2, "--hf needs a value, and was given an empty one" },
        { "empty plug-in path", { "info", "--plugin", "" }, 2, "--plugin needs a value, and was given an empty one" },
        { "empty chart name", { "response", "--hf", "3", "--png", "" }, 2, "--png needs a value, and was given an empty one" },
        { "empty preset folder", { "presets", "--write", "" }, 2, "--write needs a value, and was given an empty one" },
        { "empty file name", { "render", "", "out.wav" }, 2, "an empty argument was given where 'render' takes a file name" },

        // Files read are never written, however their paths are spelt
        { "output folder linking back to the input's", { "render", "--out-dir", "d", "in.wav" }, 2,
          "output d/in.wav would overwrite an input file (it is in.wav by another path)" },
        { "output an input links to", { "render", "alias.wav", "in.wav" }, 2,
          "output in.wav would overwrite an input file (it is alias.wav by another path)" },
        { "output linking to the input", { "render", "in.wav", "alias.wav" }, 2,
          "output alias.wav would overwrite an input file (it is in.wav by another path)" },
        { "output hard-linked to the input", { "render", "hard.wav", "in.wav" }, 2,
          "output in.wav would overwrite an input file (it is hard.wav by another path)" },
        { "preset saved over the input audio", { "render", "in.wav", "out.wav", "--save-preset", "in.wav" }, 2,
          "--save-preset in.wav would overwrite an input file" },
        { "preset saved over the preset read", { "render", "in.wav", "out.wav", "--preset", "good.vstpreset", "--save-preset", "d/good.vstpreset" }, 2,
          "--save-preset d/good.vstpreset would overwrite the preset read with --preset (it is good.vstpreset by another path)" },
        { "preset saved over the output", { "render", "in.wav", "out.wav", "--save-preset", "d/out.wav" }, 2,
          "--save-preset d/out.wav would overwrite the output of in.wav (it is out.wav by another path)" },
        { "preset saved as the output folder", { "render", "--out-dir", "batch", "in.wav", "--save-preset", "batch" }, 2,
          "--save-preset batch is the --out-dir folder" },

        // Input audio
        { "missing input", { "render", "missing.wav", "new.wav" }, 3, "missing.wav: no such file" },
        { "folder as input", { "render", "folder", "new.wav" }, 3, "folder is a folder, not an audio file" },
        { "not audio", { "render", "text.wav", "out.wav" }, 3, "text.wav: unsupported audio format" },
        { "three channels", { "render", "three.wav", "out.wav" }, 3, "three.wav: unsupported channel count 3" },
        { "rate below what the plug-in takes", { "render", "slow.wav", "out.wav" }, 3, "slow.wav: unsupported sample rate 4000 Hz (kelvaro renders 8 kHz to 384 kHz)" },
        { "bad file late in a batch", { "render", "--out-dir", "batch", "in.wav", "three.wav" }, 3, "three.wav: unsupported channel count 3" },
        { "FIFO as input", { "render", "pipe.wav", "out.wav" }, 3, "pipe.wav is a FIFO (named pipe), not an audio file" },
        { "device as input", { "render", "/dev/zero", "out.wav" }, 3, "/dev/zero is a character device, not an audio file" },
        { "input over the size limit", { "render", "huge.wav", "out.wav" }, 3,
          "huge.wav is too large for an audio file (1099511627777 bytes; kelvaro reads at most 1 TiB)" },
        { "sample rate of 0", { "render", "zero-rate.wav", "out.wav" }, 3,
          "zero-rate.wav: impossible sample rate 0 Hz (kelvaro renders 8 kHz to 384 kHz)" },
        { "sample rate of 2^31", { "render", "huge-rate.wav", "out.wav" }, 3,
          "huge-rate.wav: unsupported sample rate 2147483648 Hz (kelvaro renders 8 kHz to 384 kHz)" },
        { "NaN in the input", { "render", "nan.wav", "out.wav", "--float" }, 3,
          "nan.wav: frame 1200, channel 2 is NaN (frames count from 0): kelvaro renders finite samples only" },
        { "infinity in an input late in a batch", { "render", "--out-dir", "batch", "in.wav", "inf.wav" }, 3,
          "inf.wav: frame 37, channel 1 is -infinity (frames count from 0)" },
        { "WAV shorter than its header says", { "render", "cut.wav", "out.wav" }, 3,
          "cut.wav: the audio ends at frame 1000 of the 4800 its header gives; the file is damaged or cut short" },
        { "AIFF shorter than its header says", { "render", "cut.aiff", "out.wav" }, 3,
          "cut.aiff: the audio ends at frame 1000 of the 4800 its header gives" },
        { "FLAC cut short", { "render", "cut.flac", "out.wav" }, 3, "cut.flac: cannot be read past frame " },
        { "FLAC damaged in the middle", { "render", "damaged.flac", "out.wav" }, 3, "damaged.flac: cannot be read past frame " },
        { "Ogg cut short", { "render", "cut.ogg", "out.wav" }, 3, "cut.ogg: the audio ends at frame " },
        { "file cut short late in a batch", { "render", "--out-dir", "batch", "in.wav", "cut.wav", "--jobs", "2" }, 3,
          "cut.wav: the audio ends at frame 1000" },
        { "two bad files in a batch: the first given", { "render", "--out-dir", "batch", "nan.wav", "cut.wav", "--jobs", "2" }, 3,
          "nan.wav: frame 1200, channel 2 is NaN" },

        // Presets
        { "missing preset", { "render", "in.wav", "out.wav", "--preset", "none.vstpreset" }, 4, "none.vstpreset: no such preset file" },
        { "truncated preset", { "render", "in.wav", "out.wav", "--preset", "truncated.vstpreset" }, 4, "truncated.vstpreset is not a valid VST3 preset" },
        { "text as preset", { "render", "in.wav", "out.wav", "--preset", "text.wav" }, 4, "text.wav is not a valid VST3 preset" },
        { "another plug-in's preset", { "render", "in.wav", "out.wav", "--preset", "foreign.vstpreset" }, 4,
          "foreign.vstpreset is a preset of another plug-in (class 0123456789ABCDEF" },
        { "damaged state in preset", { "render", "in.wav", "out.wav", "--preset", "damaged.vstpreset" }, 4,
          "damaged.vstpreset does not hold a readable Kelvaro state" },
        { "neither preset file nor factory preset", { "render", "in.wav", "out.wav", "--preset", "Big Bottom" }, 4,
          "Big Bottom: no such preset file, nor a factory preset of that name" },
        { "folder as preset", { "render", "in.wav", "out.wav", "--preset", "folder" }, 4, "folder is a folder, not a preset file" },
        { "FIFO as preset", { "render", "in.wav", "out.wav", "--preset", "pipe.wav" }, 4, "pipe.wav is a FIFO (named pipe), not a preset file" },
        { "device as preset", { "render", "in.wav", "out.wav", "--preset", "/dev/zero" }, 4, "/dev/zero is a character device, not a preset file" },
        { "preset over the size limit", { "render", "in.wav", "out.wav", "--preset", "huge.vstpreset" }, 4,
          "huge.vstpreset is too large for a preset file (4194305 bytes; kelvaro reads at most 4 MiB)" },

        // The plug-in
        { "bundle not found", { "render", "in.wav", "out.wav", "--plugin", "nowhere/Kelvaro.vst3" }, 5, "plug-in bundle not found" },
        { "folder that is no bundle", { "info", "--plugin", "folder" }, 5, "folder is not a Kelvaro VST3 bundle" },

        // Outputs
        { "output folder missing", { "render", "in.wav", "gone/out.wav" }, 6, "cannot write gone/out.wav: folder gone does not exist" },
        { "preset folder missing", { "render", "in.wav", "out.wav", "--save-preset", "gone/p.vstpreset" }, 6, "folder gone does not exist" },
        { "output is a folder", { "render", "in.wav", "folder.wav" }, 6, "cannot write folder.wav: it is a folder" },
        { "render reaching infinity", { "render", "loud.wav", "out.wav", "--input", "30", "--float" }, 6,
          "cannot write out.wav: in the render, frame " },
    };
}

// Runs every case in the table and checks each against its expected exit code and message.
TEST_F (BadInput, EachFailsWithItsMessageAndExitCodeAndWritesNothing)
{
    // folder.wav is made here for the "output is a folder" case, before the listing, so it counts
    // as part of the unchanged state.
    ASSERT_TRUE ((scratch / "folder.wav").createDirectory());
    // The listing taken once here is the state every case must leave behind.
    const auto before = scratch.listing();

    for (const auto& c : cases)
    {
        // Each failure below is reported with the name of the case that caused it.
        SCOPED_TRACE (c.what);
        // A FIFO or device that was read would keep the tool waiting: 124 from timeout.
        const auto run = runTool (c.arguments, scratch.path(), { "/usr/bin/timeout", "120" });

        // A tool blocked on a FIFO or device is stopped by timeout and shows as 124, not the
        // expected code.
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.startsWith ("kelvaro: ")) << run.err;
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        // The trailing newline is trimmed first, so a message ending in one newline counts as one
        // line, while any extra line fails.
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
        // Errors go to stderr only; a failed run writes nothing to standard output.
        EXPECT_EQ (run.out, "");

        // Comparing after every case shows a stray file or leftover temporary at the case that
        // made it.
        EXPECT_EQ (scratch.listing(), before);
        // Also checks out.wav's contents directly, so a run that rewrote it in place is caught.
        EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), earlierRender);
    }
}

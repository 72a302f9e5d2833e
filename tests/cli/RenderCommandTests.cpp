// `kelvaro render` run as a user would, its files compared with the processor driven directly.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace kelvaro::test;

namespace
{
    // Sets all seven render controls at once, with tube on, so each comparison exercises them
    // together.
    const host::Settings typical { { "hf", 4.5f }, { "sub-bass", 8.0f }, { "bass", 3.0f }, { "tube", 1.0f },
                             { "input", 2.5f }, { "output", -4.0f }, { "saturation", 1.2f } };

    /** Writes a burst of noise followed by silence to a 24-bit file in the given format; returns
        the audio as the tool reads it. In the silence the filters ring down to the tiny values
        that are flushed to zero at the end of each block, so the output depends on the block
        size, as it does in a host.
    */
    juce::AudioBuffer<float> makeInput (const juce::File& file, int container, int channels, double sampleRate,
                                        double seconds, float amplitude = 0.5f, int seed = 1)
    {
        // The frame count is sampleRate × seconds, truncated; for example, 48000 × 0.5 gives
        // 24000.
        auto audio = makeNoise ((int) (sampleRate * seconds), channels, amplitude, seed);
        // Multiplying before dividing keeps the integer arithmetic exact. For 24000 frames,
        // silence starts at frame 9600, so the last three fifths of the input are silent.
        const auto silenceStart = audio.getNumSamples() * 2 / 5;
        audio.clear (silenceStart, audio.getNumSamples() - silenceStart);

        // The container is combined with the 24-bit PCM subtype, so the audio is quantised to 24
        // bits on disk. Returning the read-back copy gives the exact samples the tool will read.
        writeAudioFile (file, audio, sampleRate, container | SF_FORMAT_PCM_24);
        return readAudioFile (file).audio;
    }

    // Largest absolute sample difference over every channel and sample of a; b must have at least
    // as many channels and samples as a.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return largest;
    }

    // Argument order: the command, then the files, then one option per control, then any extra
    // options such as --float.
    juce::StringArray renderArguments (const juce::StringArray& files, const host::Settings& controls, const juce::StringArray& extra = {})
    {
        juce::StringArray arguments { "render" };
        arguments.addArray (files);
        arguments.addArray (optionsFor (controls));
        arguments.addArray (extra);
        return arguments;
    }
}

TEST (RenderCommand, FloatOutputIsExactlyWhatTheProcessorProduces)
{
    // One render configuration: the input's channel count and rate, the block size passed with
    // --block-size, and the controls.
    struct Case
    {
        int channels;
        double sampleRate;
        int blockSize;
        host::Settings controls;
    };

    // The cases cover mono and stereo, three sample rates, a block size of 100 that is not a power
    // of two, and blocks of 2048.
    const Case cases[] {
        { 2, 48000.0, 512, typical },
        { 1, 44100.0, 512, { { "hf", -6.0f }, { "bass", 10.0f }, { "output", -1.5f } } },
        { 2, 48000.0, 100, { { "tube", 1.0f }, { "saturation", 3.0f }, { "input", 6.0f }, { "sub-bass", -12.0f } } },
        { 1, 96000.0, 2048, typical },
    };

    for (const auto& c : cases)
    {
        // Labels any failure inside the loop with the case it came from.
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.sampleRate) + " Hz, blocks of " + juce::String (c.blockSize));
        ScratchFolder scratch;
        const auto input = makeInput (scratch / "in.wav", SF_FORMAT_WAV, c.channels, c.sampleRate, 1.0);

        // --float writes 32-bit float output. No rounding then stands between the tool and the
        // processor, so the files must match bit for bit.
        const auto run = runTool (renderArguments ({ "in.wav", "out.wav" }, c.controls,
                                                   { "--float", "--block-size", juce::String (c.blockSize) }),
                                  scratch.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // A successful render writes nothing to stderr here.
        EXPECT_EQ (run.err, "");

        const auto rendered = readAudioFile (scratch / "out.wav");
        EXPECT_TRUE (rendered.isFloat);
        EXPECT_EQ (rendered.bitsPerSample, 32);
        EXPECT_EQ (rendered.sampleRate, c.sampleRate);
        // processDirectly is given the same block size, because the silent part of the input makes
        // the output depend on it.
        EXPECT_TRUE (bitIdentical (rendered.audio, processDirectly (input, c.sampleRate, c.blockSize, c.controls)));
    }
}

TEST (RenderCommand, DefaultOutputIsTheProcessorsOutputIn24BitsAtTheInputsRateAndChannels)
{
    ScratchFolder scratch;
    const host::Settings controls { { "sub-bass", 6.0f }, { "bass", 2.0f }, { "tube", 1.0f }, { "saturation", 0.5f } };
    // A quiet input (amplitude 0.1) leaves headroom, so the boosts do not push the output past
    // full scale.
    const auto input = makeInput (scratch / "in.wav", SF_FORMAT_WAV, 1, 44100.0, 1.0, 0.1f);

    const auto run = runTool (renderArguments ({ "in.wav", "out.wav" }, controls), scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto rendered = readAudioFile (scratch / "out.wav");
    EXPECT_FALSE (rendered.isFloat);
    EXPECT_EQ (rendered.bitsPerSample, 24);
    EXPECT_EQ (rendered.sampleRate, 44100.0);
    ASSERT_EQ (rendered.audio.getNumChannels(), 1);
    // Length and channel count follow the input, with no tail added.
    ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples());

    const auto expected = processDirectly (input, 44100.0, 512, controls);
    // An output above 1.0 would clip in 24 bits and differ from the float result by more than
    // rounding.
    ASSERT_LT (expected.getMagnitude (0, expected.getNumSamples()), 1.0f);   // nothing clipped

    // 2^23 is 8388608, so this is one step of 24-bit PCM when full scale is 1.0.
    const auto leastSignificantBit = 1.0f / 8388608.0f;
    // The 24-bit output may differ from the float result by up to a step and a half of that size,
    // about 1.8e-7.
    EXPECT_LE (largestDifference (rendered.audio, expected), 1.5f * leastSignificantBit);
    // The output must differ from the input by over 0.01 somewhere, so an unprocessed copy cannot
    // pass.
    EXPECT_GT (largestDifference (rendered.audio, input), 0.01f);   // and it was processed
}

TEST (RenderCommand, BatchWritesEachInputUnderItsOwnNameEachFromAFreshStart)
{
    ScratchFolder scratch;
    // Different seeds make the two inputs differ, so an output that was swapped or reused is
    // caught.
    const auto a = makeInput (scratch / "a.aiff", SF_FORMAT_AIFF, 2, 48000.0, 0.5, 0.5f, 1);
    const auto b = makeInput (scratch / "b.flac", SF_FORMAT_FLAC, 2, 48000.0, 0.5, 0.5f, 2);

    // --out-dir names the folder for the outputs. Each output is named after its input's stem with
    // a .wav extension, whatever the input format.
    const auto run = runTool (renderArguments ({ "--out-dir", "rendered", "a.aiff", "b.flac" }, typical, { "--float" }),
                              scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // Each output must match a fresh processor run on that input alone, so no filter state may
    // carry over from a.aiff into b.flac.
    EXPECT_TRUE (bitIdentical (readAudioFile (scratch / "rendered/a.wav").audio, processDirectly (a, 48000.0, 512, typical)));
    EXPECT_TRUE (bitIdentical (readAudioFile (scratch / "rendered/b.wav").audio, processDirectly (b, 48000.0, 512, typical)));

    // One summary line per file; no progress bar, as stderr is not a terminal.
    const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
    ASSERT_EQ (lines.size(), 2) << run.out;
    EXPECT_TRUE (lines[0].startsWith ("rendered/a.wav: rendered 0.5 s of audio at ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("rendered/b.wav: rendered 0.5 s of audio at ")) << lines[1];
    // Only the first line is checked for the speed suffix; the second is checked only up to the
    // duration.
    EXPECT_TRUE (lines[0].endsWith ("x real time")) << lines[0];
    EXPECT_EQ (run.err, "");
}

TEST (RenderCommand, AFailedWriteKeepsTheEarlierOutputAndLeavesNoTemporaryFile)
{
    ScratchFolder scratch;
    makeInput (scratch / "in.wav", SF_FORMAT_WAV, 2, 48000.0, 1.0);
    // Plain text, not audio, so any change to the file's contents is plain to see.
    const juce::String earlier = "an earlier, good render";
    ASSERT_TRUE ((scratch / "out.wav").replaceWithText (earlier));
    // Snapshot of the folder, used afterwards to show that no temporary file is left behind.
    const auto before = scratch.listing();

    // Files may grow to 64 kB: the 288 kB output fails part-way through.
    const auto run = runTool ({ "render", "in.wav", "out.wav", "--bass", "5" }, scratch.path(),
                              { "/usr/bin/prlimit", "--fsize=65536" });

    // A failed write ends with exit code 6.
    EXPECT_EQ (run.exitCode, 6);
    EXPECT_TRUE (run.err.startsWith ("kelvaro: cannot write out.wav")) << run.err;
    EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), earlier);
    // The listing is unchanged, so the partly written temporary file was removed.
    EXPECT_EQ (scratch.listing(), before);
}

TEST (RenderCommand, ReadsTheFormatsLibsndfileReadsAsTheLibraryDecodesThem)
{
    struct Case
    {
        const char* name;
        int format;
        double sampleRate;
    };

    // Lossless PCM and float in WAV, RF64, AIFF (named .aifc) and FLAC, plus the lossy Vorbis,
    // Opus and MPEG Layer III, all written through libsndfile.
    const Case cases[] {
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,          44100.0 },
        { "in.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT,          48000.0 },
        { "in.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT,          88200.0 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,         96000.0 },
        { "in.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS,          44100.0 },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS,            48000.0 },
        { "in.mp3",  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        // Half a second of audio: the frame count is the rate halved, for example 22050 at 44100
        // Hz.
        writeAudioFile (scratch / c.name, makeNoise ((int) (c.sampleRate / 2), 2, 0.3f), c.sampleRate, c.format);
        // The expected result is built from the samples as decoded, not as written, because the
        // lossy formats do not give back what was written.
        const auto decoded = readAudioFile (scratch / c.name);
        ASSERT_EQ (decoded.sampleRate, c.sampleRate);
        // A file that decoded to no frames would leave nothing to compare.
        ASSERT_GT (decoded.audio.getNumSamples(), 0);

        const auto run = runTool (renderArguments ({ c.name, "out.wav" }, typical, { "--float" }), scratch.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // With no --block-size, the render must match blocks of 512.
        EXPECT_TRUE (bitIdentical (readAudioFile (scratch / "out.wav").audio, processDirectly (decoded.audio, c.sampleRate, 512, typical)));
    }
}

TEST (RenderCommand, OutputFormatFollowsTheExtension)
{
    struct Case
    {
        const char* output;
        bool asFloat;
        int container;
        int bitsPerSample;
    };

    // A .wav output is written as WAVEX, and .aif and .aiff both give AIFF. Output is 24-bit
    // integer unless --float is given, which gives 32-bit float.
    const Case cases[] {
        { "out.wav",  false, SF_FORMAT_WAVEX, 24 },
        { "out.flac", false, SF_FORMAT_FLAC,  24 },
        { "out.aiff", false, SF_FORMAT_AIFF,  24 },
        { "out.aif",  true,  SF_FORMAT_AIFF,  32 },
    };

    ScratchFolder scratch;
    const auto input = makeInput (scratch / "in.wav", SF_FORMAT_WAV, 2, 48000.0, 1.0, 0.2f);
    // One expected result serves every case, because each renders the same input with the same
    // controls.
    const auto expected = processDirectly (input, 48000.0, 512, typical);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        // Every case writes into the same folder and reads back only its own output.
        const auto run = runTool (renderArguments ({ "in.wav", c.output }, typical, c.asFloat ? juce::StringArray { "--float" } : juce::StringArray()),
                                  scratch.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto rendered = readAudioFile (scratch / c.output);
        EXPECT_EQ (rendered.container, c.container);
        EXPECT_EQ (rendered.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (rendered.isFloat, c.asFloat);
        EXPECT_EQ (rendered.sampleRate, 48000.0);
        ASSERT_EQ (rendered.audio.getNumSamples(), expected.getNumSamples());
        // Float output must be exact; integer output may be off by a step and a half of 24-bit, as
        // in the default-output test.
        EXPECT_LE (largestDifference (rendered.audio, expected), c.asFloat ? 0.0f : 1.5f / 8388608.0f);
    }

    // Written as RF64 so that it may pass 4 GB, a WAV that stays under it is a RIFF file (in the
    // extensible format, as RF64 is).
    juce::MemoryBlock wav;
    ASSERT_TRUE ((scratch / "out.wav").loadFileAsData (wav));
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (wav.getData()), 4), "RIFF");
}

TEST (RenderCommand, CtrlCAndEverySignalThatWouldEndItEndTheRenderAndLeaveTheEarlierOutputAlone)
{
    struct Case
    {
        int signalNumber;
        int exitCode;
        const char* message;
    };

    // Each exit code is 128 plus the signal's number: SIGINT is 2, giving 130, and SIGTERM is 15,
    // giving 143. Only SIGINT's message leaves out the signal's name. A real-time signal follows
    // the same rule, counted from SIGRTMIN, and is named as SIGRTMIN+N.
    const Case cases[] {
        { SIGINT,  130, "interrupted; out.wav was not written" },
        { SIGTERM, 143, "interrupted by SIGTERM; out.wav was not written" },
        { SIGHUP,  129, "interrupted by SIGHUP; out.wav was not written" },
        { SIGQUIT, 131, "interrupted by SIGQUIT; out.wav was not written" },
        { SIGPIPE, 141, "interrupted by SIGPIPE; out.wav was not written" },
        { SIGUSR1, 138, "interrupted by SIGUSR1; out.wav was not written" },
        { SIGUSR2, 140, "interrupted by SIGUSR2; out.wav was not written" },
        { SIGALRM, 142, "interrupted by SIGALRM; out.wav was not written" },
        { SIGXCPU, 152, "interrupted by SIGXCPU; out.wav was not written" },
        { SIGVTALRM, 154, "interrupted by SIGVTALRM; out.wav was not written" },
        { SIGPROF, 155, "interrupted by SIGPROF; out.wav was not written" },
        { SIGPOLL, 157, "interrupted by SIGPOLL; out.wav was not written" },
        { SIGPWR, 158, "interrupted by SIGPWR; out.wav was not written" },
        { SIGSTKFLT, 144, "interrupted by SIGSTKFLT; out.wav was not written" },
        { SIGRTMIN + 3, 128 + SIGRTMIN + 3, "interrupted by SIGRTMIN+3; out.wav was not written" },
        // Faults when the processor raises them; sent by another process, they only stop the tool.
        { SIGSEGV, 139, "interrupted by SIGSEGV; out.wav was not written" },
        { SIGBUS, 135, "interrupted by SIGBUS; out.wav was not written" },
        { SIGFPE, 136, "interrupted by SIGFPE; out.wav was not written" },
        { SIGILL, 132, "interrupted by SIGILL; out.wav was not written" },
        { SIGABRT, 134, "interrupted by SIGABRT; out.wav was not written" },
        { SIGTRAP, 133, "interrupted by SIGTRAP; out.wav was not written" },
        { SIGSYS, 159, "interrupted by SIGSYS; out.wav was not written" },
    };

    ScratchFolder scratch;
    // A minute of stereo noise at 48 kHz, long enough that the render is still running when the
    // signal arrives.
    writeAudioFile (scratch / "long.wav", makeNoise (48000 * 60, 2), 48000.0);
    const juce::String earlier = "an earlier, good render";
    ASSERT_TRUE ((scratch / "out.wav").replaceWithText (earlier));
    const auto before = scratch.listing();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Blocks of 16 and the tube stage make the render take longer; startTool returns while the
        // tool is still running.
        auto render = startTool ({ "render", "long.wav", "out.wav", "--block-size", "16", "--tube", "on" }, scratch.path());

        // The output's temporary file appears once the render is under way.
        for (int waited = 0; scratch.listing() == before && waited < 60000; waited += 5)
            juce::Thread::sleep (5);

        ASSERT_NE (scratch.listing(), before) << "the render never started";
        // The signal is sent only once the temporary file exists, so each case interrupts a render
        // that is under way.
        render.sendSignal (c.signalNumber);
        // wait returns the finished run with its exit code and the stderr it captured.
        const auto run = render.wait();

        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        // The listing is back to the snapshot: the temporary file was removed, and the next case
        // starts from the same folder.
        EXPECT_EQ (scratch.listing(), before);
        EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), earlier);
    }
}

TEST (RenderCommand, AReplacedOutputKeepsItsPermissionsAndALinkIsReplacedNotWrittenThrough)
{
    ScratchFolder scratch;
    makeInput (scratch / "in.wav", SF_FORMAT_WAV, 2, 48000.0, 0.2);
    ASSERT_TRUE ((scratch / "shared.wav").replaceWithText ("an earlier render"));
    // A non-default mode that the replacement file must carry over.
    ASSERT_EQ (chmod ((scratch / "shared.wav").getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_TRUE ((scratch / "elsewhere").createDirectory());
    ASSERT_TRUE ((scratch / "elsewhere/kept.wav").replaceWithText ("not this render's"));
    // linked.wav is a symbolic link to a file in another folder; its relative target resolves from
    // the folder the link is in.
    makeLink (scratch / "linked.wav", "elsewhere/kept.wav");

    for (const auto* output : { "shared.wav", "linked.wav" })
    {
        const auto run = runTool ({ "render", "in.wav", output, "--bass", "4" }, scratch.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // 0.2 s at 48 kHz is 9600 frames, so both paths now read as this render's audio.
        EXPECT_EQ (readAudioFile (scratch / output).audio.getNumSamples(), 9600) << output;
    }

    struct stat status {};
    ASSERT_EQ (stat ((scratch / "shared.wav").getFullPathName().toRawUTF8(), &status), 0);
    // The mask 07777 keeps the permission bits, including set-id and sticky, and drops the
    // file-type bits.
    EXPECT_EQ (status.st_mode & 07777, 0640u);

    // lstat examines the link path itself, so a regular file found there shows the link was
    // replaced rather than written through.
    ASSERT_EQ (lstat ((scratch / "linked.wav").getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISREG (status.st_mode));
    // The file the link pointed at keeps its old text.
    EXPECT_EQ ((scratch / "elsewhere/kept.wav").loadFileAsString(), "not this render's");
}

/* Over 4 GB of output: minutes of work and 4.5 GB of disk, so it runs only when asked for
   (KELVARO_LARGE_FILE_TESTS=1; see the README). The input is silence with a burst of noise at
   its very end, as FLAC, which holds that silence in a few megabytes.
*/
TEST (RenderCommand, WavOutputPastFourGigabytesIsAnRf64FileThatHoldsEverySample)
{
    // Any non-empty value turns the test on.
    if (juce::SystemStats::getEnvironmentVariable ("KELVARO_LARGE_FILE_TESTS", {}).isEmpty())
        GTEST_SKIP() << "set KELVARO_LARGE_FILE_TESTS=1 to write a file of over 4 GB";

    constexpr int blockSize = 512;
    // 512 × 1,050,000 = 537,600,000 frames. At 8 bytes per stereo float frame that is
    // 4,300,800,000 bytes, just past 2^32 = 4,294,967,296.
    constexpr sf_count_t totalFrames = sf_count_t (blockSize) * 1'050'000;   // 4.3 GB as stereo float
    // 102,400 frames, about 2.1 s at 48 kHz, of noise at the very end of the input.
    constexpr int tailFrames = blockSize * 200;
    const host::Settings controls { { "bass", 6.0f }, { "output", -3.0f } };

    ScratchFolder scratch;
    const auto tail = makeNoise (tailFrames, 2, 0.5f, 3);
    {
        // The fields in order are frame count, rate, channels, format, sections and seekable.
        // Writing 16-bit FLAC quantises the tail.
        SF_INFO info { 0, 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, 0 };
        auto* file = sf_open ((scratch / "in.flac").getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (file, nullptr);
        // 256 blocks of interleaved stereo zeros, 131,072 frames in all, used first for the
        // silence and then for the tail.
        std::vector<float> frames ((size_t) blockSize * 2 * 256, 0.0f);

        // Writes the silence in chunks of 131,072 frames. std::min shortens the last chunk, so
        // exactly totalFrames − tailFrames frames are written.
        for (sf_count_t written = 0; written < totalFrames - tailFrames; written += blockSize * 256)
            sf_writef_float (file, frames.data(), std::min<sf_count_t> (blockSize * 256, totalFrames - tailFrames - written));

        // Interleaves the tail into the front of the same buffer; its 102,400 frames fit within
        // the buffer's 131,072.
        for (int i = 0; i < tailFrames; ++i)
            for (int channel = 0; channel < 2; ++channel)
                frames[(size_t) (i * 2 + channel)] = tail.getSample (channel, i);

        sf_writef_float (file, frames.data(), tailFrames);
        // sf_close returns 0 on success, so a failure to finish the FLAC file fails the test here.
        ASSERT_EQ (sf_close (file), 0);
    }

    // The tail as decoded from the 16-bit FLAC, which is what the tool reads.
    const auto tailAsRead = readAudioFile (scratch / "in.flac", totalFrames - tailFrames, tailFrames).audio;

    const auto run = runTool (renderArguments ({ "in.flac", "out.wav" }, controls, { "--float" }), scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    juce::FileInputStream header (scratch / "out.wav");
    char magic[4] {};
    ASSERT_EQ (header.read (magic, 4), 4);
    EXPECT_EQ (juce::String::fromUTF8 (magic, 4), "RF64");
    // 2^32 bytes is one more than a 32-bit RIFF size field can hold.
    EXPECT_GT ((scratch / "out.wav").getSize(), juce::int64 (1) << 32);

    // Long silence leaves the filters at rest, so the tail renders as it would after a short one.
    const auto rendered = readAudioFile (scratch / "out.wav", totalFrames - tailFrames, tailFrames);
    EXPECT_EQ (rendered.totalFrames, totalFrames);
    EXPECT_EQ (rendered.container, SF_FORMAT_RF64);
    EXPECT_TRUE (rendered.isFloat);

    // In the real input the tail starts after 1,049,800 whole blocks, which is a block boundary.
    // Here, 4 × 512 frames of silence also put it on a boundary, so both runs cut the tail into
    // the same blocks.
    juce::AudioBuffer<float> quietThenTail (2, blockSize * 4 + tailFrames);
    quietThenTail.clear();

    for (int channel = 0; channel < 2; ++channel)
        quietThenTail.copyFrom (channel, blockSize * 4, tailAsRead, channel, 0, tailFrames);

    const auto expected = processDirectly (quietThenTail, 48000.0, blockSize, controls);
    juce::AudioBuffer<float> expectedTail (2, tailFrames);

    for (int channel = 0; channel < 2; ++channel)
        expectedTail.copyFrom (channel, 0, expected, channel, blockSize * 4, tailFrames);

    // Float output involves no rounding, so the match must be exact.
    EXPECT_EQ (largestDifference (rendered.audio, expectedTail), 0.0f);
}

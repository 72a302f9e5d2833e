/*
 * Reads audio files through libsndfile into JUCE buffers and writes rendered buffers back out as
 * WAV (written as RF64), FLAC or AIFF, chosen by the file's extension. Input is rejected through
 * fail with exitInput when the sample rate is out of range, libsndfile cannot parse the header,
 * the audio ends before its expected length, or a sample is NaN or infinite. Output uses
 * exitOutput and checks each block for non-finite samples before writing. On commit it finishes
 * the file, reads it back to confirm its frame and channel counts, and only then commits the
 * PendingOutput. Both directions give libsndfile a duplicate of a descriptor owned elsewhere, so
 * that descriptor stays usable afterwards.
 */
#include "AudioFiles.h"
#include "AudioHeaders.h"
#include "Exactly.h"
#include "Failure.h"
#include "Interruption.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace kelvaro::cli
{

namespace
{
    // The rates the plug-in is built and tested for.
    constexpr double lowestSampleRate = 8000.0;
    constexpr double highestSampleRate = 384000.0;

    /** libsndfile's reason for the last failure, as one line ("Error : " and the full stop left out). */
    juce::String libraryError (SNDFILE* file)
    {
        // Only the first line of libsndfile's message is kept, so the reason fits inside one
        // failure line.
        auto reason = juce::String::fromUTF8 (sf_strerror (file)).upToFirstOccurrenceOf ("\n", false, false).trim();

        // A message without the prefix is returned whole, apart from the trimming above.
        if (reason.startsWith ("Error : "))
            reason = reason.fromFirstOccurrenceOf ("Error : ", false, false).trimCharactersAtEnd (".");

        return reason;
    }

    juce::String rateInKilohertz (double rate)
    {
        // Trailing zeros and then a bare point are trimmed, so a text such as 384.000 becomes 384
        // kHz and 8.000 becomes 8 kHz.
        return numberText (rate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " kHz";
    }

    juce::String describeRate (double rate)
    {
        // NaN fails the equality and infinity fails the bound, so both go to numberText; the bound
        // also keeps the int64 cast in range, e.g. 44100.0 prints as 44100 Hz.
        const auto whole = kelvaro::exactlyEqual (rate, std::floor (rate)) && std::abs (rate) < 1.0e15;
        return (whole ? juce::String ((juce::int64) rate) : numberText (rate, 3)) + " Hz";
    }

    [[noreturn]] void failOnSampleRate (const juce::File& file, double rate)
    {
        // Zero, negative and NaN rates all fail the test rate > 0.0 and are called impossible;
        // positive rates outside the range are called unsupported.
        fail (exitInput, shown (file) + ": " + (rate > 0.0 ? "unsupported" : "impossible") + " sample rate " + describeRate (rate)
                             + " (kelvaro renders " + rateInKilohertz (lowestSampleRate) + " to " + rateInKilohertz (highestSampleRate) + ")");
    }

    bool isRenderableRate (double rate)
    {
        // NaN fails both comparisons, so it is never renderable.
        return rate >= lowestSampleRate && rate <= highestSampleRate;
    }

    /** libsndfile on a copy of an open descriptor, which it closes with the handle (and, in
        libsndfile 1.2, also when opening fails, whatever it is told), so the original stays
        open for the rest of the file's handling.
    */
    SNDFILE* openSoundFile (int descriptor, int mode, SF_INFO& info)
    {
        // The copy is close-on-exec and shares the original's file offset; if duplication fails,
        // nullptr is returned and the caller treats it as a failed open.
        const auto copy = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
        return copy >= 0 ? sf_open_fd (copy, mode, &info, SF_TRUE) : nullptr;
    }

    using Float = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;

    // The caller must size interleaved to at least numSamples times the channel count first; write
    // does this just before calling.
    void interleave (const juce::AudioBuffer<float>& buffer, int numSamples, std::vector<float>& interleaved)
    {
        const auto channels = buffer.getNumChannels();
        juce::AudioData::interleaveSamples (juce::AudioData::NonInterleavedSource<Float> { buffer.getArrayOfReadPointers(), channels },
                                            juce::AudioData::InterleavedDest<Float> { interleaved.data(), channels },
                                            numSamples);
    }

    void deinterleave (const std::vector<float>& interleaved, int numSamples, juce::AudioBuffer<float>& buffer)
    {
        const auto channels = buffer.getNumChannels();
        juce::AudioData::deinterleaveSamples (juce::AudioData::InterleavedSource<Float> { interleaved.data(), channels },
                                              juce::AudioData::NonInterleavedDest<Float> { buffer.getArrayOfWritePointers(), channels },
                                              numSamples);
    }
}

//==============================================================================
AudioFileInput::AudioFileInput (const juce::File& fileToRead)
    : file (fileToRead),
      input (file, { "an audio file", exitInput, maximumAudioFileBytes })
{
    handle.reset (openSoundFile (input.getDescriptor(), SFM_READ, info));

    if (handle == nullptr)
    {
        // libsndfile's message is read first; the header's own sample rate is then checked, so an
        // out-of-range rate is reported as such rather than as a format failure.
        const auto reason = libraryError (nullptr);

        if (const auto rate = statedSampleRate (input.getDescriptor()); rate && ! isRenderableRate (*rate))
            failOnSampleRate (file, *rate);

        // A reason that mentions SF_INFO is replaced by a plainer account of what the header got
        // wrong.
        if (reason.contains ("SF_INFO"))
            fail (exitInput, shown (file) + ": unsupported audio format (its header gives an impossible sample rate, channel count or length)");

        fail (exitInput, shown (file) + ": unsupported audio format (" + reason + ")");
    }

    // A handle that opened but reports no channels or a negative length is still refused.
    if (info.channels <= 0 || info.frames < 0)
        fail (exitInput, shown (file) + ": unsupported audio format (" + libraryError (handle.get()) + ")");

    if (! isRenderableRate (info.samplerate))
        failOnSampleRate (file, info.samplerate);

    // libsndfile gives the length of what is there for most formats, and the length their
    // header states for a few (FLAC, MP3); a file cut short is only found by reading it.
    lengthIsKnown = info.frames != SF_COUNT_MAX;
    // The larger count wins: if a header states 48000 frames but libsndfile finds 30000,
    // expectedLength is 48000 and a read stopping at 30000 fails in checkEndsWhereItShould.
    expectedLength = juce::jmax ((juce::int64) info.frames, statedFrameCount (input.getDescriptor()).value_or (0));
}

// Returns the frames read; a count below numSamples only comes back once the end has been checked
// against expectedLength, and numSamples must not exceed the buffer's length.
int AudioFileInput::read (juce::AudioBuffer<float>& buffer, int numSamples)
{
    jassert (buffer.getNumChannels() == info.channels && numSamples <= buffer.getNumSamples());
    interleaved.resize ((size_t) (numSamples * info.channels));

    // Counts are frames, one sample per channel each, which is why interleaved holds numSamples
    // times channels floats.
    const auto numRead = (int) sf_readf_float (handle.get(), interleaved.data(), numSamples);

    // The error is checked after the read, so framesRead plus numRead is the frame where reading
    // stopped.
    if (sf_error (handle.get()) != SF_ERR_NO_ERROR)
        fail (exitInput, shown (file) + ": cannot be read past frame " + juce::String (framesRead + numRead)
                             + " (" + libraryError (handle.get()) + "); the file is damaged or cut short");

    deinterleave (interleaved, numRead, buffer);
    framesRead += numRead;

    if (numRead < numSamples)
        checkEndsWhereItShould();

    return numRead;
}

void AudioFileInput::checkEndsWhereItShould() const
{
    // With no known length, reaching the end is itself treated as damage.
    if (! lengthIsKnown)
        fail (exitInput, shown (file) + ": the audio ends at frame " + juce::String (framesRead)
                             + " without the end its format marks; the file is damaged or cut short");

    // For example, 30000 frames read against an expectedLength of 48000 fails here; ending at or
    // past the expected length passes.
    if (framesRead < expectedLength)
        fail (exitInput, shown (file) + ": the audio ends at frame " + juce::String (framesRead) + " of the "
                             + juce::String (expectedLength) + " its header gives; the file is damaged or cut short");
}

namespace
{
    struct SamplePosition
    {
        juce::int64 frame;
        int channel;   // from 0
    };

    // Returns the earliest frame holding a non-finite sample in any channel; for equal frames the
    // lower channel wins because the comparison is strict, e.g. NaN at frame 500 in channel 0 and
    // infinity at frame 100 in channel 1 gives frame 100, channel 1.
    std::optional<SamplePosition> firstNonFiniteSample (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        std::optional<SamplePosition> first;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            const auto* found = std::find_if (samples, samples + numSamples, [] (float x) { return ! std::isfinite (x); });

            if (found != samples + numSamples && (! first || found - samples < first->frame))
                first = SamplePosition { found - samples, channel };
        }

        return first;
    }

    juce::String describeNonFinite (float value)
    {
        return std::isnan (value) ? "NaN" : (value > 0.0f ? "infinity" : "-infinity");
    }

    /** "frame 1200, channel 2 is NaN", frames counted from 0 and channels from 1 as editors do. */
    juce::String describeSample (const juce::AudioBuffer<float>& buffer, SamplePosition position, juce::int64 firstFrame)
    {
        return "frame " + juce::String (firstFrame + position.frame) + ", channel " + juce::String (position.channel + 1)
             + " is " + describeNonFinite (buffer.getSample (position.channel, (int) position.frame));
    }
}

// Reads from the current position to the end in 8192-frame blocks; read itself applies the length
// check when a block comes back short, and a count of zero ends the scan.
void AudioFileInput::checkRestIsFinite()
{
    constexpr int blockSize = 8192;
    juce::AudioBuffer<float> block (info.channels, blockSize);

    for (;;)
    {
        // Checked once per block, so a long scan can be stopped between blocks.
        failIfInterrupted ("nothing was written");
        // Taken before reading so messages give frame numbers from the start of the file, not of
        // the block.
        const auto blockStart = framesRead;
        const auto numRead = read (block, blockSize);

        if (numRead == 0)
            return;

        if (const auto position = firstNonFiniteSample (block, numRead))
            fail (exitInput, shown (file) + ": " + describeSample (block, *position, blockStart)
                                 + " (frames count from 0): kelvaro renders finite samples only");
    }
}

//==============================================================================
namespace
{
    struct OutputFormat
    {
        const char* extension;
        int container;
        bool storesFloat;
    };

    // A WAV is written as RF64, which libsndfile writes as a plain WAV when it ends under 4 GB.
    const OutputFormat outputFormats[] {
        { ".wav",  SF_FORMAT_RF64, true },
        { ".flac", SF_FORMAT_FLAC, false },
        { ".aiff", SF_FORMAT_AIFF, true },
        { ".aif",  SF_FORMAT_AIFF, true },
    };

    // The first matching entry in table order is returned, or nullptr for any other extension.
    const OutputFormat* outputFormatFor (const juce::File& file)
    {
        for (const auto& format : outputFormats)
            if (file.hasFileExtension (format.extension))
                return &format;

        return nullptr;
    }

    void setOption (SNDFILE* file, int command, bool on)
    {
        sf_command (file, command, nullptr, on ? SF_TRUE : SF_FALSE);
    }
}

const char* const audioOutputExtensions = ".wav, .flac or .aiff";

bool isAudioOutputName (const juce::File& file)
{
    return outputFormatFor (file) != nullptr;
}

// FLAC entries are always written as 24-bit PCM, so only WAV and AIFF can hold floats.
bool canStoreFloat (const juce::File& file)
{
    const auto* format = outputFormatFor (file);
    return format != nullptr && format->storesFloat;
}

AudioFileOutput::AudioFileOutput (PendingOutput& output, double sampleRate, int channels, bool asFloat)
    : pending (output), numChannels (channels)
{
    const auto& target = pending.getTarget();
    const auto* format = outputFormatFor (target);
    jassert (format != nullptr && (format->storesFloat || ! asFloat));

    SF_INFO info {};
    // The rate is truncated to a whole number, since SF_INFO holds an int.
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    info.format = format->container | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);

    handle.reset (openSoundFile (pending.getDescriptor(), SFM_WRITE, info));

    if (handle == nullptr)
        fail (exitOutput, "cannot write " + shown (target) + " at " + describeRate (sampleRate) + ": " + libraryError (nullptr));

    // This downgrade is what lets a WAV target that ends under 4 GB come out as a plain WAV.
    setOption (handle.get(), SFC_RF64_AUTO_DOWNGRADE, true);
    setOption (handle.get(), SFC_SET_CLIPPING, true);          // integer samples clip at full scale instead of wrapping
    setOption (handle.get(), SFC_SET_ADD_PEAK_CHUNK, false);   // taken for AIFF; a WAV keeps it (see clearPeakTimeStamp)
}

void AudioFileOutput::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The whole block is checked before anything is written, and positions are offset by
    // samplesWritten so they count from the start of the render.
    if (const auto position = firstNonFiniteSample (buffer, numSamples))
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + ": in the render, " + describeSample (buffer, *position, samplesWritten)
                              + " (frames count from 0); is the input far beyond full scale? Nothing was written");

    interleaved.resize ((size_t) (numSamples * numChannels));
    interleave (buffer, numSamples, interleaved);

    // A frame count short of numSamples is treated as a failed write.
    if (sf_writef_float (handle.get(), interleaved.data(), numSamples) != numSamples)
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (disk full or over quota?)");

    samplesWritten += numSamples;
}

// The order matters: finishing the header, clearing the peak time stamp, rewinding, reading back
// and only then committing the PendingOutput.
void AudioFileOutput::commit()
{
    // Closing writes the final header, and can fail.
    if (sf_close (handle.release()) != 0 || ! clearPeakTimeStamp (pending.getDescriptor()))
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (the file could not be finished)");

    SF_INFO info {};
    ::lseek (pending.getDescriptor(), 0, SEEK_SET);
    const SoundFileHandle check (openSoundFile (pending.getDescriptor(), SFM_READ, info));

    // A frame or channel count different from what was written means the finished file is
    // incomplete, and the PendingOutput is then not committed.
    if (check == nullptr || info.frames != samplesWritten || info.channels != numChannels)
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (the file did not read back complete)");

    pending.commit();
}

} // namespace kelvaro::cli

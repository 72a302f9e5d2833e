/*
 * Moves audio between files and JUCE buffers through libsndfile for the command-line tool.
 * AudioFileInput checks the file, its format and its rate in the constructor, after which read()
 * fills a reused interleaved float vector and deinterleaves it into the caller's buffer.
 * AudioFileOutput chooses the container from the target's extension and writes interleaved blocks
 * into a PendingOutput's temporary file. Its commit() closes, reopens and checks that file before
 * renaming it over the target. Every failure ends the command through fail(), with exitInput for
 * reading and exitOutput for writing.
 */
#include "AudioFiles.h"
#include "Failure.h"

namespace kelvaro::cli
{

namespace
{
    // The rates the plug-in is built and tested for.
    constexpr double lowestSampleRate = 8000.0;
    // A file's rate is refused when it lies outside these two values; both ends are accepted.
    constexpr double highestSampleRate = 384000.0;

    /** libsndfile's reason for the last failure, as one line. */
    juce::String libraryError (SNDFILE* file)
    {
        // Only the first line is kept, trimmed, because fail() messages are printed as a single
        // line.
        return juce::String::fromUTF8 (sf_strerror (file)).upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    juce::String rateInKilohertz (double rate)
    {
        // Three decimals are written, then trailing zeros and a bare point are removed: 8000 gives
        // 8.000, then 8., then 8 kHz, and 384000 gives 384 kHz. The point stops the zero trimming,
        // so 10000 stays 10 kHz.
        return juce::String (rate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " kHz";
    }

    // The checks run from most to least specific, so a folder or a missing path gets its own
    // message before the readability test.
    void checkIsReadableFile (const juce::File& file)
    {
        if (file.isDirectory())
            fail (exitInput, shown (file) + " is a folder, not an audio file");

        if (! file.existsAsFile())
            fail (exitInput, shown (file) + ": no such file");

        if (! juce::FileInputStream (file).openedOk())
            fail (exitInput, "cannot read " + shown (file));
    }

    using Float = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;

    // interleaved must already hold numSamples × channel-count floats; callers resize it first.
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
    : file (fileToRead)
{
    checkIsReadableFile (file);
    // sf_open fills info with the channel count, frame count and sample rate checked below.
    handle.reset (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));

    if (handle == nullptr || info.channels <= 0 || info.frames < 0)
        fail (exitInput, shown (file) + ": unsupported audio format (" + libraryError (handle.get()) + ")");

    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        fail (exitInput, shown (file) + ": unsupported sample rate " + juce::String (info.samplerate) + " Hz (kelvaro renders "
                             + rateInKilohertz (lowestSampleRate) + " to " + rateInKilohertz (highestSampleRate) + ")");
}

// Returns the frames actually read, which is fewer than numSamples near the end of the file. Only
// those frames are written into buffer, so its later samples keep their previous contents. The
// buffer must have exactly the file's channel count.
int AudioFileInput::read (juce::AudioBuffer<float>& buffer, int numSamples)
{
    jassert (buffer.getNumChannels() == info.channels && numSamples <= buffer.getNumSamples());
    interleaved.resize ((size_t) (numSamples * info.channels));

    const auto numRead = (int) sf_readf_float (handle.get(), interleaved.data(), numSamples);

    // A short count alone is not a failure; only sf_error reports one.
    if (sf_error (handle.get()) != SF_ERR_NO_ERROR)
        fail (exitInput, "cannot read " + shown (file) + ": " + libraryError (handle.get()));

    deinterleave (interleaved, numRead, buffer);
    return numRead;
}

//==============================================================================
namespace
{
    // storesFloat tells whether the container takes 32-bit float samples; FLAC does not, so it is
    // only written as 24-bit PCM.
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

    // The first entry whose extension matches wins; nullptr means the name is not an accepted
    // output, which isAudioOutputName reports.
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

bool canStoreFloat (const juce::File& file)
{
    const auto* format = outputFormatFor (file);
    return format != nullptr && format->storesFloat;
}

AudioFileOutput::AudioFileOutput (const juce::File& target, double sampleRate, int channels, bool asFloat)
    : pending (target), numChannels (channels)
{
    const auto* format = outputFormatFor (target);
    // Callers must pass a known extension and may ask for float only where storesFloat holds.
    jassert (format != nullptr && (format->storesFloat || ! asFloat));

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    // Container and sample type combine into one format: a .flac target with asFloat false gives
    // SF_FORMAT_FLAC | SF_FORMAT_PCM_24.
    info.format = format->container | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);

    // Samples go to the temporary file, so the target is untouched until commit().
    handle.reset (sf_open (pending.getTemporaryFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info));

    if (handle == nullptr)
        fail (exitOutput, "cannot write " + shown (target) + " at " + juce::String (sampleRate) + " Hz: " + libraryError (nullptr));

    setOption (handle.get(), SFC_RF64_AUTO_DOWNGRADE, true);
    setOption (handle.get(), SFC_SET_CLIPPING, true);          // integer samples clip at full scale instead of wrapping
    setOption (handle.get(), SFC_SET_ADD_PEAK_CHUNK, false);   // its time stamp would make equal renders differ
}

// buffer must have numChannels channels, because interleave reads every channel of buffer into a
// vector sized for numChannels.
void AudioFileOutput::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    interleaved.resize ((size_t) (numSamples * numChannels));
    interleave (buffer, numSamples, interleaved);

    if (sf_writef_float (handle.get(), interleaved.data(), numSamples) != numSamples)
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (disk full or over quota?)");

    // samplesWritten is the frame count commit() expects to read back.
    samplesWritten += numSamples;
}

void AudioFileOutput::commit()
{
    // Closing writes the final header, and can fail.
    if (sf_close (handle.release()) != 0)
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (the file could not be finished)");

    // release() hands the handle to sf_close so it is not closed twice. The file is then reopened,
    // so a header that disagrees with the frames and channels written is caught before the rename.
    SF_INFO info {};
    const SoundFileHandle check (sf_open (pending.getTemporaryFile().getFullPathName().toRawUTF8(), SFM_READ, &info));

    if (check == nullptr || info.frames != samplesWritten || info.channels != numChannels)
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (the file did not read back complete)");

    // Only a file that read back complete replaces the target.
    pending.commit();
}

} // namespace kelvaro::cli

#include "OutputFiles.h"
#include "Failure.h"

// JUCE 8 describes a writer with AudioFormatWriterOptions and deprecates the older overloads.
#if __has_include(<juce_audio_formats/format/juce_AudioFormatWriterOptions.h>)
 #define KELVARO_HAS_WRITER_OPTIONS 1
#else
 #define KELVARO_HAS_WRITER_OPTIONS 0
#endif

namespace kelvaro::cli
{

void checkCanWrite (const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        fail (exitOutput, "cannot write " + shown (target) + ": folder " + shown (folder) + " does not exist");

    if (! folder.hasWriteAccess())
        fail (exitOutput, "cannot write " + shown (target) + ": folder " + shown (folder) + " is not writable");

    if (target.isDirectory())
        fail (exitOutput, "cannot write " + shown (target) + ": it is a folder");
}

//==============================================================================
PendingOutput::PendingOutput (const juce::File& targetFile)
    : target (targetFile),
      temporary (targetFile, juce::TemporaryFile::useHiddenFile)
{
    checkCanWrite (target);
}

std::unique_ptr<juce::FileOutputStream> PendingOutput::openStream() const
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (! stream->openedOk())
        fail (exitOutput, "cannot write " + shown (target) + ": " + stream->getStatus().getErrorMessage());

    return stream;
}

void PendingOutput::writeBytes (const void* data, size_t numBytes) const
{
    auto stream = openStream();

    if (! stream->write (data, numBytes) || ! (stream->flush(), stream->getStatus().wasOk()))
        fail (exitOutput, "cannot write " + shown (target) + ": " + stream->getStatus().getErrorMessage());
}

void PendingOutput::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        fail (exitOutput, "cannot replace " + shown (target));
}

//==============================================================================
namespace
{
    std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::FileOutputStream> stream,
                                                              double sampleRate, int numChannels, bool asFloat)
    {
        juce::WavAudioFormat wav;
        const auto bitsPerSample = asFloat ? 32 : 24;

       #if KELVARO_HAS_WRITER_OPTIONS
        using Format = juce::AudioFormatWriterOptions::SampleFormat;
        const auto options = juce::AudioFormatWriterOptions{}.withSampleRate (sampleRate)
                                                             .withNumChannels (numChannels)
                                                             .withBitsPerSample (bitsPerSample)
                                                             .withSampleFormat (asFloat ? Format::floatingPoint : Format::integral);
        std::unique_ptr<juce::OutputStream> output = std::move (stream);
        return wav.createWriterFor (output, options);
       #else
        // A 32-bit WAV is written as IEEE float.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                              bitsPerSample, {}, 0));
        if (writer != nullptr)
            stream.release();   // now owned by the writer

        return writer;
       #endif
    }
}

WavOutput::WavOutput (const juce::File& target, double sampleRate, int numChannels, bool asFloat)
    : pending (target)
{
    writer = createWavWriter (pending.openStream(), sampleRate, numChannels, asFloat);

    if (writer == nullptr)
        fail (exitOutput, "cannot write " + shown (target) + " as WAV at " + juce::String (sampleRate) + " Hz");
}

void WavOutput::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (disk full or over quota?)");

    samplesWritten += numSamples;
}

void WavOutput::commit()
{
    writer.reset();   // writes the final header and closes the file

    // The header is written when the writer closes, with no way to report a failure; so read the
    // file back before it replaces the target.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> check (wav.createReaderFor (new juce::FileInputStream (pending.getTemporaryFile()), true));

    if (check == nullptr || check->lengthInSamples != samplesWritten)
        fail (exitOutput, "cannot write " + shown (pending.getTarget()) + " (the file did not read back complete)");

    check.reset();
    pending.commit();
}

} // namespace kelvaro::cli

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelvaro::cli
{

/** Fails (output) unless the file's folder exists and can be written to. */
void checkCanWrite (const juce::File& target);

/** An output file written under a hidden temporary name in the target's folder. commit() renames
    it over the target; when it is never committed (a failure, Ctrl+C) the temporary is deleted,
    so a failed run never leaves a partly written file, nor touches an existing one.
*/
class PendingOutput
{
public:
    explicit PendingOutput (const juce::File& target);

    const juce::File& getTarget() const noexcept          { return target; }
    const juce::File& getTemporaryFile() const noexcept   { return temporary.getFile(); }

    /** A stream to the temporary file. Fails (output) when it cannot be opened. */
    std::unique_ptr<juce::FileOutputStream> openStream() const;

    /** Writes the whole temporary file at once. */
    void writeBytes (const void* data, size_t numBytes) const;

    /** Replaces the target with what was written. Fails (output) when the rename fails. */
    void commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
};

/** A WAV output with the input's rate and channel count: 24-bit integer, or 32-bit float. */
class WavOutput
{
public:
    WavOutput (const juce::File& target, double sampleRate, int numChannels, bool asFloat);

    /** Appends numSamples from the start of the buffer. Fails (output) on a write error. */
    void write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Finishes the file, checks that it reads back with every sample, and replaces the target. */
    void commit();

private:
    PendingOutput pending;
    std::unique_ptr<juce::AudioFormatWriter> writer;   // declared after pending: closed before the temporary is deleted
    juce::int64 samplesWritten = 0;
};

} // namespace kelvaro::cli

#pragma once

#include "InputFiles.h"
#include "OutputFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <memory>
#include <vector>

namespace kelvaro::cli
{

/** Closes a libsndfile handle. */
struct SoundFileCloser
{
    void operator() (SNDFILE* file) const noexcept   { sf_close (file); }
};

using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

//==============================================================================
/** An audio file read through libsndfile: WAV, RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and
    whatever else the installed library reads, as 32-bit float samples.
*/
class AudioFileInput
{
public:
    /** Opens the file. Fails (input) when it is missing, not a regular file (see InputFile),
        larger than maximumAudioFileBytes or unreadable, when libsndfile does not read it as
        audio, or when its sample rate is outside what kelvaro renders.
    */
    explicit AudioFileInput (const juce::File& file);

    /** Larger files are refused before they are read: several days of 384 kHz stereo float. */
    static constexpr juce::int64 maximumAudioFileBytes = juce::int64 (1) << 40;

    int getNumChannels() const noexcept          { return info.channels; }
    double getSampleRate() const noexcept        { return info.samplerate; }

    /** The length the file's header gives (as far as it gives one): a file that ends sooner
        fails as it is read.
    */
    juce::int64 getLengthInSamples() const noexcept   { return expectedLength; }

    /** Reads up to numSamples from where the last read ended into the start of the buffer, which
        has the file's channel count; returns how many were read, 0 at the end of the audio.
        Fails (input) when the file cannot be read on (a damaged or cut FLAC), and at its end
        when the audio ends before the length its header gives, or where its format leaves no
        sign of the end (an Ogg stream cut short), naming the frame where it ends.
    */
    int read (juce::AudioBuffer<float>& buffer, int numSamples);

    /** Reads on to the end of the audio and fails (input) at the first sample that is NaN or
        infinite, naming its frame and channel: a check made before the file is rendered, in
        blocks, so that memory stays bounded however long the file is.
    */
    void checkRestIsFinite();

private:
    void checkEndsWhereItShould() const;

    juce::File file;
    InputFile input;
    SF_INFO info {};
    SoundFileHandle handle;   // on its own copy of the input's descriptor
    std::vector<float> interleaved;
    juce::int64 framesRead = 0, expectedLength = 0;
    bool lengthIsKnown = true;
};

//==============================================================================
/** The output formats, chosen by the output file's extension: .wav, .flac, .aiff or .aif. */
bool isAudioOutputName (const juce::File& file);

/** What the output extensions are, for messages: ".wav, .flac or .aiff". */
extern const char* const audioOutputExtensions;

/** True when the output's format stores float samples (FLAC holds whole numbers only). */
bool canStoreFloat (const juce::File& file);

/** An audio output with the input's rate and channel count, in the format its target's
    extension names, as 24-bit integer samples, or 32-bit float. A WAV output that passes 4 GB
    becomes RF64. Written into a PendingOutput's temporary file, which must be open.

    It takes finite samples only: an integer format would turn NaN into full scale, and a float
    one would pass it on to whoever plays the file.
*/
class AudioFileOutput
{
public:
    AudioFileOutput (PendingOutput& output, double sampleRate, int numChannels, bool asFloat);

    /** Appends numSamples from the start of the buffer. Fails (output) on a write error, or when
        a sample is NaN or infinite.
    */
    void write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Finishes the file, checks that it reads back with every sample, and replaces the target. */
    void commit();

private:
    PendingOutput& pending;
    SoundFileHandle handle;
    std::vector<float> interleaved;
    int numChannels;
    juce::int64 samplesWritten = 0;
};

} // namespace kelvaro::cli

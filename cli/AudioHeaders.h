#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kelvaro::cli
{

/** The sample rate a WAV header (RIFF, RIFX or RF64) states, read from its first bytes.
    libsndfile refuses a rate it cannot hold (0, or 2^31 and more) only as an "incomplete
    SF_INFO", so this finds the rate for the message. (It reads any rate in an AIFF header as
    one it holds.)
*/
std::optional<double> statedSampleRate (int descriptor);

/** How many frames of audio the header says the file holds, for the formats whose header gives
    the length of uncompressed audio: WAV (RIFF, RIFX, RF64; PCM, float, A-law and mu-law), Sony
    Wave64, AIFF and AIFF-C, and Sun/NeXT AU. nullopt for other formats, and for a header that
    leaves the length open (a size of 0 or 0xFFFFFFFF, as writers that stream do).

    libsndfile counts only the frames that are in the file, so a file cut short reads as a
    shorter, whole file; comparing with this finds out.
*/
std::optional<juce::int64> statedFrameCount (int descriptor);

/** Sets the time stamp of a WAV file's PEAK chunk to 0, so that a file rendered twice is the same
    bytes both times. libsndfile writes the chunk, with the time it wrote the header, into every
    float WAV it writes as RF64 (it leaves it out only for the formats it takes
    SFC_SET_ADD_PEAK_CHUNK for). Returns false when the file could not be changed.
*/
bool clearPeakTimeStamp (int descriptor);

} // namespace kelvaro::cli

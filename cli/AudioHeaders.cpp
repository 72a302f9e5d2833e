/*
 * Finds what an audio file's header says about itself, reading straight from an open descriptor
 * with pread and pwrite so the descriptor's file position never moves. HeaderReader takes the
 * file's size once from fstat and refuses any read that would pass it, so the chunk walkers can
 * follow sizes taken from the file without reading outside it; a refused read gives nullopt. Each
 * walker starts after its format's fixed head, steps from chunk to chunk by the stated size plus
 * padding, and gives nullopt where a needed field is missing or unreadable. The three public
 * functions first pick the format by its magic bytes.
 */
#include "AudioHeaders.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaro::cli
{

namespace
{
    /** Reads numbers and chunk IDs anywhere in the open file, each checked against its size. */
    class HeaderReader
    {
    public:
        // When fstat fails the size stays 0, so every later read is refused and each lookup finds
        // nothing.
        explicit HeaderReader (int fileDescriptor) : descriptor (fileDescriptor)
        {
            struct stat status {};
            size = ::fstat (descriptor, &status) == 0 ? (juce::int64) status.st_size : 0;
        }

        juce::int64 getSize() const noexcept   { return size; }

        bool is (juce::int64 offset, const char* id) const
        {
            char bytes[4];
            return read (offset, bytes, 4) && std::memcmp (bytes, id, 4) == 0;
        }

        // Assembles numBytes bytes (at most 8, the buffer's size) into one value, byte i going to
        // bits 8i; for big-endian the bytes are taken from the end. Bytes 01 02 give 0x0201
        // little-endian and 0x0102 big-endian.
        std::optional<juce::uint64> number (juce::int64 offset, int numBytes, bool bigEndian) const
        {
            unsigned char bytes[8];

            if (! read (offset, bytes, numBytes))
                return {};

            juce::uint64 value = 0;

            for (int i = 0; i < numBytes; ++i)
                value |= (juce::uint64) bytes[bigEndian ? numBytes - 1 - i : i] << (8 * i);

            return value;
        }

    private:
        bool read (juce::int64 offset, void* destination, int numBytes) const
        {
            // A read that would start before the file or end after it is refused without calling
            // pread, and a short pread also counts as failure.
            return offset >= 0 && offset + numBytes <= size
                && ::pread (descriptor, destination, (size_t) numBytes, (off_t) offset) == numBytes;
        }

        int descriptor;
        juce::int64 size = 0;
    };

    // A zero block align would divide by zero, and zero data bytes is the open size of a streaming
    // writer; both give nullopt. A partial frame at the end is dropped: 1000 bytes at block align
    // 6 give 166 frames.
    std::optional<juce::int64> framesIn (juce::uint64 dataBytes, juce::uint64 bytesPerFrame)
    {
        if (bytesPerFrame == 0 || dataBytes == 0)
            return {};

        return (juce::int64) (dataBytes / bytesPerFrame);
    }

    // Format tags whose block align is one frame: PCM, float, A-law, mu-law, extensible.
    bool isFramePerBlockFormat (juce::uint64 tag)
    {
        return tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xfffe;
    }

    /** RIFF, RIFX and RF64: chunks of an ID, a 32-bit size and the data, padded to even. */
    std::optional<juce::int64> wavFrames (const HeaderReader& header)
    {
        // RIFX is the big-endian form; RF64 keeps RIFF's little-endian sizes. Chunks start at 12,
        // after the ID, the 4-byte size and "WAVE".
        const auto bigEndian = header.is (0, "RIFX");
        const auto rf64 = header.is (0, "RF64");
        std::optional<juce::uint64> rf64DataBytes, formatTag, blockAlign;

        for (juce::int64 chunk = 12; chunk + 8 <= header.getSize();)
        {
            const auto data = chunk + 8;
            // An unreadable size counts as 0, so the walk moves on by the 8-byte head alone; it
            // ends once a chunk head no longer fits in the file.
            const auto length = header.number (chunk + 4, 4, bigEndian).value_or (0);

            // In ds64 the 64-bit data size follows the 64-bit RIFF size, hence 8 bytes into the
            // chunk's data.
            if (header.is (chunk, "ds64"))
                rf64DataBytes = header.number (data + 8, 8, false);

            if (header.is (chunk, "fmt "))
            {
                formatTag = header.number (data, 2, bigEndian);
                // The fmt data holds the tag (2 bytes), channels (2), sample rate (4) and byte
                // rate (4), so block align sits at 12.
                blockAlign = header.number (data + 12, 2, bigEndian);
            }

            if (header.is (chunk, "data"))
            {
                // A data chunk met before fmt, or a format whose block is not one frame, gives no
                // length.
                if (! formatTag || ! isFramePerBlockFormat (*formatTag) || ! blockAlign)
                    return {};

                // In RF64 a data size of 0xFFFFFFFF points to ds64 for the real size; in plain
                // RIFF or RIFX it means the writer left the length open.
                if (rf64 && length == 0xffffffff)
                    return rf64DataBytes ? framesIn (*rf64DataBytes, *blockAlign) : std::nullopt;

                return length == 0xffffffff ? std::nullopt : framesIn (length, *blockAlign);
            }

            // Odd-sized chunks carry a pad byte: a length of 7 moves the walk 8 + 7 + 1 = 16 bytes
            // on.
            chunk = data + (juce::int64) length + (juce::int64) (length & 1);
        }

        return {};
    }

    /** Sony Wave64: chunks named by 16-byte GUIDs (starting with the RIFF names), each with a
        64-bit size that counts its 24-byte head, aligned to 8 bytes.
    */
    std::optional<juce::int64> wave64Frames (const HeaderReader& header)
    {
        std::optional<juce::uint64> formatTag, blockAlign;

        // The first chunk starts at 40, after the 16-byte riff GUID, its 8-byte size and the
        // 16-byte wave GUID.
        for (juce::int64 chunk = 40; chunk + 24 <= header.getSize();)
        {
            const auto length = header.number (chunk + 16, 8, false).value_or (0);

            // A size smaller than the chunk's own head would not move the walk forward, and one
            // larger than the file cannot be right; either ends the search.
            if (length < 24 || length > (juce::uint64) header.getSize())
                return {};

            if (header.is (chunk, "fmt "))
            {
                formatTag = header.number (chunk + 24, 2, false);
                blockAlign = header.number (chunk + 24 + 12, 2, false);
            }

            if (header.is (chunk, "data"))
                return formatTag && isFramePerBlockFormat (*formatTag) && blockAlign ? framesIn (length - 24, *blockAlign)
                                                                                     : std::nullopt;

            // Sizes round up to the next multiple of 8: a chunk of 30 bytes moves the walk 32
            // bytes on.
            chunk += (juce::int64) ((length + 7) & ~juce::uint64 (7));
        }

        return {};
    }

    /** AIFF and AIFF-C: big-endian chunks; COMM gives the number of frames itself. */
    std::optional<juce::int64> aiffFrames (const HeaderReader& header)
    {
        for (juce::int64 chunk = 12; chunk + 8 <= header.getSize();)
        {
            const auto length = header.number (chunk + 4, 4, true).value_or (0);

            if (header.is (chunk, "COMM"))
            {
                // COMM data begins with the channel count (2 bytes), then the frame count (4); a
                // count of 0 is treated as unstated.
                const auto frames = header.number (chunk + 8 + 2, 4, true);
                return frames && *frames > 0 ? std::optional<juce::int64> ((juce::int64) *frames) : std::nullopt;
            }

            chunk += 8 + (juce::int64) length + (juce::int64) (length & 1);
        }

        return {};
    }

    /** Sun/NeXT AU: a fixed big-endian header with the data's size, encoding and channels. */
    std::optional<juce::int64> auFrames (const HeaderReader& header)
    {
        // The AU head: magic, data offset, data size at 8, encoding at 12, sample rate at 16,
        // channel count at 20; a data size of 0xFFFFFFFF means unknown.
        const auto dataBytes = header.number (8, 4, true);
        const auto encoding = header.number (12, 4, true);
        const auto channels = header.number (20, 4, true);

        if (! dataBytes || ! encoding || ! channels || *dataBytes == 0xffffffff)
            return {};

        // Bytes per sample of the encodings that store one sample in whole bytes.
        const std::pair<juce::uint64, juce::uint64> sampleSizes[] { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 },
                                                                    { 6, 4 }, { 7, 8 }, { 27, 1 } };

        // One frame is the sample size times the channel count; a channel count of 0 makes
        // framesIn give nullopt, as does an encoding not in the table.
        for (const auto& [code, bytes] : sampleSizes)
            if (code == *encoding)
                return framesIn (*dataBytes, bytes * *channels);

        return {};
    }
}

// Reads the rate from the fmt chunk's data at offset 4, only for RIFF, RIFX and RF64 WAVE files.
std::optional<double> statedSampleRate (int descriptor)
{
    const HeaderReader header (descriptor);
    const auto bigEndian = header.is (0, "RIFX");

    if (! ((header.is (0, "RIFF") || header.is (0, "RF64") || bigEndian) && header.is (8, "WAVE")))
        return {};

    // The search stops at the first 4096 bytes, where fmt is looked for ahead of the audio.
    for (juce::int64 chunk = 12; chunk + 8 <= juce::jmin<juce::int64> (header.getSize(), 4096);)
    {
        const auto data = chunk + 8;

        if (header.is (chunk, "fmt "))
        {
            const auto rate = header.number (data + 4, 4, bigEndian);
            return rate ? std::optional<double> ((double) *rate) : std::nullopt;
        }

        const auto length = (juce::int64) header.number (chunk + 4, 4, bigEndian).value_or (0);
        chunk = data + length + (length & 1);
    }

    return {};
}

// Returns true when there is nothing to change: not a little-endian WAV, or no PEAK chunk before
// the data.
bool clearPeakTimeStamp (int descriptor)
{
    const HeaderReader header (descriptor);

    if (! ((header.is (0, "RIFF") || header.is (0, "RF64")) && header.is (8, "WAVE")))
        return true;

    // The chunks before the audio: the PEAK chunk is among them.
    for (juce::int64 chunk = 12; chunk + 8 <= header.getSize() && ! header.is (chunk, "data");)
    {
        if (header.is (chunk, "PEAK"))
        {
            // Its data: a version, then the time stamp, then each channel's peak and position.
            const char zero[4] {};
            // The time stamp is the 4 bytes after the 4-byte version, at chunk + 8 + 4; success
            // needs all 4 bytes written.
            return ::pwrite (descriptor, zero, sizeof (zero), (off_t) (chunk + 8 + 4)) == (ssize_t) sizeof (zero);
        }

        const auto length = (juce::int64) header.number (chunk + 4, 4, false).value_or (0);
        chunk += 8 + length + (length & 1);
    }

    return true;
}

std::optional<juce::int64> statedFrameCount (int descriptor)
{
    const HeaderReader header (descriptor);

    if ((header.is (0, "RIFF") || header.is (0, "RIFX") || header.is (0, "RF64")) && header.is (8, "WAVE"))
        return wavFrames (header);

    // Wave64's riff GUID starts with lowercase "riff", and its wave GUID, at 24, with "wave".
    if (header.is (0, "riff") && header.is (24, "wave"))
        return wave64Frames (header);

    if (header.is (0, "FORM") && (header.is (8, "AIFF") || header.is (8, "AIFC")))
        return aiffFrames (header);

    if (header.is (0, ".snd"))
        return auFrames (header);

    return {};
}

} // namespace kelvaro::cli

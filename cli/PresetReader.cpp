#include "PresetReader.h"
#include "State/HostStateFraming.h"
#include "State/SavedState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvaro::cli
{

static_assert (maximumPresetFileBytes >= 2 * (juce::int64) maximumStateTextBytes,
               "a preset file must have room for the largest state the plug-in reads");

namespace
{
    constexpr juce::int64 headerSize = 48;         // "VST3", version, 32-character class ID, list offset
    constexpr juce::int64 listHeaderSize = 8;      // "List", chunk count
    constexpr juce::int64 listEntrySize = 20;      // chunk ID, offset, size
    constexpr int maximumChunks = 128;             // as many as the SDK's reader keeps

    /** Little-endian reads from a file's bytes, each checked against the end of the file. */
    class BoundedBytes
    {
    public:
        explicit BoundedBytes (const juce::MemoryBlock& block)
            : data (static_cast<const char*> (block.getData())), size ((juce::int64) block.getSize()) {}

        bool holds (juce::int64 offset, juce::int64 length) const noexcept
        {
            return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
        }

        bool hasIdAt (juce::int64 offset, const char* id) const noexcept
        {
            return holds (offset, 4) && std::memcmp (data + offset, id, 4) == 0;
        }

        std::optional<juce::int32> int32At (juce::int64 offset) const noexcept
        {
            if (! holds (offset, 4))
                return {};

            return (juce::int32) juce::ByteOrder::littleEndianInt (data + offset);
        }

        std::optional<juce::int64> int64At (juce::int64 offset) const noexcept
        {
            if (! holds (offset, 8))
                return {};

            return (juce::int64) juce::ByteOrder::littleEndianInt64 (data + offset);
        }

        const char* const data;
        const juce::int64 size;
    };

    /** The class ID at offset 8: 32 hex digits, upper-cased as the SDK writes them. */
    std::optional<juce::String> classIdOf (const BoundedBytes& file)
    {
        const auto* text = file.data + 8;

        if (! std::all_of (text, text + 32, [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) c) >= 0; }))
            return {};

        return juce::String (text, 32).toUpperCase();
    }

    struct Chunk
    {
        bool isComponentState;
        juce::int64 offset, size;
    };

    /** The chunk list, with every chunk between the header and the list. */
    std::optional<std::vector<Chunk>> chunkListOf (const BoundedBytes& file)
    {
        const auto listOffset = file.int64At (40);

        if (! listOffset || *listOffset < headerSize || ! file.hasIdAt (*listOffset, "List"))
            return {};

        const auto count = file.int32At (*listOffset + 4);

        if (! count || *count < 1 || *count > maximumChunks
            || ! file.holds (*listOffset + listHeaderSize, *count * listEntrySize))
            return {};

        std::vector<Chunk> chunks;

        for (juce::int64 i = 0; i < *count; ++i)
        {
            const auto entry = *listOffset + listHeaderSize + i * listEntrySize;
            const Chunk chunk { file.hasIdAt (entry, "Comp"), *file.int64At (entry + 4), *file.int64At (entry + 12) };

            if (chunk.offset < headerSize || chunk.size < 0 || chunk.offset > *listOffset
                || chunk.size > *listOffset - chunk.offset)
                return {};

            chunks.push_back (chunk);
        }

        return chunks;
    }

    //==============================================================================
    /** The wrapper's bypass record as it writes it: its private tree with one property. */
    juce::MemoryBlock wrapperBypassRecord (bool bypassed)
    {
        juce::ValueTree record (vst3PrivateDataMagic);
        record.setProperty ("Bypass", bypassed, nullptr);

        juce::MemoryOutputStream out;
        record.writeToStream (out);
        return out.getMemoryBlock();
    }

    bool isWrapperBypassRecord (const void* data, size_t size)
    {
        for (const auto bypassed : { false, true })
            if (wrapperBypassRecord (bypassed).matches (data, size))
                return true;

        return false;
    }

    /** The plug-in's own part of a component state: without the wrapper's private data when it
        is there in the wrapper's framing, the whole state when there is none, nullopt when the
        framing is damaged. A preset file holds nothing but what the wrapper writes for this
        plug-in, so the private data must be its bypass record exactly, or absent.
    */
    std::optional<size_t> pluginPartSize (const juce::MemoryBlock& state)
    {
        const auto parts = splitVst3ComponentState (state.getData(), state.getSize());

        if (! parts.has_value())
            return {};

        if (parts->privateData != nullptr && ! isWrapperBypassRecord (parts->privateData, parts->privateDataBytes))
            return {};

        return parts->processorStateBytes;
    }
}

//==============================================================================
std::optional<PresetContents> parsePresetFile (const juce::MemoryBlock& bytes)
{
    const BoundedBytes file (bytes);

    if (! file.holds (0, headerSize) || std::memcmp (file.data, "VST3", 4) != 0)
        return {};

    const auto classId = classIdOf (file);
    const auto chunks = chunkListOf (file);

    if (! classId || ! chunks)
        return {};

    const auto isComponentState = [] (const Chunk& chunk) { return chunk.isComponentState; };

    if (std::count_if (chunks->begin(), chunks->end(), isComponentState) != 1)
        return {};

    const auto& component = *std::find_if (chunks->begin(), chunks->end(), isComponentState);

    PresetContents contents;
    contents.bytes = bytes;
    contents.classId = *classId;
    contents.componentState = juce::MemoryBlock (file.data + component.offset, (size_t) component.size);
    return contents;
}

bool holdsReadableKelvaroState (const juce::MemoryBlock& componentState)
{
    const auto pluginSize = pluginPartSize (componentState);

    return pluginSize.has_value() && *pluginSize <= (size_t) std::numeric_limits<int>::max()
        && SavedState::read (componentState.getData(), (int) *pluginSize).has_value();
}

} // namespace kelvaro::cli

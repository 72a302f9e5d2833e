#include "HostStateFraming.h"

#include <cstring>
#include <string_view>

namespace kelvaro
{

namespace
{
    /** Reads the framework's binary forms from a byte range, refusing to step outside it. */
    class BoundedReader
    {
    public:
        BoundedReader (const void* data, size_t numBytes) noexcept
            : pos (static_cast<const juce::uint8*> (data)), end (pos + numBytes) {}

        bool atEnd() const noexcept                 { return pos == end; }
        size_t remaining() const noexcept           { return (size_t) (end - pos); }

        std::optional<juce::uint8> byte() noexcept
        {
            if (atEnd())
                return {};

            return *pos++;
        }

        bool skip (size_t numBytes) noexcept
        {
            if (numBytes > remaining())
                return false;

            pos += numBytes;
            return true;
        }

        /** OutputStream::writeCompressedInt's form, for a count: a byte giving the number of
            little-endian bytes that follow (at most 4), negative values refused.
        */
        std::optional<int> count() noexcept
        {
            const auto sizeByte = byte();

            if (! sizeByte.has_value() || (*sizeByte & 0x80) != 0 || *sizeByte > 4 || *sizeByte > remaining())
                return {};

            juce::uint32 value = 0;

            for (int i = 0; i < *sizeByte; ++i)
                value |= (juce::uint32) *pos++ << (8 * i);

            if (value > (juce::uint32) std::numeric_limits<int>::max())
                return {};

            return (int) value;
        }

        /** OutputStream::writeString's form: UTF-8 text ended by a zero byte. */
        std::optional<std::string_view> text() noexcept
        {
            const auto* zero = static_cast<const juce::uint8*> (std::memchr (pos, 0, remaining()));

            if (zero == nullptr)
                return {};

            const std::string_view result (reinterpret_cast<const char*> (pos), (size_t) (zero - pos));

            if (! isValidUtf8 (result.data(), result.size()))
                return {};

            pos = zero + 1;
            return result;
        }

        static bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept
        {
            return juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes);
        }

        const juce::uint8* position() const noexcept   { return pos; }

    private:
        const juce::uint8* pos;
        const juce::uint8* const end;
    };

    // The markers var::writeToStream puts before each kind of value.
    enum VarMarker : juce::uint8
    {
        intMarker = 1, boolTrueMarker = 2, boolFalseMarker = 3, doubleMarker = 4, stringMarker = 5, int64Marker = 6
    };

    /** One property value in var::writeToStream's form, of the plain kinds the wrapper writes
        (numbers, switches, text); arrays, binary blocks and anything else are refused.
    */
    bool skipPlainValue (BoundedReader& reader) noexcept
    {
        const auto numBytes = reader.count();
        const auto marker = reader.byte();

        // A count of zero is an empty value, which the wrapper never writes.
        if (! numBytes.has_value() || *numBytes < 1 || ! marker.has_value())
            return false;

        const auto payloadBytes = (size_t) *numBytes - 1;

        switch (*marker)
        {
            case boolTrueMarker:
            case boolFalseMarker:   return *numBytes == 1;
            case intMarker:         return *numBytes == 5 && reader.skip (payloadBytes);
            case doubleMarker:
            case int64Marker:       return *numBytes == 9 && reader.skip (payloadBytes);
            case stringMarker:
            {
                // UTF-8 text and the zero byte that ends it, and no other zero byte.
                const auto* start = reinterpret_cast<const char*> (reader.position());
                return payloadBytes >= 1 && reader.skip (payloadBytes) && start[payloadBytes - 1] == 0
                         && std::memchr (start, 0, payloadBytes - 1) == nullptr
                         && BoundedReader::isValidUtf8 (start, payloadBytes - 1);
            }
            default:                return false;
        }
    }

    /** Most properties the private tree may hold: the wrapper writes one. */
    constexpr int maximumPrivateProperties = 16;

    /** True for bytes that are exactly a tree in ValueTree::writeToStream's form with the shape
        the wrapper gives its private data, so that the framework's reader, which trusts every
        count it meets, finds nothing it could overrun or loop on.
    */
    bool isWrapperPrivateTree (const void* data, size_t numBytes) noexcept
    {
        BoundedReader reader (data, numBytes);

        const auto type = reader.text();
        const auto numProperties = reader.count();

        if (type != std::string_view (vst3PrivateDataMagic) || ! numProperties.has_value()
             || *numProperties > maximumPrivateProperties)
            return false;

        for (int i = 0; i < *numProperties; ++i)
        {
            const auto name = reader.text();

            if (! name.has_value() || name->empty() || ! skipPlainValue (reader))
                return false;
        }

        return reader.count() == 0 && reader.atEnd();
    }

    bool isAllZero (const juce::uint8* bytes, size_t numBytes) noexcept
    {
        for (size_t i = 0; i < numBytes; ++i)
            if (bytes[i] != 0)
                return false;

        return true;
    }
}

//==============================================================================
std::optional<Vst3ComponentStateParts> splitVst3ComponentState (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto magicBytes = std::strlen (vst3PrivateDataMagic);
    constexpr auto sizeFieldBytes = sizeof (juce::uint64);
    constexpr auto zeroFieldBytes = sizeof (juce::uint64);

    if (numBytes < magicBytes || std::memcmp (bytes + numBytes - magicBytes, vst3PrivateDataMagic, magicBytes) != 0)
        return Vst3ComponentStateParts { numBytes, nullptr, 0 };

    if (numBytes < magicBytes + sizeFieldBytes + zeroFieldBytes)
        return {};

    const auto sizeFieldStart = numBytes - magicBytes - sizeFieldBytes;
    const auto privateDataBytes = juce::ByteOrder::littleEndianInt64 (bytes + sizeFieldStart);

    // Compared, not subtracted, so that no size field can wrap the arithmetic around.
    if (privateDataBytes > sizeFieldStart - zeroFieldBytes)
        return {};

    const auto privateDataStart = sizeFieldStart - (size_t) privateDataBytes;
    const auto processorStateBytes = privateDataStart - zeroFieldBytes;

    if (! isAllZero (bytes + processorStateBytes, zeroFieldBytes))
        return {};

    if (privateDataBytes == 0)
        return Vst3ComponentStateParts { processorStateBytes, nullptr, 0 };

    if (! isWrapperPrivateTree (bytes + privateDataStart, (size_t) privateDataBytes))
        return {};

    return Vst3ComponentStateParts { processorStateBytes, bytes + privateDataStart, (size_t) privateDataBytes };
}

//==============================================================================
std::optional<juce::MemoryBlock> decodeLv2StateText (const void* data, size_t numBytes)
{
    static constexpr std::string_view base64Characters = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    const auto* chars = static_cast<const char*> (data);
    const auto* zero = static_cast<const char*> (std::memchr (chars, 0, numBytes));
    const std::string_view text (chars, zero != nullptr ? (size_t) (zero - chars) : numBytes);

    if (zero != nullptr && ! isAllZero (reinterpret_cast<const juce::uint8*> (zero), numBytes - text.size()))
        return {};

    const auto dot = text.find ('.');
    constexpr size_t maximumCountDigits = 8;

    if (dot == 0 || dot == std::string_view::npos || dot > maximumCountDigits)
        return {};

    size_t byteCount = 0;

    for (const auto digit : text.substr (0, dot))
    {
        if (digit < '0' || digit > '9')
            return {};

        byteCount = byteCount * 10 + (size_t) (digit - '0');
    }

    const auto encoded = text.substr (dot + 1);

    if (byteCount > maximumLv2StateBytes || encoded.size() != (byteCount * 8 + 5) / 6
         || encoded.find_first_not_of (base64Characters) != std::string_view::npos)
        return {};

    // Checked as the framework writes it, the text is safe for the framework's own decoder.
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (juce::String (juce::CharPointer_ASCII (text.data()), text.size())))
        return {};

    jassert (block.getSize() == byteCount);
    return block;
}

} // namespace kelvaro

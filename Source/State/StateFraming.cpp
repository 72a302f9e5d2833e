/*
 * Frames a state's UTF-8 text and finds it again: write emits the magic number, the length without
 * the zero byte, the text and a zero byte, and findText checks magic and length, then takes the
 * text up to the first zero byte within both the bytes present and the declared length.
 */
#include "StateFraming.h"

#include <cstring>
#include <limits>

namespace kelvaro
{

namespace
{
    constexpr juce::uint32 magicNumber = 0x21324356; // "VC2!"
}

void StateFraming::write (const juce::String& text, juce::MemoryBlock& destData)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    juce::MemoryOutputStream out (destData, false);
    out.writeInt ((int) magicNumber);
    out.writeInt ((int) numBytes);   // without the zero byte
    out.write (text.toRawUTF8(), numBytes);
    out.writeByte (0);
}

std::optional<std::string_view> StateFraming::findText (const void* data, int sizeInBytes, size_t maximumTextBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return {};

    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength == 0 || declaredLength > (juce::uint32) std::numeric_limits<juce::int32>::max())
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    // A 20-byte blob declaring 100 bytes gives 12 available, so the search never passes the blob's
    // end.
    const auto available = juce::jmin ((size_t) sizeInBytes - 8, (size_t) declaredLength);

    // Looking one byte past the limit is enough to tell a text that is too long.
    const auto searched = juce::jmin (available, maximumTextBytes + 1);
    const auto* terminator = static_cast<const char*> (std::memchr (text, 0, searched));
    const auto length = terminator != nullptr ? (size_t) (terminator - text) : searched;

    // With no zero byte in the first limit+1 bytes, length is limit+1 and the text is refused.
    if (length == 0 || length > maximumTextBytes)
        return {};

    return std::string_view (text, length);
}

} // namespace kelvaro

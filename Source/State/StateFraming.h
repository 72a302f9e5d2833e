#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvaro
{

/** The framework's binary framing of a saved state's text, as AudioProcessor::copyXmlToBinary
    writes it: the magic number "VC2!", the text's length in bytes as a 32-bit little-endian
    number, the UTF-8 text, and a zero byte.
*/
struct StateFraming
{
    StateFraming() = delete;

    /** Replaces what destData holds with the framed text. */
    static void write (const juce::String& text, juce::MemoryBlock& destData);

    /** Where the text lies inside a framed blob: up to the first zero byte or the end of the
        declared length, whichever comes first. nullopt when the blob is 8 bytes or shorter,
        has another magic number, a length of 0 or one negative as a signed 32-bit number, an
        empty text, or a text longer than maximumTextBytes. A length larger than the bytes
        present reads the bytes present.
    */
    static std::optional<std::string_view> findText (const void* data, int sizeInBytes, size_t maximumTextBytes) noexcept;
};

} // namespace kelvaro

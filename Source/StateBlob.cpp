#include "StateBlob.h"

#include <cstring>

namespace kelvaro
{

namespace
{
    constexpr juce::uint32 stateMagicNumber = 0x21324356; // "VC2!"

    struct Scanner
    {
        const char* pos;
        const char* end;

        bool startsWith (const char* prefix) const noexcept
        {
            const auto length = std::strlen (prefix);
            return (size_t) (end - pos) >= length && std::memcmp (pos, prefix, length) == 0;
        }

        void skipPast (const char* terminator) noexcept
        {
            const auto length = std::strlen (terminator);

            while (pos < end && ! startsWith (terminator))
                ++pos;

            pos = juce::jmin (end, pos + length);
        }

        /** Moves past the '>' that ends a start tag, stepping over quoted attribute values.
            Returns true when the tag closes itself ("/>").
        */
        bool skipStartTag() noexcept
        {
            char quote = 0;
            char previous = 0;

            for (; pos < end; ++pos)
            {
                const char c = *pos;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    ++pos;
                    return previous == '/';
                }

                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    previous = c;
            }

            return false;
        }
    };
}

bool xmlNestsDeeperThan (const char* text, size_t numBytes, int maxDepth) noexcept
{
    Scanner scanner { text, text + numBytes };
    int depth = 0;

    while (scanner.pos < scanner.end)
    {
        if (*scanner.pos != '<')
        {
            ++scanner.pos;
            continue;
        }

        if (scanner.startsWith ("<!--"))
            scanner.skipPast ("-->");
        else if (scanner.startsWith ("<![CDATA["))
            scanner.skipPast ("]]>");
        else if (scanner.startsWith ("</"))
        {
            --depth;
            scanner.skipPast (">");
        }
        else if (scanner.startsWith ("<?") || scanner.startsWith ("<!"))
            scanner.skipPast (">");
        else
        {
            if (++depth > maxDepth)
                return true;

            ++scanner.pos;

            if (scanner.skipStartTag())
                --depth;
        }
    }

    return false;
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != stateMagicNumber)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, declaredLength);
    const auto* terminator = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textLength = terminator != nullptr ? (size_t) (terminator - text) : available;

    // The parser recurses once per nesting level: refuse deep documents before it sees them.
    if (xmlNestsDeeperThan (text, textLength, maximumStateNestingDepth))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) textLength));
}

} // namespace kelvaro

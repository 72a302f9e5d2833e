#include "StateBlob.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaro
{

namespace
{
    constexpr juce::uint32 stateMagicNumber = 0x21324356; // "VC2!"

    //==============================================================================
    /** True for a character a document may hold: a Unicode scalar value that is not a control
        character (C0, DEL or C1), except tab, line feed and carriage return.
    */
    bool isDocumentCharacter (juce::uint32 codePoint) noexcept
    {
        if (codePoint == '\t' || codePoint == '\n' || codePoint == '\r')
            return true;

        const auto isControl = codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
        const auto isSurrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        return ! isControl && ! isSurrogate && codePoint <= 0x10ffff;
    }

    /** Length of the UTF-8 sequence at p if it encodes a character a document may hold (a
        Unicode scalar value, in its shortest form, and no control character other than tab,
        line feed and carriage return), else 0.
    */
    size_t documentCharacterLength (const juce::uint8* p, const juce::uint8* end) noexcept
    {
        const auto lead = p[0];

        if (lead < 0x80)
            return isDocumentCharacter (lead) ? 1 : 0;

        // The range of the second byte excludes overlong forms, surrogates and values above
        // U+10FFFF; every further byte is a plain continuation byte.
        size_t length = 0;
        juce::uint8 low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       { length = 2; low = lead == 0xc2 ? 0xa0 : 0x80; }   // no C1 control
        else if (lead >= 0xe0 && lead <= 0xef)  { length = 3; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
        else if (lead >= 0xf0 && lead <= 0xf4)  { length = 4; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
        else                                    { return 0; }

        if ((size_t) (end - p) < length || p[1] < low || p[1] > high)
            return 0;

        for (size_t i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return 0;

        return length;
    }

    bool holdsOnlyDocumentCharacters (const char* text, size_t numBytes) noexcept
    {
        const auto* p = reinterpret_cast<const juce::uint8*> (text);
        const auto* end = p + numBytes;

        while (p < end)
        {
            const auto length = documentCharacterLength (p, end);

            if (length == 0)
                return false;

            p += length;
        }

        return true;
    }

    void appendUtf8 (std::string& out, juce::uint32 codePoint)
    {
        char bytes[4];
        juce::CharPointer_UTF8 writer (bytes);
        writer.write ((juce::juce_wchar) codePoint);
        out.append (bytes, (size_t) (writer.getAddress() - bytes));
    }


    //==============================================================================
    /** One pass over a state document that checks it and builds its tree at the same time,
        with an explicit stack of open elements instead of recursion.

        The framework's XML parser is not used for untrusted text: it recurses per element and
        per entity, can step past the end of a cut-off reference or UTF-8 sequence, and loops
        forever on some mixes of processing instructions and text. A checker in front of it
        would have to agree with it on every byte, which the earlier nesting scan did not.
        Building the tree in the same pass that checks the text leaves no second reading that
        could disagree, and the grammar a state needs is small.
    */
    class DocumentReader
    {
    public:
        DocumentReader (const char* text, size_t numBytes) noexcept : pos (text), end (text + numBytes) {}

        std::optional<juce::ValueTree> read()
        {
            if (! skipDeclaration())
                return {};

            skipWhitespace();
            auto root = readRootElement();
            skipWhitespace();

            if (pos != end)
                return {};

            return root;
        }

    private:
        const char* pos;
        const char* const end;
        std::unordered_map<std::string_view, juce::Identifier> identifiers;   // the names used so far

        static bool isWhitespace (char c) noexcept   { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static bool isLetter (char c) noexcept       { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
        static bool isDigit (char c) noexcept        { return c >= '0' && c <= '9'; }

        // Names are ASCII: what a state writer produces, and valid for the framework's XML
        // writer, which the next save runs them through.
        static bool isNameStart (char c) noexcept    { return isLetter (c) || c == '_' || c == ':'; }
        static bool isNameBody (char c) noexcept     { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

        bool startsWith (const char* prefix) const noexcept
        {
            const auto length = std::strlen (prefix);
            return (size_t) (end - pos) >= length && std::memcmp (pos, prefix, length) == 0;
        }

        bool accept (const char* prefix) noexcept
        {
            if (! startsWith (prefix))
                return false;

            pos += std::strlen (prefix);
            return true;
        }

        bool skipWhitespace() noexcept
        {
            const auto* start = pos;

            while (pos < end && isWhitespace (*pos))
                ++pos;

            return pos != start;
        }

        /** The optional declaration: "<?xml version="1.0"", then optionally an encoding of
            UTF-8 and a standalone of yes or no, in that order, then "?>". Nothing else may
            come before it, not even whitespace.
        */
        bool skipDeclaration()
        {
            if (! accept ("<?xml"))
                return true;

            static constexpr const char* names[] = { "version", "encoding", "standalone" };
            size_t nextAllowed = 0;

            for (;;)
            {
                const auto spaced = skipWhitespace();

                if (accept ("?>"))
                    return nextAllowed > 0;

                std::string_view name;
                juce::String value;

                if (! spaced || ! readAttribute (name, value))
                    return false;

                const auto* found = std::find_if (std::begin (names) + nextAllowed, std::end (names),
                                                  [&name] (const char* allowed) { return name == allowed; });
                const auto index = (size_t) (found - std::begin (names));

                if (found == std::end (names) || (nextAllowed == 0 && index != 0)
                    || ! isAcceptedDeclarationValue (index, value))
                    return false;

                nextAllowed = index + 1;
            }
        }

        static bool isAcceptedDeclarationValue (size_t index, const juce::String& value)
        {
            switch (index)
            {
                case 0:  return value == "1.0";
                case 1:  return value.equalsIgnoreCase ("UTF-8");
                default: return value == "yes" || value == "no";
            }
        }

        /** The root element and everything inside it. */
        std::optional<juce::ValueTree> readRootElement()
        {
            std::vector<juce::ValueTree> open;
            juce::ValueTree root;

            if (! startsWith ("<") || startsWith ("</"))
                return {};

            for (;;)
            {
                if (accept ("</"))
                {
                    if (open.empty() || ! readRestOfEndTag (open.back().getType()))
                        return {};

                    open.pop_back();
                }
                else if (accept ("<"))
                {
                    if ((int) open.size() >= maximumStateNestingDepth)
                        return {};

                    bool closesItself = false;
                    auto element = readRestOfStartTag (closesItself);

                    if (! element.isValid())
                        return {};

                    if (open.empty())
                        root = element;
                    else
                        open.back().appendChild (element, nullptr);

                    if (! closesItself)
                        open.push_back (element);
                }
                else if (! skipWhitespace())
                {
                    return {};   // character data: a state tree has no place for it
                }

                if (open.empty() && root.isValid())
                    return root;
            }
        }

        /** The identifier for the name of an element or attribute, or nullopt when the document
            has used up its distinct names. Each name is looked up in the framework's pool once.
        */
        std::optional<juce::Identifier> identifierFor (std::string_view name)
        {
            if (const auto known = identifiers.find (name); known != identifiers.end())
                return known->second;

            if ((int) identifiers.size() >= maximumDistinctNames)
                return {};

            const juce::Identifier identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
            identifiers.emplace (name, identifier);
            return identifier;
        }

        /** After "<": the name, the attributes and ">" or "/>". An invalid tree if malformed. */
        juce::ValueTree readRestOfStartTag (bool& closesItself)
        {
            const auto tag = readName();
            const auto type = tag.empty() ? std::nullopt : identifierFor (tag);

            if (! type.has_value())
                return {};

            juce::ValueTree element { *type };

            for (;;)
            {
                const auto spaced = skipWhitespace();

                if (accept (">"))
                    return element;

                if (accept ("/>"))
                {
                    closesItself = true;
                    return element;
                }

                std::string_view name;
                juce::String value;

                if (! spaced || ! readAttribute (name, value))
                    return {};

                const auto property = identifierFor (name);

                if (! property.has_value() || element.hasProperty (*property)
                    || element.getNumProperties() >= maximumAttributesPerElement)
                    return {};

                element.setProperty (*property, value, nullptr);
            }
        }

        /** After "</": the name, which must close the innermost open element, and ">". */
        bool readRestOfEndTag (const juce::Identifier& openType)
        {
            const auto known = identifiers.find (readName());
            skipWhitespace();
            return known != identifiers.end() && known->second == openType && accept (">");
        }

        /** An ASCII name, as a view into the text; empty if there is none. */
        std::string_view readName() noexcept
        {
            const auto* start = pos;

            if (pos < end && isNameStart (*pos))
                while (++pos < end && isNameBody (*pos)) {}

            return { start, (size_t) (pos - start) };
        }

        /** name = "value" or name = 'value', with whitespace allowed around the "=". */
        bool readAttribute (std::string_view& name, juce::String& value)
        {
            name = readName();

            if (name.empty())
                return false;

            skipWhitespace();

            if (! accept ("="))
                return false;

            skipWhitespace();
            return readQuotedValue (value);
        }

        bool readQuotedValue (juce::String& result)
        {
            if (pos == end || (*pos != '"' && *pos != '\''))
                return false;

            const auto quote = *pos++;
            std::string value;

            while (pos < end && *pos != quote)
            {
                if (*pos == '<')
                    return false;

                if (*pos == '&')
                {
                    if (! readReference (value))
                        return false;
                }
                else
                {
                    value += *pos++;
                }
            }

            if (pos == end)
                return false;

            ++pos;
            result = juce::String::fromUTF8 (value.data(), (int) value.size());
            return true;
        }

        /** At "&": one of the five predefined entities, or a complete numeric character
            reference ("&#65;", "&#x41;") to a Unicode scalar value other than zero.
        */
        bool readReference (std::string& out)
        {
            static constexpr std::pair<const char*, char> entities[] {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
            };

            for (const auto& [entity, character] : entities)
            {
                if (accept (entity))
                {
                    out += character;
                    return true;
                }
            }

            if (! accept ("&#"))
                return false;

            const auto hex = accept ("x");
            const auto base = hex ? 16u : 10u;
            juce::uint32 codePoint = 0;
            int numDigits = 0;

            // Eight digits of either base fit 32 bits; any more is no character anyway.
            for (; pos < end && *pos != ';'; ++pos)
            {
                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *pos)
                                       : (isDigit (*pos) ? *pos - '0' : -1);

                if (digit < 0 || ++numDigits > 8)
                    return false;

                codePoint = codePoint * base + (juce::uint32) digit;
            }

            if (numDigits == 0 || ! accept (";") || ! isDocumentCharacter (codePoint))
                return false;

            appendUtf8 (out, codePoint);
            return true;
        }
    };

    //==============================================================================
    /** [+-] digits [. digits] or [+-] . digits, then optionally e or E, [+-] and 1 to 3 digits,
        all ASCII and at most 32 characters: the forms the framework writes numbers in, and
        short enough for its number reading, whose exponent arithmetic overflows on very long
        exponents.
    */
    bool isPlainDecimalNumber (const juce::String& text)
    {
        const auto numBytes = text.getNumBytesAsUTF8();

        if (numBytes > 32)
            return false;

        const auto* p = text.toRawUTF8();
        const auto* end = p + numBytes;

        const auto skipSign = [&] { if (p < end && (*p == '+' || *p == '-')) ++p; };
        const auto countDigits = [&]
        {
            int count = 0;

            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                ++count;

            return count;
        };

        skipSign();
        auto mantissaDigits = countDigits();

        if (p < end && *p == '.')
        {
            ++p;
            mantissaDigits += countDigits();
        }

        if (mantissaDigits == 0)
            return false;

        if (p < end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            skipSign();
            const auto exponentDigits = countDigits();

            if (exponentDigits == 0 || exponentDigits > 3)
                return false;
        }

        return p == end;
    }

    bool isReadableParameterValue (const juce::var& value)
    {
        const auto text = value.toString();

        if (! isPlainDecimalNumber (text))
            return false;

        // Read as the parameter state will read it; the parameters hold single precision.
        const auto number = text.getDoubleValue();
        return std::isfinite (number) && std::abs (number) <= (double) std::numeric_limits<float>::max();
    }

    bool namesAParameter (const juce::var* id)
    {
        if (id == nullptr || ! id->isString())
            return false;

        const auto& text = id->toString();
        return std::any_of (parameterTable.begin(), parameterTable.end(),
                            [&text] (const ParameterSpec& spec) { return text == spec.id; });
    }
}

//==============================================================================
std::optional<StateText> findStateText (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != stateMagicNumber)
        return {};

    // A length of 0, or one that is negative read as a signed 32-bit number, is refused.
    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength == 0 || declaredLength > (juce::uint32) std::numeric_limits<juce::int32>::max())
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = juce::jmin ((size_t) sizeInBytes - 8, (size_t) declaredLength);

    // Looking one byte past the limit is enough to tell a text that is too long.
    const auto searched = juce::jmin (available, maximumStateTextBytes + 1);
    const auto* terminator = static_cast<const char*> (std::memchr (text, 0, searched));
    const auto length = terminator != nullptr ? (size_t) (terminator - text) : searched;

    if (length == 0 || length > maximumStateTextBytes)
        return {};

    return StateText { text, length };
}

std::optional<juce::ValueTree> parseStateDocument (const char* text, size_t numBytes)
{
    if (numBytes > maximumStateTextBytes || ! holdsOnlyDocumentCharacters (text, numBytes))
        return {};

    return DocumentReader (text, numBytes).read();
}

bool hasReadableParameterValues (const juce::ValueTree& state)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (const auto& child : state)
    {
        if (! namesAParameter (child.getPropertyPointer (idProperty)))
            continue;

        if (const auto* value = child.getPropertyPointer (valueProperty); value != nullptr && ! isReadableParameterValue (*value))
            return false;
    }

    return true;
}

std::optional<juce::ValueTree> readStateTree (const void* data, int sizeInBytes)
{
    const auto text = findStateText (data, sizeInBytes);

    if (! text.has_value())
        return {};

    auto state = parseStateDocument (text->text, text->numBytes);

    // A parameter value that is not a finite number makes the whole blob unreadable rather
    // than giving that parameter its default: the blob is damaged, and a default can be far
    // from what was saved (OUTPUT at 0 dB instead of -30 dB is 30 dB louder). Refusing keeps
    // the sound the user hears.
    if (! state.has_value() || ! hasReadableParameterValues (*state))
        return {};

    return state;
}

} // namespace kelvaro

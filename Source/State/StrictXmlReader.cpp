#include "StrictXmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kelvaro
{

namespace
{
    /** True for a character a document may hold: a Unicode scalar value that is not a control
        character (C0, DEL or C1), except tab, line feed and carriage return, nor one of the
        two noncharacters XML excludes (U+FFFE, U+FFFF).
    */
    bool isDocumentCharacter (juce::uint32 codePoint) noexcept
    {
        if (codePoint == '\t' || codePoint == '\n' || codePoint == '\r')
            return true;

        const auto isControl = codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
        const auto isSurrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        const auto isExcludedNoncharacter = codePoint == 0xfffe || codePoint == 0xffff;
        return ! isControl && ! isSurrogate && ! isExcludedNoncharacter && codePoint <= 0x10ffff;
    }

    /** Length of the UTF-8 sequence at p if it encodes a character a document may hold (see
        isDocumentCharacter) in its shortest form, else 0.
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

        // U+FFFE and U+FFFF, EF BF BE and EF BF BF, are the only noncharacters refused.
        if (length == 3 && lead == 0xef && p[1] == 0xbf && p[2] >= 0xbe)
            return 0;

        return length;
    }

    bool holdsOnlyDocumentCharacters (std::string_view text) noexcept
    {
        const auto* p = reinterpret_cast<const juce::uint8*> (text.data());
        const auto* end = p + text.size();

        while (p < end)
        {
            const auto length = documentCharacterLength (p, end);

            if (length == 0)
                return false;

            p += length;
        }

        return true;
    }

    bool isWhitespace (char c) noexcept   { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool isWhitespace (std::string_view text) noexcept
    {
        return std::all_of (text.begin(), text.end(), [] (char c) { return isWhitespace (c); });
    }

    /** Names are ASCII: what a plain writer produces, and valid for the framework's XML
        writer, which the next save runs them through.
    */
    bool isAsciiName (std::string_view name) noexcept
    {
        const auto isLetter = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto isNameStart = [&] (char c) { return isLetter (c) || c == '_' || c == ':'; };
        const auto isNameBody = [&] (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };

        return ! name.empty() && isNameStart (name.front()) && std::all_of (name.begin() + 1, name.end(), isNameBody);
    }

    /** Number of bytes of the UTF-8 sequence whose lead byte is c (expat hands out valid UTF-8). */
    size_t utf8SequenceLength (char c) noexcept
    {
        const auto lead = (juce::uint8) c;
        return lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    }

    /** A numeric character reference ("&#65;", "&#x41;") of more than eight digits. Eight of
        either base are more than any character needs; longer ones, padded with zeros, are
        refused as no writer writes them.
    */
    bool isOverlongCharacterReference (std::string_view reference) noexcept
    {
        if (reference.size() < 2 || reference[1] != '#')
            return false;

        const auto prefix = reference.size() > 2 && reference[2] == 'x' ? 3u : 2u;
        return reference.size() - prefix - 1 > 8;   // the digits, without the ';'
    }

    /** An attribute value as the document wrote it, from expat's value and the value's text in
        the document. Expat turns each literal tab, line feed, carriage return, and CR LF pair
        into a space, as XML asks of a parser; this reader keeps them as written, as the
        framework's own parser does. Each reference is one character of expat's value; every
        other byte is the same in both. nullopt when the two do not line up, or for an overlong
        character reference.
    */
    std::optional<std::string> valueAsWritten (std::string_view written, std::string_view expanded)
    {
        std::string value;
        value.reserve (written.size());
        size_t w = 0, e = 0;

        while (w < written.size())
        {
            if (e >= expanded.size())
                return {};

            if (written[w] == '&')
            {
                const auto end = written.find (';', w);

                if (end == std::string_view::npos || isOverlongCharacterReference (written.substr (w, end + 1 - w)))
                    return {};

                const auto length = std::min (utf8SequenceLength (expanded[e]), expanded.size() - e);
                value.append (expanded.substr (e, length));
                w = end + 1;
                e += length;
            }
            else if (isWhitespace (written[w]) && expanded[e] == ' ')
            {
                const auto length = written.compare (w, 2, "\r\n") == 0 ? 2u : 1u;
                value.append (written.substr (w, length));
                w += length;
                ++e;
            }
            else if (written[w] == expanded[e])
            {
                value += written[w++];
                ++e;
            }
            else
            {
                return {};
            }
        }

        if (e != expanded.size())
            return {};

        return value;
    }

    /** The quoted runs of a start tag in order: the attribute values as written. Expat has
        checked the tag, so a quote outside a value can only open the next one.
    */
    std::vector<std::string_view> writtenAttributeValues (std::string_view tag)
    {
        std::vector<std::string_view> values;

        for (auto open = tag.find_first_of ("\"'"); open != std::string_view::npos;)
        {
            const auto close = tag.find (tag[open], open + 1);

            if (close == std::string_view::npos)
                break;

            values.push_back (tag.substr (open + 1, close - open - 1));
            open = tag.find_first_of ("\"'", close + 1);
        }

        return values;
    }

    //==============================================================================
    /** Builds the tree of a document from expat's events, refusing what no program writing
        plain XML produces. Expat checks well-formedness and UTF-8, and never recurses on a
        document without entities; the callbacks add the rules and the limits, and keep the
        open elements on an explicit stack.

        The framework's own XML parser is not used for untrusted text: it recurses per element
        and per entity, can step past the end of a cut-off reference or UTF-8 sequence, and
        loops forever on some mixes of processing instructions and text.
    */
    class DocumentReader
    {
    public:
        DocumentReader (std::string_view documentText, const StrictXmlLimits& documentLimits)
            : text (documentText), limits (documentLimits) {}

        std::optional<juce::ValueTree> read()
        {
            // Expat skips a byte order mark; a plain UTF-8 writer writes none.
            if (text.substr (0, 3) == "\xef\xbb\xbf" || ! holdsOnlyDocumentCharacters (text))
                return {};

            // The encoding is fixed: whatever a declaration says, the text is read as UTF-8
            // (and a declaration of any other encoding is refused below).
            const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"),
                                                                                                         &XML_ParserFree);
            if (owner == nullptr)
                return {};

            parser = owner.get();
            listen();

            const auto status = XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);

            if (status != XML_STATUS_OK || refused || ! root.isValid() || ! open.empty())
                return {};

            return root;
        }

    private:
        const std::string_view text;
        const StrictXmlLimits limits;
        XML_Parser parser = nullptr;
        bool refused = false;
        juce::ValueTree root;
        std::vector<juce::ValueTree> open;
        std::unordered_map<std::string, juce::Identifier> identifiers;   // the names used so far

        static DocumentReader& readerOf (void* userData)    { return *static_cast<DocumentReader*> (userData); }

        void listen()
        {
            XML_SetUserData (parser, this);

            // No document type, so no entities but the five predefined ones: an internal subset
            // or a reference to an external one is refused, parameter entities are never
            // parsed and no external entity is ever loaded. Expat's protection against entity
            // expansion stays on as it is.
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
            XML_SetStartDoctypeDeclHandler (parser, [] (void* r, const XML_Char*, const XML_Char*, const XML_Char*, int) { readerOf (r).refuse(); });
            XML_SetEntityDeclHandler (parser, [] (void* r, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                                                  const XML_Char*, const XML_Char*) { readerOf (r).refuse(); });
            XML_SetExternalEntityRefHandler (parser, [] (XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
                                                     { return (int) XML_STATUS_ERROR; });

            // Markup a plain document has no place for.
            XML_SetCommentHandler (parser, [] (void* r, const XML_Char*) { readerOf (r).refuse(); });
            XML_SetProcessingInstructionHandler (parser, [] (void* r, const XML_Char*, const XML_Char*) { readerOf (r).refuse(); });
            XML_SetStartCdataSectionHandler (parser, [] (void* r) { readerOf (r).refuse(); });

            XML_SetXmlDeclHandler (parser, [] (void* r, const XML_Char* version, const XML_Char* encoding, int)
                                   { readerOf (r).checkDeclaration (version, encoding); });
            XML_SetElementHandler (parser,
                                   [] (void* r, const XML_Char* name, const XML_Char** attributes) { readerOf (r).startElement (name, attributes); },
                                   [] (void* r, const XML_Char*) { readerOf (r).endElement(); });
            XML_SetCharacterDataHandler (parser, [] (void* r, const XML_Char* data, int length) { readerOf (r).characters ({ data, (size_t) length }); });
        }

        /** Stops the parser; events already under way are ignored. */
        void refuse()
        {
            if (! refused)
                XML_StopParser (parser, XML_FALSE);

            refused = true;
        }

        /** Expat checks the declaration's form (at the very start, a version first, then
            optionally an encoding and a standalone of yes or no) but reads the text as UTF-8
            whatever encoding it names.
        */
        void checkDeclaration (const XML_Char* version, const XML_Char* encoding)
        {
            if (version == nullptr || std::strcmp (version, "1.0") != 0
                || (encoding != nullptr && ! juce::String (encoding).equalsIgnoreCase ("UTF-8")))
                refuse();
        }

        void startElement (const XML_Char* name, const XML_Char** attributes)
        {
            if (refused)
                return;

            if ((int) open.size() >= limits.maximumNestingDepth)
                return refuse();

            const auto type = identifierFor (name);

            if (! type.has_value())
                return refuse();

            juce::ValueTree element { *type };

            if (! readAttributes (element, attributes))
                return refuse();

            if (open.empty())
                root = element;
            else
                open.back().appendChild (element, nullptr);

            open.push_back (element);
        }

        void endElement()
        {
            if (! refused && ! open.empty())
                open.pop_back();
        }

        /** Between tags only whitespace, written out: not even a reference to a space. */
        void characters (std::string_view data)
        {
            const auto written = currentEventText();

            if (! refused && (written.empty() || ! isWhitespace (written) || ! isWhitespace (data)))
                refuse();
        }

        /** The text of the event expat reports, or an empty view if it lies outside the text. */
        std::string_view currentEventText() const
        {
            const auto index = XML_GetCurrentByteIndex (parser);
            const auto count = XML_GetCurrentByteCount (parser);

            if (index < 0 || count < 0 || (size_t) index + (size_t) count > text.size())
                return {};

            return text.substr ((size_t) index, (size_t) count);
        }

        /** Expat gives the attributes in the order written, as name and value pairs. */
        bool readAttributes (juce::ValueTree& element, const XML_Char** attributes)
        {
            int count = 0;

            while (attributes[2 * count] != nullptr)
                if (++count > limits.maximumAttributesPerElement)
                    return false;

            if (count == 0)
                return true;

            const auto tag = currentEventText();
            const auto written = writtenAttributeValues (tag);

            if (tag.empty() || written.size() != (size_t) count)
                return false;

            for (int i = 0; i < count; ++i)
            {
                const auto property = identifierFor (attributes[2 * i]);
                const auto value = valueAsWritten (written[(size_t) i], attributes[2 * i + 1]);

                // Expat has refused repeated attributes already.
                if (! property.has_value() || ! value.has_value() || ! holdsOnlyDocumentCharacters (*value))
                    return false;

                element.setProperty (*property, juce::String::fromUTF8 (value->data(), (int) value->size()), nullptr);
            }

            return true;
        }

        /** The identifier for the name of an element or attribute, or nullopt when it is not an
            ASCII name, is longer than the limit, or the document has used up its distinct
            names. Each name is looked up in the framework's pool once.
        */
        std::optional<juce::Identifier> identifierFor (std::string_view name)
        {
            if (! isAsciiName (name) || name.size() > limits.maximumNameBytes)
                return {};

            const std::string key (name);

            if (const auto known = identifiers.find (key); known != identifiers.end())
                return known->second;

            if ((int) identifiers.size() >= limits.maximumDistinctNames)
                return {};

            const juce::Identifier identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
            identifiers.emplace (key, identifier);
            return identifier;
        }
    };
}

std::optional<juce::ValueTree> readStrictXml (std::string_view text, const StrictXmlLimits& limits)
{
    if (text.data() == nullptr || text.size() > limits.maximumTextBytes)
        return {};

    return DocumentReader (text, limits).read();
}

} // namespace kelvaro

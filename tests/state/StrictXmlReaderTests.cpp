/*
 * Tests readStrictXml under stateDocumentLimits in three ways. Every document in each refused
 * group must yield no tree, and documents that sit exactly on a limit must still be read. Each
 * accepted document, including state saved by the plug-in, must give a ValueTree equivalent to the
 * one juce::parseXML and ValueTree::fromXml build. A last test checks the nesting depth of the
 * trees the reader builds, measured by depthOf. Documents stay std::string byte strings
 * throughout, so invalid UTF-8 reaches the reader unchanged.
 */
#include "State/SavedState.h"
#include "State/StrictXmlReader.h"
#include "StateTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    /** How deep a tree nests, its root counted as 1. */
    int depthOf (const juce::ValueTree& tree)
    {
        // A leaf never enters the loop and returns 1; for <a><b/><b/></a> each child returns 1, so
        // the root returns 2.
        int deepest = 0;

        for (const auto& child : tree)
            deepest = juce::jmax (deepest, depthOf (child));

        return deepest + 1;
    }

    /** Documents are byte strings here: some of them are not valid UTF-8. */
    std::optional<juce::ValueTree> readDocument (const std::string& document)
    {
        return readStrictXml (document, stateDocumentLimits);
    }
}


TEST (StrictXmlReader, RefusesWhatNoPlainWriterProduces)
{
    const auto root = [] (const std::string& content) { return "<x1>" + content + "</x1>"; };
    // Builds one empty element with count attributes named a0, a1 and so on, each with an empty
    // value; attributes (2) gives <x1 a0="" a1=""/>.
    const auto attributes = [] (int count)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"\"";

        return "<x1" + text + "/>";
    };

    const auto longName = [] (size_t length) { return std::string (length, 'n'); };

    // Makes count sibling elements named n0 to n(count - 1), so a document wrapped by root holds
    // count + 1 distinct names once x1 is counted.
    const auto distinctNames = [] (int count)
    {
        std::string elements;

        for (int i = 0; i < count; ++i)
            elements += "<n" + std::to_string (i) + "/>";

        return elements;
    };

    // Each label becomes the trace for its documents, and every document in every group must be
    // refused.
    const std::pair<const char*, std::vector<std::string>> groups[] = {
        { "markup other than elements and attributes", {
            root ("<!-- note -->"), root ("<?pi?>"), "<?pi?><x1/>", root ("<![CDATA[x]]>"), "<!DOCTYPE x1><x1/>",
            "<!DOCTYPE x [<!ENTITY e \"v\">]><x1 a=\"&e;\"/>", root ("text"), "<x1/>text", "<x1/><x1/>", "", "   ",
            "<x1>", "<x1></x2>", "</x1>", root ("<a></a></a>"), "<x1 a=1/>", "<x1 a/>", "<x1 a=\"1\"b=\"2\"/>",
            "<x1 a=\"1\" a=\"2\"/>", "<x1 a=\"<\"/>", "<x1 a=\"1/>", "<1x/>", "<x\xc3\xa9/>", "< x1/>", "<x1 / >" ,
            root ("&#32;"), root ("&#x9;&#10;&#13;"), root (" &amp; ") } },
        { "document types, entity declarations and external entities", {
            "<!DOCTYPE x1 SYSTEM \"file:///etc/hostname\"><x1/>", "<!DOCTYPE x1 [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><x1>&e;</x1>",
            "<!DOCTYPE x1 [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><x1/>", "<!DOCTYPE x1 [<!ATTLIST x1 a CDATA \"1\">]><x1/>",
            "<!DOCTYPE x1 [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
            "<x1 a=\"&c;\"/>" } },
        { "declarations out of place or of another kind", {
            " <?xml version=\"1.0\"?><x1/>", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><x1/>", "<?xml?><x1/>",
            "<?xml version=\"1.1\"?><x1/>", "<?xml encoding=\"UTF-8\"?><x1/>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x1/>",
            "<?xml encoding=\"UTF-8\" version=\"1.0\"?><x1/>", "<?xml version=\"1.0\" other=\"1\"?><x1/>",
            "<?xml version=\"1.0\" standalone=\"maybe\"?><x1/>", "<?xml version=\"1.0\"?>", "\xef\xbb\xbf<x1/>" ,
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?><x1/>", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><x1/>",
            "\xef\xbb\xbf<?xml version=\"1.0\"?><x1/>", "<?xml version=\"1&#46;0\"?><x1/>" } },
        { "references that are unknown, cut off or to no character", {
            "<x1 a=\"&e;\"/>", "<x1 a=\"&\"/>", "<x1 a=\"&amp\"/>", "<x1 a=\"&#;\"/>", "<x1 a=\"&#x;\"/>", "<x1 a=\"&#65\"/>",
            "<x1 a=\"&#X41;\"/>", "<x1 a=\"&#0;\"/>", "<x1 a=\"&#x0;\"/>", "<x1 a=\"&#xD800;\"/>", "<x1 a=\"&#57343;\"/>",
            "<x1 a=\"&#x110000;\"/>", "<x1 a=\"&#123456789;\"/>", "<x1 a=\"&#x-1;\"/>", "<x1 a=\"&#1a;\"/>" ,
            "<x1 a=\"&#000000065;\"/>", "<x1 a=\"&#x000000041;\"/>", "<x1 a=\"&#xFFFE;\"/>", "<x1 a=\"&#65535;\"/>" } },
        { "bytes that are not UTF-8 text", {
            "<x1 a=\"\xf7\"/>", "<x1 a=\"\xc3\"/>", "<x1 a=\"\xc0\x80\"/>", "<x1 a=\"\xe0\x80\xaf\"/>", "<x1 a=\"\xed\xa0\x80\"/>",
            "<x1 a=\"\xf4\x90\x80\x80\"/>", "<x1 a=\"\x80\"/>", "<x1 a=\"\xff\"/>", "<x1 a=\"\x01\"/>", "<x1/>\xf7",
            "<x1 a=\"\xef\xbf\xbe\"/>", "<x1 a=\"\xef\xbf\xbf\"/>" } },
        { "control characters, written out or as references", {
            "<x1 a=\"&#1;\"/>", "<x1 a=\"&#x1F;\"/>", "<x1 a=\"\x1b\"/>", "<x1 a=\"\x7f\"/>", "<x1 a=\"&#127;\"/>",
            "<x1 a=\"\xc2\x85\"/>", "<x1 a=\"\xc2\x9f\"/>", "<x1 a=\"&#x80;\"/>", "<x1 a=\"&#159;\"/>", "<x1>\x7f</x1>" } },
        { "limits", { root (nested (maximumStateNestingDepth).toStdString()), attributes (maximumAttributesPerElement + 1),
                      root (distinctNames (maximumDistinctNames)), "<" + longName (maximumNameBytes + 1) + "/>",
                      "<x1 " + longName (maximumNameBytes + 1) + "=\"1\"/>",
                      std::string (maximumStateTextBytes - 4, ' ') + "<x1/>" } },
    };

    for (const auto& [group, documents] : groups)
    {
        SCOPED_TRACE (group);

        // The scoped trace names the group and the streamed document names the byte string, so a
        // failure shows exactly what was wrongly accepted.
        for (const auto& document : documents)
            EXPECT_FALSE (readDocument (document).has_value()) << document;
    }

    EXPECT_TRUE (readDocument ("<x1 a=\"&#9;&#10;&#13;\t\xc2\xa0&#xA0;&#126;\xef\xbf\xbd&#xFFFD;\"/>").has_value());   // the controls a writer escapes, and their neighbours
    // Exactly maximumAttributesPerElement attributes is read; the refused case in the limits group
    // has one more.
    EXPECT_TRUE (readDocument (attributes (maximumAttributesPerElement)).has_value());
    // maximumDistinctNames - 1 sibling names plus x1 reach the limit exactly, while the refused
    // case with maximumDistinctNames siblings has one name too many.
    EXPECT_TRUE (readDocument (root (distinctNames (maximumDistinctNames - 1))).has_value());   // with the root's
    // The element name is maximumNameBytes long, and so is the attribute name, maximumNameBytes -
    // 1 letters plus b; the refused cases are one byte longer.
    EXPECT_TRUE (readDocument ("<" + longName (maximumNameBytes) + " " + longName (maximumNameBytes - 1) + "b=\"1\"/>").has_value());
    // maximumStateTextBytes - 5 spaces plus the 5 bytes of <x1/> make a document of exactly the
    // limit, and the refused one has one space more. Whitespace before the root is read here,
    // unlike whitespace before a declaration.
    EXPECT_TRUE (readDocument (std::string (maximumStateTextBytes - 5, ' ') + "<x1/>").has_value());
}

TEST (StrictXmlReader, BuildsTheTreeTheFrameworkParserBuiltForEveryDocumentItAccepts)
{
    // A default processor and one moved away from its defaults give two real saved states, so the
    // reader is checked on what the plug-in itself writes.
    GrolvikAudioProcessor fresh, adjusted;
    setAwayFromDefaults (adjusted);

    const std::string documents[] = {
        textOf (saveState (fresh)).toStdString(),
        textOf (saveState (adjusted)).toStdString(),
        "<x1/>",
        "<preset version=\"2\"><PARAM id=\"p1\" value=\"1\" note=\"a &amp; b\"/><extra><deeper x='&#x1F3B8;'/></extra></preset>",
        "<x1>\n  <PARAM id=\"p2\" value=\"&#45;3\"/>\n  <PARAM id=\"p3\"/>\n</x1>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\t<a:b c.d=\"&lt;&gt;&quot;&apos;\" e-f=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8\"/>",
        "<x1 a=\"tab\there\" b=\"line\nfeed\" c=\"\r\n, \r\r\n, \r \" d=\"&#9;&#10;&#13;&#13;&#10;\" e=\'\t\"&#32;\n\'/>",
    };

    for (const auto& document : documents)
    {
        SCOPED_TRACE (document);
        const auto ours = readDocument (document);
        // The framework parser gets the same bytes decoded as UTF-8 with an explicit length, so
        // both readers see the same document.
        const auto framework = juce::parseXML (juce::String::fromUTF8 (document.data(), (int) document.size()));
        // Either assertion ends the test at the first document a reader refuses, before the
        // dereferences below.
        ASSERT_TRUE (ours.has_value());
        ASSERT_NE (framework, nullptr);
        EXPECT_TRUE (ours->isEquivalentTo (juce::ValueTree::fromXml (*framework)));
    }
}

TEST (StrictXmlReader, DepthCountsEveryElementTheReaderBuilds)
{
    struct Case { const char* xml; int depth; };
    // The third case puts > and /> inside attribute values; they must not end the start tag or
    // close the element, so b still nests under a at depth 2.
    const Case cases[] = {
        { "<a/>", 1 },
        { "<a><b/><b/></a>", 2 },
        { "<a x='>' y=\"/>\"><b/></a>", 2 },
        { "<?xml version=\"1.0\"?><a><b><c/></b></a>", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        const auto tree = readDocument (c.xml);
        ASSERT_TRUE (tree.has_value());
        EXPECT_EQ (depthOf (*tree), c.depth);
    }

    // Nesting maximumStateNestingDepth - 1 levels inside x1 reaches exactly
    // maximumStateNestingDepth, the deepest accepted tree, one level under the refused limits
    // case.
    const auto tree = readDocument (("<x1>" + nested (maximumStateNestingDepth - 1) + "</x1>").toStdString());
    ASSERT_TRUE (tree.has_value());
    EXPECT_EQ (depthOf (*tree), maximumStateNestingDepth);
}

/*
 * Tests how processor state is written to and read from a framed blob. A frame is a 4-byte tag, a
 * 4-byte little-endian length, one line of XML text and a trailing zero byte. The text holds one
 * PARAM element per parameter under a root element. The tests cover the exact saved form and round
 * trips, and the restore rules: snapping to steps, clamping, and handling of missing elements and
 * values. Any refused blob must leave the state unchanged. Parameter numbers must be strict, and
 * the document reader, SavedState::parseDocument, must refuse XML features and limits beyond what
 * a writer produces. Restores run on a small-stack thread with a time limit, so reading deep or
 * large documents is tested under those conditions.
 */
#include "HostileStates.h"
#include "SavedState.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    // Returns a new block filled by the processor, so earlier contents play no part.
    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::String textOf (const juce::MemoryBlock& blob)
    {
        // Skips the 8 header bytes and leaves out the final zero byte. A blob of 109 bytes gives
        // the 100 bytes from offset 8.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    juce::MemoryBlock frame (const juce::String& text, std::optional<juce::int32> lengthField = {}, bool trailingZero = true)
    {
        // With no lengthField and trailingZero true, this is the ordinary frame; cases below
        // override them to write a wrong length or leave out the final zero.
        return frameState (text, lengthField, trailingZero);
    }

    juce::MemoryBlock frameAfterZeroByte (const juce::String& text)
    {
        // One zeroed byte, followed by the text, so the framed text begins with a zero byte.
        juce::MemoryBlock bytes (1, true);
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return frameStateBytes (bytes.getData(), bytes.getSize());
    }

    juce::String stateWith (const juce::String& params, const juce::String& root = "x1")
    {
        // Matches the single-line form the writer uses: the declaration, one space, then the root
        // element.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + params + "</" + root + ">";
    }

    juce::String nested (int depth)
    {
        juce::String open, close;
        // Each level needs 3 bytes for its opening tag and 4 for its closing one. Reserving them
        // up front keeps the 200,000-deep cases from reallocating repeatedly; depth 0 gives an
        // empty string.
        open.preallocateBytes ((size_t) depth * 3);
        close.preallocateBytes ((size_t) depth * 4);

        for (int i = 0; i < depth; ++i)
        {
            open << "<a>";
            close << "</a>";
        }

        return open + close;
    }

    void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** Gives every parameter a value away from its default. */
    void setAwayFromDefaults (GrolvikAudioProcessor& processor)
    {
        // These values are the baseline for the restore tests. For example, p2 stays at -7.5 and
        // d1 at 2.25 when a document does not name them.
        setParameter (processor, IDs::hf, 4.25f);
        setParameter (processor, IDs::subBass, -7.5f);
        setParameter (processor, IDs::bass, 2.0f);
        setParameter (processor, IDs::tube, 1.0f);
        setParameter (processor, IDs::input, 6.5f);
        setParameter (processor, IDs::output, -3.2f);
        setParameter (processor, IDs::saturation, 2.25f);
        setParameter (processor, IDs::scale, 1.0f);
    }

    /** Runs a function on a thread with a small stack, as some hosts restore state on, and ends
        the test run if it has not finished within the time limit.
    */
    void runOnSmallStack (const juce::String& what, std::function<void()> function, size_t stackBytes = 128 * 1024)
    {
        // The default stack is 128 KiB, so a restore whose stack use grows with nesting depth
        // fails here rather than only on a thread with a large stack.
        struct SmallStackThread : juce::Thread
        {
            SmallStackThread (std::function<void()> f, size_t stack) : juce::Thread ("state restore", stack), work (std::move (f)) {}
            void run() override { work(); }
            std::function<void()> work;
        };

        SmallStackThread thread (std::move (function), stackBytes);
        // ASSERT in a void function returns from it on failure, so an unstarted thread is never
        // waited on.
        ASSERT_TRUE (thread.startThread());

        // The wait is given in milliseconds, and a false return means the thread is still running
        // after 20 s.
        if (! thread.waitForThreadToExit (20000))
        {
            std::cerr << "FAILED: restoring " << what << " did not finish within 20 s" << std::endl;
            std::_Exit (EXIT_FAILURE);   // the thread cannot be stopped; nothing else can be trusted
        }
    }

    /** How deep a tree nests, its root counted as 1. */
    int depthOf (const juce::ValueTree& tree)
    {
        // A leaf returns 1, and each level adds one to its deepest child: <a><b/><b/></a> gives 2.
        int deepest = 0;

        for (const auto& child : tree)
            deepest = juce::jmax (deepest, depthOf (child));

        return deepest + 1;
    }

    /** Documents are byte strings here: some of them are not valid UTF-8. */
    std::optional<juce::ValueTree> readDocument (const std::string& document)
    {
        // The pointer and byte count go in unchanged, so invalid UTF-8 and embedded zero bytes
        // reach the reader without any conversion to juce::String.
        return SavedState::parseDocument (document.data(), document.size());
    }
}

TEST (SavedState, NewInstanceWritesTheFramedSingleLineDocument)
{
    GrolvikAudioProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    // A frame holds 9 bytes besides the text: 4 for the tag, 4 for the length and 1 for the
    // trailing zero.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field counts only the text, excluding the trailing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // The expected text lists the ids in ascending order. The default of s1, 0.65f, appears as its
    // exact float value printed as a double: 0.6499999761581421.
    EXPECT_EQ (textOf (blob),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <x1>"
               "<PARAM id=\"d1\" value=\"0.0\"/><PARAM id=\"e1\" value=\"0.0\"/>"
               "<PARAM id=\"iG\" value=\"0.0\"/><PARAM id=\"oG\" value=\"0.0\"/>"
               "<PARAM id=\"p1\" value=\"0.0\"/><PARAM id=\"p2\" value=\"0.0\"/>"
               "<PARAM id=\"p3\" value=\"0.0\"/><PARAM id=\"s1\" value=\"0.6499999761581421\"/></x1>");
}

TEST (SavedState, SavingReplacesWhateverTheBlockHeld)
{
    GrolvikAudioProcessor processor;
    const auto fresh = saveState (processor);

    // The block starts with 100000 zero bytes; saving must replace them entirely rather than
    // append, or the block would not equal a fresh save.
    juce::MemoryBlock block (100000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block, fresh);
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    GrolvikAudioProcessor source;
    setAwayFromDefaults (source);
    const auto blob = saveState (source);

    GrolvikAudioProcessor target;
    restore (target, blob);

    for (const auto& spec : parameterTable)
        EXPECT_EQ (parameterValue (target, spec.id), parameterValue (source, spec.id)) << spec.id;

    // A restored processor must also save byte for byte the same blob it was restored from.
    EXPECT_EQ (saveState (target), blob);
}

TEST (SavedState, ParametersHoldingValuesNoHostShouldSendSaveWhatTheyPlayAndTheProjectReloads)
{
    // A host can leave NaN, infinity or a number outside the range in a parameter; the signal
    // path plays the default or the nearer end of the range instead. A save must write that
    // stand-in: a project holding "nan" would be refused whole when it is opened again.
    const float unusable[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    for (const auto& spec : parameterTable)
    {
        for (const auto value : unusable)
        {
            SCOPED_TRACE (juce::String (spec.id) + " holding " + juce::String (value));

            GrolvikAudioProcessor source;
            setAwayFromDefaults (source);
            // Only this one parameter receives the unusable value; the rest keep their
            // setAwayFromDefaults values.
            source.apvts.getRawParameterValue (spec.id)->store (value);
            // The object lives until the end of the iteration, covering the save and the restore
            // below.
            const FrameworkAssertionsExpected rangeAssertionsInDebugBuilds;

            GrolvikAudioProcessor target;
            restore (target, saveState (source));

            for (const auto& other : parameterTable)
                EXPECT_EQ (parameterValue (target, other.id), other.usableValue (parameterValue (source, other.id))) << other.id;
        }
    }
}

TEST (SavedState, RestoreRules)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        std::vector<std::pair<const char*, float>> expected;
    };

    const auto param = [] (const char* id, const char* value)
    {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    };

    const auto saved = stateWith (param ("p1", "5.0") + param ("s1", "1.0"));
    // Spaces bring the text to exactly maximumStateTextBytes, the largest size still accepted.
    const auto padded = saved + juce::String::repeatedString (" ", (int) (maximumStateTextBytes - saved.getNumBytesAsUTF8()));

    // The expected values show the rules: 3.14159 becomes 3.14, 7.77 becomes 7.8 and 0.7 becomes
    // 1. Out-of-range values go to the nearer end: 12 becomes 0, 0.1 becomes 0.65 and 99 becomes
    // 10. Unnamed parameters keep their setAwayFromDefaults values.
    const Case cases[] = {
        { "values snap to their step", frame (stateWith (param ("p1", "3.14159") + param ("iG", "7.77") + param ("e1", "0.7"))),
          { { "p1", 3.14f }, { "iG", 7.8f }, { "e1", 1.0f } } },
        { "values are held within their range", frame (stateWith (param ("oG", "12") + param ("s1", "0.1") + param ("p3", "99"))),
          { { "oG", 0.0f }, { "s1", 0.65f }, { "p3", 10.0f } } },
        { "a missing PARAM keeps the current value", frame (stateWith (param ("p1", "-2"))),
          { { "p1", -2.0f }, { "p2", -7.5f }, { "d1", 2.25f } } },
        { "a PARAM without value takes the default", frame (stateWith ("<PARAM id=\"iG\"/>")),
          { { "iG", 0.0f }, { "oG", -3.2f } } },
        { "another root tag is accepted", frame (stateWith (param ("p2", "1.5"), "preset")),
          { { "p2", 1.5f } } },
        { "no trailing zero byte", frame (saved, (juce::int32) saved.getNumBytesAsUTF8(), false),
          { { "p1", 5.0f }, { "s1", 1.0f } } },
        { "length field beyond the bytes present", frame (saved, 1 << 30),
          { { "p1", 5.0f }, { "s1", 1.0f } } },
        { "nesting at the limit", frame (stateWith (param ("p3", "4") + nested (maximumStateNestingDepth - 1))),
          { { "p3", 4.0f } } },
        { "text at the size limit", frame (padded),
          { { "p1", 5.0f }, { "s1", 1.0f } } },
        { "number forms the framework reads", frame (stateWith (param ("p1", "+3") + param ("p2", ".5") + param ("p3", "5.")
                                                                + param ("iG", "1.5E1") + param ("oG", "-25e-1") + param ("d1", "3.4e38"))),
          { { "p1", 3.0f }, { "p2", 0.5f }, { "p3", 5.0f }, { "iG", 15.0f }, { "oG", -2.5f }, { "d1", 3.0f } } },
        { "character references in values", frame (stateWith (param ("p1", "&#50;.&#x35;") + param ("p2", "&#x2D;4"))),
          { { "p1", 2.5f }, { "p2", -4.0f } } },
        { "no declaration, single quotes, whitespace and line breaks",
          frame ("<x1>\r\n\t<PARAM  id = 'p1'\n value='6'/>\n</x1 >\n"),
          { { "p1", 6.0f } } },
        { "declaration with encoding and standalone",
          frame ("<?xml version='1.0' encoding='utf-8' standalone='yes' ?><x1><PARAM id=\"p3\" value=\"7\"/></x1>"),
          { { "p3", 7.0f } } },
        { "a document of many elements at the size limit",
          frame (stateWith (param ("p1", "5") + juce::String::repeatedString ("<a b=\"1\"/>", (int) (maximumStateTextBytes - 200) / 10))),
          { { "p1", 5.0f } } },
        { "a document of many branches at the depth limit",
          frame (stateWith (param ("p1", "6") + juce::String::repeatedString (nested (maximumStateNestingDepth - 1),
                                                                             (int) (maximumStateTextBytes - 200) / (7 * (maximumStateNestingDepth - 1))))),
          { { "p1", 6.0f } } },
        { "values of elements that name no parameter are not read", frame (stateWith (param ("p1", "1") + param ("zz", "nan")
                                                                                      + "<other note=\"inf\"><PARAM id=\"p2\" value=\"nan\"/></other>")),
          { { "p1", 1.0f }, { "p2", -7.5f } } },
    };

    // Each case starts from the same non-default baseline, so kept values can be told apart from
    // defaults.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GrolvikAudioProcessor processor;
        setAwayFromDefaults (processor);

        // Even the accepted documents at the size and depth limits must be read within the small
        // stack and the time limit.
        runOnSmallStack (c.what, [&] { restore (processor, c.blob); });

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (parameterValue (processor, id), value, 1.0e-5f) << id;
    }
}

TEST (SavedState, SavingKeepsTheRootAndTheParametersAndLeavesOutUnknownContent)
{
    GrolvikAudioProcessor processor;
    // The document uses a foreign root, an unknown attribute on a PARAM element and an unknown
    // element, all of which the save below inspects.
    restore (processor, frame (stateWith ("<PARAM id=\"p1\" value=\"2.0\" note=\"dropped\"/><extra a=\"1\"/>", "preset")));

    const auto text = textOf (saveState (processor));
    EXPECT_TRUE (text.contains ("<preset><PARAM id=\"p1\" value=\"2.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"s1\"")) << text;   // re-appended for the parameter the document lacked
    EXPECT_FALSE (text.contains ("note")) << text;
    EXPECT_FALSE (text.contains ("extra")) << text;
}

TEST (SavedState, EveryAcceptedStateSavesIntoOneAcceptedAgainWithTheSameValues)
{
    const auto manyDistinctNames = []
    {
        juce::String elements;

        // The root's name counts as one, so the document uses exactly maximumDistinctNames names.
        for (int i = 0; i < maximumDistinctNames - 1; ++i)   // with the root's
            elements << "<n" << i << "/>";

        return elements;
    };

    const auto paramWithManyAttributes = []
    {
        juce::String attributes;

        // Together with id, the element carries exactly maximumAttributesPerElement attributes.
        for (int i = 0; i < maximumAttributesPerElement - 1; ++i)
            attributes << " a" << i << "=\"\"";

        return "<PARAM id=\"p3\"" + attributes + "/>";
    };

    const auto levels = "<PARAM id=\"oG\" value=\"-30\"/><PARAM id=\"p2\" value=\"12\"/>";

    const std::pair<const char*, juce::String> cases[] = {
        // Saved with each line feed written as a character reference, this text grows five
        // times, past the size limit.
        { "an attribute of 230,000 line feeds", stateWith (levels + juce::String ("<n a=\"")
                                                           + juce::String::repeatedString ("\n", 230000) + "\"/>") },
        { "as many distinct names as a document may use, none of them a parameter's", stateWith (manyDistinctNames()) },
        { "a parameter element with all the attributes an element may carry", stateWith (levels + paramWithManyAttributes()) },
        { "the same parameter twice: the last one counts", stateWith (levels + juce::String ("<PARAM id=\"p1\" value=\"5\"/><PARAM id=\"p1\" value=\"-4\"/>")) },
        { "a parameter named by an element of another type", stateWith (juce::String ("<other id=\"d1\" value=\"2.5\"/>") + levels) },
        { "a parameter without a value", stateWith ("<PARAM id=\"iG\"/>" + juce::String (levels)) },
        { "a foreign root", stateWith (levels, "preset") },
    };

    for (const auto& [what, document] : cases)
    {
        SCOPED_TRACE (what);
        GrolvikAudioProcessor first;
        setAwayFromDefaults (first);

        const auto blob = frame (document);
        // This checks the premise: unless the reader accepts the document, the case would not test
        // a round trip at all.
        ASSERT_TRUE (SavedState::read (blob.getData(), (int) blob.getSize()).has_value()) << "the state is refused";

        runOnSmallStack (what, [&] { restore (first, blob); });
        const auto saved = saveState (first);
        // Whatever the restore took in, the save must produce a blob the reader accepts again.
        ASSERT_TRUE (SavedState::read (saved.getData(), (int) saved.getSize()).has_value());

        GrolvikAudioProcessor second;
        restore (second, saved);

        for (const auto& spec : parameterTable)
            EXPECT_EQ (parameterValue (second, spec.id), parameterValue (first, spec.id)) << spec.id;

        // After one round trip the saved form is stable: saving again gives the same bytes.
        EXPECT_EQ (saveState (second), saved);
    }
}

TEST (SavedState, HostileBlobsChangeNothing)
{
    const auto valid = stateWith ("<PARAM id=\"p1\" value=\"9\"/>");
    // The padding makes the text exactly one byte longer than maximumStateTextBytes.
    const auto overLimit = valid + juce::String::repeatedString (" ", (int) (maximumStateTextBytes + 1 - valid.getNumBytesAsUTF8()));

    auto wrongMagic = frame (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Only the tag and length field, with no text.
    juce::MemoryBlock eightBytes (frame (valid).getData(), 8);

    std::vector<HostileState> cases {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", eightBytes },
        { "wrong magic", wrongMagic },
        { "length zero", frame (valid, 0) },
        { "negative length", frame (valid, -5) },
        { "text starting with a zero byte", frameAfterZeroByte (valid) },
        { "garbage", frame ("\x01\x02 not xml at all") },
        { "unclosed element", frame (stateWith ("<PARAM id=\"p1\" value=\"9\">")) },
        { "cut short", frame (valid.dropLastCharacters (12)) },
        { "text one byte over the size limit", frame (overLimit) },
        { "nesting above the limit", frame (stateWith ("<PARAM id=\"p1\" value=\"9\"/>" + nested (maximumStateNestingDepth))) },
        { "nesting 100,000 deep", frame (stateWith (nested (100000))) },
        { "nesting 200,000 deep", frame (stateWith (nested (200000))) },
        { "deep nesting hidden behind a quoted '/>'", frame (stateWith (nested (0) + juce::String::repeatedString ("<a b=\"/>\">", 200000))) },
        { "a valid parameter next to one that is not a number", frame (stateWith ("<PARAM id=\"p1\" value=\"9\"/><PARAM id=\"oG\" value=\"inf\"/>")) },
    };

    for (auto& known : hostileStates())
        cases.push_back (std::move (known));

    for (const auto& [what, blob] : cases)
    {
        SCOPED_TRACE (what);
        GrolvikAudioProcessor processor;
        setAwayFromDefaults (processor);
        // The save reflects every parameter, so an unchanged save afterwards shows that nothing
        // was applied.
        const auto before = saveState (processor);

        // Structured bindings cannot be captured by a lambda before C++20, so blob is rebound by
        // an init-capture.
        runOnSmallStack (what, [&, &blob = blob] { restore (processor, blob); });

        EXPECT_EQ (saveState (processor), before);
    }
}

TEST (SavedState, ParameterValuesMustBeFiniteNumbersInPlainDecimalForm)
{
    const auto stateWithValue = [] (const char* id, const juce::String& value)
    {
        return frame (stateWith ("<PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"/>"));
    };

    struct Case { const char* value; bool accepted; };
    // Refused are non-finite words, anything beyond float range such as 1e39, stray spaces, hex,
    // commas, incomplete exponents and a 33-character string. Values that only underflow, such as
    // 1e-300, are accepted.
    const Case cases[] = {
        { "nan", false }, { "NaN", false }, { "-nan", false }, { "inf", false }, { "-inf", false }, { "Infinity", false },
        { "1e99999999999", false }, { "1e400", false }, { "1e39", false }, { "-1e39", false }, { "1e1000", false },
        { "", false }, { " 1", false }, { "1 ", false }, { "abc", false }, { "5abc", false }, { "0x10", false },
        { "1,5", false }, { "1e", false }, { "e5", false }, { ".", false }, { "-", false }, { "--1", false }, { "1e+-2", false },
        { "1.0000000000000000000000000000001", false },   // 33 characters
        { "0", true }, { "-0.0", true }, { "12", true }, { "1e-300", true }, { "3.4e38", true }, { "-3.4E+38", true },
        { "0.6499999761581421", true }, { "9.5367431640625e-7", true },
    };

    for (const auto& c : cases)
    {
        for (const char* id : { "p1", "e1", "s1" })
        {
            SCOPED_TRACE (juce::String (id) + " = \"" + c.value + "\"");
            GrolvikAudioProcessor processor;
            setAwayFromDefaults (processor);
            const auto before = saveState (processor);

            restore (processor, stateWithValue (id, c.value));

            // A refused value must leave the saved state byte for byte as it was, and an accepted
            // one must change it.
            EXPECT_EQ (saveState (processor) != before, c.accepted);
            const auto* spec = findParameterSpec (id);
            const auto value = parameterValue (processor, id);
            // Whether accepted or not, the parameter must end up finite and within its range.
            EXPECT_TRUE (std::isfinite (value) && value >= spec->start && value <= spec->end) << value;
        }
    }
}

TEST (StateDocument, ReaderRefusesWhatNoStateWriterProduces)
{
    const auto root = [] (const std::string& content) { return "<x1>" + content + "</x1>"; };
    // Builds an empty root element carrying count attributes.
    const auto attributes = [] (int count)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"\"";

        return "<x1" + text + "/>";
    };

    const auto distinctNames = [] (int count)
    {
        std::string elements;

        for (int i = 0; i < count; ++i)
            elements += "<n" + std::to_string (i) + "/>";

        return elements;
    };

    // Every document in these groups must be refused as a whole.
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
                      root (distinctNames (maximumDistinctNames)) } },
    };

    for (const auto& [group, documents] : groups)
    {
        SCOPED_TRACE (group);

        for (const auto& document : documents)
            EXPECT_FALSE (readDocument (document).has_value()) << document;
    }

    EXPECT_TRUE (readDocument ("<x1 a=\"&#9;&#10;&#13;\t\xc2\xa0&#xA0;&#126;\xef\xbf\xbd&#xFFFD;\"/>").has_value());   // the controls a writer escapes, and their neighbours
    // Exactly maximumAttributesPerElement attributes is still accepted.
    EXPECT_TRUE (readDocument (attributes (maximumAttributesPerElement)).has_value());
    EXPECT_TRUE (readDocument (root (distinctNames (maximumDistinctNames - 1))).has_value());   // with the root's
}

TEST (StateDocument, ReaderBuildsTheTreeTheFrameworkParserBuiltForEveryDocumentItAccepts)
{
    GrolvikAudioProcessor fresh, adjusted;
    setAwayFromDefaults (adjusted);

    // The list covers the two saved forms, a foreign root with nested unknown content and
    // references, and whitespace between elements. It also covers prefixed and dotted names with
    // the predefined entities and multi-byte UTF-8, and literal and referenced tabs, line feeds
    // and carriage returns inside attribute values.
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
        const auto framework = juce::parseXML (juce::String::fromUTF8 (document.data(), (int) document.size()));
        ASSERT_TRUE (ours.has_value());
        ASSERT_NE (framework, nullptr);
        // The framework's XML is converted through ValueTree::fromXml, so both readers are
        // compared as trees rather than as text.
        EXPECT_TRUE (ours->isEquivalentTo (juce::ValueTree::fromXml (*framework)));
    }
}

TEST (StateDocument, DepthCountsEveryElementTheReaderBuilds)
{
    struct Case { const char* xml; int depth; };
    // The third case puts '>' and "/>" inside attribute values, and neither may end the tag.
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

    // The root plus maximumStateNestingDepth - 1 nested levels gives exactly the deepest tree the
    // reader accepts.
    const auto tree = readDocument (("<x1>" + nested (maximumStateNestingDepth - 1) + "</x1>").toStdString());
    ASSERT_TRUE (tree.has_value());
    EXPECT_EQ (depthOf (*tree), maximumStateNestingDepth);
}

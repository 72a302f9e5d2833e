/*
 * Checks the processor's saved state. getStateInformation writes the magic "VC2!", a little-endian
 * text length, the single-line XML text and a zero byte, and setStateInformation reads such frames
 * back. Tests cover byte-identical saves under a decimal-comma locale, round trips, and parameters
 * a host left unusable. They also cover how accepted documents are snapped, clamped and filled in,
 * and how blobs that are refused, including ones built to exceed size or depth limits, leave every
 * parameter as it was. Restores of unusual input run through runOnSmallStack to show they fit a
 * small stack.
 */
#include "State/SavedState.h"
#include "StateTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

TEST (SavedState, NewInstanceWritesTheFramedSingleLineDocument)
{
    GrolvikAudioProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    // Eight header bytes (four of magic, four of length) plus the closing zero make 9, so a blob
    // this small holds no text.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field counts the text alone, e.g. a 300-byte blob carries 291.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // Every parameter is written at its default, and s1's 0.65 appears as the double nearest the
    // float 0.65f.
    EXPECT_EQ (textOf (blob),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <x1>"
               "<PARAM id=\"d1\" value=\"0.0\"/><PARAM id=\"e1\" value=\"0.0\"/>"
               "<PARAM id=\"iG\" value=\"0.0\"/><PARAM id=\"oG\" value=\"0.0\"/>"
               "<PARAM id=\"p1\" value=\"0.0\"/><PARAM id=\"p2\" value=\"0.0\"/>"
               "<PARAM id=\"p3\" value=\"0.0\"/><PARAM id=\"s1\" value=\"0.6499999761581421\"/></x1>");
}

TEST (SavedState, SavesTheSameBytesAndReloadsInALocaleWithADecimalComma)
{
    GrolvikAudioProcessor source;
    setAwayFromDefaults (source);
    const auto classic = saveState (source);

    // Both the save and the restore below run under the comma locale, so neither may follow it.
    const ScopedDecimalCommaLocale decimalComma;
    const auto saved = saveState (source);
    EXPECT_EQ (saved, classic) << textOf (saved);

    GrolvikAudioProcessor target;
    restore (target, saved);

    for (const auto& spec : parameterTable)
        EXPECT_EQ (parameterValue (target, spec.id), parameterValue (source, spec.id)) << spec.id;
}

TEST (SavedState, SavingReplacesWhateverTheBlockHeld)
{
    GrolvikAudioProcessor processor;
    const auto fresh = saveState (processor);

    // A zero-filled 100,000-byte block must come back equal to a fresh save, so
    // getStateInformation replaces the contents rather than appending to them or keeping a tail.
    juce::MemoryBlock block (100000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block, fresh);
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    GrolvikAudioProcessor source;
    setAwayFromDefaults (source);
    expectAFreshInstanceReopensItTheSame (source, saveState (source));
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
            // Stores straight into the raw atomic, past any range check, to plant the unusable
            // value.
            source.apvts.getRawParameterValue (spec.id)->store (value);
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
    // Spaces pad the text to exactly maximumStateTextBytes, the largest size accepted;
    // HostileBlobsChangeNothing refuses one byte more.
    const auto padded = saved + juce::String::repeatedString (" ", (int) (maximumStateTextBytes - saved.getNumBytesAsUTF8()));

    // Expected values come from setAwayFromDefaults where a PARAM is absent, e.g. p2 -7.5 and d1
    // 2.25; 3.4e38 is a finite float and is clamped to d1's top of 3; the branch case repeats
    // nested (depth - 1), whose 7 bytes per level ("<a>" and "</a>") fill about
    // maximumStateTextBytes - 200; a zz value of nan and a PARAM inside another element are
    // skipped, not refused.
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

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GrolvikAudioProcessor processor;
        setAwayFromDefaults (processor);

        // Restores on a 128 KiB stack thread, so a parser that recurses per nesting level would
        // overflow here.
        runOnSmallStack (c.what, [&] { restore (processor, c.blob); });

        // A tolerance of 1e-5 absorbs float rounding, e.g. the float nearest 3.14.
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (parameterValue (processor, id), value, 1.0e-5f) << id;
    }
}

TEST (SavedState, SavingKeepsTheRootAndTheParametersAndLeavesOutUnknownContent)
{
    GrolvikAudioProcessor processor;
    // A foreign root, an unknown attribute and an unknown element, all of which the save below
    // must handle.
    restore (processor, frame (stateWith ("<PARAM id=\"p1\" value=\"2.0\" note=\"dropped\"/><extra a=\"1\"/>", "preset")));

    const auto text = textOf (saveState (processor));
    EXPECT_TRUE (text.contains ("<preset><PARAM id=\"p1\" value=\"2.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"s1\"")) << text;   // re-appended for the parameter the document lacked
    EXPECT_FALSE (text.contains ("note")) << text;
    EXPECT_FALSE (text.contains ("extra")) << text;
}

TEST (SavedState, EveryAcceptedStateSavesIntoOneAcceptedAgainWithTheSameValues)
{
    // None of these names is a parameter's, so the save drops them and the reloaded copy must
    // still hold the same values.
    const auto manyDistinctNames = []
    {
        juce::String elements;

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
        { "a foreign root with the longest name a document may use, saved twice over",
          stateWith (levels, juce::String::repeatedString ("r", (int) maximumNameBytes)) },
    };

    for (const auto& [what, document] : cases)
    {
        SCOPED_TRACE (what);
        GrolvikAudioProcessor first;
        setAwayFromDefaults (first);

        const auto blob = frame (document);
        // The reader must accept the document, so what this test checks is the save, not a
        // refusal.
        ASSERT_TRUE (SavedState::read (blob.getData(), (int) blob.getSize()).has_value()) << "the state is refused";

        runOnSmallStack (what, [&] { restore (first, blob); });
        const auto saved = saveState (first);
        // The saved text must itself be accepted, e.g. the 230,000 line feeds must not come back
        // as references that exceed the size limit.
        ASSERT_TRUE (SavedState::read (saved.getData(), (int) saved.getSize()).has_value());

        expectAFreshInstanceReopensItTheSame (first, saved);
    }
}

TEST (SavedState, HostileBlobsChangeNothing)
{
    const auto valid = stateWith ("<PARAM id=\"p1\" value=\"9\"/>");
    // One byte over the limit: the padded case in RestoreRules is accepted at exactly the limit.
    const auto overLimit = valid + juce::String::repeatedString (" ", (int) (maximumStateTextBytes + 1 - valid.getNumBytesAsUTF8()));

    auto wrongMagic = frame (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // The 8 header bytes of a valid frame, with no text after them.
    juce::MemoryBlock eightBytes (frame (valid).getData(), 8);

    // The quoted-"/>" case opens an element with each `<a b="/>">`, so a scanner that treated the
    // quoted "/>" as closing would miss 200,000 levels of depth; the inf case shows one bad value
    // refuses the whole document, so p1 does not become 9.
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

    // Adds the further refused blobs that hostileStates supplies.
    for (auto& known : hostileStates())
        cases.push_back (std::move (known));

    for (const auto& [what, blob] : cases)
    {
        SCOPED_TRACE (what);
        GrolvikAudioProcessor processor;
        setAwayFromDefaults (processor);
        const auto before = saveState (processor);

        // Takes blob by an init-capture because a structured binding cannot be captured directly
        // before C++20.
        runOnSmallStack (what, [&, &blob = blob] { restore (processor, blob); });

        // Byte-equal saves show that no parameter moved.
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
        // Each value string is tried against three parameters in turn.
        for (const char* id : { "p1", "e1", "s1" })
        {
            SCOPED_TRACE (juce::String (id) + " = \"" + c.value + "\"");
            GrolvikAudioProcessor processor;
            setAwayFromDefaults (processor);
            const auto before = saveState (processor);

            restore (processor, stateWithValue (id, c.value));

            // Acceptance is read from the save changing, so each accepted value, once snapped and
            // clamped, must differ from what setAwayFromDefaults left.
            EXPECT_EQ (saveState (processor) != before, c.accepted);
            const auto* spec = findParameterSpec (id);
            const auto value = parameterValue (processor, id);
            // Whether the value was accepted or refused, the parameter stays finite and inside its
            // range.
            EXPECT_TRUE (std::isfinite (value) && value >= spec->start && value <= spec->end) << value;
        }
    }
}

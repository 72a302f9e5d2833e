#include "StateBlob.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::String textOf (const juce::MemoryBlock& blob)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    /** A blob in the framework's framing around any bytes; the length field may be overridden. */
    juce::MemoryBlock frameBytes (const void* text, size_t numBytes, std::optional<juce::int32> lengthField = {}, bool trailingZero = true)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (lengthField.value_or ((juce::int32) numBytes + 1));
        out.write (text, numBytes);

        if (trailingZero)
            out.writeByte (0);

        return out.getMemoryBlock();
    }

    juce::MemoryBlock frame (const juce::String& text, std::optional<juce::int32> lengthField = {}, bool trailingZero = true)
    {
        return frameBytes (text.toRawUTF8(), text.getNumBytesAsUTF8(), lengthField, trailingZero);
    }

    juce::MemoryBlock frameAfterZeroByte (const juce::String& text)
    {
        juce::MemoryBlock bytes (1, true);
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return frameBytes (bytes.getData(), bytes.getSize());
    }

    juce::String stateWith (const juce::String& params, const juce::String& root = "x1")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + params + "</" + root + ">";
    }

    juce::String nested (int depth)
    {
        juce::String open, close;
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
        setParameter (processor, "p1", 4.25f);
        setParameter (processor, "p2", -7.5f);
        setParameter (processor, "p3", 2.0f);
        setParameter (processor, "e1", 1.0f);
        setParameter (processor, "iG", 6.5f);
        setParameter (processor, "oG", -3.2f);
        setParameter (processor, "d1", 2.25f);
        setParameter (processor, "s1", 1.0f);
    }

    /** Runs a function on a thread with a small stack, as some hosts restore state on. */
    void runOnSmallStack (std::function<void()> function, size_t stackBytes = 128 * 1024)
    {
        struct SmallStackThread : juce::Thread
        {
            SmallStackThread (std::function<void()> f, size_t stack) : juce::Thread ("state restore", stack), work (std::move (f)) {}
            void run() override { work(); }
            std::function<void()> work;
        };

        SmallStackThread thread (std::move (function), stackBytes);
        ASSERT_TRUE (thread.startThread());
        ASSERT_TRUE (thread.waitForThreadToExit (60000));
    }
}

TEST (StateBlob, NewInstanceWritesTheFramedSingleLineDocument)
{
    GrolvikAudioProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    EXPECT_EQ (textOf (blob),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <x1>"
               "<PARAM id=\"d1\" value=\"0.0\"/><PARAM id=\"e1\" value=\"0.0\"/>"
               "<PARAM id=\"iG\" value=\"0.0\"/><PARAM id=\"oG\" value=\"0.0\"/>"
               "<PARAM id=\"p1\" value=\"0.0\"/><PARAM id=\"p2\" value=\"0.0\"/>"
               "<PARAM id=\"p3\" value=\"0.0\"/><PARAM id=\"s1\" value=\"0.6499999761581421\"/></x1>");
}

TEST (StateBlob, SavingReplacesWhateverTheBlockHeld)
{
    GrolvikAudioProcessor processor;
    const auto fresh = saveState (processor);

    juce::MemoryBlock block (100000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block, fresh);
}

TEST (StateBlob, RoundTripRestoresEveryParameter)
{
    GrolvikAudioProcessor source;
    setAwayFromDefaults (source);
    const auto blob = saveState (source);

    GrolvikAudioProcessor target;
    restore (target, blob);

    for (const auto& spec : parameterTable)
        EXPECT_EQ (parameterValue (target, spec.id), parameterValue (source, spec.id)) << spec.id;

    EXPECT_EQ (saveState (target), blob);
}

TEST (StateBlob, RestoreRules)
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GrolvikAudioProcessor processor;
        setAwayFromDefaults (processor);

        runOnSmallStack ([&] { restore (processor, c.blob); });

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (parameterValue (processor, id), value, 1.0e-5f) << id;
    }
}

TEST (StateBlob, ForeignRootAndUnknownContentAreWrittenBackBySave)
{
    GrolvikAudioProcessor processor;
    restore (processor, frame (stateWith ("<PARAM id=\"p1\" value=\"2.0\" note=\"kept\"/><extra a=\"1\"/>", "preset")));

    const auto text = textOf (saveState (processor));
    EXPECT_TRUE (text.contains ("<preset>")) << text;
    EXPECT_TRUE (text.contains ("note=\"kept\"")) << text;
    EXPECT_TRUE (text.contains ("<extra a=\"1\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"s1\"")) << text;   // re-appended for the parameter the document lacked
}

TEST (StateBlob, HostileBlobsChangeNothing)
{
    const auto valid = stateWith ("<PARAM id=\"p1\" value=\"9\"/>");

    auto wrongMagic = frame (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    juce::MemoryBlock eightBytes (frame (valid).getData(), 8);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", eightBytes },
        { "wrong magic", wrongMagic },
        { "length zero", frame (valid, 0) },
        { "negative length", frame (valid, -5) },
        { "text starting with a zero byte", frameAfterZeroByte (valid) },
        { "garbage", frame ("\x01\x02 not xml at all") },
        { "unclosed element", frame (stateWith ("<PARAM id=\"p1\" value=\"9\">")) },
        { "cut short", frame (valid.dropLastCharacters (12)) },
        { "nesting above the limit", frame (stateWith ("<PARAM id=\"p1\" value=\"9\"/>" + nested (maximumStateNestingDepth))) },
        { "nesting 200,000 deep", frame (stateWith (nested (200000))) },
        { "deep nesting hidden behind a quoted '/>'", frame (stateWith (nested (0) + juce::String::repeatedString ("<a b=\"/>\">", 200000))) },
    };

    for (const auto& [what, blob] : cases)
    {
        SCOPED_TRACE (what);
        GrolvikAudioProcessor processor;
        setAwayFromDefaults (processor);
        const auto before = saveState (processor);

        runOnSmallStack ([&, &blob = blob] { restore (processor, blob); });

        EXPECT_EQ (saveState (processor), before);
    }
}

TEST (StateBlob, NestingScanFollowsTheParsersRules)
{
    struct Case { const char* xml; int depth; };
    const Case cases[] = {
        { "<a/>", 1 },
        { "<a><b/><b/></a>", 2 },
        { "<a x='>' y=\"/>\"><b/></a>", 2 },
        { "<a><!-- <b><c><d> --></a>", 1 },
        { "<a><![CDATA[ <b><c> ]]></a>", 1 },
        { "<?xml version=\"1.0\"?><!DOCTYPE a><a><b><c/></b></a>", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        const auto length = std::strlen (c.xml);
        EXPECT_FALSE (xmlNestsDeeperThan (c.xml, length, c.depth));
        EXPECT_TRUE (xmlNestsDeeperThan (c.xml, length, c.depth - 1));
    }
}

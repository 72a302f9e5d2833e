/*
 * Checks StateFraming::write and findText. write replaces the block with the magic, a length
 * counting the text but not its closing zero, the text and that zero. findText returns the text
 * the framing points at, or nothing. textIn caps the text at 100 bytes so the limit cases stay
 * short.
 */
#include "State/StateFraming.h"
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    std::optional<std::string> textIn (const juce::MemoryBlock& blob, size_t maximumTextBytes = 100)
    {
        const auto text = StateFraming::findText (blob.getData(), (int) blob.getSize(), maximumTextBytes);
        // Copied into std::string so EXPECT_EQ can compare it with the expected std::optional.
        return text.has_value() ? std::optional<std::string> (*text) : std::nullopt;
    }
}

TEST (StateFraming, WritesTheFrameworksFramingAndFindsTheTextInIt)
{
    juce::MemoryBlock blob (1000, true);
    StateFraming::write ("<x1/>", blob);

    EXPECT_EQ (blob, frame ("<x1/>", 5));   // the length counts the text, not its zero byte
    // 14 bytes: 8 of header, the 5 of "<x1/>" and the closing zero.
    EXPECT_EQ (blob.getSize(), 14u);
    EXPECT_EQ (textIn (blob), "<x1/>");
}

TEST (StateFraming, FindsTheTextOnlyWhereTheFramingSaysItIs)
{
    auto wrongMagic = frame ("<x1/>");
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // A length beyond the bytes present falls back to the bytes present, a shorter length cuts the
    // text ("<x1"), and a zero byte ends it early; length 1 over just the zero gives an empty
    // text, which counts as none.
    const std::pair<const char*, std::pair<juce::MemoryBlock, std::optional<std::string>>> cases[] = {
        { "no trailing zero", { frame ("<x1/>", 5, false), "<x1/>" } },
        { "a length beyond the bytes present", { frame ("<x1/>", 1 << 30), "<x1/>" } },
        { "a length shorter than the text", { frame ("<x1/>", 3), "<x1" } },
        { "a zero byte inside the text", { frameStateBytes ("<x1/>\0<x2/>", 11, 11), "<x1/>" } },
        { "the text at the limit", { frame (juce::String::repeatedString ("a", 100)), std::string (100, 'a') } },
        { "a text over the limit", { frame (juce::String::repeatedString ("a", 101)), std::nullopt } },
        { "a length of 0", { frame ("<x1/>", 0), std::nullopt } },
        { "a negative length", { frame ("<x1/>", -5), std::nullopt } },
        { "an empty text", { frame ("", 1), std::nullopt } },
        { "a zero byte first", { frameAfterZeroByte ("<x1/>"), std::nullopt } },
        { "another magic number", { wrongMagic, std::nullopt } },
        { "nothing but the header", { juce::MemoryBlock (frame ("<x1/>").getData(), 8), std::nullopt } },
        { "nothing", { juce::MemoryBlock(), std::nullopt } },
    };

    for (const auto& [what, c] : cases)
        EXPECT_EQ (textIn (c.first), c.second) << what;
}

/*
 * Checks the processor's parameters as a host sees them, against a table in host order: count,
 * order, IDs, names, flags, linear ranges, defaults and default texts. It then checks how values
 * turn into text, how text turns back into values (clamped to the range and snapped to the step)
 * and how findParameterSpec looks entries up. Each test builds its own GrolvikAudioProcessor, so
 * no case depends on another's state.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    // One row per parameter in host order; start, end and interval are compared exactly against
    // the range, so they must equal the declared floats.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue;
        const char* defaultText;
    };

    // Host order, ranges and texts as the host must see them.
    const ExpectedParameter expectedParameters[] = {
        { "p1", "P1", -30.0f, 30.0f, 0.01f, 0.0f,  "0.00" },
        { "p2", "P2", -30.0f, 30.0f, 0.01f, 0.0f,  "0.00" },
        { "p3", "P3",   0.0f, 10.0f, 0.01f, 0.0f,  "0.00" },
        { "e1", "E1",   0.0f,  1.0f, 1.0f,  0.0f,  "Off" },
        { "iG", "IG",   0.0f, 30.0f, 0.1f,  0.0f,  "0.0" },
        { "oG", "OG", -30.0f,  0.0f, 0.1f,  0.0f,  "0.0" },
        { "d1", "D1",   0.0f,  3.0f, 0.01f, 0.0f,  "0.00" },
        { "s1", "S1",  0.65f,  1.0f, 0.01f, 0.65f, "0.65" },
    };
}

TEST (Parameters, HostSeesTheEightParametersInOrderWithRangesDefaultsAndTexts)
{
    GrolvikAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // ASSERT stops the test on a count mismatch, so the loop below never reads past the table.
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& expected = expectedParameters[index];
        // Tags every failure in this iteration with the parameter's ID.
        SCOPED_TRACE (expected.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        // ASSERT, not EXPECT, so a parameter that is not ranged ends the test instead of being
        // dereferenced as null.
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, expected.start);
        EXPECT_EQ (range.end, expected.end);
        EXPECT_EQ (range.interval, expected.interval);
        // A skew of 1 with no symmetric skew makes the mapping to 0..1 linear.
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is checked twice, through the processor's live value and by converting the
        // normalised default back, so the two must agree.
        EXPECT_EQ (parameterValue (processor, expected.id), expected.defaultValue);
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
    }
}

TEST (Parameters, ValueTextsCarryTheIntervalsDecimalsAndNoUnit)
{
    GrolvikAudioProcessor processor;

    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "p1", -12.5f, "-12.50" }, { "p2", 30.0f, "30.00" }, { "p3", 3.33f, "3.33" },
        { "iG", 12.3f, "12.3" },    { "oG", -6.0f, "-6.0" },  { "d1", 1.5f, "1.50" },
        { "s1", 1.0f, "1.00" },     { "e1", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor.apvts.getParameter (c.id);
        // Plain value to 0..1 and back to text: p1 at -12.5 gives "-12.50", two decimals for a
        // 0.01 step and no unit; iG and oG, stepped by 0.1, show one decimal.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), 100), c.text);
    }
}

TEST (Parameters, TextIsReadAsANumberAndValuesSnapToTheirStepWithinTheRange)
{
    GrolvikAudioProcessor processor;

    struct Case { const char* id; const char* text; float expected; };
    // "6.004" snaps to 6.0 on a 0.01 step; "-40" clamps to oG's start of -30; for s1, "0.3" clamps
    // up to 0.65 and "2" down to 1.0.
    const Case cases[] = {
        { "p1", "6.004", 6.0f },  { "iG", "12.34", 12.3f }, { "oG", "-40", -30.0f },
        { "s1", "0.3", 0.65f },   { "s1", "2", 1.0f },      { "d1", "1.234", 1.23f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.text);
        auto* parameter = processor.apvts.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->getValueForText (c.text));
        // Tolerance because the value passes through the normalised float before it is read back.
        EXPECT_NEAR (parameterValue (processor, c.id), c.expected, 1.0e-5f);
    }
}

TEST (Parameters, TableLookupFindsByIdentifierAndByControlName)
{
    // The ID and the control name give the same entry; the display name "P2" and an unknown word
    // both give null.
    EXPECT_EQ (findParameterSpec ("p2"), findParameterSpec ("sub-bass"));
    EXPECT_STREQ (findParameterSpec ("saturation")->id, "d1");
    EXPECT_EQ (findParameterSpec ("P2"), nullptr);
    EXPECT_EQ (findParameterSpec ("volume"), nullptr);
}

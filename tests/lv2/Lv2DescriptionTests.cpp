/*
 * Tests lv2::reviseDspTurtle and lv2::reviseManifestTurtle, which rewrite the framework's
 * generated Turtle from a DescriptionFacts value. Each test loads a fixture, revises it with the
 * same example facts, and searches the flattened result for text fragments, so the checks do not
 * depend on the writer's line breaks or indentation. The tests cover which properties go and which
 * are added, the numbering of the parameter ports after the wrapper's own ports, numbers written
 * the same whatever the locale, and refusal of input whose ports differ from what the code
 * expects.
 */
#include "Lv2Description.h"

#include <gtest/gtest.h>

using namespace kelvaro;

namespace
{
    const juce::File fixtures (KELVARO_LV2_FIXTURES);

    lv2::DescriptionFacts exampleFacts()
    {
        lv2::DescriptionFacts facts;
        facts.pluginUri = "https://example.com/plug";
        facts.pluginClass = "http://lv2plug.in/ns/lv2core#EQPlugin";
        facts.contactEmail = "help@example.com";
        facts.presetsFile = "presets.ttl";
        // Going by the expected fragments, each port lists symbol, name, minimum, maximum,
        // default, toggled flag, unit and scale points, and the three ports come out at indices 3,
        // 4 and 5.
        facts.controlPorts = {
            { "gain", "Gain", -30.0f, 0.0f, 0.0f, false, "http://lv2plug.in/ns/extensions/units#db", {} },
            { "switch", "Switch", 0.0f, 1.0f, 0.0f, true, {}, {} },
            { "size", "Size", 0.65f, 1.0f, 0.65f, false, {}, { { 1.0f, "100%" }, { 0.65f, "65%" } } },
        };
        return facts;
    }

    /** The text with every run of whitespace made one space, so that fragments can be found
        whatever the writer's layout.
    */
    std::string flattened (const std::string& text)
    {
        std::string result;

        // Whitespace runs become one space and leading whitespace is dropped: "\n  a \t b\n" gives
        // "a b ".
        for (const auto c : text)
            if (! std::isspace ((unsigned char) c) || (! result.empty() && result.back() != ' '))
                result += std::isspace ((unsigned char) c) ? ' ' : c;

        return result;
    }

    std::string revisedDsp (const std::string& turtle, juce::Result& result)
    {
        std::string revised;
        result = lv2::reviseDspTurtle (turtle, "file:///bundle/dsp.ttl", exampleFacts(), revised);
        return flattened (revised);
    }

    std::string fixture (const char* name)
    {
        return fixtures.getChildFile (name).loadFileAsString().toStdString();
    }
}

TEST (Lv2Description, TheParametersBecomeControlPortsAfterTheWrappersOwnAndThePatchPropertiesGo)
{
    auto result = juce::Result::ok();
    const auto dsp = revisedDsp (fixture ("framework-dsp.ttl"), result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (dsp.find ("lv2:Parameter"), std::string::npos) << dsp;
    EXPECT_EQ (dsp.find ("patch:writable"), std::string::npos) << dsp;
    EXPECT_EQ (dsp.find ("patch:readable"), std::string::npos) << dsp;
    EXPECT_EQ (dsp.find ("plug:gain"), std::string::npos) << dsp;

    // Each fragment spans a whole port description up to its closing "]", so it also fixes the
    // order of the properties and that nothing sits between them.
    const std::string expected[] = {
        "a lv2:EQPlugin",
        "foaf:mbox <mailto:help@example.com>",
        "lv2:symbol \"enabled\"",   // the wrapper's own ports stay as they were
        "a lv2:InputPort , lv2:ControlPort ; lv2:index 3 ; lv2:symbol \"gain\" ; lv2:name \"Gain\" ; "
            "lv2:default 0 ; lv2:minimum -30 ; lv2:maximum 0 ; units:unit units:db ]",
        "lv2:index 4 ; lv2:symbol \"switch\" ; lv2:name \"Switch\" ; lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 1 ; "
            "lv2:portProperty lv2:toggled ]",
        "lv2:index 5 ; lv2:symbol \"size\" ; lv2:name \"Size\" ; lv2:default 0.65 ; lv2:minimum 0.65 ; lv2:maximum 1 ; "
            "lv2:portProperty lv2:enumeration ; lv2:scalePoint [ rdfs:label \"100%\" ; rdf:value 1 ] , "
            "[ rdfs:label \"65%\" ; rdf:value 0.65 ] ]",
    };

    for (const auto& fragment : expected)
        EXPECT_NE (dsp.find (fragment), std::string::npos) << fragment << "\nin\n" << dsp;
}

TEST (Lv2Description, NumbersAreWrittenTheSameInALocaleWithADecimalComma)
{
    auto classicResult = juce::Result::ok();
    const auto classic = revisedDsp (fixture ("framework-dsp.ttl"), classicResult);

    struct DecimalComma : std::numpunct<char> { char do_decimal_point() const override { return ','; } };
    // The new locale owns the facet and frees it; the previous global locale is restored right
    // after, so only the second revision runs where 0.65 could print as "0,65".
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new DecimalComma));
    auto result = juce::Result::ok();
    const auto underComma = revisedDsp (fixture ("framework-dsp.ttl"), result);
    std::locale::global (previous);

    EXPECT_EQ (underComma, classic);
}

TEST (Lv2Description, StopsWhenTheWrappersPortsAreNotWhatTheCodeExpects)
{
    auto result = juce::Result::ok();

    // The wrapper's ports changed, or the revision ran twice: the parameters' port numbers
    // would not be those the wrapper's code gives them.
    auto changed = fixture ("framework-dsp.ttl");
    // "lv2:index 1 ;" is 13 characters and is replaced by text of the same length; the error
    // message is expected to name "enabled".
    changed.replace (changed.find ("lv2:index 1 ;"), 13, "lv2:index 7 ;");
    revisedDsp (changed, result);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("enabled")) << result.getErrorMessage();

    // Input without the wrapper's ports is refused too; each call overwrites result.
    revisedDsp ("<https://example.com/plug> a lv2:Plugin", result);
    EXPECT_TRUE (result.failed());
}

TEST (Lv2Description, TheManifestNamesThePresetsAndLeavesOutAPresetWithoutAName)
{
    std::string revised;
    const auto result = lv2::reviseManifestTurtle (fixture ("framework-manifest.ttl"), "file:///bundle/manifest.ttl", exampleFacts(), revised);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto manifest = flattened (revised);

    // The preset without a name leaves no trace: neither "preset1" nor a quoted "0" may appear,
    // while the named preset keeps its label.
    EXPECT_EQ (manifest.find ("preset1"), std::string::npos) << manifest;
    EXPECT_EQ (manifest.find ("\"0\""), std::string::npos) << manifest;
    EXPECT_NE (manifest.find ("rdfs:label \"Named\""), std::string::npos) << manifest;
    // The presets file comes from facts.presetsFile, and the reference to dsp.ttl must remain.
    EXPECT_NE (manifest.find ("rdfs:seeAlso <presets.ttl>"), std::string::npos) << manifest;
    EXPECT_NE (manifest.find ("rdfs:seeAlso <dsp.ttl>"), std::string::npos) << manifest;
}

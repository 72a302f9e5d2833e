/*
 * Turns the parameter table into command-line controls: which parameters the tool offers, how
 * their ranges and values are worded in messages and help, and how each given value is checked
 * into a host::Setting. Every sound control takes a value, switches included, and
 * controlsFromOptions reads them back from already parsed arguments.
 */
#include "Controls.h"
#include "Failure.h"
#include "Exactly.h"
#include "NumberText.h"

namespace kelvaro::cli
{

namespace
{
    /** A number without trailing zeros: 30 -> "30", 0.65 -> "0.65". */
    juce::String formatNumber (float value)
    {
        // Zeros are trimmed first and then a point left bare: "0.50" becomes "0.5".
        return numberText (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    host::Setting parseSwitch (const ParameterSpec& parameter, const juce::String& text, const juce::String& given)
    {
        // Case and surrounding blanks are ignored, so " ON " is accepted.
        const auto word = text.trim().toLowerCase();

        if (word == "on" || word == "1")
            return { parameter, 1.0f };

        if (word == "off" || word == "0")
            return { parameter, 0.0f };

        fail (exitUsage, given + " " + text + " is not valid (on or off)");
    }
}

std::vector<const ParameterSpec*> soundControls()
{
    std::vector<const ParameterSpec*> controls;

    // Every table entry except the editor's scale is offered.
    for (const auto& parameter : parameterTable)
        if (juce::String (parameter.id) != ParameterIDs::scale)
            controls.push_back (&parameter);

    return controls;
}

bool isToneControl (const ParameterSpec& parameter)
{
    return ! parameter.isSwitch && juce::String (parameter.id) != ParameterIDs::saturation;
}

juce::String describeRange (const ParameterSpec& parameter)
{
    if (parameter.isSwitch)
        return "on or off";

    return (formatNumber (parameter.start) + " to " + formatNumber (parameter.end) + " " + juce::String (parameter.unit)).trimEnd();
}

juce::String describeValue (const ParameterSpec& parameter, float value)
{
    if (parameter.isSwitch)
        return ! kelvaro::exactlyEqual (value, 0.0f) ? "on" : "off";

    // A "+" is added only where the range reaches below zero, so signed controls print "+10" and
    // others "10".
    const auto number = (value > 0.0f && parameter.start < 0.0f ? "+" : "") + formatNumber (value);
    return (number + " " + juce::String (parameter.unit)).trimEnd();
}

host::Setting parseControlValue (const ParameterSpec& parameter, const juce::String& text, const juce::String& given)
{
    if (parameter.isSwitch)
        return parseSwitch (parameter, text, given);

    double value = 0.0;

    // parseNumber already refuses "inf" and "nan"; a huge number arrives as an infinity and fails
    // the range check.
    if (! parseNumber (text, value))
        fail (exitUsage, given + " " + text + " is not a number (" + describeRange (parameter) + ")");

    if (value < parameter.start || value > parameter.end)
        fail (exitUsage, given + " " + text + " is out of range (" + describeRange (parameter) + ")");

    // Narrowed to float only after the range check.
    return { parameter, (float) value };
}

host::Settings controlsFromOptions (const CommandArguments& arguments)
{
    host::Settings settings;

    // The outer loop runs over the options, so settings keep the user's order and a control given
    // twice yields two settings; options that are not controls are skipped.
    for (const auto& option : arguments.options())
        for (const auto* parameter : soundControls())
            if (option.name == "--" + juce::String (parameter->controlName))
                settings.push_back (parseControlValue (*parameter, option.value, option.name));

    return settings;
}

std::vector<AcceptedOption> controlOptions()
{
    std::vector<AcceptedOption> options;

    // Switches take a value too, as in "--tube on".
    for (const auto* parameter : soundControls())
        options.push_back ({ "--" + juce::String (parameter->controlName), true });

    return options;
}

} // namespace kelvaro::cli

/*
 * Splits one command's arguments into options and positional names, checked against the options
 * that command accepts, and parses the numbers given as option values. Every refusal goes through
 * fail() with the usage exit code. parseWholeNumber builds on parseNumber, so both refuse the same
 * texts.
 */
#include "CommandLine.h"
#include "Failure.h"
#include "Exactly.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelvaro::cli
{

namespace
{
    const AcceptedOption* findAccepted (const std::vector<AcceptedOption>& accepted, const juce::String& name)
    {
        const auto match = std::find_if (accepted.begin(), accepted.end(),
                                         [&] (const AcceptedOption& option) { return name == option.name; });
        return match != accepted.end() ? &*match : nullptr;
    }

    bool looksLikeOption (const juce::String& argument)
    {
        // A lone "-" is not an option, so it stays a positional argument.
        return argument.startsWith ("-") && argument.length() > 1;
    }
}

CommandArguments::CommandArguments (const juce::StringArray& arguments, const std::vector<AcceptedOption>& accepted,
                                    const juce::String& commandName)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (! looksLikeOption (argument))
        {
            // An empty name would stand for the current folder, or be dropped.
            if (argument.isEmpty())
                fail (exitUsage, "an empty argument was given where '" + commandName + "' takes a file name");

            rest.add (argument);
            continue;
        }

        // Splits at the first '=', so "--name=a=b" gives the value "a=b".
        const auto hasInlineValue = argument.containsChar ('=');
        const auto name = hasInlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
        const auto* option = findAccepted (accepted, name);

        if (option == nullptr)
            fail (exitUsage, "unknown option " + name + " for '" + commandName + "' (see kelvaro help " + commandName + ")");

        if (! option->takesValue)
        {
            if (hasInlineValue)
                fail (exitUsage, name + " takes no value");

            given.push_back ({ name, {} });
            continue;
        }

        if (! hasInlineValue && i + 1 >= arguments.size())
            fail (exitUsage, name + " needs a value");

        // A value from the next argument is taken as it is, even when it starts with '-':
        // "--output -6" keeps -6.
        const auto value = hasInlineValue ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

        // An empty path would mean the current folder or the root, or nothing at all.
        if (value.isEmpty())
            fail (exitUsage, name + " needs a value, and was given an empty one");

        given.push_back ({ name, value });
    }
}

bool CommandArguments::has (const juce::String& name) const
{
    return std::any_of (given.begin(), given.end(), [&] (const Option& option) { return option.name == name; });
}

juce::String CommandArguments::valueOf (const juce::String& name) const
{
    const auto values = valuesOf (name);
    // The last occurrence wins: "--hf 1 --hf 2" gives "2".
    return values.isEmpty() ? juce::String() : values[values.size() - 1];
}

juce::StringArray CommandArguments::valuesOf (const juce::String& name) const
{
    juce::StringArray values;

    for (const auto& option : given)
        if (option.name == name)
            values.add (option.value);

    return values;
}

//==============================================================================
bool parseNumber (const juce::String& text, double& result)
{
    // Blanks around the number are trimmed, and only digits, points, signs and exponent letters
    // may remain.
    const auto trimmed = text.trim();

    // strtod alone would also take "inf", "nan", hexadecimal and leading blanks.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return false;

    // A number too large for a double reads as an infinity, which every range refuses as out of
    // range: it is a number, only a huge one.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    result = kelvaro::parseNumber (utf8.c_str(), &end);
    // The whole text must be used up, so text left over after a number refuses it; a NaN result is
    // refused too.
    return end == utf8.c_str() + utf8.size() && ! std::isnan (result);
}

int parseWholeNumber (const juce::String& option, const juce::String& text, int minimum, int maximum)
{
    double value = 0.0;
    const auto range = " (" + juce::String (minimum) + " to " + juce::String (maximum) + ")";

    // 2.5 fails as not whole, while "3.0" and "1e3" give 3 and 1000; an infinity equals its floor
    // and so fails as out of range below.
    if (! parseNumber (text, value) || ! kelvaro::exactlyEqual (value, std::floor (value)))
        fail (exitUsage, option + " " + text + " is not a whole number" + range);

    // The range check comes before the cast to int, so the cast never sees a value outside
    // [minimum, maximum].
    if (value < minimum || value > maximum)
        fail (exitUsage, option + " " + text + " is out of range" + range);

    return (int) value;
}

} // namespace kelvaro::cli

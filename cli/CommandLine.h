#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kelvaro::cli
{

/** An option a command accepts: "--name VALUE" (or "--name=VALUE") when it takes a value,
    else a plain "--name" switch.
*/
struct AcceptedOption
{
    juce::String name;
    bool takesValue;
};

/** One command's arguments, split into options and the remaining (positional) arguments.

    Parsed by hand rather than with juce::ArgumentList, which takes any argument starting with
    '-' for an option, so "--output -6" would lose its value.
*/
class CommandArguments
{
public:
    /** Parses the arguments after the command name. Fails (usage) on an option that the command
        does not accept, a switch given a value, an option missing its value or given an empty
        one, or an empty positional argument.
    */
    CommandArguments (const juce::StringArray& arguments, const std::vector<AcceptedOption>& accepted,
                      const juce::String& commandName);

    struct Option
    {
        juce::String name, value;
    };

    bool has (const juce::String& name) const;

    /** The value of the last occurrence of an option, or an empty string. */
    juce::String valueOf (const juce::String& name) const;

    /** Every value given for an option, in order. */
    juce::StringArray valuesOf (const juce::String& name) const;

    /** The options as given, in order. */
    const std::vector<Option>& options() const noexcept     { return given; }

    const juce::StringArray& positional() const noexcept    { return rest; }

private:
    std::vector<Option> given;
    juce::StringArray rest;
};

/** Parses a whole number in [minimum, maximum]; fails (usage) naming the option otherwise. */
int parseWholeNumber (const juce::String& option, const juce::String& text, int minimum, int maximum);

/** Parses a decimal number such as "-6", "2.5", "+3" or "1e3"; nothing else is accepted ("inf",
    "nan", hexadecimal). A number beyond a double's range, such as "1e309", gives an infinity
    of its sign, for the caller's range check to refuse as out of range.
*/
bool parseNumber (const juce::String& text, double& result);

} // namespace kelvaro::cli

#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro
{

/** A number as the framework's XML and variant classes write a double ("1.0", "-5.0",
    "0.6499999761581421", "1.0e-7"), always with a '.' and never grouped, whatever the process's
    C or C++ locale.

    The framework turns doubles into text through a stream that takes the process's global C++
    locale: in a host, or beside another plug-in, that installs one with a decimal comma, it
    writes "1,0", which no reader of our files takes for a number. This writes the same text the
    framework writes under the classic locale, byte for byte, so files made before stay as they
    were.
*/
juce::String numberText (double value);

/** True for [+-] digits [. digits] or [+-] . digits, then optionally e or E, [+-] and 1 to 3
    digits, all ASCII and at most 32 characters: the forms numberText and the framework write,
    and short enough for the framework's number reading, whose exponent arithmetic overflows on
    very long exponents.
*/
bool isPlainDecimalNumber (const juce::String& text);

} // namespace kelvaro

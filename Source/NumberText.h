#pragma once

// Numbers written and read as text the same in every locale: always with a '.' and never
// grouped, whatever the process's C or C++ locale. The framework writes doubles through a stream
// that takes the global C++ locale (a host, or another plug-in in the same process, that calls
// std::locale::global with a German locale makes it write "1,5"), and strtod takes the C
// locale's decimal point: neither may decide what a saved state, a preset file, a CSV table or a
// number on the command line says. Each writer here writes what the framework writes in the
// classic locale, byte for byte, so that files made before stay as they were.

#include <juce_core/juce_core.h>

namespace kelvaro
{

/** As the framework's XML and variant classes write a double: as many digits as it takes to
    read back the same value ("1.0", "-5.0", "0.6499999761581421", "1.0e-7"). Saved states are
    written so.
*/
juce::String exactNumberText (double value);

/** As juce::String (value) writes it: six significant digits, exponent notation for very large
    and small values ("48000", "0.65", "-3", "1e-07").
*/
juce::String numberText (double value);

/** As juce::String (value, decimalPlaces) writes it, for decimalPlaces > 0: fixed notation with
    exactly that many decimals ("1.50", "-12.0").
*/
juce::String numberText (double value, int decimalPlaces);

/** std::strtod in the classic locale: '.' is the decimal point wherever the program runs. */
double parseNumber (const char* text, char** end);

/** True for [+-] digits [. digits] or [+-] . digits, then optionally e or E, [+-] and 1 to 3
    digits, all ASCII and at most 32 characters: the forms the writers above and the framework
    write, and short enough for the framework's number reading, whose exponent arithmetic
    overflows on very long exponents.
*/
bool isPlainDecimalNumber (const juce::String& text);

} // namespace kelvaro

#pragma once

// Numbers as the tool writes and reads them: always with a '.' and never grouped, whatever the
// process's C or C++ locale. The framework's String (double) goes through a stream that takes the
// global C++ locale (a host or library calling std::locale::global with a German locale makes it
// write "1,5"), and strtod takes the C locale's decimal point: neither may decide what a preset
// file, a CSV table or a number on the command line means.

#include <juce_core/juce_core.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <system_error>

namespace kelvaro::cli
{

/** The text juce::String (value) writes in the classic "C" locale: six significant digits,
    exponent notation for very large and small values ("48000", "0.65", "-3", "1e-07").
*/
inline juce::String numberText (double value)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6);
    return juce::String (text, (size_t) (result.ptr - text));
}

/** The text juce::String (value, decimalPlaces) writes in the classic "C" locale, for
    decimalPlaces > 0: fixed notation with exactly that many decimals ("1.50", "-12.0").
*/
inline juce::String numberText (double value, int decimalPlaces)
{
    jassert (decimalPlaces > 0);
    char text[512];   // the largest double in fixed notation with a few decimals fits
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimalPlaces);

    if (result.ec != std::errc())
        return numberText (value);

    return juce::String (text, (size_t) (result.ptr - text));
}

/** std::strtod in the classic "C" locale: '.' is the decimal point wherever the tool runs. */
inline double parseDouble (const char* text, char** end)
{
    static const locale_t classic = ::newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    return ::strtod_l (text, end, classic);
}

} // namespace kelvaro::cli

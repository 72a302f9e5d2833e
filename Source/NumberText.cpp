/*
 * Converts doubles to text and back without depending on the global C locale. exactNumberText
 * rebuilds the framework's full-precision string through a classic-locale stream and trims it with
 * shortened. numberText writes six significant digits, or a fixed count of decimals, with
 * std::to_chars. parseNumber reads text with strtod_l in the C locale. isPlainDecimalNumber
 * accepts only a short, signed decimal with an optional exponent of up to three digits.
 */
#include "NumberText.h"
#include "Exactly.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

namespace kelvaro
{

namespace
{
    /** What the framework's String (double, places, scientific) writes, in the classic locale. */
    std::string formatted (double value, int decimalPlaces, bool scientific)
    {
        std::ostringstream out;
        // The classic locale keeps '.' as the decimal separator whatever the global locale is.
        out.imbue (std::locale::classic());
        out.setf (scientific ? std::ios_base::scientific : std::ios_base::fixed);
        // In both fixed and scientific mode, the precision counts digits after the point.
        out.precision (decimalPlaces);
        out << value;
        return out.str();
    }

    /** The framework's shortening of a formatted number: trailing zeros of the fraction go
        (keeping one digit after the point), and so do a '+' and leading zeros of the exponent,
        or the whole exponent when it is zero.
    */
    std::string shortened (const std::string& input)
    {
        const auto* start = input.data();
        const auto* end = start + input.size();
        // trimStart..trimEnd marks trailing zeros of the fraction to cut, and
        // exponentTrimStart..exponentTrimEnd the part of the exponent to cut; an empty range cuts
        // nothing.
        auto* trimStart = end;
        auto* trimEnd = trimStart;
        auto* exponentTrimStart = end;
        auto* exponentTrimEnd = exponentTrimStart;
        char currentChar = 0;

        // The scan runs from the last character back to the second, so a leading sign is never
        // examined. For 1.500000e+03 it meets the exponent first, then the zeros before the e, and
        // stops at the point, giving 1.5e3.
        for (auto* c = end - 1; c > start; --c)
        {
            currentChar = *c;

            if (currentChar == '0' && c + 1 == trimStart)
            {
                --trimStart;
            }
            else if (currentChar == '.')
            {
                // When every fraction digit is zero, one is kept, so 3.000000 becomes 3.0 rather
                // than 3.
                if (trimStart == c + 1 && trimStart != end && *trimStart == '0')
                    ++trimStart;

                break;
            }
            else if (currentChar == 'e' || currentChar == 'E')
            {
                auto* next = c + 1;

                if (next != end)
                {
                    if (*next == '-')
                        ++next;

                    exponentTrimStart = next;

                    if (next != end && *next == '+')
                        ++next;

                    exponentTrimEnd = next;
                }

                while (next != end && *next++ == '0')
                    exponentTrimEnd = next;

                // An exponent made only of zeros is cut together with its e, so 1.0e+00 becomes
                // 1.0.
                if (exponentTrimEnd == end)
                    exponentTrimStart = c;

                // Fraction zeros are counted from just before the e.
                trimStart = c;
                trimEnd = trimStart;
            }
        }

        // When the scan met no point, the fraction is left alone; when there is also no exponent
        // part to cut, the input comes back unchanged.
        if ((trimStart == trimEnd || currentChar != '.') && exponentTrimStart == exponentTrimEnd)
            return input;

        if (trimStart == trimEnd)
            return std::string (start, exponentTrimStart) + std::string (exponentTrimEnd, end);

        if (exponentTrimStart == exponentTrimEnd)
            return std::string (start, trimStart) + std::string (trimEnd, end);

        // The ranges touch only when the exponent was all zeros (its range then starts at the e),
        // so the zeros and the whole exponent go in one cut.
        if (trimEnd == exponentTrimStart)
            return std::string (start, trimStart) + std::string (exponentTrimEnd, end);

        return std::string (start, trimStart) + std::string (trimEnd, exponentTrimStart) + std::string (exponentTrimEnd, end);
    }

    /** How many decimal places the framework gives a number of this size. */
    int decimalPlacesFor (double magnitude) noexcept
    {
        // Smaller numbers get more places, keeping sixteen significant digits: 0.05 gets 17 places
        // and 50 gets 14.
        if (magnitude < 1.0e-4)  return 20;
        if (magnitude < 1.0e-3)  return 19;
        if (magnitude < 1.0e-2)  return 18;
        if (magnitude < 1.0e-1)  return 17;
        if (magnitude < 1.0)     return 16;
        if (magnitude < 1.0e1)   return 15;
        if (magnitude < 1.0e2)   return 14;
        if (magnitude < 1.0e3)   return 13;
        if (magnitude < 1.0e4)   return 12;
        if (magnitude < 1.0e5)   return 11;
        return 10;
    }
}

juce::String exactNumberText (double value)
{
    if (! std::isfinite (value))
        return formatted (value, 0, false);   // never saved: the state writes usable values only

    const auto magnitude = std::abs (value);

    // Zero also lands here: 0.000000000000000e+00 shortens to 0.0, and 1234567 becomes 1.234567e6.
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortened (formatted (value, 15, true));

    // A whole value, such as 42.0, is written with one decimal as 42.0.
    if (exactlyEqual ((double) (int) value, value))
        return formatted (value, 1, false);

    // For example, 2.5 is formatted with 15 places and shortened to 2.5.
    return shortened (formatted (value, decimalPlacesFor (magnitude), false));
}

juce::String numberText (double value)
{
    char text[64];
    // General format with precision 6 keeps six significant digits and switches to exponent form
    // for very large or small values.
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6);
    return juce::String (text, (size_t) (result.ptr - text));
}

juce::String numberText (double value, int decimalPlaces)
{
    jassert (decimalPlaces > 0);
    char text[512];   // the largest double in fixed notation with a few decimals fits
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimalPlaces);

    // If the buffer is still too short, the six-digit form is returned instead.
    if (result.ec != std::errc())
        return numberText (value);

    return juce::String (text, (size_t) (result.ptr - text));
}

double parseNumber (const char* text, char** end)
{
    // The C locale object is created on the first call and reused by every later one.
    static const locale_t classic = ::newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    return ::strtod_l (text, end, classic);
}

bool isPlainDecimalNumber (const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    if (numBytes > 32)
        return false;

    const auto* p = text.toRawUTF8();
    const auto* end = p + numBytes;

    const auto skipSign = [&] { if (p < end && (*p == '+' || *p == '-')) ++p; };
    const auto countDigits = [&]
    {
        int count = 0;

        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            ++count;

        return count;
    };

    skipSign();
    auto mantissaDigits = countDigits();

    if (p < end && *p == '.')
    {
        ++p;
        mantissaDigits += countDigits();
    }

    // A digit is needed on at least one side of the point: .5 and 5. pass, but a lone point or
    // sign does not.
    if (mantissaDigits == 0)
        return false;

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        skipSign();
        const auto exponentDigits = countDigits();

        // An exponent needs one to three digits, so 1e-300 passes and 1e1000 does not.
        if (exponentDigits == 0 || exponentDigits > 3)
            return false;
    }

    // Anything left after the number, such as a space or a unit, makes the text not plain.
    return p == end;
}

} // namespace kelvaro

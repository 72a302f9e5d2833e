#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <cmath>

namespace kelvaro
{

/** Identifiers of the plug-in's parameters. Hosts derive their automation IDs and projects
    store values by these strings, so they must never change.
*/
namespace ParameterIDs
{
    inline constexpr const char* hf         = "p1";
    inline constexpr const char* subBass    = "p2";
    inline constexpr const char* bass       = "p3";
    inline constexpr const char* tube       = "e1";
    inline constexpr const char* input      = "iG";
    inline constexpr const char* output     = "oG";
    inline constexpr const char* saturation = "d1";
    inline constexpr const char* scale      = "s1";
}

/** A value of a parameter with a name of its own, as a menu offers it. */
struct NamedValue
{
    float value;
    const char* name;
};

/** The few named values a parameter takes, where it takes only those. */
struct NamedValues
{
    const NamedValue* first = nullptr;
    size_t count = 0;

    constexpr const NamedValue* begin() const noexcept   { return first; }
    constexpr const NamedValue* end() const noexcept     { return first + count; }
};

/** The window sizes the Scale menu offers, as values of "s1". */
inline constexpr std::array<NamedValue, 2> windowSizes { { { 1.0f, "100%" }, { 0.65f, "65%" } } };

/** One row of the parameter table. */
struct ParameterSpec
{
    const char* id;
    const char* hostName;     // what the host shows
    const char* controlName;  // readable name, as printed on the panel and used by the tools
    bool isSwitch;            // an on/off parameter; the range fields are then unused
    float start, end, interval, defaultValue;
    const char* unit;         // of the real value, as the tools print it: "dB", or "" for an amount
    const char* panelSuffix;  // what the editor's value box shows after the value
    NamedValues namedValues;  // the only values it takes in normal use, or none

    // VST3 hosts are given no unit label for any parameter (the label stays empty), as every
    // released build has done.

    /** The unit an LV2 host's own control shows beside the value: the value's own, or the one
        the panel shows (SUB BASS reads in dB there).
    */
    constexpr const char* shownUnit() const noexcept
    {
        return *unit != 0 ? unit : (*panelSuffix == ' ' ? panelSuffix + 1 : panelSuffix);
    }

    /** A value read from this parameter, made safe to compute with: held within the range, or
        the default when it is not a finite number. A host can send any normalised value,
        NaN included, and the framework passes NaN through to the parameter.
    */
    float usableValue (float value) const noexcept
    {
        if (! std::isfinite (value))
            return defaultValue;

        return juce::jlimit (start, end, value);
    }
};

/** Every parameter, in the order in which the host sees them. Values are in real units
    (decibels, amounts, or the editor's size factor), never normalised.
*/
inline constexpr std::array parameterTable {
    ParameterSpec { ParameterIDs::hf,         "P1", "hf",         false, -30.0f, 30.0f, 0.01f, 0.0f,  "dB", " dB", {} },
    // SUB BASS steers its filters by an amount, but its value box has always read " dB".
    ParameterSpec { ParameterIDs::subBass,    "P2", "sub-bass",   false, -30.0f, 30.0f, 0.01f, 0.0f,  "",   " dB", {} },
    ParameterSpec { ParameterIDs::bass,       "P3", "bass",       false,   0.0f, 10.0f, 0.01f, 0.0f,  "",   "",    {} },
    ParameterSpec { ParameterIDs::tube,       "E1", "tube",       true,    0.0f,  1.0f, 1.0f,  0.0f,  "",   "",    {} },
    ParameterSpec { ParameterIDs::input,      "IG", "input",      false,   0.0f, 30.0f, 0.1f,  0.0f,  "dB", "",    {} },
    ParameterSpec { ParameterIDs::output,     "OG", "output",     false, -30.0f,  0.0f, 0.1f,  0.0f,  "dB", "",    {} },
    ParameterSpec { ParameterIDs::saturation, "D1", "saturation", false,   0.0f,  3.0f, 0.01f, 0.0f,  "dB", "",    {} },
    ParameterSpec { ParameterIDs::scale,      "S1", "scale",      false,  0.65f,  1.0f, 0.01f, 0.65f, "",   "",    { windowSizes.data(), windowSizes.size() } },
};

/** Builds the eight parameters in table order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The table row with this identifier or readable control name, or nullptr. */
const ParameterSpec* findParameterSpec (const juce::String& idOrControlName);

} // namespace kelvaro

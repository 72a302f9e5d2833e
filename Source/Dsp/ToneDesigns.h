#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>

namespace kelvaro
{

/** The three tone controls, in the order the signal passes through them. */
enum class ToneGroup { hf, subBass, bass };

/** One tone control: the parameter whose amount steers its filters. */
struct ToneGroupSpec
{
    ToneGroup group;
    const char* parameterId;
};

/** The tone controls in processing order. */
inline constexpr std::array<ToneGroupSpec, 3> toneGroups { {
    { ToneGroup::hf,      ParameterIDs::hf },
    { ToneGroup::subBass, ParameterIDs::subBass },
    { ToneGroup::bass,    ParameterIDs::bass },
} };

/** The amounts of HF, SUB BASS and BASS, in the order of toneGroups. */
using ToneAmounts = std::array<float, toneGroups.size()>;

/** A fixed-frequency filter of the tone bank, steered by its group's amount. */
struct FilterDesign
{
    enum class Kind { peak, lowShelf, highPass };

    const char* name;
    ToneGroup group;
    Kind kind;
    double frequency;                 // Hz
    double q;
    float (*gainDb) (float amount);   // the gain law, in float arithmetic; the high-pass ignores it
};

/** The nine tone filters, each group's filters together and in processing order. A filter is
    one row: adding one to a group is adding its row.
*/
inline constexpr std::array<FilterDesign, 9> toneDesigns { {
    // HF: one broad peak at 10 kHz whose gain in dB is the amount itself.
    { "hfPeak",       ToneGroup::hf,      FilterDesign::Kind::peak,     10000.0, 0.19,
      [] (float hf) { return hf; } },

    // SUB BASS: a 40 Hz boost, cuts at 220 and 720 Hz that act only for positive amounts, and a
    // 20 Hz low shelf.
    { "subPeak",      ToneGroup::subBass, FilterDesign::Kind::peak,        40.0, 0.7,
      [] (float subBass) { return juce::jlimit (-15.0f, 15.0f, 1.5f * subBass); } },
    { "subCut220",    ToneGroup::subBass, FilterDesign::Kind::peak,       220.0, 1.0,
      [] (float subBass) { return juce::jlimit (-10.0f, 0.0f, -0.15f * subBass); } },
    { "subCut720",    ToneGroup::subBass, FilterDesign::Kind::peak,       720.0, 1.0,
      [] (float subBass) { return juce::jlimit (-8.0f, 0.0f, -0.15f * subBass); } },
    { "subShelf",     ToneGroup::subBass, FilterDesign::Kind::lowShelf,    20.0, 0.5,
      [] (float subBass) { return juce::jlimit (-10.0f, 10.0f, 0.7f * subBass); } },

    // BASS: a 327 Hz low shelf, a 13 Hz rumble filter, a narrow lift at 40 Hz and a cut at 70 Hz.
    { "bassShelf",    ToneGroup::bass,    FilterDesign::Kind::lowShelf,   327.0, 0.385,
      [] (float bass) { return juce::jlimit (-30.0f, 30.0f, bass); } },
    { "bassHighPass", ToneGroup::bass,    FilterDesign::Kind::highPass,    13.0, 1.0,
      [] (float) { return 0.0f; } },
    { "bassPeak",     ToneGroup::bass,    FilterDesign::Kind::peak,        40.0, 1.8,
      [] (float bass) { return juce::jlimit (-12.0f, 12.0f, 0.2f * bass); } },
    { "bassCut70",    ToneGroup::bass,    FilterDesign::Kind::peak,        70.0, 1.0,
      [] (float bass) { return juce::jlimit (-12.0f, 0.0f, -0.2f * bass); } },
} };

} // namespace kelvaro

#pragma once

#include "StrictXmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace juce
{
    class AudioProcessorValueTreeState;
}

namespace kelvaro
{

//==============================================================================
// What a saved state may hold. README.md ("Saved settings") states the rules for users; the
// numbers and their reasons live here.

/** Deepest element nesting. The plug-in writes two levels; the limit leaves room for anything a
    later version might store, while a tree at the limit converts, saves and frees within a few
    kilobytes of stack, even on the small-stack threads some hosts restore state on.
*/
inline constexpr int maximumStateNestingDepth = 64;

/** Longest text, in bytes. The plug-in writes about 320; a megabyte reads in milliseconds. */
inline constexpr size_t maximumStateTextBytes = 1 << 20;

/** Most attributes on one element. The plug-in writes two; saving copies attributes one by one
    with a search over those already copied, so their number must stay small.
*/
inline constexpr int maximumAttributesPerElement = 64;

/** Most distinct element and attribute names in one document. The plug-in writes four. Each new
    name enters the framework's global identifier pool, whose insertion cost grows with its size.
*/
inline constexpr int maximumDistinctNames = 256;

/** Longest element or attribute name, in bytes. The plug-in's are at most five; a save writes
    the root's name twice, so names must stay short for every accepted state to save into a text
    within maximumStateTextBytes.
*/
inline constexpr size_t maximumNameBytes = 256;

inline constexpr StrictXmlLimits stateDocumentLimits { maximumStateTextBytes, maximumStateNestingDepth,
                                                       maximumAttributesPerElement, maximumDistinctNames,
                                                       maximumNameBytes };

//==============================================================================
/** The plug-in's saved state, both ways: what a host stores for an instance and gets back.

    A saved state is the framework's binary framing (StateFraming) of one XML document: the
    parameter state's root element (its type kept from whatever was last restored) holding one
    PARAM element per parameter, with the parameter's "id" and the "value" it holds. It is
    untrusted input, read by readStrictXml within the limits above and refused as a whole when
    anything in it is out of place (README.md, "Saved settings").
*/
struct SavedState
{
    SavedState() = delete;

    /** Writes the parameters' current values into destData, replacing what it held.

        Only what the plug-in itself uses is written: the root and, for each parameter, an
        element with its identifier and the value the signal path plays, in the order of the
        children the state object reads them from, with numbers written the same in every locale.
        So every state the plug-in accepts saves into one it accepts again, with the same values.
    */
    static void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

    /** Restores a saved state. A blob that read refuses changes nothing, and false is returned;
        an accepted one sets every parameter it names, and every parameter it leaves out keeps
        its current value.
    */
    static bool restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);

    /** Reads a saved state: the framing, the document and the parameter values. Returns the
        tree to restore, or nullopt for a blob that must be ignored as a whole.
    */
    static std::optional<juce::ValueTree> read (const void* data, int sizeInBytes);

    /** True when every direct child of the root that names one of the plug-in's parameters by
        its "id" carries, if any, a "value" that is a plain decimal number (isPlainDecimalNumber)
        that is finite in single precision.
    */
    static bool hasReadableParameterValues (const juce::ValueTree& state);
};

} // namespace kelvaro

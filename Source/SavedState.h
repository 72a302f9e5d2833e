#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace juce
{
    class AudioProcessorValueTreeState;
}

namespace kelvaro
{

/** Deepest element nesting a saved state may have. The plug-in writes two levels (the root and
    one PARAM element per parameter); the limit leaves ample room for anything a later version
    might store, while a tree at the limit converts, saves and frees within a few kilobytes of
    stack, even on the small-stack threads some hosts restore state on.
*/
inline constexpr int maximumStateNestingDepth = 64;

/** Longest state text accepted, in bytes. The plug-in writes about 320; the limit bounds the
    time and memory a restore can take (a megabyte reads in milliseconds) while leaving room
    for anything a later version might add.
*/
inline constexpr size_t maximumStateTextBytes = 1 << 20;

/** Most attributes one element may carry. The plug-in writes two; saving copies attributes
    one by one with a search over those already copied, so their number must stay small.
*/
inline constexpr int maximumAttributesPerElement = 64;

/** Most distinct element and attribute names one document may use. The plug-in writes four.
    Each new name enters the framework's global identifier pool, whose insertion cost grows
    with its size, so a document of many distinct names would take minutes to read.
*/
inline constexpr int maximumDistinctNames = 256;

//==============================================================================
/** The plug-in's saved state, both ways: what a host stores for an instance and gets back.

    A saved state is the framework's XML-in-binary framing: "VC2!", the text's length as a
    32-bit little-endian number, the UTF-8 text of one XML document, and a zero byte. The
    document is the parameter state's root element (its type kept from whatever was last
    restored) holding one PARAM element per parameter, with the parameter's "id" and the
    "value" it holds.

    Saved state is untrusted input: a project or preset may hold any bytes. Reading accepts only
    what a state writer produces (see parseDocument) within the limits above, and refuses the
    rest as a whole.
*/
struct SavedState
{
    SavedState() = delete;

    /** Writes the parameters' current values into destData, replacing what it held.

        Only what the plug-in itself uses is written: the root and, for each parameter, an
        element with its identifier and value, in the order of the children the state object
        reads them from. Whatever else a restored document carried (other elements, attributes
        or names, text of any length) is left out, so that every state the plug-in accepts
        saves into one it accepts again, with the same values.
    */
    static void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

    /** Restores a saved state: a blob that read refuses changes nothing; an accepted one sets
        every parameter it names, and every parameter it leaves out keeps its current value.
    */
    static void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);

    /** Reads a saved state: checks the framing, the document and the parameter values, and
        returns the tree to restore, or nullopt for a blob that must be ignored as a whole.

        The framing is refused when the blob is 8 bytes or shorter, has another magic number,
        a length of 0 or less, an empty text or one longer than maximumStateTextBytes. A length
        larger than the bytes present reads the bytes present; the text ends at the first zero
        byte. The document must pass parseDocument, and hasReadableParameterValues.
    */
    static std::optional<juce::ValueTree> read (const void* data, int sizeInBytes);

    /** Reads a state document into a tree, accepting only what a state writer produces: valid
        UTF-8 without control characters (C0, DEL or C1, written out or as character references)
        other than tab, line feed and carriage return, and without the noncharacters U+FFFE and
        U+FFFF, which XML excludes; at most an XML declaration (version 1.0, encoding UTF-8,
        without references) at the very start; then one root element, with whitespace around it. Elements carry ASCII
        names (at most maximumDistinctNames different ones in all) and at most
        maximumAttributesPerElement quoted, distinct attributes, and nest at most
        maximumStateNestingDepth deep; between tags only whitespace. Attribute values may use
        the five predefined entities and complete numeric character references (of at most
        eight digits) to the characters a document may hold, and keep tabs and line breaks as
        written. Comments, processing instructions, CDATA sections and document type
        declarations are refused, as is anything else: nullopt.

        The document is parsed by expat, with no document type, entity declarations or external
        entities. Reading never recurses and takes time proportional to the text.
    */
    static std::optional<juce::ValueTree> parseDocument (const char* text, size_t numBytes);

    /** True when every direct child of the root that names one of the plug-in's parameters by
        its "id" carries, if any, a "value" that is a plain decimal number (at most 32
        characters, an exponent of at most 3 digits) that is finite in single precision.
    */
    static bool hasReadableParameterValues (const juce::ValueTree& state);
};

} // namespace kelvaro

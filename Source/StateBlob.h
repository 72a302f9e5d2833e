#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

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

/** Where the state text lies inside a blob. */
struct StateText
{
    const char* text;
    size_t numBytes;   // up to the first zero byte or the end of the declared length
};

/** Checks the framework's XML-in-binary framing ("VC2!", a 32-bit little-endian text length,
    the UTF-8 text, an optional zero byte) and finds the text: nullopt when the blob is 8 bytes
    or shorter, has another magic number, a length of 0 or less, an empty text or one longer
    than maximumStateTextBytes. A length larger than the bytes present reads the bytes present;
    the text ends at the first zero byte.
*/
std::optional<StateText> findStateText (const void* data, int sizeInBytes) noexcept;

/** Reads a state document into a tree, accepting only what a state writer produces: valid
    UTF-8 without control characters (C0, DEL or C1, written out or as character references)
    other than tab, line feed and carriage return; at most an
    XML declaration (version 1.0, encoding UTF-8) at the very start; then one root element,
    with whitespace around it. Elements carry ASCII names (at most maximumDistinctNames
    different ones in all) and at most maximumAttributesPerElement quoted, distinct
    attributes, and nest at most maximumStateNestingDepth deep; between tags only whitespace. Attribute values may use the
    five predefined entities and complete numeric character references to the characters a
    document may hold. Comments, processing instructions, CDATA sections and document
    type declarations are refused, as is anything else: nullopt.

    The reader never recurses and takes time proportional to the text.
*/
std::optional<juce::ValueTree> parseStateDocument (const char* text, size_t numBytes);

/** True when every direct child of the root that names one of the plug-in's parameters by
    its "id" carries, if any, a "value" that is a plain decimal number (at most 32 characters,
    an exponent of at most 3 digits) that is finite in single precision.
*/
bool hasReadableParameterValues (const juce::ValueTree& state);

/** Reads a state blob: the framing, the document and the parameter values checked as above.
    Returns the state tree to restore, or nullopt for a blob that must be ignored as a whole.
*/
std::optional<juce::ValueTree> readStateTree (const void* data, int sizeInBytes);

} // namespace kelvaro

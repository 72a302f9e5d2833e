#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvaro
{

/** How much a document read by readStrictXml may hold. */
struct StrictXmlLimits
{
    size_t maximumTextBytes;           // the whole text
    int maximumNestingDepth;           // elements inside elements, the root counted as 1
    int maximumAttributesPerElement;
    int maximumDistinctNames;          // element and attribute names, in the whole document
    size_t maximumNameBytes;           // one element or attribute name
};

/** Reads an XML document from untrusted text into a tree, accepting only the plain form a
    program writes: no document type, entities of its own, comments, processing instructions or
    CDATA; UTF-8 only; ASCII names; only whitespace between tags; attribute values kept as
    written (tabs and line breaks included). The rules it applies, and why, are stated once in
    README.md ("Saved settings"); anything outside them, or beyond the limits, is refused as a
    whole: nullopt.

    The text is parsed by expat, without document type, entity declarations or external
    entities. Reading never recurses and takes time proportional to the text, so no text can
    exhaust the stack of the thread that reads it, however small.
*/
std::optional<juce::ValueTree> readStrictXml (std::string_view text, const StrictXmlLimits& limits);

} // namespace kelvaro

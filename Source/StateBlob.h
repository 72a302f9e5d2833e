#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro
{

/** Deepest element nesting a saved state may have. The plug-in writes two levels (the root and
    one PARAM element per parameter); the limit leaves ample room for anything a later version
    might store, while a document at the limit parses, converts and frees within a few
    kilobytes of stack, even on the small-stack threads some hosts restore state on.
*/
inline constexpr int maximumStateNestingDepth = 64;

/** True when the XML text has elements nested deeper than maxDepth. A light scan that follows
    the parser's rules for tags, quoted attribute values, comments, CDATA sections and
    declarations; it never recurses, whatever the input.
*/
bool xmlNestsDeeperThan (const char* text, size_t numBytes, int maxDepth) noexcept;

/** Reads a state blob in the framework's XML-in-binary framing ("VC2!", a 32-bit little-endian
    text length, the UTF-8 text, a zero byte). Returns nullptr for anything that fails a check:
    too short, wrong magic number, a length of 0 or less, empty or malformed text, or elements
    nested deeper than maximumStateNestingDepth (refused before parsing). A length larger than
    the bytes present reads only the bytes present.
*/
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

} // namespace kelvaro

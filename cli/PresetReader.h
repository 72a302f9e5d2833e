#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kelvaro::cli
{

/** Larger preset files are refused before they are read. The largest state the plug-in reads
    is 1 MiB of text; this leaves room for the framework's own data and the chunks hosts add
    beside the state (a controller state, a description).
*/
inline constexpr juce::int64 maximumPresetFileBytes = juce::int64 (4) << 20;

/** What a .vstpreset file holds. */
struct PresetContents
{
    juce::MemoryBlock bytes;           // the whole file
    juce::String classId;              // 32 upper-case hex digits: the component the preset was saved from
    juce::MemoryBlock componentState;  // the "Comp" chunk
};

/** Reads the layout of a VST3 preset file, checking every number against the file before
    using it: the 48-byte header ("VST3", a version, the class ID as 32 hex digits, the offset
    of the chunk list), the chunk list ("List", a count of 1 to 128, then a 4-character ID, a
    64-bit offset and a 64-bit size per chunk) lying inside the file after the header, every
    chunk lying between the header and the list, and exactly one component state ("Comp").
    nullopt for anything else.

    The VST3 SDK's own reader trusts these numbers (a negative chunk offset makes it read
    before the file's data), so a file goes to it only after passing this reader.
*/
std::optional<PresetContents> parsePresetFile (const juce::MemoryBlock& bytes);

/** True when a component state is one Kelvaro takes: the plug-in's state blob, which its own
    strict reader (SavedState::read) accepts, optionally followed by the private data the
    framework's VST3 wrapper appends (eight zero bytes, its bypass record, the record's size and
    "JUCEPrivateData"), in exactly the form the wrapper writes.

    The wrapper reads that private part before the plug-in sees anything, trusting its size
    field and parsing its record recursively, so the tool checks it here first.
*/
bool holdsReadableKelvaroState (const juce::MemoryBlock& componentState);

} // namespace kelvaro::cli

#pragma once

// Saved states built to attack the restore, shared by the processor, host and tool tests.

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kelvaro::test
{

/** A state blob in the framework's framing ("VC2!", length, text, zero byte) around any bytes.
    The length field counts the text and its zero byte unless overridden.
*/
juce::MemoryBlock frameStateBytes (const void* text, size_t numBytes,
                                   std::optional<juce::int32> lengthField = {}, bool trailingZero = true);

juce::MemoryBlock frameState (const juce::String& text,
                              std::optional<juce::int32> lengthField = {}, bool trailingZero = true);

/** A blob and what is wrong with it. */
struct HostileState
{
    const char* what;
    juce::MemoryBlock blob;
};

/** Documents that crashed, hung or silenced the plug-in while the framework's XML parser read
    saved state, each in a correctly framed blob: text cut off inside a character reference or
    after a UTF-8 lead byte (read past the end), a processing instruction followed by text
    (endless loop), a self-referencing entity and nesting hidden from a depth check (stack
    overflow), and parameter values that are not finite numbers (NaN audio, undefined
    behaviour on the next save and in the editor). Besides, the classic attacks on a parser's
    entities: entities that expand a billionfold, and one read from a file. The restore must
    refuse every one.
*/
std::vector<HostileState> hostileStates();

/** Runs a function on the calling thread; if it has not returned within the limit, reports
    which work hung and ends the process, since a hung call cannot be stopped from outside.
*/
void runWithTimeLimit (const juce::String& what, const std::function<void()>& function,
                       std::chrono::seconds limit = std::chrono::seconds (20));

} // namespace kelvaro::test

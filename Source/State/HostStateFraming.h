#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace kelvaro
{

/** What the framework's plug-in wrappers put around the processor's saved state on its way to
    a host, read back without trusting a byte of it.

    The wrappers' own code trusts the sizes it finds in a saved state: the VST3 wrapper reads its
    private data wherever the size field at the end of a state points, and the LV2 wrapper
    allocates whatever length a state text claims. Both call these functions instead (see
    framework-patches/), so a damaged or forged project can never send the wrapper outside the
    bytes the host handed over.
*/

//==============================================================================
/** The magic text that ends a VST3 component state carrying the wrapper's private data. */
inline constexpr const char* vst3PrivateDataMagic = "JUCEPrivateData";

/** A VST3 component state split into what the processor wrote and the wrapper's private data. */
struct Vst3ComponentStateParts
{
    size_t processorStateBytes = 0;      // the processor's own state, at the start
    const void* privateData = nullptr;   // the wrapper's private tree, or nullptr
    size_t privateDataBytes = 0;
};

/** Splits a VST3 component state as the wrapper wrote it.

    A state that does not end with vst3PrivateDataMagic is the processor's state as a whole.
    One that does ends with the trailer the wrapper appends: eight zero bytes, its private tree
    (the framework's binary ValueTree form: a "JUCEPrivateData" tree of a few plain properties
    and no children), the tree's size as a 64-bit little-endian number, then the magic text.
    When any of that is damaged (a size beyond the state, no zero bytes, a tree of another shape
    or with a single byte left over), the whole state is refused: nullopt.
*/
std::optional<Vst3ComponentStateParts> splitVst3ComponentState (const void* data, size_t numBytes) noexcept;

/** Largest LV2 state the wrapper decodes: four times the longest text the processor reads. */
inline constexpr size_t maximumLv2StateBytes = (size_t) 4 << 20;

/** Decodes the state text the LV2 wrapper stores: the framework's base-64 form, a decimal byte
    count, a dot and exactly the characters that many bytes take, optionally ended by zero bytes.
    Anything else, or a count above maximumLv2StateBytes, is refused: nullopt.
*/
std::optional<juce::MemoryBlock> decodeLv2StateText (const void* text, size_t numBytes);

} // namespace kelvaro

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kelvaro::cli
{

/** Fails (output) unless the file's folder exists and can be written to. */
void checkCanWrite (const juce::File& target);

/** An output file written under a hidden temporary name in the target's folder. commit() renames
    it over the target; when it is never committed (a failure, Ctrl+C) the temporary is deleted,
    so a failed run never leaves a partly written file, nor touches an existing one.
*/
class PendingOutput
{
public:
    explicit PendingOutput (const juce::File& target);

    const juce::File& getTarget() const noexcept          { return target; }
    const juce::File& getTemporaryFile() const noexcept   { return temporary.getFile(); }

    /** A stream to the temporary file. Fails (output) when it cannot be opened. */
    std::unique_ptr<juce::FileOutputStream> openStream() const;

    /** Writes the whole temporary file at once. */
    void writeBytes (const void* data, size_t numBytes) const;

    /** Replaces the target with what was written. Fails (output) when the rename fails. */
    void commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
};

} // namespace kelvaro::cli

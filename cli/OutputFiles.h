#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro::cli
{

/** Fails (output) unless the file's folder exists and can be written to. */
void checkCanWrite (const juce::File& target);

/** An output file written under a hidden temporary name in the target's folder. commit() renames
    it over the target; when it is never committed (a failure, Ctrl+C, a signal) the temporary
    is deleted, so a failed run never leaves a partly written file, nor touches an existing one.

    The temporary is created exclusively and never through a link (O_CREAT | O_EXCL | O_NOFOLLOW),
    so nothing already at its name is written to, and it takes the permissions of the file it
    replaces, so that replacing a file keeps its mode.
*/
class PendingOutput
{
public:
    /** Creates the temporary file. Fails (output) when it cannot. */
    explicit PendingOutput (const juce::File& target);
    ~PendingOutput();

    PendingOutput (const PendingOutput&) = delete;
    PendingOutput& operator= (const PendingOutput&) = delete;

    const juce::File& getTarget() const noexcept          { return target; }
    const juce::File& getTemporaryFile() const noexcept   { return temporary; }

    /** The temporary file, open for reading and writing; it stays owned by this object. */
    int getDescriptor() const noexcept                    { return descriptor; }

    /** Writes the whole temporary file at once. Fails (output) on a write error. */
    void writeBytes (const void* data, size_t numBytes) const;

    /** Replaces the target with what was written. Fails (output) when the rename fails, and
        (interrupted) when a signal arrived, leaving the target as it was.
    */
    void commit();

private:
    juce::File target, temporary;
    int descriptor = -1;
    bool committed = false;
};

} // namespace kelvaro::cli

#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kelvaro::cli
{

/** True when the path leads to a folder, links followed. (juce::File::isDirectory() says so for
    a socket too.)
*/
bool isFolder (const juce::File& file);

/** Fails unless the target can be one of the tool's outputs: its folder must exist (output),
    and it must be new or a regular file, links followed: a folder is refused (output), and so
    are a device, FIFO or socket (usage), which the tool never replaces with a file. Whether
    the folder takes new files is only known by making one: see PendingOutput.
*/
void checkCanWrite (const juce::File& target);

/** An output file written under a hidden temporary name in the target's folder. commit() renames
    it over the target; when it is never committed (a failure, Ctrl+C, a signal) the temporary
    is deleted, so a failed run never leaves a partly written file, nor touches an existing one.

    The temporary is created exclusively and never through a link (O_CREAT | O_EXCL | O_NOFOLLOW),
    so nothing already at its name is written to, and it takes the permissions of the file it
    replaces, so that replacing a file keeps its mode.

    Making the temporary is the check that the output can be written at all (a folder the user
    may not write to, a read-only file system, also for root): commands make every output's
    temporary before they commit the first one.
*/
class PendingOutput
{
public:
    /** Checks the target (see checkCanWrite) and creates the temporary file. Fails (output)
        when it cannot.
    */
    explicit PendingOutput (const juce::File& target);
    ~PendingOutput();

    PendingOutput (const PendingOutput&) = delete;
    PendingOutput& operator= (const PendingOutput&) = delete;

    const juce::File& getTarget() const noexcept          { return target; }
    const juce::File& getTemporaryFile() const noexcept   { return temporary; }

    /** The temporary file, open for reading and writing; it stays owned by this object. */
    int getDescriptor() const noexcept                    { return descriptor; }

    /** Closes the temporary file until resume(), so that a batch made up front does not hold a
        descriptor for each of its files.
    */
    void setAside();

    /** Opens the temporary file again. Fails (output) when something else has taken its place. */
    void resume();

    /** Writes the whole temporary file at once. Fails (output) on a write error. */
    void writeBytes (const void* data, size_t numBytes) const;

    /** Replaces the target with what was written. Fails (output) when the rename fails, (usage)
        when the target has become a device, FIFO or socket meanwhile, and (interrupted) when a
        signal arrived, leaving the target as it was.
    */
    void commit();

    struct Record;

private:
    juce::File target, temporary;
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    Record* record = nullptr;   // for removeTemporaryOutputsAtOnce()
    bool committed = false;
};

/** A folder the command writes its outputs into (--out-dir, presets --write), made when it does
    not exist yet, and removed again if the command leaves it empty (it failed, or was stopped).
    Declared before the outputs, so that they are gone when it is.
*/
class OutputFolder
{
public:
    /** checkOnly() and, unless the folder is juce::File(), makes it. Fails (output) when it cannot. */
    explicit OutputFolder (const juce::File& folder);
    ~OutputFolder();

    OutputFolder (const OutputFolder&) = delete;
    OutputFolder& operator= (const OutputFolder&) = delete;

    /** Fails unless the path is a folder or can be made one: (usage) for a device, FIFO or
        socket, (output) for a file or a missing parent folder.
    */
    static void checkOnly (const juce::File& folder);

private:
    juce::File folder;
    bool made = false;
};

/** Deletes every PendingOutput's temporary file that exists now, doing nothing but unlink():
    for a signal handler, when the process is about to end without unwinding its stack.
*/
void removeTemporaryOutputsAtOnce() noexcept;

} // namespace kelvaro::cli

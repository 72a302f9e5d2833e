#pragma once

#include "Failure.h"

#include <sys/types.h>

namespace kelvaro::cli
{

/** Which file a path leads to, whatever its text: the device and inode of what exists there
    after following links. For a path that does not exist (yet), that of the nearest folder on
    it that exists, and the names below it. Two paths with equal identities name the same file,
    so an output can be compared with the files a command reads however either is spelt
    ("d/in.wav" with d a link to ".", a second hard link, "alias.wav" linking to "in.wav").
*/
class FileIdentity
{
public:
    explicit FileIdentity (const juce::File& file);

    bool operator== (const FileIdentity& other) const noexcept
    {
        return device == other.device && inode == other.inode && namesBelow == other.namesBelow;
    }

    bool operator!= (const FileIdentity& other) const noexcept   { return ! operator== (other); }

private:
    dev_t device = 0;
    ino_t inode = 0;
    juce::String namesBelow;   // empty when the path exists
};

//==============================================================================
/** What a file that is not a regular file is, for messages: "a folder", "a FIFO (named pipe)",
    "a character device", ...
*/
juce::String describeFileType (mode_t mode);

//==============================================================================
/** What a command reads a file as, for its messages and limits. */
struct InputKind
{
    const char* noun;            // "audio file", "preset file"
    ExitCode failure;            // the exit code when the file cannot be read as one
    juce::int64 maximumBytes;    // larger files are refused before anything is read
};

/** A regular file opened for reading: never a folder, FIFO, socket or device, which could
    block the tool or feed it without end. The path is checked before it is opened, opened
    without blocking in case it changed meanwhile, and checked again once open; its size is
    checked against the kind's limit before anything is read.
*/
class InputFile
{
public:
    /** Opens the file. Fails (with the kind's exit code) saying why it is refused. */
    InputFile (const juce::File& file, const InputKind& kind);
    ~InputFile();

    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;

    juce::int64 getSize() const noexcept   { return size; }

    /** The open file, read-only; it stays owned by this object. */
    int getDescriptor() const noexcept     { return descriptor; }

    /** The whole file. Fails when it cannot be read to its end. */
    juce::MemoryBlock readAll();

private:
    juce::File file;
    InputKind kind;
    int descriptor = -1;
    juce::int64 size = 0;
};

} // namespace kelvaro::cli

/*
 * Opens a file for reading only once it is known to be a regular file within its kind's size
 * limit, reads it whole, and identifies paths by device and inode. InputFile checks the path with
 * stat, opens it without blocking, checks the open descriptor again with fstat, and records the
 * size that readAll allocates; every refusal fails with the kind's exit code. FileIdentity, for a
 * path that does not exist, climbs to the nearest existing folder and keeps the missing names
 * below it.
 */
#include "InputFiles.h"
#include "Interruption.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaro::cli
{

FileIdentity::FileIdentity (const juce::File& file)
{
    struct stat status {};

    // stat follows links, so a link and its target, or two hard links, get the same device and
    // inode, and namesBelow stays empty.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0)
    {
        device = status.st_dev;
        inode = status.st_ino;
        return;
    }

    // For a missing path such as "/a/b/new.wav" with only "/a" present, this recurses to "/a",
    // takes its device and inode, then appends "/b" and "/new.wav" on the way back.
    const auto folder = file.getParentDirectory();

    if (folder != file)   // the root always exists; this only guards the recursion
        *this = FileIdentity (folder);

    namesBelow += "/" + file.getFileName();
}

//==============================================================================
juce::String describeFileType (mode_t mode)
{
    // The file types are mutually exclusive, so the order of these tests does not matter.
    if (S_ISDIR (mode))  return "a folder";
    if (S_ISFIFO (mode)) return "a FIFO (named pipe)";
    if (S_ISCHR (mode))  return "a character device";
    if (S_ISBLK (mode))  return "a block device";
    if (S_ISSOCK (mode)) return "a socket";
    return "not a regular file";
}

namespace
{
    juce::String systemError (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }

    /** A limit in the largest binary unit that divides it: "4 MiB", "1 TiB". */
    juce::String describeLimit (juce::int64 bytes)
    {
        const char* const units[] { "bytes", "KiB", "MiB", "GiB", "TiB" };
        size_t unit = 0;

        // Divides only while the value is an exact multiple of 1024: 4194304 gives 4096 KiB, then
        // "4 MiB"; 1536 stays "1536 bytes". It never goes past TiB.
        while (unit + 1 < std::size (units) && bytes >= 1024 && bytes % 1024 == 0)
        {
            bytes /= 1024;
            ++unit;
        }

        return juce::String (bytes) + " " + units[unit];
    }
}

InputFile::InputFile (const juce::File& fileToRead, const InputKind& kindOfFile)
    : file (fileToRead), kind (kindOfFile)
{
    const auto path = file.getFullPathName();

    // The same checks run on the path's status and on the open descriptor's.
    const auto checkStatus = [this] (const struct stat& status)
    {
        if (! S_ISREG (status.st_mode))
            fail (kind.failure, shown (file) + " is " + describeFileType (status.st_mode) + ", not " + kind.noun);

        if (status.st_size > kind.maximumBytes)
            fail (kind.failure, shown (file) + " is too large for " + kind.noun + " (" + juce::String ((juce::int64) status.st_size)
                                    + " bytes; kelvaro reads at most " + describeLimit (kind.maximumBytes) + ")");
    };

    // Checked before opening: opening a FIFO or a device could block, or do something.
    struct stat status {};

    if (::stat (path.toRawUTF8(), &status) != 0)
    {
        // ENOTDIR comes when a part of the path is a file rather than a folder; both cases read as
        // "no such file".
        if (errno == ENOENT || errno == ENOTDIR)
            fail (kind.failure, shown (file) + ": no such file");

        fail (kind.failure, "cannot read " + shown (file) + ": " + systemError (errno));
    }

    checkStatus (status);

    // The path may lead elsewhere by now: opened without blocking, and checked again.
    descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        fail (kind.failure, "cannot read " + shown (file) + ": " + systemError (errno));

    if (::fstat (descriptor, &status) != 0)
        fail (kind.failure, "cannot read " + shown (file) + ": " + systemError (errno));

    checkStatus (status);
    // The size comes from the open file, not the path, and sets how much readAll allocates.
    size = (juce::int64) status.st_size;
}

InputFile::~InputFile()
{
    // The descriptor is owned by this object and closed only here.
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::MemoryBlock InputFile::readAll()
{
    jassert (descriptor >= 0);
    // Reads at most the size seen when the file was opened; later growth is ignored.
    juce::MemoryBlock bytes ((size_t) size);
    size_t numRead = 0;

    while (numRead < bytes.getSize())
    {
        const auto result = ::read (descriptor, static_cast<char*> (bytes.getData()) + numRead, bytes.getSize() - numRead);

        if (result == 0)
            break;   // it was cut short since it was opened

        // The handlers are installed without SA_RESTART, so a signal cuts read() short. If a
        // signal was noted, the command stops here; otherwise the read is retried.
        if (result < 0 && errno == EINTR)
        {
            failIfInterrupted ("nothing was written");
            continue;
        }

        if (result < 0)
            fail (kind.failure, "cannot read " + shown (file) + ": " + systemError (errno));

        // Short reads are added up until the buffer is full or end of file is reached.
        numRead += (size_t) result;
    }

    // Shrinks the block to what was actually read when the file got shorter after opening.
    bytes.setSize (numRead);
    return bytes;
}

} // namespace kelvaro::cli

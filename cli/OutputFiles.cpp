#include "OutputFiles.h"
#include "Failure.h"
#include "InputFiles.h"
#include "Interruption.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelvaro::cli
{

/** The path of a temporary output while it exists, where a signal handler can find it. Records
    are never freed, only reused, so that a handler never follows a pointer into freed memory.
*/
struct PendingOutput::Record
{
    std::atomic<bool> claimed { false }, live { false };
    char path[PATH_MAX] {};
    Record* next = nullptr;   // set before the record joins the list, never changed after
};

namespace
{
    std::atomic<PendingOutput::Record*> temporaryRecords { nullptr };

    PendingOutput::Record* claimRecord()
    {
        for (auto* record = temporaryRecords.load(); record != nullptr; record = record->next)
        {
            auto expected = false;

            if (record->claimed.compare_exchange_strong (expected, true))
                return record;
        }

        auto* record = new PendingOutput::Record();
        record->claimed = true;
        record->next = temporaryRecords.load();

        while (! temporaryRecords.compare_exchange_weak (record->next, record))
        {
        }

        return record;
    }

    PendingOutput::Record* recordTemporary (const juce::File& temporary)
    {
        const auto path = temporary.getFullPathName();

        if ((size_t) path.getNumBytesAsUTF8() >= PATH_MAX)
            return nullptr;   // it could not have been created

        auto* record = claimRecord();
        std::memcpy (record->path, path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);
        record->live = true;
        return record;
    }

    void forgetTemporary (PendingOutput::Record* record)
    {
        if (record == nullptr)
            return;

        record->live = false;
        record->claimed = false;
    }

    juce::String systemError (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }

    /** ".NAME_temp1a2b3c4d.EXT" beside the target, hidden, as editors name their temporaries. */
    juce::File temporaryNameFor (const juce::File& target)
    {
        const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        return target.getSiblingFile ("." + target.getFileNameWithoutExtension() + "_temp" + suffix + target.getFileExtension());
    }

    /** The permissions the temporary takes: those of the file it replaces, when there is one. */
    std::optional<mode_t> modeToKeep (const juce::File& target)
    {
        struct stat status {};

        if (::stat (target.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode))
            return status.st_mode & 0777;

        return {};
    }

    /** Refuses a target that exists, links followed, and is neither a regular file nor a folder
        (a folder is refused with the folder checks). A link that leads nowhere is replaced.
    */
    void checkIsNoSpecialFile (const juce::File& target, const juce::String& now = {})
    {
        struct stat status {};

        if (::stat (target.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode) && ! S_ISDIR (status.st_mode))
            fail (exitUsage, shown (target) + " is " + now + describeFileType (status.st_mode)
                                 + ": kelvaro writes only regular files, and never replaces one that is not");
    }
}

bool isFolder (const juce::File& file)
{
    struct stat status {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISDIR (status.st_mode);
}

void checkCanWrite (const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    if (! isFolder (folder))
        fail (exitOutput, "cannot write " + shown (target) + ": folder " + shown (folder) + " does not exist");

    if (isFolder (target))
        fail (exitOutput, "cannot write " + shown (target) + ": it is a folder");

    checkIsNoSpecialFile (target);
}

//==============================================================================
OutputFolder::OutputFolder (const juce::File& folderToUse)
    : folder (folderToUse)
{
    if (folder == juce::File())
        return;

    checkOnly (folder);

    if (isFolder (folder))
        return;

    if (! folder.createDirectory())
        fail (exitOutput, "cannot create folder " + shown (folder));

    made = true;
}

OutputFolder::~OutputFolder()
{
    if (made)
        ::rmdir (folder.getFullPathName().toRawUTF8());   // only when empty
}

void OutputFolder::checkOnly (const juce::File& folder)
{
    if (isFolder (folder))
        return;

    checkIsNoSpecialFile (folder);

    if (folder.exists())
        fail (exitOutput, "cannot create folder " + shown (folder) + ": it is a file");

    if (! isFolder (folder.getParentDirectory()))
        fail (exitOutput, "cannot create folder " + shown (folder) + ": folder " + shown (folder.getParentDirectory()) + " does not exist");
}

//==============================================================================
PendingOutput::PendingOutput (const juce::File& targetFile)
    : target (targetFile)
{
    checkCanWrite (target);

    // A name that is taken (by a file, or a link planted there) is never opened: try another.
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt)
    {
        temporary = temporaryNameFor (target);
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (descriptor < 0 && errno != EEXIST)
            fail (exitOutput, "cannot write " + shown (target) + ": " + systemError (errno));
    }

    if (descriptor < 0)
        fail (exitOutput, "cannot write " + shown (target) + ": no free temporary name beside it");

    record = recordTemporary (temporary);

    struct stat status {};
    ::fstat (descriptor, &status);
    device = status.st_dev;
    inode = status.st_ino;

    if (const auto mode = modeToKeep (target))
        ::fchmod (descriptor, *mode);
}

PendingOutput::~PendingOutput()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());

    forgetTemporary (record);
}

void PendingOutput::setAside()
{
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}

void PendingOutput::resume()
{
    if (descriptor >= 0)
        return;

    // Not through a link, and without blocking on a FIFO that may have been put in its place.
    descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    struct stat status {};

    if (descriptor < 0 || ::fstat (descriptor, &status) != 0 || status.st_dev != device || status.st_ino != inode)
        fail (exitOutput, "cannot write " + shown (target) + ": its temporary file " + shown (temporary) + " was removed or replaced");

    ::fcntl (descriptor, F_SETFL, 0);   // blocking again, as the file was created
}

void PendingOutput::writeBytes (const void* data, size_t numBytes) const
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
        {
            failIfInterrupted (shown (target) + " was not written");
            continue;
        }

        if (written <= 0)
            fail (exitOutput, "cannot write " + shown (target) + ": " + systemError (written < 0 ? errno : ENOSPC));

        bytes += written;
        numBytes -= (size_t) written;
    }
}

void PendingOutput::commit()
{
    failIfInterrupted (shown (target) + " was not written");

    if (descriptor >= 0 && ::close (std::exchange (descriptor, -1)) != 0)
        fail (exitOutput, "cannot write " + shown (target) + ": " + systemError (errno));

    // Checked again: a FIFO or device put at the target's path since the start is not replaced.
    checkIsNoSpecialFile (target, "now ");

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (exitOutput, "cannot replace " + shown (target) + ": " + systemError (errno));

    committed = true;
    forgetTemporary (std::exchange (record, nullptr));
}

//==============================================================================
void removeTemporaryOutputsAtOnce() noexcept
{
    for (auto* record = temporaryRecords.load(); record != nullptr; record = record->next)
        if (record->live)
            ::unlink (record->path);
}

} // namespace kelvaro::cli

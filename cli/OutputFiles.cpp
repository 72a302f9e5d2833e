#include "OutputFiles.h"
#include "Failure.h"
#include "Interruption.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelvaro::cli
{

namespace
{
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
}

void checkCanWrite (const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        fail (exitOutput, "cannot write " + shown (target) + ": folder " + shown (folder) + " does not exist");

    if (! folder.hasWriteAccess())
        fail (exitOutput, "cannot write " + shown (target) + ": folder " + shown (folder) + " is not writable");

    if (target.isDirectory())
        fail (exitOutput, "cannot write " + shown (target) + ": it is a folder");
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

    if (const auto mode = modeToKeep (target))
        ::fchmod (descriptor, *mode);
}

PendingOutput::~PendingOutput()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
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

    if (::close (std::exchange (descriptor, -1)) != 0)
        fail (exitOutput, "cannot write " + shown (target) + ": " + systemError (errno));

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (exitOutput, "cannot replace " + shown (target) + ": " + systemError (errno));

    committed = true;
}

} // namespace kelvaro::cli

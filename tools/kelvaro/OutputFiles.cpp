/*
 * Prepares output files so that a run either replaces its target completely or leaves it alone.
 * checkCanWrite fails unless the folder exists and is writable and the target is not a folder;
 * PendingOutput runs it on construction, after setting up a hidden TemporaryFile beside the
 * target. Writes go only to the temporary, and commit() renames it over the target. Each failure
 * ends the command with exitOutput.
 */
#include "OutputFiles.h"
#include "Failure.h"

namespace kelvaro::cli
{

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
    : target (targetFile),
      temporary (targetFile, juce::TemporaryFile::useHiddenFile)
{
    checkCanWrite (target);
}

std::unique_ptr<juce::FileOutputStream> PendingOutput::openStream() const
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (! stream->openedOk())
        fail (exitOutput, "cannot write " + shown (target) + ": " + stream->getStatus().getErrorMessage());

    return stream;
}

void PendingOutput::writeBytes (const void* data, size_t numBytes) const
{
    auto stream = openStream();

    // The stream is flushed before its status is read, so a write error still held in its buffer
    // is reported too.
    if (! stream->write (data, numBytes) || ! (stream->flush(), stream->getStatus().wasOk()))
        fail (exitOutput, "cannot write " + shown (target) + ": " + stream->getStatus().getErrorMessage());
}

void PendingOutput::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        fail (exitOutput, "cannot replace " + shown (target));
}

} // namespace kelvaro::cli

#pragma once

// Running the built kelvaro tool as a user would, and the audio files around it.

#include "TestHelpers.h"

#include <sndfile.h>
#include <sys/types.h>

#include <vector>

namespace kelvaro::test
{

/** What one run of the tool printed and returned. */
struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;
};

/** How a program is started besides its command and folder. */
struct ProgramSetting
{
    /** "NAME=VALUE" entries that replace or add to the test's own environment. */
    juce::StringArray environment;

    /** Where standard output or error go instead of being captured (e.g. /dev/full); -1 keeps
        them captured. The descriptor stays the caller's.
    */
    int standardOutput = -1, standardError = -1;
};

/** A program running in a folder, its stdout and stderr captured apart. */
class StartedProgram
{
public:
    /** Starts the command (the program is looked up on the PATH unless given as a path). */
    StartedProgram (const juce::StringArray& command, const juce::File& folder, const ProgramSetting& setting = {});
    ~StartedProgram();

    StartedProgram (StartedProgram&&) = delete;

    /** Sends SIGINT, as Ctrl+C in a terminal does. */
    void interrupt() const;

    /** Sends any signal. */
    void sendSignal (int signalNumber) const;

    /** Waits for the program to end; exit code -1 when it could not be started. */
    ToolRun wait();

private:
    juce::TemporaryFile out, err;
    pid_t pid;
};

/** Runs a program to its end (see StartedProgram). */
ToolRun runProgram (const juce::StringArray& command, const juce::File& folder, const ProgramSetting& setting = {});

/** Runs the built tool in a folder with stdout and stderr captured apart. `launcher` goes in
    front of the tool's path (e.g. prlimit with a file-size limit).
*/
ToolRun runTool (const juce::StringArray& arguments, const juce::File& folder, const juce::StringArray& launcher = {},
                 const ProgramSetting& setting = {});

/** Starts the built tool without waiting for it. */
StartedProgram startTool (const juce::StringArray& arguments, const juce::File& folder, const ProgramSetting& setting = {});

/** The path of the built tool. */
juce::String toolPath();

/** The factory presets' names, from the .vstpreset files the tool wrote through the plug-in. */
juce::StringArray factoryPresetNames();

/** An empty folder for one test, deleted with everything in it afterwards. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File operator/ (const juce::String& name) const   { return folder.getChildFile (name); }
    const juce::File& path() const noexcept                  { return folder; }

    /** Every file and folder inside, hidden ones included, as relative paths, sorted; links are
        listed, not followed.
    */
    juce::StringArray listing() const;

private:
    juce::File folder;
};

/** "--hf 4.5 --tube on ..." for the tool. */
juce::StringArray optionsFor (const host::Settings& controls);

/** The processor itself, prepared and set as a host would, run over a copy of the input in
    consecutive blocks: what the tool must reproduce.
*/
juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                          int blockSize, const host::Settings& controls);

/** Writes audio with libsndfile in one of its formats, e.g. SF_FORMAT_FLAC | SF_FORMAT_PCM_24. */
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                     int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24);

/** A file's audio as libsndfile reads it, with what its header says. */
struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int container = 0;       // SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
    int bitsPerSample = 0;   // 0 for formats other than 16- and 24-bit integer and 32-bit float
    bool isFloat = false;
    sf_count_t totalFrames = 0;   // in the whole file, as its header says
};

/** The whole file, or numFrames from firstFrame on. */
AudioFileContents readAudioFile (const juce::File& file, sf_count_t firstFrame = 0, sf_count_t numFrames = -1);

/** Makes a symbolic link at `link` to `target` (given as it is to be stored, e.g. "." or "in.wav"). */
void makeLink (const juce::File& link, const juce::String& target);

/** Writes the sample rate a WAV file's fmt chunk gives, whatever the value. */
void setWavSampleRate (const juce::File& wav, juce::uint32 sampleRate);

} // namespace kelvaro::test

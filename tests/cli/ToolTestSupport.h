#pragma once

// Running the built kelvaro tool as a user would, and the audio files around it.

#include "TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kelvaro::test
{

/** What one run of the tool printed and returned. */
struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;
};

/** Runs the built tool in a folder with stdout and stderr captured apart. `launcher` goes in
    front of the tool's path (e.g. prlimit with a file-size limit).
*/
ToolRun runTool (const juce::StringArray& arguments, const juce::File& folder, const juce::StringArray& launcher = {});

/** An empty folder for one test, deleted with everything in it afterwards. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File operator/ (const juce::String& name) const   { return folder.getChildFile (name); }
    const juce::File& path() const noexcept                  { return folder; }

    /** Every file and folder inside, hidden ones included, as relative paths, sorted. */
    juce::StringArray listing() const;

private:
    juce::File folder;
};

/** A control set by its readable name, as on the tool's command line. */
struct Control
{
    const char* name;
    float value;
};

using Controls = std::vector<Control>;

/** "--hf 4.5 --tube on ..." for the tool. */
juce::StringArray optionsFor (const Controls& controls);

/** The processor itself, prepared and set as a host would, run over a copy of the input in
    consecutive blocks: what the tool must reproduce.
*/
juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                          int blockSize, const Controls& controls);

/** Writes audio with one of the framework's formats; bitsPerSample 32 means float for WAV. */
void writeAudioFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample);

/** A file's audio as the framework reads it, with what its header says. */
struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

AudioFileContents readAudioFile (const juce::File& file);

} // namespace kelvaro::test

#pragma once

#include "FactoryPresets.h"
#include "OutputFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kelvaro::cli
{

/** How `kelvaro render` runs the plug-in. */
struct RenderSettings
{
    host::Settings controls;
    juce::File preset;                               // juce::File() when not given
    const FactoryPreset* factoryPreset = nullptr;    // --preset NAME, when no such file exists
    juce::File bundle;
    int blockSize = 512;
    int jobs = 1;                                    // files rendered at once
    bool floatOutput = false;
    bool quiet = false;
};

/** One input file and the output it is rendered into. */
struct RenderJob
{
    juce::File input, output;
};

/** Loads the --preset file or factory preset into the instance, then sets the control options. */
void applySettings (juce::AudioPluginInstance& instance, const RenderSettings& settings);

/** One file rendered at a time per processor the tool may run on (its CPU affinity). */
int processorsAvailable();

/** Opens every input and checks that the plug-in takes its channel count, then reads each one
    through to check that every sample is a finite number and that the file is as long as its
    header says, `jobs` files at a time: so that a bad file late in a batch is found before
    anything is written. Fails with the first bad file in the jobs' order.
*/
void checkInputs (const std::vector<RenderJob>& jobs, const juce::AudioPluginInstance& probe, int parallelJobs);

/** What a batch came to. */
struct RenderOutcome
{
    int exitCode = 0;     // that of the first job that failed, in the jobs' order
    int numWritten = 0;
};

/** Renders each job's input into its output (outputs[i] for jobs[i], made beforehand and set
    aside), settings.jobs files at a time, each through a new instance of the plug-in, as a
    fresh track in a host would start. Each output is committed as soon as it is complete; a file
    that fails is reported on standard error at once and the others go on. Summary lines go to
    standard output in the jobs' order, and progress to a terminal on standard error.

    The framework's VST3 host must create, prepare and release its instances on the message
    thread (this one); the audio of each instance is processed on a thread of its own, as a
    host's audio threads process its tracks. A signal stops every job and then the command,
    each unfinished output's temporary removed.
*/
RenderOutcome renderAll (const std::vector<RenderJob>& jobs, std::vector<std::unique_ptr<PendingOutput>>& outputs,
                         const RenderSettings& settings);

} // namespace kelvaro::cli

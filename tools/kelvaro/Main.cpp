// kelvaro: Kelvaro from the command line. Renders audio files, measures and plots the tone
// controls' response, and shows what the plug-in tells a host, all through the built or
// installed Kelvaro.vst3 loaded by the framework's VST3 host.

#include "Commands.h"
#include "Failure.h"
#include "Interruption.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

namespace
{
    using namespace kelvaro::cli;

    // Each command gets the arguments after its name and returns the process exit code.
    struct Command
    {
        const char* name;
        int (*run) (const juce::StringArray&);
    };

    const Command commands[] {
        { "render", runRender },
        { "response", runResponse },
        { "info", runInfo },
        { "demo", runDemo },
        { "presets", runPresets },
    };

    bool isHelpOption (const juce::String& argument)
    {
        return argument == "--help" || argument == "-h";
    }

    // Only the first topic is used. An empty list prints the general help, and an unknown topic
    // fails with exitUsage.
    int showHelp (const juce::StringArray& topics)
    {
        if (topics.isEmpty())
        {
            std::cout << generalHelp();
            return exitSuccess;
        }

        const auto help = commandHelp (topics[0]);

        if (help.isEmpty())
            fail (exitUsage, "no command '" + topics[0] + "' (commands: render, response, info, demo, presets)");

        std::cout << help;
        return exitSuccess;
    }

    int runCommandLine (juce::StringArray arguments)
    {
        if (arguments.isEmpty())
            fail (exitUsage, "no command given (see kelvaro --help)");

        const auto name = arguments[0];
        arguments.remove (0);

        // help, --help and -h count only in first place, and any words after them are help topics.
        if (name == "help" || isHelpOption (name))
            return showHelp (arguments);

        if (name == "--version")
        {
            std::cout << "kelvaro " << JucePlugin_VersionString << std::endl;
            return exitSuccess;
        }

        for (const auto& command : commands)
        {
            if (name != command.name)
                continue;

            // After a command name, --help or -h anywhere shows that command's help instead of
            // running it, so kelvaro render in.wav -h renders nothing.
            if (std::any_of (arguments.begin(), arguments.end(), isHelpOption))
                return showHelp ({ name });

            return command.run (arguments);
        }

        // Reached only when no table entry matched name; fail() does not return.
        fail (exitUsage, "unknown command '" + name + "' (commands: render, response, info, demo, presets; see kelvaro --help)");
    }
}

int main (int argc, char* argv[])
{
    // Hosting needs the message manager, on this thread.
    juce::ScopedJuceInitialiser_GUI framework;
    // Installed before any command runs, so every long loop can see the flag.
    catchInterruptions();

    juce::StringArray arguments;

    // argv[0], the program path, is skipped, and each argument is taken as UTF-8.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // invokeCatchingFailures turns the failure thrown by fail() into the printed message and its
    // exit code.
    return juce::ConsoleApplication::invokeCatchingFailures ([&] { return runCommandLine (arguments); });
}

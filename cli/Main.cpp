// kelvaro: Kelvaro from the command line. Renders audio files, measures and plots the tone
// controls' response, and shows what the plug-in tells a host, all through the built or
// installed Kelvaro.vst3 loaded by the framework's VST3 host.

#include "Commands.h"
#include "Console.h"
#include "Failure.h"
#include "Interruption.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <exception>
#include <new>

namespace
{
    using namespace kelvaro::cli;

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

    int showHelp (const juce::StringArray& topics)
    {
        if (topics.isEmpty())
        {
            printOut (generalHelp());
            return exitSuccess;
        }

        const auto help = commandHelp (topics[0]);

        if (help.isEmpty())
            fail (exitUsage, "no command '" + topics[0] + "' (commands: render, response, info, demo, presets)");

        printOut (help);
        return exitSuccess;
    }

    int runCommandLine (juce::StringArray arguments)
    {
        if (arguments.isEmpty())
            fail (exitUsage, "no command given (see kelvaro --help)");

        const auto name = arguments[0];
        arguments.remove (0);

        if (name == "help" || isHelpOption (name))
            return showHelp (arguments);

        if (name == "--version")
        {
            printOut ("kelvaro " JucePlugin_VersionString "\n");
            return exitSuccess;
        }

        for (const auto& command : commands)
        {
            if (name != command.name)
                continue;

            if (std::any_of (arguments.begin(), arguments.end(), isHelpOption))
                return showHelp ({ name });

            return command.run (arguments);
        }

        fail (exitUsage, "unknown command '" + name + "' (commands: render, response, info, demo, presets; see kelvaro --help)");
    }

    /** The command's exit code, or a signal's when one arrived after the command's last check. */
    int runToTheEnd (const juce::StringArray& arguments)
    {
        const auto exitCode = runCommandLine (arguments);
        failIfInterrupted ("it came as the command was finishing");
        return exitCode;
    }

    /** The command's exit code; a failure's message goes to standard error (none for a quiet stop). */
    int runCatchingFailures (const juce::StringArray& arguments)
    {
        try
        {
            return runToTheEnd (arguments);
        }
        catch (const CommandFailure& failure)
        {
            if (failure.message.isNotEmpty())
                printError (failure.message + "\n");

            return failure.exitCode;
        }
    }

    int failInternally (const juce::String& reason)
    {
        printError ("kelvaro: internal failure: " + reason + "\n");
        return exitInternal;
    }
}

int main (int argc, char* argv[])
{
    // Hosting needs the message manager, on this thread.
    juce::ScopedJuceInitialiser_GUI framework;
    catchInterruptions();
    startingFolder();   // taken before anything can change it

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Anything else thrown ends the tool with a message rather than an abort, and only after
    // the stack has unwound, which removes the temporary outputs.
    const auto exitCode = [&]
    {
        try
        {
            return runCatchingFailures (arguments);
        }
        catch (const std::bad_alloc&)
        {
            return failInternally ("out of memory");
        }
        catch (const std::exception& error)
        {
            return failInternally (error.what());
        }
        catch (...)
        {
            return failInternally ("an unknown error");
        }
    }();

    return exitCodeAfterWriting (exitCode);
}

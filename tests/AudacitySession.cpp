#include "AudacitySession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvaro::test
{

namespace
{
    const juce::File sessionScript = juce::File (KELVARO_AUDACITY_SCRIPTS).getChildFile ("audacity-session.sh");

    // Audacity's user in the session's mount namespace is root, whoever runs the tests (see
    // audacity/audacity-session.sh), and its script pipes are named after that user.
    constexpr const char* toPipe = "tmp/audacity_script_pipe.to.0";
    constexpr const char* fromPipe = "tmp/audacity_script_pipe.from.0";

    juce::File onPath (const juce::String& program)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (const auto candidate = juce::File (folder).getChildFile (program); candidate.existsAsFile())
                return candidate;

        return {};
    }

    /** Where Debian's audacity package keeps its script module. */
    juce::File scriptModule()
    {
        for (const auto* path : { "/usr/lib/audacity/modules/mod-script-pipe.so",
                                  "/usr/lib/x86_64-linux-gnu/audacity/modules/mod-script-pipe.so" })
            if (juce::File (path).existsAsFile())
                return juce::File (path);

        return {};
    }

    bool exitsWithSuccess (std::vector<std::string> command)
    {
        std::vector<char*> argv;

        for (auto& argument : command)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        pid_t pid = 0;
        const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        int status = 0;
        return spawned && waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    /** The name Audacity gives a group of its settings files: "base64:" and the identifier in
        base 64, with the characters its configuration files escape escaped.
    */
    juce::String settingsGroupName (const juce::String& identifier)
    {
        const auto utf8 = identifier.toStdString();
        const auto encoded = juce::Base64::toBase64 (utf8.data(), utf8.size());
        return "base64\\:" + encoded.replace ("=", "\\=");
    }

    bool sleepUntil (juce::uint32 deadline, const std::function<bool()>& done)
    {
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return true;
    }
}

std::optional<juce::String> whyAudacityCannotRun()
{
    for (const auto* program : { "audacity", "Xvfb", "openbox", "xdotool", "unshare" })
        if (! onPath (program).existsAsFile())
            return juce::String (program) + " is not installed";

    if (! scriptModule().existsAsFile())
        return juce::String ("Audacity's script module mod-script-pipe is not installed");

    std::vector<std::string> namespaceTest { "unshare", "--mount" };

    if (geteuid() != 0)
        namespaceTest.push_back ("--map-root-user");

    namespaceTest.push_back ("true");

    if (! exitsWithSuccess (namespaceTest))
        return juce::String ("no mount namespace can be made here (unshare --mount), to give Audacity only the plug-in under test");

    return std::nullopt;
}

//==============================================================================
AudacitySession::AudacitySession (const juce::File& lv2Bundle)
    // Named for the process, as tests running side by side each make one.
    : folder (juce::File (KELVARO_AUDACITY_SESSIONS).getChildFile ("session-" + juce::String ((int) getpid()) + "-"
                                                                     + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    const auto lv2 = folder.getChildFile ("home/.lv2");
    EXPECT_TRUE (lv2.createDirectory());
    EXPECT_TRUE (configFolder().createDirectory());
    EXPECT_TRUE (files().createDirectory());
    EXPECT_TRUE (lv2Bundle.createSymbolicLink (lv2.getChildFile (lv2Bundle.getFileName()), true));
    writeConfiguration();
}

AudacitySession::~AudacitySession()
{
    stop();

    if (juce::SystemStats::getEnvironmentVariable ("KELVARO_KEEP_AUDACITY_SESSIONS", {}).isEmpty())
        folder.deleteRecursively();
}

void AudacitySession::writeConfiguration() const
{
    const auto module = scriptModule();
    const auto temp = folder.getChildFile ("home/audacity-temp");
    temp.createDirectory();

    // The script module enabled as Audacity records a module the user enabled (its path and
    // its file's time, else Audacity takes it for a new module and leaves it off); no welcome
    // dialog; WAV exported as 32-bit float (libsndfile's WAV | FLOAT) without dither.
    juce::StringArray lines {
        "PrefsVersion=1.1.1r1",
        "[Directories]",
        "TempDir=" + temp.getFullPathName(),
        "[Module]",
        "mod-script-pipe=1",
        "[ModulePath]",
        "mod-script-pipe=" + module.getFullPathName(),
        "[ModuleDateTime]",
        "mod-script-pipe=" + module.getLastModificationTime().formatted ("%Y-%m-%dT%H:%M:%S"),
        "[FileFormats]",
        "ExportFormat_SF1=65542",
        "[FileFormats/ExportFormat_SF1_Type]",
        "WAV_10000=6",
        "[Quality]",
        "DitherAlgorithm=0",
        "HQDitherAlgorithm=0",
    };

    EXPECT_TRUE (configFolder().getChildFile ("audacity.cfg").replaceWithText (lines.joinIntoString ("\n") + "\n"));
    prepareForStart();
}

void AudacitySession::prepareForStart() const
{
    // A project left open when Audacity was stopped would be offered for recovery at the next
    // start, and the welcome dialog comes back whenever Audacity rewrites its preferences for
    // a version: either dialog would hold up the script.
    const auto config = configFolder().getChildFile ("audacity.cfg");
    juce::StringArray kept;
    bool inOpenProjects = false;

    for (const auto& line : juce::StringArray::fromLines (config.loadFileAsString()))
    {
        if (line.startsWith ("["))
            inOpenProjects = line == "[ActiveProjects]";

        if (! inOpenProjects && line != "[GUI]" && ! line.startsWith ("ShowSplashScreen="))
            kept.add (line);
    }

    kept.addArray ({ "[GUI]", "ShowSplashScreen=0" });
    config.replaceWithText (kept.joinIntoString ("\n") + "\n");

    const auto temp = folder.getChildFile ("home/audacity-temp");
    temp.deleteRecursively();
    temp.createDirectory();
}

bool AudacitySession::launch()
{
    const auto home = folder.getChildFile ("home").getFullPathName();
    std::vector<std::string> environment { "HOME=" + home.toStdString(), "XDG_CONFIG_HOME=" + home.toStdString() + "/.config",
                                           "XDG_DATA_HOME=" + home.toStdString() + "/.local/share",
                                           "XDG_CACHE_HOME=" + home.toStdString() + "/.cache" };

    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry (*variable);
        const auto name = entry.substr (0, entry.find ('=') + 1);

        if (name != "HOME=" && name.rfind ("XDG_", 0) != 0 && name != "DISPLAY=" && name != "LV2_PATH=")
            environment.push_back (entry);
    }

    std::vector<char*> envp;

    for (auto& entry : environment)
        envp.push_back (entry.data());

    envp.push_back (nullptr);

    auto script = sessionScript.getFullPathName().toStdString();
    auto argument = folder.getFullPathName().toStdString();
    char* argv[] { script.data(), argument.data(), nullptr };

    // In a process group of its own, so that stop() reaches the X server, the window manager
    // and Audacity too, should the script not end them itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    const auto log = folder.getChildFile ("session.log").getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    const auto spawned = posix_spawn (&session, argv[0], &actions, &attributes, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (! spawned)
    {
        session = -1;
        ADD_FAILURE() << "could not start " << script;
    }

    return spawned;
}

void AudacitySession::stop()
{
    closePipes();

    if (session <= 0)
        return;

    kill (-session, SIGTERM);

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    int status = 0;

    while (waitpid (session, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill (-session, SIGKILL);
            waitpid (session, &status, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    // Whatever of the group the script left behind.
    kill (-session, SIGKILL);
    session = -1;
}

bool AudacitySession::registerPlugins (const juce::String& pluginPath)
{
    if (! launch())
        return false;

    // Audacity records each new plug-in once its checker has loaded it.
    const auto registered = sleepUntil (juce::Time::getMillisecondCounter() + 90000, [&]
    {
        return registryEntry (pluginPath).joinIntoString ("\n").contains ("Valid=");
    });

    stop();

    if (! registered)
        ADD_FAILURE() << "Audacity registered no plug-in at " << pluginPath << " in 90 s\n" << logTail();

    return registered;
}

juce::StringArray AudacitySession::registryEntry (const juce::String& pluginPath) const
{
    const auto lines = juce::StringArray::fromLines (configFolder().getChildFile ("pluginregistry.cfg").loadFileAsString());
    juce::StringArray entry;

    for (const auto& line : lines)
    {
        if (line.startsWith ("["))
        {
            if (entry.contains ("Path=" + pluginPath))
                return entry;

            entry.clear();
            continue;
        }

        entry.add (line);
    }

    return entry.contains ("Path=" + pluginPath) ? entry : juce::StringArray {};
}

void AudacitySession::addUserPreset (const juce::String& effectName, const juce::String& vendor,
                                     const juce::String& presetName, const host::Settings& settings)
{
    // Audacity keeps an LV2 effect's settings under "Effect_LV2_VENDOR_NAME", each preset as the
    // values of its control ports by port name (the wrapper's own two ports included).
    // Audacity adds an effect's group when the effect is first used.
    const auto settingsFile = configFolder().getChildFile ("pluginsettings.cfg");
    const auto group = "[pluginsettings/" + settingsGroupName ("Effect_LV2_" + vendor + "_" + effectName) + "/private";

    if (! settingsFile.existsAsFile())
    {
        ASSERT_TRUE (settingsFile.replaceWithText ("pluginsettingsversion=1.0\n[pluginsettings]\n"));
    }

    juce::StringArray values { "Enabled=\"1\"", "Free_Wheeling=\"0\"" };

    for (const auto& setting : host::withDefaults (settings))
        values.add (juce::String (setting.parameter->hostName) + "=\"" + juce::String (setting.value) + "\"");

    values.sort (false);
    const auto text = group + "/UserPresets]\n" + group + "/UserPresets/" + presetName + "]\n"
                      + "Parameters=" + values.joinIntoString (" ") + "\n";
    ASSERT_TRUE (settingsFile.appendText (text));
}

bool AudacitySession::start()
{
    prepareForStart();

    if (! launch())
        return false;

    if (waitUntilReady (juce::RelativeTime::seconds (60)) && openPipes (juce::RelativeTime::seconds (10)))
        return true;

    ADD_FAILURE() << "Audacity was not ready for its script in a minute\n" << logTail();
    return false;
}

bool AudacitySession::waitUntilReady (juce::RelativeTime timeout)
{
    // A command that reaches the script pipe before Audacity has its project and its window is
    // lost, and the pipe then answers nothing more: wait for the project's autosave file, then
    // for the main window on the screen.
    const auto temp = folder.getChildFile ("home/audacity-temp");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeout.inMilliseconds();

    const auto hasProject = sleepUntil (deadline, [&]
    {
        int status = 0;

        if (waitpid (session, &status, WNOHANG) == session)
        {
            session = -1;
            return true;
        }

        return ! temp.findChildFiles (juce::File::findFiles, false, "*.aup3unsaved").isEmpty();
    });

    if (! hasProject || session < 0)
        return false;

    const auto display = ":" + folder.getChildFile ("display").loadFileAsString().trim().toStdString();
    return exitsWithSuccess ({ "env", "DISPLAY=" + display, "timeout", std::to_string (juce::jmax (1, (int) (deadline - juce::Time::getMillisecondCounter()) / 1000)),
                               "xdotool", "search", "--sync", "--onlyvisible", "--class", "audacity" });
}

bool AudacitySession::openPipes (juce::RelativeTime timeout)
{
    const auto to = folder.getChildFile (toPipe).getFullPathName();
    const auto from = folder.getChildFile (fromPipe).getFullPathName();

    // Opening the writing end without blocking fails until Audacity listens at the other.
    const auto opened = sleepUntil (juce::Time::getMillisecondCounter() + (juce::uint32) timeout.inMilliseconds(), [&]
    {
        int status = 0;

        if (waitpid (session, &status, WNOHANG) == session)
        {
            session = -1;
            return true;
        }

        toAudacity = open (to.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return toAudacity >= 0;
    });

    if (! opened || toAudacity < 0)
        return false;

    fcntl (toAudacity, F_SETFL, fcntl (toAudacity, F_GETFL) & ~O_NONBLOCK);
    fromAudacity = open (from.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fromAudacity >= 0;
}

void AudacitySession::closePipes()
{
    for (auto* fd : { &toAudacity, &fromAudacity })
    {
        if (*fd >= 0)
            close (*fd);

        *fd = -1;
    }

    pending.clear();
}

bool AudacitySession::command (const juce::String& text, juce::String* reply, int timeoutSeconds)
{
    if (toAudacity < 0 || fromAudacity < 0)
    {
        ADD_FAILURE() << "Audacity is not running for " << text;
        return false;
    }

    const auto line = (text + "\n").toStdString();

    if (write (toAudacity, line.data(), line.size()) != (ssize_t) line.size())
    {
        ADD_FAILURE() << "could not send " << text << " to Audacity";
        return false;
    }

    // Each reply ends with a line "BatchCommand finished: OK" (or "Failed!") and an empty line.
    const juce::String marker ("BatchCommand finished: ");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutSeconds * 1000;

    while (! (pending.contains (marker) && pending.fromFirstOccurrenceOf (marker, false, false).contains ("\n\n")))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ADD_FAILURE() << "Audacity gave no reply to " << text << " in " << timeoutSeconds << " s\n" << pending << "\n" << logTail();
            return false;
        }

        pollfd readable { fromAudacity, POLLIN, 0 };
        poll (&readable, 1, 100);

        char buffer[4096];
        const auto got = read (fromAudacity, buffer, sizeof (buffer));

        // Until Audacity opens its end, the pipe reads as ended: wait a moment and read again.
        if (got > 0)
            pending += juce::String::fromUTF8 (buffer, (int) got);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    const auto body = pending.upToFirstOccurrenceOf (marker, false, false);
    const auto rest = pending.fromFirstOccurrenceOf (marker, false, false);
    const auto outcome = rest.upToFirstOccurrenceOf ("\n", false, false);
    pending = rest.fromFirstOccurrenceOf ("\n\n", false, false);

    if (reply != nullptr)
        *reply = body;

    folder.getChildFile ("script.log").appendText (text + "\n" + body + marker + outcome + "\n");

    if (outcome != "OK")
    {
        ADD_FAILURE() << "Audacity answered " << text << " with " << outcome << "\n" << body;
        return false;
    }

    return true;
}

juce::String AudacitySession::logTail() const
{
    juce::StringArray lines;

    for (const auto* name : { "session.log", "audacity.log" })
        for (const auto& line : juce::StringArray::fromLines (folder.getChildFile (name).loadFileAsString()))
            if (line.isNotEmpty() && ! line.contains ("Gdk-CRITICAL"))
                lines.add (line);

    lines.removeRange (0, lines.size() - 30);
    return "Audacity's last words:\n" + lines.joinIntoString ("\n");
}

} // namespace kelvaro::test

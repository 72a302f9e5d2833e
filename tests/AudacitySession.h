#pragma once

// Audacity itself as a test host (Debian's audacity, 3.2): started headless by
// audacity/audacity-session.sh and driven through its script pipe (its module mod-script-pipe),
// as a user's script drives it.

#include "HostSupport.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kelvaro::test
{

/** Why Audacity cannot be run here (not installed, no script module, no X server or window
    manager, no mount namespace), or nothing when it can.
*/
std::optional<juce::String> whyAudacityCannotRun();

/** One Audacity in a home folder of its own (outside /tmp, which Audacity is given a private
    copy of), with a Kelvaro LV2 bundle in ~/.lv2 as the only LV2 plug-in it finds, its script
    module enabled and its WAV export set to 32-bit float without dither.

    Audacity checks and registers new plug-ins at its first start, in a process of its own that
    makes the script pipes afresh and leaves the main process's pipe unanswered; the session
    therefore starts Audacity once to register (registerPlugins), stops it, and starts it again
    for the script (start).
*/
class AudacitySession
{
public:
    explicit AudacitySession (const juce::File& lv2Bundle);
    ~AudacitySession();

    /** Starts Audacity for the first time and waits for it to register the plug-in with this
        path (an LV2 URI) among the plug-ins it finds, then stops it. False, with the failure
        reported, when it did not.
    */
    [[nodiscard]] bool registerPlugins (const juce::String& pluginPath);

    /** The lines of the plug-in registry's entry for the plug-in with this path (an LV2 URI),
        as "Key=Value"; empty when there is none.
    */
    juce::StringArray registryEntry (const juce::String& pluginPath) const;

    /** Adds a user preset of the LV2 plug-in's control ports, as Audacity's preset manager saves
        one (only while Audacity is stopped: it writes its settings back when it exits).
    */
    void addUserPreset (const juce::String& effectName, const juce::String& vendor,
                        const juce::String& presetName, const host::Settings& settings);

    /** Starts Audacity and connects to its script pipe. False, with the failure reported, when
        it does not answer within a minute.
    */
    [[nodiscard]] bool start();

    /** Sends one script command and waits for its reply; false, with the failure reported, when
        it fails or no reply comes within the time given.
    */
    [[nodiscard]] bool command (const juce::String& text, juce::String* reply = nullptr, int timeoutSeconds = 60);

    /** Stops Audacity (and its X display) if it runs. */
    void stop();

    /** The folder for the test's own files. */
    juce::File files() const   { return folder.getChildFile ("files"); }

    /** The end of what Audacity wrote to its standard streams, for failure messages. */
    juce::String logTail() const;

private:
    void writeConfiguration() const;
    void prepareForStart() const;
    bool launch();
    bool waitUntilReady (juce::RelativeTime timeout);
    bool openPipes (juce::RelativeTime timeout);
    void closePipes();
    juce::File configFolder() const   { return folder.getChildFile ("home/.config/audacity"); }

    juce::File folder;
    pid_t session = -1;
    int toAudacity = -1, fromAudacity = -1;
    juce::String pending;   // reply text read past the last complete reply
};

} // namespace kelvaro::test

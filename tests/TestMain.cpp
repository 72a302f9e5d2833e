#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <X11/Xlib.h>

namespace
{
    /** On a bare X server (Xvfb, no window manager or desktop) the window-manager protocol
        atoms do not exist yet, and the framework's window code sets WM_PROTOCOLS without
        checking. A desktop session always has them; create them as a session would, and keep
        the connection open so that the server does not reset and forget them.
    */
    struct DesktopSessionAtoms
    {
        DesktopSessionAtoms()
        {
            // Without a display (the unit tier runs without one) there is nothing to prepare.
            if (const auto* name = std::getenv ("DISPLAY"); name == nullptr || *name == 0)
                return;

            // A server that is resetting (its last client just left) can refuse a connection
            // for a moment; the framework connects later and would find no atoms.
            for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt)
            {
                display = XOpenDisplay (nullptr);

                if (display == nullptr)
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            if (display == nullptr)
                return;

            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                      "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS" })
                XInternAtom (display, name, False);

            XSync (display, False);
        }

        ~DesktopSessionAtoms()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        Display* display = nullptr;
    };
}

namespace
{
    /** In debug builds the framework logs its assertions; each one fails the running test.
        After the tests, the framework's leak detector reports leaked objects at exit with an
        assertion too: that one fails the whole run.
    */
    struct AssertionsFailTests : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (! message.startsWith ("JUCE Assertion failure"))
                return;

            if (testsFinished)
                std::_Exit (EXIT_FAILURE);

            if (! kelvaro::test::FrameworkAssertionsExpected::active())
                ADD_FAILURE() << message;
        }

        std::atomic<bool> testsFinished { false };
    };
}

// The framework's message manager must exist for parameters, hosting and windows.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    DesktopSessionAtoms atoms;

    // Never destroyed: it must outlive the leak detector's counters, which report at exit.
    auto* assertions = new AssertionsFailTests();
    juce::Logger::setCurrentLogger (assertions);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    assertions->testsFinished = true;
    return result;
}

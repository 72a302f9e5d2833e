// The plug-in's window on scaled screens, as real windows under Xvfb: the VST3 view in a raw
// host that sends content scales, the LV2 window in a raw host with and without ui:scaleFactor,
// and the LV2 window in jalv, a GTK host that scales itself by the desktop's settings.

#include "RawPluginHosts.h"
#include "TestHelpers.h"
#include "WindowScale.h"
#include "X11Windows.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    /** Sets an environment variable while it lives (the plug-in reads GDK_SCALE from its
        process's environment, which is the test's for the raw hosts).
    */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
        {
            if (const auto* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (previous.has_value())
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        std::optional<std::string> previous;
    };

    constexpr int panelWidthAt65 = 486, panelHeightAt65 = 465;

    juce::Rectangle<int> sizeAt (float sizeFactor, float screenScale)
    {
        const auto logical = juce::Rectangle<int> ((int) (748.0f * sizeFactor), (int) (716.0f * sizeFactor));
        return logical.toFloat().transformedBy (juce::AffineTransform::scale (screenScale)).getSmallestIntegerContainer();
    }

    /** True when every quarter of the area shows the magenta panel: no quarter is left black
        (the wrapper's own background) or in a host's grey.
    */
    ::testing::AssertionResult panelFills (const juce::Image& picture)
    {
        const auto area = picture.getBounds();

        for (const auto& quarter : { area.withSize (area.getWidth() / 2, area.getHeight() / 2),
                                     area.withTrimmedLeft (area.getWidth() / 2).withHeight (area.getHeight() / 2),
                                     area.withTrimmedTop (area.getHeight() / 2).withWidth (area.getWidth() / 2),
                                     area.withTrimmedLeft (area.getWidth() / 2).withTrimmedTop (area.getHeight() / 2) })
        {
            double red = 0, green = 0;
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

            for (int y = quarter.getY(); y < quarter.getBottom(); ++y)
                for (int x = quarter.getX(); x < quarter.getRight(); ++x)
                {
                    red += pixels.getPixelColour (x, y).getRed();
                    green += pixels.getPixelColour (x, y).getGreen();
                }

            const auto count = (double) quarter.getWidth() * quarter.getHeight();

            if (red / count - green / count < 30.0)
                return ::testing::AssertionFailure() << "the quarter at " << quarter.toString() << " does not show the panel (mean red "
                                                     << red / count << ", green " << green / count << ")";
        }

        return ::testing::AssertionSuccess();
    }

    /** A state in which the window's size parameter holds a size factor. */
    juce::MemoryBlock stateWithSizeFactor (float sizeFactor)
    {
        auto processor = makePreparedProcessor();
        setParameter (*processor, IDs::scale, sizeFactor);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        return state;
    }

    /** The VST3 view attached to a host window, as a host opens the plug-in's window. */
    struct Vst3Window
    {
        explicit Vst3Window (std::optional<float> sizeFactor = {})
        {
            if (sizeFactor.has_value())
            {
                const auto state = stateWithSizeFactor (*sizeFactor);
                effect.setComponentState (state.getData(), state.getSize());
                effect.setControllerState (state.getData(), state.getSize());
            }

            hostWindow = display.createHostWindow (100, 100);
        }

        ~Vst3Window()
        {
            view.reset();
            display.destroyWindow (hostWindow);
        }

        void open()
        {
            view = std::make_unique<RawVst3View> (effect, [this] (int w, int h) { display.resizeWindow (hostWindow, w, h); });
            ASSERT_TRUE (view->isValid());
        }

        /** The plug-in's own window, inside the host's. */
        X11Display::WindowInfo pluginWindow()
        {
            const auto children = display.children (hostWindow);
            return children.empty() ? X11Display::WindowInfo {} : display.info (children.front());
        }

        /** Waits until the host window and the plug-in's have the size and the panel is drawn. */
        ::testing::AssertionResult showsPanelAt (juce::Rectangle<int> size)
        {
            const auto settled = waitUntil ([&]
            {
                const auto plugin = pluginWindow();
                return view->requestedSize() == size && plugin.bounds.getWidth() == size.getWidth()
                       && plugin.bounds.getHeight() == size.getHeight()
                       && panelFills (display.capture (hostWindow, size));
            }, 30000);   // a sanitized debug build on a busy machine draws slowly

            if (! settled)
                return ::testing::AssertionFailure() << "asked for " << view->requestedSize().toString() << ", window "
                                                     << pluginWindow().bounds.toString() << ", expected " << size.toString()
                                                     << "; " << panelFills (display.capture (hostWindow, size)).message();

            // Give the window time to draw what it has laid out before its pixels are read.
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            return ::testing::AssertionSuccess();
        }

        juce::Image picture (juce::Rectangle<int> size)   { return display.capture (hostWindow, size); }

        X11Display display;
        RawVst3Module module { juce::File (KELVARO_VST3_BUNDLE) };
        RawVst3Effect effect { module };
        unsigned long hostWindow = 0;
        std::unique_ptr<RawVst3View> view;
    };
}

//==============================================================================
TEST (DesktopScale, ReadAsTheDesktopsToolkitsReadIt)
{
    struct Case { const char* gdkScale; std::optional<int> windowScalingFactor, xftDpi; float scale; int hostUnit; };
    const Case cases[] = {
        { "", {}, {}, 1.0f, 1 },                        // nothing set: 100 %
        { "", 2, {}, 2.0f, 2 },                         // GNOME at 200 %
        { "", 1, 192 * 1024, 1.0f, 1 },                 // GNOME at 100 % with large text: text only
        { "2", 1, {}, 2.0f, 2 },                        // GDK_SCALE over the X setting, as GTK takes it
        { "3 ", {}, {}, 3.0f, 3 },
        { "1.5", {}, {}, 1.0f, 1 },                     // GTK reads the whole number only
        { "0", 2, {}, 2.0f, 2 },                        // not a scale: the X setting
        { "x", {}, {}, 1.0f, 1 },
        { "", {}, 144 * 1024, 1.5f, 1 },                // Xft/DPI alone (KDE, Xfce): 150 %, text-sized
        { "", {}, 120 * 1024, 1.25f, 1 },
        { "", {}, 98 * 1024, 1.0f, 1 },                 // a monitor's own DPI near 96: 100 %
        { "", {}, 72 * 1024, 1.0f, 1 },                 // below 100 % is never applied
        { "", 0, -5, 1.0f, 1 },                         // values no desktop sets
        { "", 1000, {}, 1.0f, 1 },
        { "", 6, {}, DesktopScale::largestScale, (int) DesktopScale::largestScale },
        { "", {}, 2000000000, 1.0f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("GDK_SCALE '") + c.gdkScale + "', factor " + juce::String (c.windowScalingFactor.value_or (-1))
                      + ", dpi " + juce::String (c.xftDpi.value_or (-1)));
        const auto scale = DesktopScale::fromSettings (c.gdkScale, c.windowScalingFactor, c.xftDpi);
        EXPECT_EQ (scale.scale, c.scale);
        EXPECT_EQ (scale.hostUnit, c.hostUnit);
    }
}

TEST (DesktopScale, SizeForAGtkHostIsInItsUnitsAndAHostsOwnScaleStands)
{
    const ScopedEnvironment gdk ("GDK_SCALE", "2");
    EXPECT_EQ (windowScale::lv2Scale (false, 1.0f), 2.0f);
    EXPECT_EQ (windowScale::lv2Scale (true, 1.0f), 1.0f) << "a host's 1.0 is not taken for none";
    EXPECT_EQ (windowScale::lv2Scale (true, 1.5f), 1.5f) << "never the host's times the desktop's";
    EXPECT_EQ (windowScale::lv2SizeForHost ({ 972, 930 }, false), juce::Rectangle<int> (486, 465));
    EXPECT_EQ (windowScale::lv2SizeForHost ({ 973, 931 }, false), juce::Rectangle<int> (487, 466)) << "rounded up: never cropped";
    EXPECT_EQ (windowScale::lv2SizeForHost ({ 972, 930 }, true), juce::Rectangle<int> (972, 930));
    EXPECT_EQ (windowScale::vst3OpeningScale (0.0f), 2.0f);
    EXPECT_EQ (windowScale::vst3OpeningScale (1.0f), 1.0f);
    EXPECT_EQ (windowScale::vst3OpeningScale (1.5f), 1.5f);
}

//==============================================================================
TEST (Vst3Window, TakesTheHostsContentScaleSentBeforeItIsAttached)
{
    const ScopedEnvironment noDesktopScale ("GDK_SCALE", nullptr);

    struct Case { std::optional<float> sizeFactor; float contentScale; };

    for (const auto& c : { Case { {}, 1.0f }, Case { {}, 1.5f }, Case { {}, 2.0f }, Case { 1.0f, 1.0f }, Case { 1.0f, 1.25f } })
    {
        const auto sizeFactor = c.sizeFactor.value_or (0.65f);
        SCOPED_TRACE (juce::String (sizeFactor) + " at " + juce::String (c.contentScale));
        Vst3Window window (c.sizeFactor);
        window.open();
        EXPECT_EQ (window.view->setContentScaleFactor (c.contentScale), Steinberg::kResultOk);
        ASSERT_EQ (window.view->attach (window.hostWindow), Steinberg::kResultOk);
        EXPECT_TRUE (window.showsPanelAt (sizeAt (sizeFactor, c.contentScale)));
    }
}

TEST (Vst3Window, FollowsAContentScaleChangedWhileItIsOpen)
{
    const ScopedEnvironment noDesktopScale ("GDK_SCALE", nullptr);
    Vst3Window window;
    window.open();
    ASSERT_EQ (window.view->attach (window.hostWindow), Steinberg::kResultOk);
    ASSERT_TRUE (window.showsPanelAt ({ panelWidthAt65, panelHeightAt65 })) << "no content scale: 100 % of the desktop";

    for (auto scale : { 2.0f, 1.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        EXPECT_EQ (window.view->setContentScaleFactor (scale), Steinberg::kResultOk);
        EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, scale)));
    }
}

TEST (Vst3Window, OpensAtTheDesktopsScaleWhereTheHostSendsNoneAndTheHostsScaleStandsOverIt)
{
    const ScopedEnvironment desktopAt200 ("GDK_SCALE", "2");
    Vst3Window window;
    window.open();
    ASSERT_EQ (window.view->attach (window.hostWindow), Steinberg::kResultOk);
    EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, 2.0f)));

    // A host that then sends its own scale is followed, even 1.0, and never multiplied.
    EXPECT_EQ (window.view->setContentScaleFactor (1.0f), Steinberg::kResultOk);
    EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, 1.0f)));
    EXPECT_EQ (window.view->setContentScaleFactor (1.5f), Steinberg::kResultOk);
    EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, 1.5f)));
}

TEST (Vst3Window, AtTwiceTheSizeHoldsTheFineDetailOfTheArtMadeForIt)
{
    // The window at content scale 2 is drawn from the 2x images: it holds more fine detail than
    // the window at scale 1 made twice as large by the best bitmap interpolation.
    const ScopedEnvironment noDesktopScale ("GDK_SCALE", nullptr);
    const auto size1 = juce::Rectangle<int> (panelWidthAt65, panelHeightAt65);
    const auto size2 = sizeAt (0.65f, 2.0f);

    juce::Image atOne, atTwo;
    {
        Vst3Window window;
        window.open();
        ASSERT_EQ (window.view->attach (window.hostWindow), Steinberg::kResultOk);
        ASSERT_TRUE (window.showsPanelAt (size1));
        atOne = window.picture (size1);

        EXPECT_EQ (window.view->setContentScaleFactor (2.0f), Steinberg::kResultOk);
        ASSERT_TRUE (window.showsPanelAt (size2));
        atTwo = window.picture (size2);
    }

    const auto upscaled = bicubicResize (atOne, size2.getWidth(), size2.getHeight());
    const auto detail2x = meanAbsoluteLaplacian (atTwo, size2);
    const auto detailUpscaled = meanAbsoluteLaplacian (upscaled, size2);
    RecordProperty ("detailRatio", juce::String (detail2x / detailUpscaled).toStdString());
    EXPECT_GT (detail2x, 1.3 * detailUpscaled) << "2x window " << detail2x << ", 1x window upscaled " << detailUpscaled;
}

//==============================================================================
namespace
{
    /** The LV2 plug-in's window in a raw host's window, run by the host's idle calls. */
    struct Lv2Window
    {
        explicit Lv2Window (std::optional<float> scaleFactor)
        {
            plugin.run();
            hostWindow = display.createHostWindow (1200, 1000);
            ui = std::make_unique<RawLv2Ui> (plugin, reinterpret_cast<void*> (hostWindow), scaleFactor);
        }

        ~Lv2Window()
        {
            ui.reset();
            display.destroyWindow (hostWindow);
        }

        ::testing::AssertionResult showsPanelAt (juce::Rectangle<int> size)
        {
            const auto settled = waitUntil ([&]
            {
                const auto window = display.info (ui->window());
                return window.bounds.getWidth() == size.getWidth() && window.bounds.getHeight() == size.getHeight()
                       && panelFills (display.capture (ui->window(), size));
            }, 30000, [&] { ui->idle(); });

            if (! settled)
                return ::testing::AssertionFailure() << "window " << display.info (ui->window()).bounds.toString() << ", expected "
                                                     << size.toString();

            return ::testing::AssertionSuccess();
        }

        X11Display display;
        RawLv2Plugin plugin { juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE) };
        unsigned long hostWindow = 0;
        std::unique_ptr<RawLv2Ui> ui;
    };
}

TEST (Lv2Window, TakesTheHostsScaleFactorAndAsksForTheSizeItDraws)
{
    const ScopedEnvironment desktopAt300 ("GDK_SCALE", "3");   // a host's own scale stands over the desktop's
    Lv2Window window (2.0f);
    ASSERT_TRUE (window.ui->isValid());
    EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, 2.0f)));
    ASSERT_FALSE (window.ui->resizeRequests.empty());
    EXPECT_EQ (window.ui->resizeRequests.back(), juce::Point<int> (972, 930));
}

TEST (Lv2Window, WithoutAScaleFromTheHostFollowsTheDesktopAndAsksInTheHostsUnits)
{
    {
        const ScopedEnvironment noDesktopScale ("GDK_SCALE", nullptr);
        Lv2Window window ({});
        EXPECT_TRUE (window.showsPanelAt ({ panelWidthAt65, panelHeightAt65 }));
        ASSERT_FALSE (window.ui->resizeRequests.empty());
        EXPECT_EQ (window.ui->resizeRequests.back(), juce::Point<int> (panelWidthAt65, panelHeightAt65));
    }

    const ScopedEnvironment desktopAt200 ("GDK_SCALE", "2");
    Lv2Window window ({});
    EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, 2.0f)));
    ASSERT_FALSE (window.ui->resizeRequests.empty());
    EXPECT_EQ (window.ui->resizeRequests.back(), juce::Point<int> (panelWidthAt65, panelHeightAt65))
        << "a GTK host measures in its scaled units";

    // A GTK host sets the window to the size it was asked for, in its units: the window keeps
    // the size it is drawn at.
    window.display.resizeWindow (window.ui->window(), panelWidthAt65, panelHeightAt65);
    EXPECT_TRUE (window.showsPanelAt (sizeAt (0.65f, 2.0f)));
}

//==============================================================================
namespace
{
    /** A program running for the length of a test, ended (SIGTERM) when it goes. */
    struct BackgroundProgram
    {
        BackgroundProgram (const juce::StringArray& command, const juce::File& folder) : program (command, folder) {}
        ~BackgroundProgram()   { program.sendSignal (SIGTERM); }

        StartedProgram program;
    };

    bool installed (const char* program)
    {
        return runProgram ({ "sh", "-c", juce::String ("command -v ") + program }, juce::File::getCurrentWorkingDirectory()).exitCode == 0;
    }

    /** An X server of its own (what the X settings say there must not reach other tests), on
        a display number it chooses itself.
    */
    struct OwnXServer
    {
        OwnXServer()
        {
            if (! server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1600x1280x24", "-nolisten", "tcp" },
                                juce::ChildProcess::wantStdOut))
                return;

            char number[16] = {};
            int length = 0;

            while (length < (int) sizeof (number) - 1 && server.readProcessOutput (number + length, 1) == 1 && number[length] != '\n')
                ++length;

            if (length > 0)
                name = ":" + juce::String (number).trim();
        }

        ~OwnXServer()   { server.kill(); }

        juce::ChildProcess server;
        juce::String name;
    };

    /** jalv.gtk3 showing the built plug-in's window, on a display and a JACK server of its own. */
    struct JalvOnAScaledDesktop
    {
        /** xsettings: the X settings of a GNOME desktop at 200 %; else GDK_SCALE=2 for jalv. */
        explicit JalvOnAScaledDesktop (bool xsettings)
        {
            const auto lv2 = folder / "lv2";
            EXPECT_TRUE (lv2.createDirectory());
            EXPECT_TRUE (juce::File (KELVARO_LV2_BUNDLE).createSymbolicLink (lv2.getChildFile ("Kelvaro.lv2"), true));

            displayName = xServer.name;
            display = std::make_unique<X11Display> (displayName.toRawUTF8());

            if (xsettings)
            {
                const auto settings = folder / "xsettingsd.conf";
                settings.replaceWithText ("Gdk/WindowScalingFactor 2\nXft/DPI 98304\n");
                xsettingsd = std::make_unique<BackgroundProgram> (juce::StringArray { "env", "DISPLAY=" + displayName, "xsettingsd",
                                                                                      "-c", settings.getFullPathName() }, folder.path());
                std::this_thread::sleep_for (std::chrono::milliseconds (500));
            }

            const auto server = "kelvaro-test-" + juce::String (getpid());
            jackd = std::make_unique<BackgroundProgram> (juce::StringArray { "jackd", "-n", server, "-d", "dummy", "-r", "48000",
                                                                             "-p", "512" }, folder.path());
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));

            juce::StringArray command { "env", "DISPLAY=" + displayName, "JACK_DEFAULT_SERVER=" + server,
                                        "LV2_PATH=" + lv2.getFullPathName(), "NO_AT_BRIDGE=1", "HOME=" + folder.path().getFullPathName() };

            if (! xsettings)
                command.add ("GDK_SCALE=2");

            command.addArray ({ "jalv.gtk3", KELVARO_LV2_URI });
            jalv = std::make_unique<BackgroundProgram> (command, folder.path());
        }

        ~JalvOnAScaledDesktop()
        {
            jalv.reset();
            jackd.reset();
            xsettingsd.reset();
            display.reset();
        }

        /** The plug-in's window: the largest window with no windows in it (JUCE draws the whole
            editor into one), once it is mapped and at least the size asked for.
        */
        std::optional<X11Display::WindowInfo> pluginWindow()
        {
            std::optional<X11Display::WindowInfo> largest;

            for (const auto& window : display->descendants (DefaultRootWindow (display->get())))
                if (window.mapped && display->children (window.id).empty()
                     && (! largest.has_value() || window.bounds.getWidth() * window.bounds.getHeight() > largest->bounds.getWidth() * largest->bounds.getHeight()))
                    largest = window;

            return largest;
        }

        unsigned long parentOf (unsigned long window)
        {
            ::Window root = 0, parent = 0;
            ::Window* list = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display->get(), window, &root, &parent, &list, &count) != 0 && list != nullptr)
                XFree (list);

            return parent;
        }

        ScratchFolder folder;
        OwnXServer xServer;
        juce::String displayName;
        std::unique_ptr<BackgroundProgram> xsettingsd, jackd, jalv;
        std::unique_ptr<X11Display> display;
    };
}

TEST (Lv2WindowInJalv, FillsTheFrameAGtkHostScaledByTheDesktopGivesIt)
{
    if (modulesAreSanitized)
        GTEST_SKIP() << "a sanitized build's modules load only into sanitized programs, which jalv is not";

    for (const auto* program : { "jalv.gtk3", "jackd", "xsettingsd", "Xvfb" })
        if (! installed (program))
            GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";

    for (const auto xsettings : { true, false })
    {
        SCOPED_TRACE (xsettings ? "the X setting Gdk/WindowScalingFactor 2" : "GDK_SCALE=2");
        JalvOnAScaledDesktop jalv (xsettings);
        ASSERT_TRUE (jalv.display != nullptr && jalv.display->isValid()) << "no display " << jalv.displayName;

        // The window at 65 % on a desktop at 200 %: 972 x 930 pixels, in a frame the host made
        // from the 486 x 465 of its own units the window asked for.
        const auto expected = sizeAt (0.65f, 2.0f);
        std::optional<X11Display::WindowInfo> plugin, frame;

        const auto settled = waitUntil ([&]
        {
            plugin = jalv.pluginWindow();

            if (! plugin.has_value() || plugin->bounds.getWidth() < expected.getWidth())
                return false;

            frame = jalv.display->info (jalv.parentOf (plugin->id));
            return plugin->bounds == expected && frame->bounds.getWidth() == expected.getWidth()
                   && frame->bounds.getHeight() == expected.getHeight()
                   && panelFills (jalv.display->capture (frame->id, expected));
        }, 30000);

        ASSERT_TRUE (plugin.has_value()) << "no window of jalv's";
        EXPECT_TRUE (settled) << "plug-in window " << plugin->bounds.toString() << " in a frame of "
                              << (frame.has_value() ? frame->bounds.toString() : juce::String ("none"));
        EXPECT_EQ (plugin->bounds, expected);

        if (frame.has_value())
        {
            EXPECT_EQ (frame->bounds.withZeroOrigin(), expected) << "the host's frame is the size drawn";
            EXPECT_TRUE (panelFills (jalv.display->capture (frame->id, frame->bounds.withZeroOrigin())));
        }
    }
}

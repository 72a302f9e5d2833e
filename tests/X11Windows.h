#pragma once

// Windows as the X server holds them, for tests of what a plug-in window really shows: a host's
// parent window made with Xlib, the window tree under it, and the pixels on the screen.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

struct _XDisplay;

namespace kelvaro::test
{

/** A connection to an X display (the test's own, or another by name). */
class X11Display
{
public:
    explicit X11Display (const char* name = nullptr);
    ~X11Display();

    bool isValid() const noexcept    { return display != nullptr; }
    _XDisplay* get() const noexcept  { return display; }

    /** A plain top-level window of the size given, mapped: a host's frame for a plug-in. */
    unsigned long createHostWindow (int width, int height);
    void destroyWindow (unsigned long window);
    void resizeWindow (unsigned long window, int width, int height);

    struct WindowInfo
    {
        unsigned long id = 0;
        juce::Rectangle<int> bounds;     // in its parent
        juce::Point<int> onScreen;       // top left on the root window
        bool mapped = false;
        int depth = 0;
    };

    WindowInfo info (unsigned long window);
    std::vector<unsigned long> children (unsigned long window);

    /** Every window under a window, depth first, parents before their children. */
    std::vector<WindowInfo> descendants (unsigned long window);

    /** The top-level windows (children of the root) whose _NET_WM_PID is the process's. */
    std::vector<unsigned long> windowsOfProcess (int processId);

    /** The pixels of the screen an area of a window shows, as an RGB image. */
    juce::Image capture (unsigned long window, juce::Rectangle<int> area);

    void sync();

private:
    _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (X11Display)
};

/** Calls the predicate every 20 ms (running pump first, when given) until it holds or the time
    is up; true when it held.
*/
bool waitUntil (std::function<bool()> predicate, int timeoutMs, std::function<void()> pump = {});

/** Fine detail of a picture: the mean absolute value of the Laplacian of its brightness (0..255)
    over the pixels inside area, one pixel in from its edges.
*/
double meanAbsoluteLaplacian (const juce::Image& image, juce::Rectangle<int> area);

/** The picture resized by bicubic (Catmull-Rom) interpolation, as an image viewer or a
    framework scales up a bitmap at its best.
*/
juce::Image bicubicResize (const juce::Image& image, int width, int height);

/** The share of the pixels in an area that are (almost) black: a frame the panel does not fill. */
double blackShare (const juce::Image& image, juce::Rectangle<int> area);

} // namespace kelvaro::test

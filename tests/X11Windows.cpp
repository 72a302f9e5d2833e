/*
 * Drives an Xlib connection for the window tests: it makes, resizes and destroys plain black host
 * windows, reads window geometry and the window tree, finds top-level windows by their
 * _NET_WM_PID, and copies a window's pixels into a juce::Image. The methods that create, destroy
 * or resize a window each end in XSync, so a later query or capture already sees the change. The
 * free functions poll a condition while pumping an event source, and measure pictures taken by
 * capture: fine detail as the mean absolute Laplacian of brightness, a bicubic resize to compare
 * against, and the share of near-black pixels.
 */
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace kelvaro::test
{

// display is null when the server cannot be opened; the destructor then skips XCloseDisplay. With
// a null name Xlib opens the display named by DISPLAY.
X11Display::X11Display (const char* name) : display (XOpenDisplay (name)) {}

X11Display::~X11Display()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

// The window sits at the root's origin with no border and a black background, and is mapped and
// synced before its id is returned, so a plug-in can be attached to it at once.
unsigned long X11Display::createHostWindow (int width, int height)
{
    const auto screen = DefaultScreen (display);
    const auto window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0,
                                             (unsigned) width, (unsigned) height, 0,
                                             BlackPixel (display, screen), BlackPixel (display, screen));
    XMapWindow (display, window);
    XSync (display, False);
    return window;
}

void X11Display::destroyWindow (unsigned long window)
{
    XDestroyWindow (display, window);
    XSync (display, False);
}

void X11Display::resizeWindow (unsigned long window, int width, int height)
{
    // X rejects a zero width or height, so sizes are kept at 1 or more.
    XResizeWindow (display, window, (unsigned) juce::jmax (1, width), (unsigned) juce::jmax (1, height));
    XSync (display, False);
}

void X11Display::sync()
{
    XSync (display, False);
}

// A window that can't be queried gives an untouched WindowInfo. bounds are relative to the parent,
// onScreen is the origin in root coordinates, and mapped means IsViewable: the window and all its
// ancestors are mapped.
X11Display::WindowInfo X11Display::info (unsigned long window)
{
    WindowInfo result;
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return result;

    ::Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (display, window, attributes.root, 0, 0, &rootX, &rootY, &child);

    result.id = window;
    result.bounds = { attributes.x, attributes.y, attributes.width, attributes.height };
    result.onScreen = { rootX, rootY };
    result.mapped = attributes.map_state == IsViewable;
    result.depth = attributes.depth;
    return result;
}

// XQueryTree lists children bottom to top in stacking order; on failure the result is empty.
std::vector<unsigned long> X11Display::children (unsigned long window)
{
    ::Window root = 0, parent = 0;
    ::Window* list = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> result;

    if (XQueryTree (display, window, &root, &parent, &list, &count) != 0 && list != nullptr)
    {
        result.assign (list, list + count);
        XFree (list);
    }

    return result;
}

// Depth first: each child comes straight before its own subtree.
std::vector<X11Display::WindowInfo> X11Display::descendants (unsigned long window)
{
    std::vector<WindowInfo> result;

    for (auto child : children (window))
    {
        result.push_back (info (child));

        for (const auto& below : descendants (child))
            result.push_back (below);
    }

    return result;
}

// Only the root's direct children are checked, and only a single 32-bit _NET_WM_PID value counts.
std::vector<unsigned long> X11Display::windowsOfProcess (int processId)
{
    std::vector<unsigned long> result;
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);

    for (auto window : children (DefaultRootWindow (display)))
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                &count, &remaining, &data) == Success && data != nullptr)
        {
            // Xlib hands back format-32 property data as an array of long, so the value is read as
            // a long.
            if (format == 32 && count == 1 && (int) *reinterpret_cast<const long*> (data) == processId)
                result.push_back (window);

            XFree (data);
        }
    }

    return result;
}

namespace
{
    // Returning 0 drops the error instead of letting Xlib's default handler end the process.
    int ignoreXError (Display*, XErrorEvent*)   { return 0; }
}

juce::Image X11Display::capture (unsigned long window, juce::Rectangle<int> area)
{
    // Only what the window holds can be read (X answers anything more with an error, which
    // Xlib's default handler makes fatal): a window smaller than asked gives the black around it.
    juce::Image picture (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    // Example: asking for 972 x 930 from a window 486 x 465 reads only 486 x 465; the rest of the
    // cleared picture stays black.
    const auto readable = area.getIntersection (info (window).bounds.withZeroOrigin());

    if (readable.isEmpty())
        return picture;

    // Syncing first sends earlier errors to the previous handler; syncing after XGetImage makes
    // its error arrive before that handler is restored.
    XSync (display, False);
    const auto previousHandler = XSetErrorHandler (ignoreXError);
    auto* image = XGetImage (display, window, readable.getX(), readable.getY(), (unsigned) readable.getWidth(),
                             (unsigned) readable.getHeight(), AllPlanes, ZPixmap);
    XSync (display, False);
    XSetErrorHandler (previousHandler);

    if (image == nullptr)
        return picture;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < readable.getHeight(); ++y)
        for (int x = 0; x < readable.getWidth(); ++x)
        {
            // The pixel value is split as 0xRRGGBB.
            const auto value = XGetPixel (image, x, y);
            // Shifts from window coordinates into the picture, whose origin is the corner of area.
            pixels.setPixelColour (readable.getX() - area.getX() + x, readable.getY() - area.getY() + y,
                                   juce::Colour ((juce::uint8) ((value >> 16) & 0xff),
                                                       (juce::uint8) ((value >> 8) & 0xff),
                                                       (juce::uint8) (value & 0xff)));
        }

    XDestroyImage (image);
    return picture;
}

//==============================================================================
bool waitUntil (std::function<bool()> predicate, int timeoutMs, std::function<void()> pump)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (pump)
            pump();

        if (predicate())
            return true;

        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

namespace
{
    double brightness (const juce::Image::BitmapData& pixels, int x, int y)
    {
        const auto colour = pixels.getPixelColour (x, y);
        // Rec. 601 luma weights.
        return 0.299 * colour.getRed() + 0.587 * colour.getGreen() + 0.114 * colour.getBlue();
    }
}

double meanAbsoluteLaplacian (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Trimming one pixel keeps all four neighbours inside the image: a 972 x 930 area counts 970 x
    // 928 pixels. An empty area gives 0.
    const auto inside = area.getIntersection (image.getBounds()).reduced (1);
    double sum = 0.0;
    long count = 0;

    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            const auto laplacian = brightness (pixels, x - 1, y) + brightness (pixels, x + 1, y)
                                 + brightness (pixels, x, y - 1) + brightness (pixels, x, y + 1)
                                 - 4.0 * brightness (pixels, x, y);
            sum += std::abs (laplacian);
            ++count;
        }

    return count > 0 ? sum / (double) count : 0.0;
}

juce::Image bicubicResize (const juce::Image& image, int width, int height)
{
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    juce::Image result (juce::Image::RGB, width, height, true);
    const juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);

    // Keys cubic kernel with a = -0.5 (Catmull-Rom), nonzero over four taps.
    const auto weight = [] (double t)
    {
        t = std::abs (t);
        if (t < 1.0) return 1.5 * t * t * t - 2.5 * t * t + 1.0;
        if (t < 2.0) return -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0;
        return 0.0;
    };

    const auto sx = (double) image.getWidth() / width, sy = (double) image.getHeight() / height;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Maps pixel centres: doubling a width gives sx = 0.5, so x = 0 samples at u = -0.25,
            // with u0 = -1.
            const auto u = (x + 0.5) * sx - 0.5, v = (y + 0.5) * sy - 0.5;
            const auto u0 = (int) std::floor (u), v0 = (int) std::floor (v);
            double channels[3] = {};

            for (int j = -1; j <= 2; ++j)
                for (int i = -1; i <= 2; ++i)
                {
                    // Taps outside the source repeat its edge pixels.
                    const auto px = juce::jlimit (0, image.getWidth() - 1, u0 + i);
                    const auto py = juce::jlimit (0, image.getHeight() - 1, v0 + j);
                    const auto w = weight (u - (u0 + i)) * weight (v - (v0 + j));
                    const auto colour = source.getPixelColour (px, py);
                    channels[0] += w * colour.getRed();
                    channels[1] += w * colour.getGreen();
                    channels[2] += w * colour.getBlue();
                }

            // The negative lobes can overshoot 0 to 255, so each channel is rounded and clamped.
            const auto byte = [] (double value) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (value)); };
            target.setPixelColour (x, y, juce::Colour (byte (channels[0]), byte (channels[1]), byte (channels[2])));
        }

    return result;
}

double blackShare (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto inside = area.getIntersection (image.getBounds());
    long black = 0;

    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (brightness (pixels, x, y) < 6.0)
                ++black;

    // An area with no pixels inside the image counts as all black.
    return inside.isEmpty() ? 1.0 : (double) black / ((double) inside.getWidth() * inside.getHeight());
}

} // namespace kelvaro::test

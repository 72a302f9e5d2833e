#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// How much larger than at 100 % the plug-in's window is drawn on a scaled screen, and where that
// scale comes from: the host's, where it gives one (a VST3 content scale, an LV2 ui:scaleFactor),
// or else the desktop's. The plug-in wrappers ask here (through the small call sites in
// framework-patches/, 0007); the editor only ever sees the one scale that results, so no two
// scales are ever multiplied together. (No name here may be Component: the VST3 wrapper, which
// includes this, defines it as a macro.)

namespace kelvaro
{

/** The desktop's scale, read as the desktop's own toolkits read it. */
struct DesktopScale
{
    /** How much larger than at 100 % windows are drawn. */
    float scale = 1.0f;

    /** How many pixels a toolkit host's unit of window size holds: GTK measures a window it
        scales (GDK_SCALE, the X setting Gdk/WindowScalingFactor) in units of that many pixels,
        and makes the frame it gives an embedded plug-in window that many times the size the
        plug-in asks for. 1 where the scale comes from the font resolution alone (Xft/DPI), which
        toolkits apply to text, not to window sizes.
    */
    int hostUnit = 1;

    /** The scale from what the desktop says: GTK's own order, its GDK_SCALE environment
        variable over the X setting Gdk/WindowScalingFactor (both whole numbers), then the
        X setting Xft/DPI (1024ths of a dot per inch, 96 dpi being 100 %), taken to the nearest
        quarter. Values no desktop sets (zero, negative, absurdly large) count as not set; the
        scale is held between 1 and 4.
    */
    static DesktopScale fromSettings (const juce::String& gdkScaleVariable,
                                      std::optional<int> windowScalingFactor,
                                      std::optional<int> xftDpi);

    /** The desktop's scale now: GDK_SCALE from the environment, the X settings from the
        XSETTINGS manager of the display the framework's windows are on (as the framework keeps
        them, up to date). 1 where there is no display.
    */
    static DesktopScale read();

    static constexpr float largestScale = 4.0f;
};

/** The scale for a plug-in window, and the size to ask the host for. */
namespace windowScale
{
    /** VST3: the scale a new window opens at. lastScale is what the wrapper last applied (a
        content scale the host sent, or the scale the last window had); 0 when there is none yet,
        and then the desktop's scale.
    */
    float vst3OpeningScale (float lastScale);

    /** LV2: the host's ui:scaleFactor where it gave one (the wrapper cannot tell "none" from 1.0
        otherwise), or else the desktop's scale.
    */
    float lv2Scale (bool hostGaveScale, float hostScale);

    /** LV2: the size to ask the host for with ui:resize, for a window drawn at drawnSize. A host
        that gave a scale counts in pixels; one that gave none is told the size in its toolkit's
        units (DesktopScale::hostUnit), since it multiplies what it is told by them.
    */
    juce::Rectangle<int> lv2SizeForHost (juce::Rectangle<int> drawnSize, bool hostGaveScale);

    /** LV2: the plug-in's window is set to the size it asks the host for, in the host's units
        (so that a GTK host, which measures it when it embeds it, makes a frame of the size
        asked for), and then, and whenever the host sets it to another size (as GTK hosts do, in
        their units, after every layout), takes again the size it is drawn at, as its editor
        cannot be resized, so that nothing of it is cropped. Called with the window's size
        whenever it changes; nativeWindow: its X window.
    */
    void lv2KeepDrawnSize (void* nativeWindow, juce::Rectangle<int> windowSize, juce::Rectangle<int> drawnSize);
}

} // namespace kelvaro

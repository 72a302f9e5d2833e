#pragma once

// Where things sit on the panel at full size, in pixels: the one place both the editor's layout
// and the artwork generator (artwork/make_artwork.py, which reads this file) take them from. The
// generator draws each knob's seat and each image to these areas, and the editor places the
// controls over them, so a change here moves both together once the artwork is made again.
//
// Keep each Area on one line in the form below: the generator reads the numbers with a pattern.

namespace kelvaro::panel
{

/** A rectangle on the panel at full size: left, top, width, height. */
struct Area
{
    int x, y, width, height;
};

/** The whole panel: the background image and the editor window at full size. */
inline constexpr Area window { 0, 0, 748, 716 };

/** Each knob's picture (its image is exactly this size). The knob's slider spans the picture
    and the value box below it.
*/
inline constexpr Area hfKnob { 464, 167, 98, 97 };
inline constexpr Area subBassKnob { 179, 166, 98, 98 };
inline constexpr Area bassKnob { 326, 168, 97, 98 };
inline constexpr Area saturationKnob { 291, 516, 159, 159 };
inline constexpr Area inputKnob { 184, 555, 86, 86 };
inline constexpr Area outputKnob { 471, 555, 86, 86 };

/** The tube switch: the tube pictures fill it. */
inline constexpr Area tubeSwitch { 294, 321, 159, 154 };

/** The height of the value box under every knob. It keeps this size at every window scale. */
inline constexpr int valueBoxHeight = 20;

} // namespace kelvaro::panel

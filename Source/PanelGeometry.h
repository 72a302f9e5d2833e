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

/** The value box under every knob. It keeps this size at both window sizes (100 % and 65 %),
    and is as wide as the widest text a knob shows, "-30.00 dB" (the decibel knobs at the bottom
    of their range), needs in the value box's font, with room for fonts that run a little wider
    than the one it was measured with. Where a knob's picture is narrower (at 65 %), the slider is
    widened about the picture's centre, so that the box stays centred under the knob.
*/
inline constexpr int valueBoxWidth = 80;
inline constexpr int valueBoxHeight = 20;

/** At 65 % the INPUT and OUTPUT sliders keep this height, taller than the scaled one, so that
    their knobs keep room above the value box.
*/
inline constexpr float inputOutputHeightAt65 = 78.0f;

/** The two text buttons over the panel's top corners. */
inline constexpr Area scaleButton { 30, 10, 80, 30 };
inline constexpr Area aboutButton { 624, 10, 100, 30 };

/** The about box, at 100 %: its content's size, the title's band at the top, the area of the
    credits (the content less these insets at the sides and at the top and bottom), and the
    height of both fonts. On a scaled screen all of it is drawn larger by the screen's scale.
*/
inline constexpr int aboutBoxWidth = 400;
inline constexpr int aboutBoxHeight = 220;
inline constexpr int aboutTitleHeight = 40;
inline constexpr int aboutCreditsSideInset = 40;
inline constexpr int aboutCreditsTopBottomInset = 60;
inline constexpr float aboutFontHeight = 20.0f;

} // namespace kelvaro::panel

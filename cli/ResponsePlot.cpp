/*
 * Renders gain curves over a shared list of frequencies into an RGB image, as a log-frequency by
 * dB chart. drawResponsePlot derives a Layout scale from the image size, cuts the plot area out of
 * the bounds with scaled margins, and builds one Axes from that area and the dB range that
 * chooseDbScale picks. It then paints in a fixed order: titles, plot-area fill, frequency and gain
 * grids, frame, axis titles, curves clipped to the area, and last the legend, so each layer sits
 * over the ones before it. Every helper reads the same Axes and Layout, so grid lines, curves and
 * the legend's placement agree on where a frequency or gain lands.
 */
#include "ResponsePlot.h"
#include "FontCompat.h"
#include "Exactly.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>

namespace kelvaro::cli
{

namespace
{
    namespace Palette
    {
        const juce::Colour background   { 0xffffffff };
        const juce::Colour plotArea     { 0xfffbfcfd };
        const juce::Colour frame        { 0xffb4b9bf };
        const juce::Colour majorGrid    { 0xffdde1e6 };
        const juce::Colour minorGrid    { 0xffeff1f4 };
        const juce::Colour zeroLine     { 0xff9aa1a9 };
        const juce::Colour text         { 0xff3c4248 };
        const juce::Colour title        { 0xff1d2125 };
        const juce::Colour subtitle     { 0xff6b737b };

        // Distinct on white and for the common forms of colour blindness.
        const juce::Colour curves[] { juce::Colour (0xff1f77b4), juce::Colour (0xffd62728), juce::Colour (0xff2ca02c),
                                      juce::Colour (0xffff7f0e), juce::Colour (0xff9467bd), juce::Colour (0xff8c564b),
                                      juce::Colour (0xffe377c2), juce::Colour (0xff17becf) };
    }

    // Wraps around the eight palette entries, so index 8 reuses the first colour. The legend calls
    // this with the same index as drawCurves, so each swatch matches its curve.
    juce::Colour curveColour (size_t index)
    {
        return Palette::curves[index % std::size (Palette::curves)];
    }

    juce::Font fontOf (float height, bool bold = false)
    {
        return makeFont (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    float textWidth (const juce::Font& font, const juce::String& text)
    {
        // Lays the text out as glyphs and takes the width of their bounding box, whitespace
        // included, so the legend can size itself to its longest label.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }

    //==============================================================================
    /** The dB axis: a range in whole steps that holds every curve and 0 dB. */
    struct DbScale
    {
        // low and high are whole multiples of step, with low below 0 and high above it.
        float low, high, step;
    };

    DbScale chooseDbScale (const std::vector<ResponseCurve>& curves)
    {
        // Starting at -3 and +3 gives a flat set of curves a 6 dB axis. It also keeps 0 dB inside
        // the range, because the clamps below never pull these bounds past zero.
        float lowest = -3.0f, highest = 3.0f;

        for (const auto& curve : curves)
        {
            for (auto gain : curve.gainDb)
            {
                // Each gain widens the range with 1 dB of headroom, so a peak never sits on the
                // frame.
                lowest = juce::jmin (lowest, gain - 1.0f);
                highest = juce::jmax (highest, gain + 1.0f);
            }
        }

        lowest = juce::jmax (lowest, -60.0f);   // deeper cuts run off the bottom rather than squash the rest
        highest = juce::jmin (highest, 60.0f);

        // find_if searches all but the last entry, so it yields the smallest step giving at most
        // ten intervals, and 20 if none does. Example: lowest -4 and highest 13 span 17; a step of
        // 1 gives 17 intervals, and a step of 2 gives 8.5, so 2 is chosen.
        const float steps[] { 1.0f, 2.0f, 3.0f, 5.0f, 6.0f, 10.0f, 12.0f, 15.0f, 20.0f };
        const auto step = *std::find_if (std::begin (steps), std::end (steps) - 1,
                                         [&] (float s) { return (highest - lowest) / s <= 10.0f; });

        // Rounds outward to whole steps: with step 2, floor(-4/2) gives -4 and ceil(13/2) gives
        // 14, for an axis of -4 to +14 dB.
        return { step * std::floor (lowest / step), step * std::ceil (highest / step), step };
    }

    /** Maps frequencies and gains into the plot area. */
    struct Axes
    {
        juce::Rectangle<float> area;
        DbScale db;

        // Frequencies outside the plotted range map outside the area, and drawCurves' clip hides
        // them.
        float xFor (double frequency) const
        {
            // The position on a log scale runs from 0 at plotLowestFrequency to 1 at
            // plotHighestFrequency. With 10 Hz to 20 kHz, 100 Hz sits at log 10 / log 2000, about
            // 0.303 of the width.
            const auto position = std::log (frequency / plotLowestFrequency) / std::log (plotHighestFrequency / plotLowestFrequency);
            return area.getX() + (float) position * area.getWidth();
        }

        float yFor (float gainDb) const
        {
            // db.high maps to the top and db.low to the bottom, because screen y grows downward.
            return juce::jmap (gainDb, db.low, db.high, area.getBottom(), area.getY());
        }
    };

    juce::String frequencyLabel (double frequency)
    {
        // Truncates to whole kHz from 1000 up: 2000 gives "2k" and 20000 gives "20k". Below 1000
        // it truncates to whole Hz, so 50 gives "50".
        return frequency >= 1000.0 ? juce::String ((int) (frequency / 1000.0)) + "k" : juce::String ((int) frequency);
    }

    juce::String gainLabel (float gainDb)
    {
        // Whole gains use numberText's plain form and fractional ones the form with 1 passed. A
        // positive value then gets a leading plus; 0 gets none.
        const auto text = kelvaro::exactlyEqual (gainDb, std::round (gainDb)) ? numberText (gainDb) : numberText (gainDb, 1);
        return gainDb > 0.0f ? "+" + text : text;
    }

    /** Every 1-2-5 frequency in the plotted range is labelled; the other whole multiples of each
        decade get a fainter line.
    */
    bool isLabelledFrequency (int digit)
    {
        return digit == 1 || digit == 2 || digit == 5;
    }

    //==============================================================================
    struct Layout
    {
        float scale;   // 1 at the default size of 1200 x 720

        // Every size in the drawing goes through px, so text, strokes and margins grow or shrink
        // together.
        float px (float size) const   { return size * scale; }
    };

    void drawFrequencyGrid (juce::Graphics& g, const Axes& axes, const Layout& layout)
    {
        g.setFont (fontOf (layout.px (13.0f)));

        // Decades 10, 100, 1000 and 10000 run here, each drawing digit times decade. In the last
        // decade 10000 and 20000 are drawn, and 30000 ends the loop.
        for (double decade = 10.0; decade < plotHighestFrequency; decade *= 10.0)
        {
            for (int digit = 1; digit <= 9; ++digit)
            {
                const auto frequency = digit * decade;

                // The digits rise within a decade, so the first one past the top ends that decade.
                if (frequency > plotHighestFrequency)
                    break;

                const auto x = axes.xFor (frequency);
                const auto labelled = isLabelledFrequency (digit);
                g.setColour (labelled ? Palette::majorGrid : Palette::minorGrid);
                // Rounding x to a whole pixel keeps the one-pixel lines crisp instead of smeared
                // over two columns.
                g.drawVerticalLine (juce::roundToInt (x), axes.area.getY(), axes.area.getBottom());

                if (labelled)
                {
                    g.setColour (Palette::text);
                    // The label sits in a box 60 wide, centred under its line and 16 below the
                    // area.
                    g.drawText (frequencyLabel (frequency),
                                juce::Rectangle<float> (layout.px (60.0f), layout.px (18.0f))
                                    .withCentre ({ x, axes.area.getBottom() + layout.px (16.0f) }),
                                juce::Justification::centred, false);
                }
            }
        }
    }

    void drawGainGrid (juce::Graphics& g, const Axes& axes, const Layout& layout)
    {
        g.setFont (fontOf (layout.px (13.0f)));

        // low and step are whole numbers, so these float sums are exact, and the exact comparison
        // with 0 below finds the 0 dB line. The 0.001 tolerance still keeps the top line at
        // db.high.
        for (auto gain = axes.db.low; gain <= axes.db.high + 0.001f; gain += axes.db.step)
        {
            const auto y = juce::roundToInt (axes.yFor (gain));
            g.setColour (kelvaro::exactlyEqual (gain, 0.0f) ? Palette::zeroLine : Palette::majorGrid);
            g.drawHorizontalLine (y, axes.area.getX(), axes.area.getRight());

            g.setColour (Palette::text);
            // The label is right-aligned in a 48-wide box that ends 8 left of the area, level with
            // its line.
            g.drawText (gainLabel (gain),
                        juce::Rectangle<float> (axes.area.getX() - layout.px (56.0f), (float) y - layout.px (9.0f),
                                                layout.px (48.0f), layout.px (18.0f)),
                        juce::Justification::centredRight, false);
        }
    }

    void drawAxisTitles (juce::Graphics& g, const Axes& axes, const Layout& layout)
    {
        g.setColour (Palette::text);
        g.setFont (fontOf (layout.px (14.0f), true));
        g.drawText ("Frequency (Hz)",
                    juce::Rectangle<float> (axes.area.getX(), axes.area.getBottom() + layout.px (30.0f),
                                            axes.area.getWidth(), layout.px (22.0f)),
                    juce::Justification::centred, false);

        // The rotation centre lies 66 left of the area, which is room that the 92 left margin
        // leaves beyond the gain labels.
        const juce::Point<float> centre { axes.area.getX() - layout.px (66.0f), axes.area.getCentreY() };
        juce::Graphics::ScopedSaveState rotated (g);
        // A quarter turn against the clock makes the text read bottom to top. The ScopedSaveState
        // above undoes the turn when the function returns.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText ("Gain (dB)", juce::Rectangle<float> (layout.px (200.0f), layout.px (22.0f)).withCentre (centre),
                    juce::Justification::centred, false);
    }

    // Joins one point per frequency, in order, with straight segments. gainDb is read at each
    // frequency's index, so a curve needs at least as many gains as there are frequencies. An
    // empty frequency list gives an empty path.
    juce::Path curvePath (const Axes& axes, const std::vector<double>& frequencies, const std::vector<float>& gainDb)
    {
        juce::Path path;

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const juce::Point<float> point { axes.xFor (frequencies[i]), axes.yFor (gainDb[i]) };

            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        return path;
    }

    void drawCurves (juce::Graphics& g, const Axes& axes, const Layout& layout,
                     const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves)
    {
        juce::Graphics::ScopedSaveState clipped (g);
        // Curves past the dB range or the frequency range are cut at the frame; the saved state
        // removes the clip afterwards.
        g.reduceClipRegion (axes.area.toNearestInt());

        for (size_t i = 0; i < curves.size(); ++i)
        {
            g.setColour (curveColour (i));
            g.strokePath (curvePath (axes, frequencies, curves[i].gainDb),
                          juce::PathStrokeType (layout.px (2.25f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    //==============================================================================
    /** The corner box for the legend that covers the fewest curve points. */
    juce::Rectangle<float> placeLegend (juce::Rectangle<float> size, const Axes& axes, float margin,
                                        const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves)
    {
        const auto inner = axes.area.reduced (margin);
        // The candidates run top-right, top-left, bottom-right, bottom-left.
        const juce::Rectangle<float> corners[] {
            size.withPosition (inner.getRight() - size.getWidth(), inner.getY()),
            size.withPosition (inner.getX(), inner.getY()),
            size.withPosition (inner.getRight() - size.getWidth(), inner.getBottom() - size.getHeight()),
            size.withPosition (inner.getX(), inner.getBottom() - size.getHeight()),
        };

        const auto pointsCovered = [&] (juce::Rectangle<float> box)
        {
            int count = 0;

            for (const auto& curve : curves)
                for (size_t i = 0; i < frequencies.size(); ++i)
                    count += box.expanded (margin).contains (axes.xFor (frequencies[i]), axes.yFor (curve.gainDb[i])) ? 1 : 0;

            return count;
        };

        // min_element keeps the first of equal counts, so on ties the top-right corner wins.
        // pointsCovered runs again for every comparison, so the cost grows with curves times
        // frequencies.
        return *std::min_element (std::begin (corners), std::end (corners),
                                  [&] (auto a, auto b) { return pointsCovered (a) < pointsCovered (b); });
    }

    void drawLegend (juce::Graphics& g, const Axes& axes, const Layout& layout,
                     const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves)
    {
        const auto font = fontOf (layout.px (13.5f));
        const auto rowHeight = layout.px (22.0f), padding = layout.px (10.0f), swatch = layout.px (26.0f);

        float widest = 0.0f;

        for (const auto& curve : curves)
            widest = juce::jmax (widest, textWidth (font, curve.label));

        // Width is the swatch, an 8 gap, the widest label and padding on both sides. Height is 22
        // per row plus padding, less 4. At scale 1 with three curves that gives 66 + 20 - 4 = 82.
        const juce::Rectangle<float> size (swatch + layout.px (8.0f) + widest + 2.0f * padding,
                                           rowHeight * (float) curves.size() + 2.0f * padding - layout.px (4.0f));
        const auto box = placeLegend (size, axes, layout.px (12.0f), frequencies, curves);

        // Slightly see-through, so curves under the legend still faintly show.
        g.setColour (Palette::background.withAlpha (0.92f));
        g.fillRoundedRectangle (box, layout.px (4.0f));
        g.setColour (Palette::frame);
        g.drawRoundedRectangle (box, layout.px (4.0f), 1.0f);

        g.setFont (font);

        for (size_t i = 0; i < curves.size(); ++i)
        {
            // Starting 2 above the padding, together with the 4 taken off the height, leaves 8
            // above the first row and 8 below the last at scale 1.
            auto row = juce::Rectangle<float> (box.getX() + padding, box.getY() + padding - layout.px (2.0f) + rowHeight * (float) i,
                                               box.getWidth() - 2.0f * padding, rowHeight);
            // The swatch is taken off the row's left, and what remains holds the label.
            const auto swatchArea = row.removeFromLeft (swatch);

            g.setColour (curveColour (i));
            g.drawLine (swatchArea.getX(), swatchArea.getCentreY(), swatchArea.getRight(), swatchArea.getCentreY(), layout.px (2.5f));

            g.setColour (Palette::text);
            g.drawText (curves[i].label, row.withTrimmedLeft (layout.px (8.0f)), juce::Justification::centredLeft, false);
        }
    }

    void drawTitles (juce::Graphics& g, juce::Rectangle<float> bounds, const Layout& layout,
                     const juce::String& title, const juce::String& subtitle)
    {
        g.setColour (Palette::title);
        g.setFont (fontOf (layout.px (22.0f), true));
        // Both lines span the full image width. Unlike the axis labels, they pass true, so text
        // too long for the width is cut with an ellipsis.
        g.drawText (title, bounds.withHeight (layout.px (34.0f)).withY (layout.px (14.0f)), juce::Justification::centred, true);

        g.setColour (Palette::subtitle);
        g.setFont (fontOf (layout.px (13.5f)));
        g.drawText (subtitle, bounds.withHeight (layout.px (20.0f)).withY (layout.px (46.0f)), juce::Justification::centred, true);
    }
}

juce::Image drawResponsePlot (const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves,
                              const juce::String& title, const juce::String& subtitle, int width, int height)
{
    // The smaller of width/1200 and height/720 is used, so everything fits the tighter dimension,
    // with 0.5 as the floor. For example, 600 x 720 gives 0.5 and 2400 x 1440 gives 2.
    const Layout layout { juce::jmax (0.5f, juce::jmin ((float) width / 1200.0f, (float) height / 720.0f)) };

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (Palette::background);

    const auto bounds = image.getBounds().toFloat();
    // The left margin holds the gain labels and the turned axis title. The bottom margin holds the
    // frequency labels and their title, and the top margin holds the title and subtitle.
    const Axes axes { bounds.withTrimmedLeft (layout.px (92.0f)).withTrimmedRight (layout.px (32.0f))
                            .withTrimmedTop (layout.px (82.0f)).withTrimmedBottom (layout.px (66.0f)),
                      chooseDbScale (curves) };

    drawTitles (g, bounds, layout, title, subtitle);

    g.setColour (Palette::plotArea);
    g.fillRect (axes.area);
    drawFrequencyGrid (g, axes, layout);
    drawGainGrid (g, axes, layout);
    g.setColour (Palette::frame);
    // The frame is drawn after the grids, so it covers the grid lines' ends.
    g.drawRect (axes.area, 1.0f);

    drawAxisTitles (g, axes, layout);
    drawCurves (g, axes, layout, frequencies, curves);
    drawLegend (g, axes, layout, frequencies, curves);
    return image;
}

} // namespace kelvaro::cli

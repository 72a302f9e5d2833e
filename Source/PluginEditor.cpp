/*
 * The plug-in's window and its knob look-and-feel. X draws each knob by turning its picture, and
 * the editor lays out six knobs, the tube switch and two buttons from the panel areas, multiplied
 * by the size factor scale. The knobs table of member pointers lets the constructor, loadImages,
 * resized and the destructor treat all six knobs alike. Two factors are kept: scale, from "s1",
 * sets the window's pixel size, and screenScale, from setScaleFactor; their product picks the 1x
 * or 2x image set in useImagesFor. The tube switch and the Scale menu write their parameters
 * through the value tree state.
 */
#include "PluginEditor.h"
#include "Exactly.h"

#include "BinaryData.h"
#include "FontCompat.h"

#include <cmath>

namespace IDs = kelvaro::ParameterIDs;

//==============================================================================
juce::AffineTransform X::knobTransform (int imageWidth, int imageHeight, float angle,
                                        int x, int y, int width, int height)
{
    const auto iw = (float) imageWidth;
    const auto ih = (float) imageHeight;

    // The image is turned about its own centre first, then stretched to the area and then moved to
    // the area's corner; a 98 x 97 image drawn into 64 x 63 pixels is scaled by 64/98 across and
    // 63/97 down.
    return juce::AffineTransform::rotation (angle, iw * 0.5f, ih * 0.5f)
               .scaled ((float) width / iw, (float) height / ih)
               .translated ((float) x, (float) y);
}

void X::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The angle runs linearly from rotaryStartAngle at sliderPos 0 to rotaryEndAngle at 1; at 0.5
    // it lies halfway between them.
    const auto angle = (rotaryEndAngle - rotaryStartAngle) * sliderPos + rotaryStartAngle;

    if (! knobImage.isValid())
        return;

    // A slider widened for its value box draws its knob to exactly the pixels it drew before it
    // was widened: clipped to the knob's columns of the slider, as the slider's own bounds did,
    // and placed by a whole-pixel move of the origin.
    const juce::Graphics::ScopedSaveState savedState (g);
    g.reduceClipRegion (x, 0, width, juce::jmax (slider.getHeight(), y + height));
    g.setOrigin (x, y);

    if (highQualityResampling)
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The transform is built at 0, 0 because the origin has already been moved; false draws the
    // image's own colours rather than filling its alpha with the current colour.
    g.drawImageTransformed (knobImage,
                            knobTransform (knobImage.getWidth(), knobImage.getHeight(), angle, 0, 0, width, height),
                            false);
}

juce::Slider::SliderLayout X::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    // The knob's area is narrowed, about its centre, only when the picture is narrower than the
    // slider. At 65 % the HF picture is 63 pixels wide in an 80-pixel slider, so it starts 8
    // pixels in. At 100 % (98 pixels), and while pictureWidth is still 0, the framework's layout
    // stays as it is.
    if (pictureWidth > 0 && pictureWidth < layout.sliderBounds.getWidth())
        layout.sliderBounds = layout.sliderBounds.withSizeKeepingCentre (pictureWidth, layout.sliderBounds.getHeight());

    return layout;
}

//==============================================================================
namespace
{
    namespace panel = kelvaro::panel;

    /** The about box's content: product name and version, then the credits, laid out at 100 %
        and drawn larger by the screen's scale. (C is its name in every released build; keep it.)
    */
    class C : public juce::Component
    {
    public:
        // The size is the 100 % about box times the screen scale, truncated: 400 x 220 at a scale
        // of 1.5 becomes 600 x 330.
        explicit C (float screenScaleToUse) : screenScale (screenScaleToUse)
        {
            setSize ((int) ((float) panel::aboutBoxWidth * screenScale), (int) ((float) panel::aboutBoxHeight * screenScale));
        }

        ~C() override = default;

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1e1e1e));
            // After this transform everything is laid out in 100 % units; dividing the size back
            // gives those units again (600 / 1.5 = 400).
            g.addTransform (juce::AffineTransform::scale (screenScale));

            const auto width = (int) ((float) getWidth() / screenScale);
            const auto height = (int) ((float) getHeight() / screenScale);

            g.setFont (kelvaro::makeFont ("Arial", panel::aboutFontHeight, juce::Font::bold));
            g.setColour (juce::Colours::white);
            g.drawFittedText (title(),
                              0, 0, width, juce::jmin (height, panel::aboutTitleHeight), juce::Justification::centred, 1);

            g.setFont (kelvaro::makeFont ("Arial", panel::aboutFontHeight, juce::Font::plain));
            g.setColour (juce::Colours::lightgrey);
            // The credits get the content less 40 at each side and 60 at the top and bottom, held
            // at zero; 400 x 220 leaves 320 x 100, for up to three lines.
            g.drawFittedText (credits(), panel::aboutCreditsSideInset, panel::aboutCreditsTopBottomInset,
                              juce::jmax (0, width - 2 * panel::aboutCreditsSideInset),
                              juce::jmax (0, height - 2 * panel::aboutCreditsTopBottomInset),
                              juce::Justification::centred, 3);
        }

        /** The product and its version as its maker names it: "Kelvaro v1.0" for 1.0.0. */
        static juce::String title()
        {
            const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", {});
            return juce::String (JucePlugin_Name) + " v" + version[0] + "." + version[1];
        }

        static juce::String credits()
        {
            // The literals and the website macro are joined at compile time into one string, so
            // the macro must expand to a string literal.
            return "Developed by Zentavo Audio\n"
                   "Graphic Design by Zentavo Audio\n"
                   "\n"
                   JucePlugin_ManufacturerWebsite;
        }

    private:
        // Always the editor's screenScale, which is either 1 or held to 0.25 to 8, so the
        // divisions in paint never divide by zero.
        float screenScale;
    };

    // Used as the tube button's overlay colour; with alpha 0, the pictures are drawn untinted.
    const auto transparent = juce::Colour (0x00000000);

    /** The size factor to lay the window out with, so that no pixel size is ever converted
        from a value that is not finite (a host can automate "s1" with one).
    */
    float usableScale (float value) noexcept
    {
        // "s1"'s own row decides: a value that is not finite gives the default 0.65, and any other
        // value is held to 0.65 to 1, so 2.0 becomes 1.0.
        return kelvaro::findParameterSpec (IDs::scale)->usableValue (value);
    }

    /** A screen scale a host can send, held to what a screen can be: a host's NaN or zero must
        not turn into a window of no size or of millions of pixels.
    */
    float usableScreenScale (float value) noexcept
    {
        // NaN, the infinities, zero and negative values give 1, and the rest are held to 0.25 to
        // 8, so 20 becomes 8.
        if (! std::isfinite (value) || value <= 0.0f)
            return 1.0f;

        return juce::jlimit (0.25f, 8.0f, value);
    }

    /** One image of the panel, in its 100 % and its 2x version. */
    struct PanelImage
    {
        const char* data;
        int size;
        const char* data2x;
        int size2x;

        juce::Image load (int density) const
        {
            // Any density above 1 takes the 2x data; ImageCache decodes the embedded PNG bytes.
            return density > 1 ? juce::ImageCache::getFromMemory (data2x, size2x)
                               : juce::ImageCache::getFromMemory (data, size);
        }
    };

    const PanelImage backgroundPicture { BinaryData::background_png, BinaryData::background_pngSize,
                                         BinaryData::background2x_png, BinaryData::background2x_pngSize };
    const PanelImage tubeOnPicture { BinaryData::tube_on_png, BinaryData::tube_on_pngSize,
                                     BinaryData::tube_on2x_png, BinaryData::tube_on2x_pngSize };
    const PanelImage tubeOffPicture { BinaryData::tube_off_png, BinaryData::tube_off_pngSize,
                                      BinaryData::tube_off2x_png, BinaryData::tube_off2x_pngSize };
}

//==============================================================================
using Editor = GrolvikAudioProcessorEditor;

// INPUT and OUTPUT carry inputOutputHeightAt65, and the other four carry 0, which knobBounds
// treats as scaled like the rest.
const std::array<Editor::Knob, 6> Editor::knobs { {
    { &Editor::hfSlider, &Editor::hfAttachment, &Editor::hfKnobImage, &Editor::hfLook, IDs::hf,
      BinaryData::knob_hf_png, BinaryData::knob_hf_pngSize, BinaryData::knob_hf2x_png, BinaryData::knob_hf2x_pngSize,
      panel::hfKnob, 0 },
    { &Editor::subBassSlider, &Editor::subBassAttachment, &Editor::subBassKnobImage, &Editor::subBassLook, IDs::subBass,
      BinaryData::knob_sub_bass_png, BinaryData::knob_sub_bass_pngSize, BinaryData::knob_sub_bass2x_png, BinaryData::knob_sub_bass2x_pngSize,
      panel::subBassKnob, 0 },
    { &Editor::inputSlider, &Editor::inputAttachment, &Editor::inputKnobImage, &Editor::inputLook, IDs::input,
      BinaryData::knob_input_png, BinaryData::knob_input_pngSize, BinaryData::knob_input2x_png, BinaryData::knob_input2x_pngSize,
      panel::inputKnob, panel::inputOutputHeightAt65 },
    { &Editor::outputSlider, &Editor::outputAttachment, &Editor::outputKnobImage, &Editor::outputLook, IDs::output,
      BinaryData::knob_output_png, BinaryData::knob_output_pngSize, BinaryData::knob_output2x_png, BinaryData::knob_output2x_pngSize,
      panel::outputKnob, panel::inputOutputHeightAt65 },
    { &Editor::bassSlider, &Editor::bassAttachment, &Editor::bassKnobImage, &Editor::bassLook, IDs::bass,
      BinaryData::knob_bass_png, BinaryData::knob_bass_pngSize, BinaryData::knob_bass2x_png, BinaryData::knob_bass2x_pngSize,
      panel::bassKnob, 0 },
    { &Editor::saturationSlider, &Editor::saturationAttachment, &Editor::saturationKnobImage, &Editor::saturationLook, IDs::saturation,
      BinaryData::knob_saturation_png, BinaryData::knob_saturation_pngSize, BinaryData::knob_saturation2x_png, BinaryData::knob_saturation2x_pngSize,
      panel::saturationKnob, 0 },
} };

GrolvikAudioProcessorEditor::GrolvikAudioProcessorEditor (GrolvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    // The saved factor is read before the first setSize, so the window opens at its saved size:
    // 0.65 gives 748 x 716 times 0.65, truncated, which is 486 x 465.
    scale = usableScale (audioProcessor.apvts.getRawParameterValue (IDs::scale)->load());

    setResizable (false, false);
    setSize (scaled (referenceWidth), scaled (referenceHeight));

    // The window starts from the 100 % set; a later setScaleFactor switches to the 2x set if the
    // product of the two factors reaches 1.25.
    loadImages (1);

    tubeButton.onClick = [this] { toggleTube(); };
    addAndMakeVisible (tubeButton);

    for (const auto& knob : knobs)
        setUpKnob (knob);

    aboutButton.setButtonText ("About");
    aboutButton.onClick = [this] { q(); };
    addAndMakeVisible (aboutButton);

    scaleButton.setButtonText ("Scale");
    scaleButton.onClick = [this] { r(); };
    addAndMakeVisible (scaleButton);

    // The tube button has no pictures until this call sets them from the parameter's current
    // value.
    showTubeState();
}

GrolvikAudioProcessorEditor::~GrolvikAudioProcessorEditor()
{
    // The look-and-feels are destroyed before the sliders that use them: detach them first.
    for (const auto& knob : knobs)
        (this->*knob.slider).setLookAndFeel (nullptr);
}

void GrolvikAudioProcessorEditor::setUpKnob (const Knob& knob)
{
    auto& slider = this->*knob.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Value box below the knob, 80 x 20; false leaves it editable, so a value can be typed in.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, panel::valueBoxWidth, panel::valueBoxHeight);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (slider);
    slider.setLookAndFeel (&(this->*knob.look));
    // The attachment gives the slider the parameter's range and value and keeps the two in step.
    this->*knob.attachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, knob.parameterId, slider);
    // The suffix comes from the table's panelSuffix: " dB" for HF and SUB BASS, nothing for the
    // other four.
    slider.setTextValueSuffix (kelvaro::findParameterSpec (knob.parameterId)->panelSuffix);
}

//==============================================================================
void GrolvikAudioProcessorEditor::loadImages (int density)
{
    // The density is recorded first, so that useImagesFor's comparison sees the set now loaded.
    imageDensity = density;
    backgroundImage = backgroundPicture.load (density);
    tubeOnImage = tubeOnPicture.load (density);
    tubeOffImage = tubeOffPicture.load (density);

    for (const auto& knob : knobs)
    {
        // Each knob's image and its look-and-feel's knobImage refer to the same picture; the
        // look-and-feel draws from its own field.
        this->*knob.image = density > 1 ? juce::ImageCache::getFromMemory (knob.imageData2x, knob.imageSize2x)
                                        : juce::ImageCache::getFromMemory (knob.imageData, knob.imageSize);
        auto& look = this->*knob.look;
        look.knobImage = this->*knob.image;
        look.highQualityResampling = density > 1;
    }
}

void GrolvikAudioProcessorEditor::useImagesFor (float physicalScale)
{
    // The product of the two factors decides: 0.65 on a screen of 2 gives 1.3, the 2x set; 1.0 on
    // a screen of 1.2 gives 1.2, the 100 % set.
    const auto density = physicalScale >= doubleDensityFrom ? 2 : 1;

    // When the density is unchanged, nothing is loaded again and nothing is repainted.
    if (density == imageDensity)
        return;

    loadImages (density);
    // The tube button holds its own copies of the pictures, so they must be set again from the new
    // set; the sliders are repainted because each look-and-feel now draws a different image.
    showTubeState();

    for (const auto& knob : knobs)
        (this->*knob.slider).repaint();

    repaint();
}

void GrolvikAudioProcessorEditor::setScaleFactor (float newScale)
{
    // The held value is what both the framework's transform and the choice of images use.
    screenScale = usableScreenScale (newScale);
    juce::AudioProcessorEditor::setScaleFactor (screenScale);
    useImagesFor (getPhysicalScale());
}

void GrolvikAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (! backgroundImage.isValid())
        return;

    if (imageDensity > 1)
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The background is stretched over the window's local bounds whatever the image's pixel size,
    // for example 486 x 465 at 65 %.
    g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Rectangle<int> GrolvikAudioProcessorEditor::scaledBounds (float x, float y, float w, float h) const noexcept
{
    // Each value is scaled and truncated on its own: the tube switch, 294, 321, 159, 154, becomes
    // 191, 208, 103, 100 at 65 %.
    return { scaled (x), scaled (y), scaled (w), scaled (h) };
}

juce::Rectangle<int> GrolvikAudioProcessorEditor::scaledBounds (const kelvaro::panel::Area& area) const noexcept
{
    return scaledBounds ((float) area.x, (float) area.y, (float) area.width, (float) area.height);
}

void GrolvikAudioProcessorEditor::resized()
{
    setSize (scaled (referenceWidth), scaled (referenceHeight));

    for (const auto& knob : knobs)
    {
        // The slider is at least as wide as its value box, about the picture's centre; the
        // look-and-feel draws the knob over the picture's width only.
        const auto picture = knobBounds (knob);
        // At 100 % the HF picture (98 pixels) is wider than the box, so the slider is the picture.
        // At 65 % the picture is 63 pixels, so the slider is 80 wide and starts (80 - 63) / 2 = 8
        // pixels to the left of it.
        const auto width = juce::jmax (picture.getWidth(), panel::valueBoxWidth);
        (this->*knob.look).pictureWidth = picture.getWidth();
        (this->*knob.slider).setBounds (picture.withX (picture.getX() - (width - picture.getWidth()) / 2).withWidth (width));
    }

    // The switch and the two buttons have no fixed size and simply scale with the panel.
    tubeButton.setBounds (scaledBounds (panel::tubeSwitch));
    aboutButton.setBounds (scaledBounds (panel::aboutButton));
    scaleButton.setBounds (scaledBounds (panel::scaleButton));
}

juce::Rectangle<int> GrolvikAudioProcessorEditor::knobBounds (const Knob& knob) const noexcept
{
    auto b = knob.picture;
    // The value box's height is added at 100 %, and the two are scaled together: HF's 98 x 117
    // becomes 63 x 76 at 65 %.
    b.height += panel::valueBoxHeight;
    auto bounds = scaledBounds (b);

    // Knobs without a fixed height, and the 100 % layout, use the plain scaled area.
    if (knob.heightAt65 <= 0.0f || kelvaro::exactlyEqual (scale, 1.0f))
        return bounds;

    // At exactly 0.65, INPUT and OUTPUT take 78 in place of the scaled 106 x 0.65 = 68.
    if (kelvaro::exactlyEqual (scale, 0.65f))
        return bounds.withHeight ((int) knob.heightAt65);

    // A factor between the two menu sizes (a host can automate "s1"): a height that runs
    // between the two layouts' heights, so the knob keeps room above its value box.
    const auto growth = (float) (((float) b.height - knob.heightAt65) / (1.0 - 0.65));
    // The height runs linearly from 78 at 0.65 to the full 106 at 1.0: growth is (106 - 78) / 0.35
    // = 80, so a factor of 0.8 gives 78 + 0.15 x 80, about 90.
    return bounds.withHeight ((int) (knob.heightAt65 + (scale - 0.65f) * growth));
}

//==============================================================================
void GrolvikAudioProcessorEditor::showTubeState()
{
    // The bool parameter's raw value is 0 or 1; above 0.5 counts as on.
    const auto& img = audioProcessor.apvts.getRawParameterValue (IDs::tube)->load() > 0.5f ? tubeOnImage : tubeOffImage;
    tubeButton.setImages (false, true, true,
                          img, 1.0f, transparent,
                          img, 1.0f, transparent,
                          img, 1.0f, transparent);
}

void GrolvikAudioProcessorEditor::toggleTube()
{
    const auto current = audioProcessor.apvts.getRawParameterValue (IDs::tube)->load();
    auto* parameter = audioProcessor.apvts.getParameter (IDs::tube);
    // Exactly 0 turns the tube on, and any other value turns it off; for the bool parameter the
    // normalised value equals its real value.
    parameter->setValueNotifyingHost (kelvaro::exactlyEqual (current, 0.0f) ? 1.0f : 0.0f);
    // The picture is set here, right after the write, from the value just stored.
    showTubeState();
}

void GrolvikAudioProcessorEditor::q()
{
    juce::DialogWindow::LaunchOptions o;
    o.dialogTitle = "About";
    o.dialogBackgroundColour = juce::Colours::black;
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;

    // The content is sized by the same screen scale as the window, so the box grows with the
    // screen.
    auto content = std::make_unique<C> (screenScale);
    // The size is kept before ownership passes to the options, because the content pointer is
    // released into them.
    const auto contentSize = content->getBounds();
    o.content.setOwned (content.release());

    // The framework fits the window to the content before it switches to the native title bar,
    // which then leaves the content its own title bar's room too; size the content again.
    if (auto* dialog = o.launchAsync())
        dialog->setContentComponentSize (contentSize.getWidth(), contentSize.getHeight());
}

void GrolvikAudioProcessorEditor::r()
{
    juce::PopupMenu m;
    // Each entry passes its factor to applyScale; showMenuAsync returns at once and runs the
    // chosen entry later.
    m.addItem ("100%", [this] { applyScale (1.0f); });
    m.addItem ("65%", [this] { applyScale (0.65f); });
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scaleButton));
}

void GrolvikAudioProcessorEditor::applyScale (float newScale)
{
    // The factor is held to the usable range first, so that scaled() and the stored parameter
    // agree.
    scale = usableScale (newScale);

    if (auto* parameter = audioProcessor.apvts.getParameter (IDs::scale))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (scale));

    setSize (scaled (referenceWidth), scaled (referenceHeight));
    resized();
    // The new factor can change the density: on a screen of 1.5, 100 % gives 1.5 (the 2x set), and
    // 65 % gives 0.975 (the 100 % set).
    useImagesFor (getPhysicalScale());
    repaint();
}

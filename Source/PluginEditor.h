#pragma once

#include "PanelGeometry.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The knob look-and-feel; its one-letter name is the one every released build has used, and
    the tests and tools reach it by it. Keep it.

    Draws a rotary knob from a picture: the knob image, whose pointer shows at twelve o'clock,
    turned about its centre to the value's angle and stretched over the knob's area. Everything
    else (the value box) is drawn as LookAndFeel_V4 draws it. The knob's area is the slider less
    its value box, narrowed to the picture's width where the slider is wider than the picture
    (to make room for its value box).
*/
class X : public juce::LookAndFeel_V4
{
public:
    X() = default;
    ~X() override = default;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

   #if JUCE_MAJOR_VERSION >= 8
    juce::TypefaceMetricsKind getDefaultMetricsKind() const override { return juce::TypefaceMetricsKind::legacy; }
   #endif

    /** The transform that draws an image of the given size turned to angle over the area. */
    static juce::AffineTransform knobTransform (int imageWidth, int imageHeight, float angle,
                                                int x, int y, int width, int height);

    juce::Image knobImage;

    /** The width of the knob's picture on the window; 0: the slider's width. */
    int pictureWidth = 0;

    /** Turns the picture with the best resampling the renderer has: for the pictures drawn for
        twice the pixel density, which are always resampled. (The 100 % pictures keep the
        renderer's default, with which they have always been drawn.)
    */
    bool highQualityResampling = false;
};

//==============================================================================
/** The plug-in's window: a panel drawn from images, six knobs bound to their parameters,
    the tube switch, and the Scale and About buttons. The whole layout is a 748 x 716 reference
    layout multiplied by the size factor saved in "s1".

    On a scaled screen the host (or, where it gives none, the plug-in wrapper from the desktop's
    settings, see WindowScale.h) gives the window one more factor through setScaleFactor: the
    framework draws the whole window, text included, that much larger. The window then draws its
    images from the set made for twice the pixel density wherever it is drawn at 1.25 times its
    reference size or more (size factor times screen scale), so that it stays sharp; below that,
    from the 100 % set, exactly as it always has.

    On purpose, the open window follows neither a host's change of "s1" (automation would resize
    it under the user's mouse) nor of "e1" (the tube picture changes when it is clicked): saved
    projects and hosts have always seen it behave so.
*/
class GrolvikAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit GrolvikAudioProcessorEditor (GrolvikAudioProcessor&);
    ~GrolvikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Opens the about box. (q and r are the editor's two action names in every released build;
        keep them.)
    */
    void q();

    /** Shows the scale menu. */
    void r();

    /** Sets the window to a size factor, stores it in "s1" and lays the controls out again;
        what the scale menu's entries do.
    */
    void applyScale (float newScale);

    /** The screen's scale, from the host or the desktop: the framework's transform, and the
        choice of the images to draw from. Not saved: the host or the desktop gives it each time.
    */
    void setScaleFactor (float newScale) override;

    /** How many times its reference size the window is drawn on the screen. */
    float getPhysicalScale() const noexcept   { return scale * screenScale; }

    /** The pixel density of the images drawn: 1 or 2. */
    int getImageDensity() const noexcept      { return imageDensity; }

    /** From this many times the reference size up, the window draws from the 2x images. */
    static constexpr float doubleDensityFrom = 1.25f;

    static constexpr int referenceWidth = kelvaro::panel::window.width;
    static constexpr int referenceHeight = kelvaro::panel::window.height;

private:
    friend struct EditorTestAccess;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    /** One knob: its members, parameter, picture and the picture's place on the panel; the
        slider spans the picture and the value box below it. INPUT and OUTPUT keep a fixed
        height at 65 %, so that their value box fits below them.
    */
    struct Knob
    {
        juce::Slider GrolvikAudioProcessorEditor::* slider;
        std::unique_ptr<SliderAttachment> GrolvikAudioProcessorEditor::* attachment;
        juce::Image GrolvikAudioProcessorEditor::* image;
        X GrolvikAudioProcessorEditor::* look;
        const char* parameterId;
        const char* imageData;
        int imageSize;
        const char* imageData2x;
        int imageSize2x;
        kelvaro::panel::Area picture;    // at 100 %
        float heightAt65;                // 0: scaled like the rest
    };

    /** The six knobs, in the order they are added to the window. */
    static const std::array<Knob, 6> knobs;

    void setUpKnob (const Knob&);
    juce::Rectangle<int> knobBounds (const Knob&) const noexcept;
    void useImagesFor (float physicalScale);
    void loadImages (int density);
    void toggleTube();
    void showTubeState();
    int scaled (float value) const noexcept   { return (int) (value * scale); }
    juce::Rectangle<int> scaledBounds (float x, float y, float w, float h) const noexcept;
    juce::Rectangle<int> scaledBounds (const kelvaro::panel::Area&) const noexcept;

    GrolvikAudioProcessor& audioProcessor;

    juce::TextButton aboutButton;
    juce::TextButton scaleButton;
    float scale = 1.0f;
    float screenScale = 1.0f;
    int imageDensity = 0;   // none loaded yet

    juce::Slider hfSlider, subBassSlider, inputSlider, outputSlider, bassSlider, saturationSlider;

    juce::Image tubeOnImage, tubeOffImage;
    juce::ImageButton tubeButton { juce::String() };
    juce::Image backgroundImage;

    std::unique_ptr<SliderAttachment> hfAttachment, subBassAttachment, inputAttachment,
                                      outputAttachment, bassAttachment, saturationAttachment;

    juce::Image hfKnobImage, subBassKnobImage, bassKnobImage, saturationKnobImage, inputKnobImage, outputKnobImage;

    X hfLook, subBassLook, bassLook, saturationLook, inputLook, outputLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrolvikAudioProcessorEditor)
};

#include "PluginEditor.h"
#include "Exactly.h"

#include "BinaryData.h"
#include "FontCompat.h"

namespace IDs = kelvaro::ParameterIDs;

//==============================================================================
juce::AffineTransform X::knobTransform (int imageWidth, int imageHeight, float angle,
                                        int x, int y, int width, int height)
{
    const auto iw = (float) imageWidth;
    const auto ih = (float) imageHeight;

    return juce::AffineTransform::rotation (angle, iw * 0.5f, ih * 0.5f)
               .scaled ((float) width / iw, (float) height / ih)
               .translated ((float) x, (float) y);
}

void X::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto angle = (rotaryEndAngle - rotaryStartAngle) * sliderPos + rotaryStartAngle;

    if (! knobImage.isValid())
        return;

    g.drawImageTransformed (knobImage,
                            knobTransform (knobImage.getWidth(), knobImage.getHeight(), angle, x, y, width, height),
                            false);
}

//==============================================================================
namespace
{
    /** The about box's content: product name and version, then the credits. (C is its name in
        every released build; keep it.)
    */
    class C : public juce::Component
    {
    public:
        ~C() override = default;

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1e1e1e));

            g.setFont (kelvaro::makeFont ("Arial", 20.0f, juce::Font::bold));
            g.setColour (juce::Colours::white);
            g.drawFittedText (juce::String (JucePlugin_Name) + " v1.0",
                              0, 0, getWidth(), juce::jmin (getHeight(), 40), juce::Justification::centred, 1);

            g.setFont (kelvaro::makeFont ("Arial", 20.0f, juce::Font::plain));
            g.setColour (juce::Colours::lightgrey);
            g.drawFittedText (credits(), 40, 60, juce::jmax (0, getWidth() - 80), juce::jmax (0, getHeight() - 120),
                              juce::Justification::centred, 3);
        }

        static juce::String credits()
        {
            return "Developed by Zentavo Audio\n"
                   "Graphic Design by Zentavo Audio\n"
                   "\n"
                   JucePlugin_ManufacturerWebsite;
        }
    };

    const auto transparent = juce::Colour (0x00000000);

    /** The size factor to lay the window out with, so that no pixel size is ever converted
        from a value that is not finite (a host can automate "s1" with one).
    */
    float usableScale (float value) noexcept
    {
        return kelvaro::findParameterSpec (IDs::scale)->usableValue (value);
    }
}

//==============================================================================
using Editor = GrolvikAudioProcessorEditor;

const std::array<Editor::Knob, 6> Editor::knobs { {
    { &Editor::hfSlider, &Editor::hfAttachment, &Editor::hfKnobImage, &Editor::hfLook, IDs::hf,
      BinaryData::knob_hf_png, BinaryData::knob_hf_pngSize, kelvaro::panel::hfKnob, 0 },
    { &Editor::subBassSlider, &Editor::subBassAttachment, &Editor::subBassKnobImage, &Editor::subBassLook, IDs::subBass,
      BinaryData::knob_sub_bass_png, BinaryData::knob_sub_bass_pngSize, kelvaro::panel::subBassKnob, 0 },
    { &Editor::inputSlider, &Editor::inputAttachment, &Editor::inputKnobImage, &Editor::inputLook, IDs::input,
      BinaryData::knob_input_png, BinaryData::knob_input_pngSize, kelvaro::panel::inputKnob, 78 },
    { &Editor::outputSlider, &Editor::outputAttachment, &Editor::outputKnobImage, &Editor::outputLook, IDs::output,
      BinaryData::knob_output_png, BinaryData::knob_output_pngSize, kelvaro::panel::outputKnob, 78 },
    { &Editor::bassSlider, &Editor::bassAttachment, &Editor::bassKnobImage, &Editor::bassLook, IDs::bass,
      BinaryData::knob_bass_png, BinaryData::knob_bass_pngSize, kelvaro::panel::bassKnob, 0 },
    { &Editor::saturationSlider, &Editor::saturationAttachment, &Editor::saturationKnobImage, &Editor::saturationLook, IDs::saturation,
      BinaryData::knob_saturation_png, BinaryData::knob_saturation_pngSize, kelvaro::panel::saturationKnob, 0 },
} };

GrolvikAudioProcessorEditor::GrolvikAudioProcessorEditor (GrolvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    scale = usableScale (audioProcessor.apvts.getRawParameterValue (IDs::scale)->load());

    setResizable (false, false);
    setSize (scaled (referenceWidth), scaled (referenceHeight));

    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    tubeOnImage     = juce::ImageCache::getFromMemory (BinaryData::tube_on_png, BinaryData::tube_on_pngSize);
    tubeOffImage    = juce::ImageCache::getFromMemory (BinaryData::tube_off_png, BinaryData::tube_off_pngSize);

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
    this->*knob.image = juce::ImageCache::getFromMemory (knob.imageData, knob.imageSize);
    (this->*knob.look).knobImage = this->*knob.image;

    auto& slider = this->*knob.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, kelvaro::panel::valueBoxHeight);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (slider);
    slider.setLookAndFeel (&(this->*knob.look));
    this->*knob.attachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, knob.parameterId, slider);
    slider.setTextValueSuffix (kelvaro::findParameterSpec (knob.parameterId)->panelSuffix);
}

//==============================================================================
void GrolvikAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Rectangle<int> GrolvikAudioProcessorEditor::scaledBounds (float x, float y, float w, float h) const noexcept
{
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
        (this->*knob.slider).setBounds (knobBounds (knob));

    tubeButton.setBounds (scaledBounds (kelvaro::panel::tubeSwitch));
    aboutButton.setBounds (scaledBounds (624, 10, 100, 30));
    scaleButton.setBounds (scaledBounds (30, 10, 80, 30));
}

juce::Rectangle<int> GrolvikAudioProcessorEditor::knobBounds (const Knob& knob) const noexcept
{
    auto b = knob.picture;
    b.height += kelvaro::panel::valueBoxHeight;
    auto bounds = scaledBounds (b);

    if (knob.heightAt65 <= 0.0f || kelvaro::exactlyEqual (scale, 1.0f))
        return bounds;

    if (kelvaro::exactlyEqual (scale, 0.65f))
        return bounds.withHeight ((int) knob.heightAt65);

    // A factor between the two menu sizes (a host can automate "s1"): a height that runs
    // between the two layouts' heights, so the knob keeps room above its value box.
    const auto growth = (float) (((float) b.height - knob.heightAt65) / (1.0 - 0.65));
    return bounds.withHeight ((int) (knob.heightAt65 + (scale - 0.65f) * growth));
}

//==============================================================================
void GrolvikAudioProcessorEditor::showTubeState()
{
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
    parameter->setValueNotifyingHost (kelvaro::exactlyEqual (current, 0.0f) ? 1.0f : 0.0f);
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

    auto content = std::make_unique<C>();
    content->setSize (400, 220);
    o.content.setOwned (content.release());

    // The framework fits the window to the content before it switches to the native title bar,
    // which then leaves the content its own title bar's room too; size the content again.
    if (auto* dialog = o.launchAsync())
        dialog->setContentComponentSize (400, 220);
}

void GrolvikAudioProcessorEditor::r()
{
    juce::PopupMenu m;
    m.addItem ("100%", [this] { applyScale (1.0f); });
    m.addItem ("65%", [this] { applyScale (0.65f); });
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scaleButton));
}

void GrolvikAudioProcessorEditor::applyScale (float newScale)
{
    scale = usableScale (newScale);

    if (auto* parameter = audioProcessor.apvts.getParameter (IDs::scale))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (scale));

    setSize (scaled (referenceWidth), scaled (referenceHeight));
    resized();
    repaint();
}

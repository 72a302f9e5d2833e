#include "PluginEditor.h"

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
    /** The about box's content: product name and version, then the credits. */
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

    /** The size factor to lay the window out with: "s1" held within its range, or its default
        when the parameter holds no number (a host can automate it with one), so that no pixel
        size is ever converted from a value that is not finite.
    */
    float usableScale (float value) noexcept
    {
        const auto& spec = *kelvaro::findParameterSpec (IDs::scale);

        if (! std::isfinite (value))
            return spec.defaultValue;

        return juce::jlimit (spec.start, spec.end, value);
    }
}

//==============================================================================
GrolvikAudioProcessorEditor::GrolvikAudioProcessorEditor (GrolvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    scale = usableScale (audioProcessor.apvts.getRawParameterValue (IDs::scale)->load());

    setResizable (false, false);
    setSize (scaled (referenceWidth), scaled (referenceHeight));

    const auto load = [] (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); };
    backgroundImage     = load (BinaryData::background_png, BinaryData::background_pngSize);
    tubeOnImage         = load (BinaryData::tube_on_png, BinaryData::tube_on_pngSize);
    tubeOffImage        = load (BinaryData::tube_off_png, BinaryData::tube_off_pngSize);
    hfKnobImage         = load (BinaryData::knob_hf_png, BinaryData::knob_hf_pngSize);
    subBassKnobImage    = load (BinaryData::knob_sub_bass_png, BinaryData::knob_sub_bass_pngSize);
    bassKnobImage       = load (BinaryData::knob_bass_png, BinaryData::knob_bass_pngSize);
    saturationKnobImage = load (BinaryData::knob_saturation_png, BinaryData::knob_saturation_pngSize);
    inputKnobImage      = load (BinaryData::knob_input_png, BinaryData::knob_input_pngSize);
    outputKnobImage     = load (BinaryData::knob_output_png, BinaryData::knob_output_pngSize);

    hfLook.knobImage = hfKnobImage;
    subBassLook.knobImage = subBassKnobImage;
    bassLook.knobImage = bassKnobImage;
    saturationLook.knobImage = saturationKnobImage;
    inputLook.knobImage = inputKnobImage;
    outputLook.knobImage = outputKnobImage;

    tubeButton.onClick = [this] { toggleTube(); };
    addAndMakeVisible (tubeButton);

    auto& apvts = audioProcessor.apvts;
    const auto setupSlider = [this, &apvts] (juce::Slider& slider, const juce::String& parameterID,
                                             std::unique_ptr<SliderAttachment>& attachment)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (slider);

        const std::pair<const char*, X*> looks[] = {
            { IDs::hf, &hfLook }, { IDs::subBass, &subBassLook }, { IDs::bass, &bassLook },
            { IDs::saturation, &saturationLook }, { IDs::input, &inputLook }, { IDs::output, &outputLook },
        };

        for (const auto& [id, look] : looks)
        {
            if (parameterID == id)
            {
                slider.setLookAndFeel (look);
                break;
            }
        }

        attachment = std::make_unique<SliderAttachment> (apvts, parameterID, slider);

        if (parameterID == IDs::hf || parameterID == IDs::subBass)
            slider.setTextValueSuffix (" dB");
    };

    setupSlider (hfSlider, IDs::hf, hfAttachment);
    setupSlider (subBassSlider, IDs::subBass, subBassAttachment);
    setupSlider (inputSlider, IDs::input, inputAttachment);
    setupSlider (outputSlider, IDs::output, outputAttachment);
    setupSlider (bassSlider, IDs::bass, bassAttachment);
    setupSlider (saturationSlider, IDs::saturation, saturationAttachment);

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
    for (auto* slider : { &hfSlider, &subBassSlider, &inputSlider, &outputSlider, &bassSlider, &saturationSlider })
        slider->setLookAndFeel (nullptr);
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

void GrolvikAudioProcessorEditor::resized()
{
    setSize (scaled (referenceWidth), scaled (referenceHeight));

    subBassSlider.setBounds (scaledBounds (179, 166, 98, 118));
    bassSlider.setBounds (scaledBounds (326, 168, 97, 118));
    hfSlider.setBounds (scaledBounds (464, 167, 98, 117));
    tubeButton.setBounds (scaledBounds (294, 321, 159, 154));
    saturationSlider.setBounds (scaledBounds (291, 516, 159, 179));

    if (scale == 1.0f)
    {
        inputSlider.setBounds (184, 555, 86, 106);
        outputSlider.setBounds (471, 555, 86, 106);
    }
    else if (scale == 0.65f)
    {
        inputSlider.setBounds (119, 360, 55, 78);
        outputSlider.setBounds (306, 360, 55, 78);
    }
    else
    {
        // A factor between the two menu sizes (a host can automate "s1"): place the knobs at
        // their scaled positions, with a height that runs between the two fixed layouts' 78
        // and 106 pixels, so the knob keeps room above its value box.
        const auto height = (int) (78.0f + (scale - 0.65f) * 80.0f);
        inputSlider.setBounds (scaled (184), scaled (555), scaled (86), height);
        outputSlider.setBounds (scaled (471), scaled (555), scaled (86), height);
    }

    aboutButton.setBounds (scaledBounds (624, 10, 100, 30));
    scaleButton.setBounds (scaledBounds (30, 10, 80, 30));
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
    parameter->setValueNotifyingHost (current == 0.0f ? 1.0f : 0.0f);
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

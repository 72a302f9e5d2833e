// The editor as a real window (run under Xvfb).

#include "BinaryData.h"
#include "PluginEditor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

struct EditorTestAccess
{
    explicit EditorTestAccess (GrolvikAudioProcessorEditor& e) : editor (e) {}

    juce::Slider& slider (const char* id)
    {
        for (const auto& knob : GrolvikAudioProcessorEditor::knobs)
            if (juce::String (knob.parameterId) == id)
                return editor.*knob.slider;

        throw std::invalid_argument (id);
    }

    juce::ImageButton& tubeButton()        { return editor.tubeButton; }
    juce::TextButton& aboutButton()        { return editor.aboutButton; }
    juce::TextButton& scaleButton()        { return editor.scaleButton; }
    const juce::Image& tubeOnImage() const { return editor.tubeOnImage; }
    const juce::Image& tubeOffImage() const { return editor.tubeOffImage; }
    X& look (const char* id)
    {
        auto& s = slider (id);
        return dynamic_cast<X&> (s.getLookAndFeel());
    }

    GrolvikAudioProcessorEditor& editor;
};

namespace
{
    using Bounds = juce::Rectangle<int>;

    /** Closes an editor as the plug-in wrapper does: the processor is told first. */
    template <typename EditorType>
    void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<EditorType> editor)
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    /** Records what the host would be told. */
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes.emplace_back (index, value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<std::pair<int, float>> changes;
    };

    /** A processor with its editor open in a window on the desktop. */
    struct OpenEditor
    {
        explicit OpenEditor (float scaleFactor = 0.65f, bool tubeOn = false)
        {
            setParameter (processor, IDs::scale, scaleFactor);
            setParameter (processor, IDs::tube, tubeOn ? 1.0f : 0.0f);
            editor.reset (dynamic_cast<GrolvikAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            processor.addListener (&host);
        }

        ~OpenEditor()
        {
            processor.removeListener (&host);
            closeEditor (processor, std::move (editor));
        }

        EditorTestAccess access() { return EditorTestAccess (*editor); }

        GrolvikAudioProcessor processor;
        HostListener host;
        std::unique_ptr<GrolvikAudioProcessorEditor> editor;
    };

    int hostIndexOf (const char* id)
    {
        for (size_t i = 0; i < kelvaro::parameterTable.size(); ++i)
            if (juce::String (kelvaro::parameterTable[i].id) == id)
                return (int) i;

        return -1;
    }

    void pumpMessages (int milliseconds = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::MouseEvent mouseEventOn (juce::Component& component, int clicks, juce::ModifierKeys modifiers = {})
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), centre, modifiers,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, centre, now, clicks, false };
    }

    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }
}

//==============================================================================
TEST (Editor, LayoutAtBothScalesMatchesTheTables)
{
    struct Case { float scale; juce::Point<int> window; Bounds subBass, bass, hf, tube, saturation, input, output, about, scaleButton; };
    const Case cases[] = {
        { 1.0f, { 748, 716 }, { 179, 166, 98, 118 }, { 326, 168, 97, 118 }, { 464, 167, 98, 117 }, { 294, 321, 159, 154 },
          { 291, 516, 159, 179 }, { 184, 555, 86, 106 }, { 471, 555, 86, 106 }, { 624, 10, 100, 30 }, { 30, 10, 80, 30 } },
        { 0.65f, { 486, 465 }, { 116, 107, 63, 76 }, { 211, 109, 63, 76 }, { 301, 108, 63, 76 }, { 191, 208, 103, 100 },
          { 189, 335, 103, 116 }, { 119, 360, 55, 78 }, { 306, 360, 55, 78 }, { 405, 6, 65, 19 }, { 19, 6, 52, 19 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        OpenEditor open (c.scale);
        auto access = open.access();

        EXPECT_EQ (open.editor->getWidth(), c.window.x);
        EXPECT_EQ (open.editor->getHeight(), c.window.y);
        EXPECT_FALSE (open.editor->isResizable());
        EXPECT_EQ (access.slider (IDs::subBass).getBounds(), c.subBass);
        EXPECT_EQ (access.slider (IDs::bass).getBounds(), c.bass);
        EXPECT_EQ (access.slider (IDs::hf).getBounds(), c.hf);
        EXPECT_EQ (access.tubeButton().getBounds(), c.tube);
        EXPECT_EQ (access.slider (IDs::saturation).getBounds(), c.saturation);
        EXPECT_EQ (access.slider (IDs::input).getBounds(), c.input);
        EXPECT_EQ (access.slider (IDs::output).getBounds(), c.output);
        EXPECT_EQ (access.aboutButton().getBounds(), c.about);
        EXPECT_EQ (access.scaleButton().getBounds(), c.scaleButton);
        EXPECT_EQ (access.aboutButton().getButtonText(), "About");
        EXPECT_EQ (access.scaleButton().getButtonText(), "Scale");

        // A layout pass resets any size the host tries.
        open.editor->setSize (900, 900);
        EXPECT_EQ (open.editor->getWidth(), c.window.x);
        EXPECT_EQ (open.editor->getHeight(), c.window.y);
    }
}

TEST (Editor, InputAndOutputStayVisibleAtScalesBetweenTheMenuSizes)
{
    for (float scale : { 0.66f, 0.8f, 0.99f })
    {
        SCOPED_TRACE (scale);
        OpenEditor open (scale);
        auto access = open.access();
        const auto s = parameterValue (open.processor, IDs::scale);   // the factor as the parameter holds it

        for (const char* id : { IDs::input, IDs::output })
        {
            const auto bounds = access.slider (id).getBounds();
            EXPECT_EQ (bounds.getY(), (int) (555.0f * s));
            EXPECT_EQ (bounds.getWidth(), (int) (86.0f * s));
            EXPECT_GE (bounds.getHeight(), 78);
            EXPECT_LT (bounds.getHeight(), 106);
        }
    }
}

TEST (Editor, OpensAtTheDefaultSizeWhenTheSizeParameterHoldsNoNumber)
{
    // A host's automation can hand a parameter NaN, which the framework's range lets through
    // (with an assertion in debug builds only). Put it straight into the value the editor reads:
    // the window must still open at a size made of numbers, with no NaN converted to pixels.
    GrolvikAudioProcessor processor;
    processor.apvts.getRawParameterValue (IDs::scale)->store (std::numeric_limits<float>::quiet_NaN());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 486);
    EXPECT_EQ (editor->getHeight(), 465);
    closeEditor (processor, std::move (editor));
}

TEST (Editor, KnobsFollowTheHostAndTellTheHost)
{
    OpenEditor open;
    auto access = open.access();

    struct Case { const char* id; float hostValue; float knobValue; const char* text; int imageWidth, imageHeight; };
    const Case cases[] = {
        { IDs::hf, 12.5f, -3.0f, "12.50 dB", 98, 97 }, { IDs::subBass, -20.0f, 4.0f, "-20.00 dB", 98, 98 }, { IDs::bass, 7.25f, 1.0f, "7.25", 97, 98 },
        { IDs::saturation, 2.0f, 0.5f, "2.00", 159, 159 },     { IDs::input, 6.5f, 12.0f, "6.5", 86, 86 },         { IDs::output, -9.9f, -1.0f, "-9.9", 86, 86 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& slider = access.slider (c.id);

        // Each knob is drawn by its own look-and-feel holding its own picture.
        EXPECT_EQ (access.look (c.id).knobImage.getWidth(), c.imageWidth);
        EXPECT_EQ (access.look (c.id).knobImage.getHeight(), c.imageHeight);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxWidth(), 50);
        EXPECT_EQ (slider.getTextBoxHeight(), 20);

        setParameter (open.processor, c.id, c.hostValue);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), c.hostValue);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text);

        open.host.changes.clear();
        slider.setValue (c.knobValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (open.processor, c.id), c.knobValue);
        ASSERT_FALSE (open.host.changes.empty());
        EXPECT_EQ (open.host.changes.back().first, hostIndexOf (c.id));
    }
}

TEST (Editor, DoubleClickReturnsTheDefaultAndTypingSetsTheParameter)
{
    OpenEditor open;
    auto access = open.access();

    for (const char* id : { IDs::hf, IDs::subBass, IDs::bass, IDs::saturation, IDs::input, IDs::output })
    {
        SCOPED_TRACE (id);
        auto& slider = access.slider (id);
        slider.setValue (slider.getMaximum() != 0.0 ? slider.getMaximum() : slider.getMinimum(), juce::sendNotificationSync);

        open.host.changes.clear();
        slider.mouseDoubleClick (mouseEventOn (slider, 2));
        EXPECT_EQ (parameterValue (open.processor, id), 0.0f);
        EXPECT_FALSE (open.host.changes.empty());
    }

    struct Typed { const char* id; const char* text; float value; };
    const Typed typed[] = { { IDs::hf, "12.5", 12.5f }, { IDs::subBass, "-7.25 dB", -7.25f }, { IDs::input, "3.14", 3.1f }, { IDs::output, "-45", -30.0f } };

    for (const auto& t : typed)
    {
        SCOPED_TRACE (t.text);
        auto* box = valueBoxOf (access.slider (t.id));
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isEditableOnSingleClick() || box->isEditableOnDoubleClick());
        box->setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (open.processor, t.id), t.value, 1.0e-5f);
    }
}

TEST (Editor, TubeSwitchTogglesFromTheParameterAndShowsTheMatchingPicture)
{
    OpenEditor open;
    auto access = open.access();
    auto& button = access.tubeButton();

    const auto shows = [&] (const juce::Image& image)
    {
        return button.getNormalImage().getPixelData() == image.getPixelData()
            && button.getOverImage().getPixelData() == image.getPixelData()
            && button.getDownImage().getPixelData() == image.getPixelData();
    };

    EXPECT_TRUE (shows (access.tubeOffImage()));

    button.onClick();
    EXPECT_EQ (parameterValue (open.processor, IDs::tube), 1.0f);
    EXPECT_TRUE (shows (access.tubeOnImage()));
    ASSERT_FALSE (open.host.changes.empty());
    EXPECT_EQ (open.host.changes.back().first, hostIndexOf (IDs::tube));

    button.onClick();
    EXPECT_EQ (parameterValue (open.processor, IDs::tube), 0.0f);
    EXPECT_TRUE (shows (access.tubeOffImage()));

    // The host turns the tube on behind the editor's back: the next click turns it off.
    setParameter (open.processor, IDs::tube, 1.0f);
    EXPECT_TRUE (shows (access.tubeOffImage()));
    button.onClick();
    EXPECT_EQ (parameterValue (open.processor, IDs::tube), 0.0f);
    EXPECT_TRUE (shows (access.tubeOffImage()));

    OpenEditor lit (0.65f, true);
    auto litAccess = lit.access();
    EXPECT_EQ (litAccess.tubeButton().getNormalImage().getPixelData(), litAccess.tubeOnImage().getPixelData());
}

TEST (Editor, ScaleEntriesSetTheParameterTheWindowAndTheLayout)
{
    OpenEditor open (1.0f);
    auto access = open.access();

    open.editor->applyScale (0.65f);
    EXPECT_FLOAT_EQ (parameterValue (open.processor, IDs::scale), 0.65f);
    EXPECT_EQ (open.editor->getWidth(), 486);
    EXPECT_EQ (open.editor->getHeight(), 465);
    EXPECT_EQ (access.slider (IDs::input).getBounds(), Bounds (119, 360, 55, 78));
    EXPECT_EQ (access.tubeButton().getBounds(), Bounds (191, 208, 103, 100));

    open.host.changes.clear();
    open.editor->applyScale (0.65f);   // the current scale still tells the host
    EXPECT_FALSE (open.host.changes.empty());

    open.editor->applyScale (1.0f);
    EXPECT_FLOAT_EQ (parameterValue (open.processor, IDs::scale), 1.0f);
    EXPECT_EQ (open.editor->getWidth(), 748);
    EXPECT_EQ (open.editor->getHeight(), 716);
    EXPECT_EQ (access.slider (IDs::output).getBounds(), Bounds (471, 555, 86, 106));

    // The Scale button opens the menu at once (checked before any message is dispatched: on a
    // display with no focused window the framework closes menus as soon as its timer runs).
    access.scaleButton().onClick();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();

    // A host change of the size does not resize the open window.
    setParameter (open.processor, IDs::scale, 0.65f);
    EXPECT_EQ (open.editor->getWidth(), 748);
}

TEST (Editor, AboutBoxShowsTitleAndCreditsAndClosesOnEscape)
{
    OpenEditor open;
    const auto windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();

    open.access().aboutButton().onClick();

    juce::DialogWindow* about = nullptr;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == "About")
                about = dialog;

    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->isUsingNativeTitleBar());
    EXPECT_FALSE (about->isResizable());

    auto* content = about->getContentComponent();
    ASSERT_NE (content, nullptr);
    pumpMessages();
    EXPECT_EQ (content->getWidth(), 400);
    EXPECT_EQ (content->getHeight(), 220);

    // White title in the top 40 pixels, light grey credits below, on dark grey.
    const auto picture = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
    int white = 0, grey = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto pixel = picture.getPixelAt (x, y);
            if (pixel == juce::Colours::white) { EXPECT_LT (y, 40); ++white; }
            if (pixel == juce::Colours::lightgrey && y >= 60) ++grey;
        }

    EXPECT_GT (white, 50);
    EXPECT_GT (grey, 50);
    EXPECT_EQ (picture.getPixelAt (2, 2), juce::Colour (0xff1e1e1e));

    static_cast<juce::Component*> (about)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (200);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
}

TEST (Editor, OpeningAndClosingManyTimesLeavesNothingBehind)
{
    GrolvikAudioProcessor processor;
    const auto windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    const auto desktopBefore = juce::Desktop::getInstance().getNumComponents();

    for (int i = 0; i < 25; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessages (5);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        closeEditor (processor, std::move (editor));
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
}

//==============================================================================
TEST (Artwork, ImagesDecodeAtTheirSizesWithTransparentCornersOnRoundOnes)
{
    struct Case { const char* data; int size; int width, height; bool round; };
    const Case cases[] = {
        { BinaryData::background_png, BinaryData::background_pngSize, 748, 716, false },
        { BinaryData::tube_off_png, BinaryData::tube_off_pngSize, 159, 154, true },
        { BinaryData::tube_on_png, BinaryData::tube_on_pngSize, 159, 154, true },
        { BinaryData::knob_hf_png, BinaryData::knob_hf_pngSize, 98, 97, true },
        { BinaryData::knob_sub_bass_png, BinaryData::knob_sub_bass_pngSize, 98, 98, true },
        { BinaryData::knob_bass_png, BinaryData::knob_bass_pngSize, 97, 98, true },
        { BinaryData::knob_saturation_png, BinaryData::knob_saturation_pngSize, 159, 159, true },
        { BinaryData::knob_input_png, BinaryData::knob_input_pngSize, 86, 86, true },
        { BinaryData::knob_output_png, BinaryData::knob_output_pngSize, 86, 86, true },
    };

    for (const auto& c : cases)
    {
        const auto image = juce::ImageCache::getFromMemory (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.getPixelAt (c.width / 2, c.height / 2).getAlpha(), 255);

        if (c.round)
            for (auto corner : { juce::Point<int> (0, 0), { c.width - 1, 0 }, { 0, c.height - 1 }, { c.width - 1, c.height - 1 } })
                EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << c.width << "x" << c.height;
        else
            EXPECT_EQ (image.getPixelAt (c.width / 2, 2).getAlpha(), 255);
    }
}

TEST (KnobLook, TurnsThePicture288DegreesClockwiseFromSevenOClock)
{
    // A test picture whose pointer is a red dot at twelve o'clock.
    juce::Image picture (juce::Image::ARGB, 101, 101, true);
    {
        juce::Graphics g (picture);
        g.setColour (juce::Colours::red);
        g.fillEllipse (45.0f, 5.0f, 11.0f, 11.0f);
    }

    X look;
    look.knobImage = picture;
    juce::Slider slider;

    const auto pointerAngle = [&] (float position)
    {
        juce::Image canvas (juce::Image::ARGB, 101, 101, true);
        {
            juce::Graphics g (canvas);
            look.drawRotarySlider (g, 0, 0, 101, 101, position, juce::MathConstants<float>::pi * 1.2f,
                                   juce::MathConstants<float>::pi * 2.8f, slider);
        }

        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 101; ++x)
                if (auto p = canvas.getPixelAt (x, y); p.getRed() > 128 && p.getAlpha() > 128)
                {
                    sx += x; sy += y; ++n;
                }

        // Clockwise from twelve o'clock, in degrees 0..360.
        const auto degrees = juce::radiansToDegrees (std::atan2 (sx / n - 50.0, 50.0 - sy / n));
        return degrees < 0 ? degrees + 360.0 : degrees;
    };

    struct Case { float position; double degrees; };
    for (const auto& c : { Case { 0.0f, 216.0 }, Case { 0.5f, 0.0 }, Case { 1.0f, 144.0 } })
        EXPECT_NEAR (std::remainder (pointerAngle (c.position) - c.degrees, 360.0), 0.0, 3.0) << c.position;

    // Unrotated, the picture covers the knob area exactly.
    const auto t = X::knobTransform (98, 97, 0.0f, 10, 20, 63, 56);
    EXPECT_EQ (juce::Rectangle<float> (0, 0, 98, 97).transformedBy (t), juce::Rectangle<float> (10, 20, 63, 56));
}

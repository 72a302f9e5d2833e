// The editor as a real window (run under Xvfb).

#include "BinaryData.h"
#include "PluginEditor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

using namespace kelvaro::test;

// Holds a reference to an open editor and hands tests its sliders, buttons and tube pictures by
// reference, so every check and action reaches the very components the window shows. It keeps no
// state besides that reference, so it must not be used after the editor it wraps is closed.
struct EditorTestAccess
{
    explicit EditorTestAccess (GrolvikAudioProcessorEditor& e) : editor (e) {}

    // Finds the knob by walking the editor's knobs table and comparing each parameter id as a
    // juce::String, then reaches the slider through the table's pointer-to-member. An id missing
    // from the table throws std::invalid_argument, so a misspelt id ends the test with an
    // exception instead of checking the wrong knob.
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
    // The reference form of dynamic_cast throws std::bad_cast when the slider's look-and-feel is
    // not an X, so a knob drawn some other way fails loudly. Tests read pictureWidth, knobImage
    // and highQualityResampling through it.
    X& look (const char* id)
    {
        auto& s = slider (id);
        return dynamic_cast<X&> (s.getLookAndFeel());
    }

    // Not owned here: OpenEditor, or the test, owns the editor and decides when it is destroyed.
    GrolvikAudioProcessorEditor& editor;
};

namespace
{
    using Bounds = juce::Rectangle<int>;

    /** Closes an editor as the plug-in wrapper does: the processor is told first. */
    template <typename EditorType>
    void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<EditorType> editor)
    {
        // The processor drops its active-editor pointer while the editor still exists. Deleting
        // first would leave the processor pointing at freed memory until told, and getActiveEditor
        // would not return nullptr afterwards, as the open-and-close test requires.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    /** Records what the host would be told. */
    struct HostListener : juce::AudioProcessorListener
    {
        // The index is the processor's parameter index, which tests compare with a position in
        // kelvaro::parameterTable. Changes are appended in the order they arrive.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes.emplace_back (index, value);
        }
        // Other change notices are ignored: tests only check which parameter was reported.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        // Tests clear this before an action and read the last entry, since one action may report
        // the same parameter more than once.
        std::vector<std::pair<int, float>> changes;
    };

    /** A processor with its editor open in a window on the desktop. */
    struct OpenEditor
    {
        // The scale and tube parameters are written before the editor exists, so it opens at that
        // size and with that picture. The default of 0.65 gives the 486 by 465 window.
        explicit OpenEditor (float scaleFactor = 0.65f, bool tubeOn = false)
        {
            setParameter (processor, IDs::scale, scaleFactor);
            setParameter (processor, IDs::tube, tubeOn ? 1.0f : 0.0f);
            // createEditorIfNeeded registers the editor as the processor's active editor, and the
            // unique_ptr takes ownership. That is why closing has to go through closeEditor rather
            // than a plain reset.
            editor.reset (dynamic_cast<GrolvikAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            // Puts the editor on the desktop as a host would, with a native peer. The screen
            // scale, the pop-up menu and the About dialog then run against a real window.
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            // The listener is attached only after the constructor's parameter writes, so the list
            // starts empty.
            processor.addListener (&host);
        }

        // The listener is removed before the editor closes, so nothing is recorded into a listener
        // the processor no longer reaches. The editor is then closed explicitly while the
        // processor member is still alive.
        ~OpenEditor()
        {
            processor.removeListener (&host);
            closeEditor (processor, std::move (editor));
        }

        // Returns a new accessor by value each call; it is cheap because it holds only the editor
        // reference.
        EditorTestAccess access() { return EditorTestAccess (*editor); }

        // Declared first, so it is built before the constructor body sets its parameters and
        // destroyed after the members below it.
        GrolvikAudioProcessor processor;
        HostListener host;
        std::unique_ptr<GrolvikAudioProcessorEditor> editor;
    };

    // Gives an id's position in kelvaro::parameterTable, or -1 when absent, so the third entry
    // yields 2. The tests expect the host to be told that same index, which holds only while the
    // processor's parameters are in table order.
    int hostIndexOf (const char* id)
    {
        for (size_t i = 0; i < kelvaro::parameterTable.size(); ++i)
            if (juce::String (kelvaro::parameterTable[i].id) == id)
                return (int) i;

        return -1;
    }

    // Runs the JUCE message loop on this thread for about the given time. Asynchronous work such
    // as repaints, dialog layout and window deletion happens only then.
    void pumpMessages (int milliseconds = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Builds a synthetic mouse event at the component's centre, with the component as both target
    // and originator and the given click count. Default pressure and zero orientation, rotation
    // and tilt are used, so a handler can be called directly without a real pointer.
    juce::MouseEvent mouseEventOn (juce::Component& component, int clicks, juce::ModifierKeys modifiers = {})
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), centre, modifiers,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, centre, now, clicks, false };
    }

    // Returns the slider's first Label child, which is its value box, or nullptr when it has no
    // text box; callers assert it is there.
    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    /** The About box the editor opened, among the top-level windows; nullptr when none is open. */
    juce::DialogWindow* findAboutBox()
    {
        // Returns the first match in the top-level window list, so two open dialogs both named
        // "About" would yield only one of them.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dialog->getName() == "About")
                    return dialog;

        return nullptr;
    }
}

//==============================================================================
TEST (Editor, LayoutAtBothScalesMatchesTheTables)
{
    // Each Bounds is x, y, width, height in the editor's coordinates; window holds the width and
    // height.
    struct Case { float scale; juce::Point<int> window; Bounds subBass, bass, hf, tube, saturation, input, output, about, scaleButton; };
    // The 65 % row is mostly the full-size row scaled and truncated: the window is 748 by 716
    // times 0.65, that is 486.2 by 465.4, giving 486 by 465. The tube's 294, 321, 159, 154
    // likewise give 191, 208, 103, 100. Sub bass is the exception: its picture is 98 times 0.65,
    // so 63 wide, and its slider is widened to 80 about the same centre near 148, so it starts at
    // 108.
    const Case cases[] = {
        { 1.0f, { 748, 716 }, { 179, 166, 98, 118 }, { 326, 168, 97, 118 }, { 464, 167, 98, 117 }, { 294, 321, 159, 154 },
          { 291, 516, 159, 179 }, { 184, 555, 86, 106 }, { 471, 555, 86, 106 }, { 624, 10, 100, 30 }, { 30, 10, 80, 30 } },
        // At 65 % the narrower knobs' sliders are widened about their pictures for their value boxes.
        { 0.65f, { 486, 465 }, { 108, 107, 80, 76 }, { 203, 109, 80, 76 }, { 293, 108, 80, 76 }, { 191, 208, 103, 100 },
          { 189, 335, 103, 116 }, { 107, 360, 80, 78 }, { 294, 360, 80, 78 }, { 405, 6, 65, 19 }, { 19, 6, 52, 19 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // Each case opens its own editor, closed again when open leaves scope at the end of the
        // iteration.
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
        // The size is restored within setSize itself, with no messages pumped in between.
        EXPECT_EQ (open.editor->getWidth(), c.window.x);
        EXPECT_EQ (open.editor->getHeight(), c.window.y);
    }
}

// The factors 0.65 and 1.0 are checked elsewhere against fixed tables; here, factors in between
// must follow the same formulas.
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
            // The y is the full-size 555 scaled and truncated, so a factor of 0.8 gives 444. The
            // picture is 86 scaled and truncated, so it gives 68.
            EXPECT_EQ (bounds.getY(), (int) (555.0f * s));
            EXPECT_EQ (access.look (id).pictureWidth, (int) (86.0f * s));
            // The slider may not shrink below the 78 pixels of the 65 % layout, nor reach the 106
            // of full size, so the value box under the picture keeps its room.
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
    // Writing the atomic directly skips the parameter's range, its listeners and any host
    // notification, so only the editor's reading of the value is exercised.
    processor.apvts.getRawParameterValue (IDs::scale)->store (std::numeric_limits<float>::quiet_NaN());

    // This editor is never put on the desktop: only its computed size is checked.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // 486 by 465 is the 65 % layout, the same size OpenEditor opens at by default.
    EXPECT_EQ (editor->getWidth(), 486);
    EXPECT_EQ (editor->getHeight(), 465);
    closeEditor (processor, std::move (editor));
}

TEST (Editor, KnobsFollowTheHostAndTellTheHost)
{
    OpenEditor open;
    auto access = open.access();

    // hostValue is written through the processor and must appear on the knob with text; knobValue
    // is then set on the knob and must reach the parameter. The image sizes are the pictures at
    // density 1.
    struct Case { const char* id; float hostValue; float knobValue; const char* text; int imageWidth, imageHeight; };
    // The texts show each knob's format: hf and sub bass with two decimals and "dB", bass and
    // saturation with two decimals, input and output with one.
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
        EXPECT_EQ (slider.getTextBoxWidth(), kelvaro::panel::valueBoxWidth);
        EXPECT_EQ (slider.getTextBoxHeight(), 20);

        setParameter (open.processor, c.id, c.hostValue);
        // No messages are pumped, so the knob must follow the parameter synchronously.
        EXPECT_FLOAT_EQ ((float) slider.getValue(), c.hostValue);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text);

        open.host.changes.clear();
        // sendNotificationSync runs the slider's listeners inside this call, so the parameter is
        // written before the next check.
        slider.setValue (c.knobValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (open.processor, c.id), c.knobValue);
        ASSERT_FALSE (open.host.changes.empty());
        // Only the last report is checked, since one change may reach the host more than once.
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
        // Moves each knob away from 0 first: to its maximum, or to its minimum when the maximum is
        // 0, as for output. Otherwise the double-click could not be seen to change anything.
        slider.setValue (slider.getMaximum() != 0.0 ? slider.getMaximum() : slider.getMinimum(), juce::sendNotificationSync);

        open.host.changes.clear();
        // Calls the handler directly with a click count of 2; the knob must return exactly to 0
        // and tell the host.
        slider.mouseDoubleClick (mouseEventOn (slider, 2));
        EXPECT_EQ (parameterValue (open.processor, id), 0.0f);
        EXPECT_FALSE (open.host.changes.empty());
    }

    struct Typed { const char* id; const char* text; float value; };
    // "-7.25 dB" shows that the unit is accepted when typed. "3.14" on input lands on 3.1, the
    // knob's step, and "-45" on output is held at -30.
    const Typed typed[] = { { IDs::hf, "12.5", 12.5f }, { IDs::subBass, "-7.25 dB", -7.25f }, { IDs::input, "3.14", 3.1f }, { IDs::output, "-45", -30.0f } };

    for (const auto& t : typed)
    {
        SCOPED_TRACE (t.text);
        auto* box = valueBoxOf (access.slider (t.id));
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isEditableOnSingleClick() || box->isEditableOnDoubleClick());
        // Setting the text with sendNotificationSync makes the slider parse it and set its value
        // at once, as pressing Return in the box would.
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
        // Compares pixel-data pointers, so the button must show the very image object, not a copy.
        // The normal, hover and pressed states must all use it, so hovering or pressing never
        // flashes the other picture.
        return button.getNormalImage().getPixelData() == image.getPixelData()
            && button.getOverImage().getPixelData() == image.getPixelData()
            && button.getDownImage().getPixelData() == image.getPixelData();
    };

    EXPECT_TRUE (shows (access.tubeOffImage()));

    // onClick is called directly; it reads the parameter, writes the opposite value and swaps the
    // picture.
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
    // A host change does not repaint the switch while the editor is open; the picture changes only
    // on a click or when an editor opens.
    EXPECT_TRUE (shows (access.tubeOffImage()));
    button.onClick();
    // The click goes by the parameter, which the host set to 1, not by the picture still showing
    // off, so it writes 0.
    EXPECT_EQ (parameterValue (open.processor, IDs::tube), 0.0f);
    EXPECT_TRUE (shows (access.tubeOffImage()));

    OpenEditor lit (0.65f, true);
    auto litAccess = lit.access();
    // An editor opened while the tube is on starts with the lit picture.
    EXPECT_EQ (litAccess.tubeButton().getNormalImage().getPixelData(), litAccess.tubeOnImage().getPixelData());
}

TEST (Editor, ScaleEntriesSetTheParameterTheWindowAndTheLayout)
{
    OpenEditor open (1.0f);
    auto access = open.access();

    // One call sets the parameter, the window size and every component's bounds, all before it
    // returns.
    open.editor->applyScale (0.65f);
    EXPECT_FLOAT_EQ (parameterValue (open.processor, IDs::scale), 0.65f);
    EXPECT_EQ (open.editor->getWidth(), 486);
    EXPECT_EQ (open.editor->getHeight(), 465);
    EXPECT_EQ (access.slider (IDs::input).getBounds(), Bounds (107, 360, 80, 78));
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
    // Returns true only if a menu was open, and closes it, so no menu outlives the test.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets the menu's dismissal finish before the parameter is changed.
    pumpMessages();

    // A host change of the size does not resize the open window.
    setParameter (open.processor, IDs::scale, 0.65f);
    // The window keeps the 748 width of the last applied scale.
    EXPECT_EQ (open.editor->getWidth(), 748);
}

TEST (Editor, AboutBoxShowsTitleAndCreditsAndClosesOnEscape)
{
    OpenEditor open;
    const auto windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();

    // Called directly rather than by a click; the dialog must be findable at once.
    open.access().aboutButton().onClick();

    auto* about = findAboutBox();

    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->isUsingNativeTitleBar());
    EXPECT_FALSE (about->isResizable());

    auto* content = about->getContentComponent();
    ASSERT_NE (content, nullptr);
    // The content's size is checked only after pending messages have run.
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
            // Any white pixel at row 40 or below fails the test, while grey is counted only from
            // row 60 down.
            if (pixel == juce::Colours::white) { EXPECT_LT (y, 40); ++white; }
            if (pixel == juce::Colours::lightgrey && y >= 60) ++grey;
        }

    EXPECT_GT (white, 50);
    EXPECT_GT (grey, 50);
    EXPECT_EQ (picture.getPixelAt (2, 2), juce::Colour (0xff1e1e1e));

    // keyPressed is virtual, so the call reaches the dialog's own handling of Escape.
    static_cast<juce::Component*> (about)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (200);
    // Returning to the earlier count means the dialog was deleted after the pump, not merely
    // hidden.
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
        // A short pump lets each new window's asynchronous start-up run before it is closed again.
        pumpMessages (5);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        closeEditor (processor, std::move (editor));
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    // Counts on the desktop and of top-level windows must both return to their starting values, so
    // no window or peer is left over after 25 cycles.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
}

//==============================================================================
TEST (Artwork, ImagesDecodeAtTheirSizesWithTransparentCornersOnRoundOnes)
{
    // data and size are the embedded file's bytes and their length; width and height are the
    // picture's expected size at density 1.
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
        // ImageCache keys on the data pointer, so repeated tests decode each picture only once.
        const auto image = juce::ImageCache::getFromMemory (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.getPixelAt (c.width / 2, c.height / 2).getAlpha(), 255);

        // Round pictures must be fully transparent at all four corners, so only the disc is drawn
        // over the panel. The background must instead be opaque near its top edge.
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
        // The dot spans 45 to 56 across and 5 to 16 down, so its centre lies straight above the
        // canvas centre.
        g.fillEllipse (45.0f, 5.0f, 11.0f, 11.0f);
    }

    // Given the test picture, this draws the knob exactly as the editor's knobs are drawn.
    X look;
    look.knobImage = picture;
    juce::Slider slider;

    const auto pointerAngle = [&] (float position)
    {
        juce::Image canvas (juce::Image::ARGB, 101, 101, true);
        {
            juce::Graphics g (canvas);
            // Angles run clockwise from twelve o'clock: 1.2π is 216°, where position 0 points, and
            // 2.8π is 504°, that is 144°, where position 1 points. The 288° sweep puts position
            // 0.5 at 216 plus 144, which is 360°, straight up.
            look.drawRotarySlider (g, 0, 0, 101, 101, position, juce::MathConstants<float>::pi * 1.2f,
                                   juce::MathConstants<float>::pi * 2.8f, slider);
        }

        // The pointer's angle comes from the centroid of the strongly red, mostly opaque pixels.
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

//==============================================================================
namespace
{
    // The six rotary knobs; the tube switch is a button and has no value box.
    const char* const allKnobs[] { IDs::hf, IDs::subBass, IDs::bass, IDs::saturation, IDs::input, IDs::output };

    /** The widest a text is drawn in a font. */
    float textWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }

    /** Every text a knob's value box can show: its parameter's text at every step of its range. */
    juce::StringArray valueTexts (juce::Slider& slider)
    {
        juce::StringArray texts;
        const auto interval = slider.getInterval() > 0.0 ? slider.getInterval() : 0.01;

        for (auto value = slider.getMinimum(); value <= slider.getMaximum() + interval * 0.5; value += interval)
            texts.add (slider.getTextFromValue (juce::jmin (value, slider.getMaximum())));

        return texts;
    }
}

TEST (Editor, EveryValueFitsItsBoxCentredUnderItsKnobAtEverySizeAndScale)
{
    for (const auto sizeFactor : { 1.0f, 0.65f })
        for (const auto screenScale : { 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String (sizeFactor) + " on a screen at " + juce::String (screenScale));
            OpenEditor open (sizeFactor);
            // Applies the screen's scale to the window on top of the size factor chosen by the
            // scale parameter.
            open.editor->setScaleFactor (screenScale);
            auto access = open.access();

            for (const auto* id : allKnobs)
            {
                SCOPED_TRACE (id);
                auto& slider = access.slider (id);
                auto* box = valueBoxOf (slider);
                ASSERT_NE (box, nullptr);

                // The box's text area in the window's pixels, and the widest text in the box's
                // font drawn as large as the screen draws it.
                const auto physical = juce::AffineTransform::scale (screenScale);
                const auto textArea = box->getLookAndFeel().getLabelBorderSize (*box).subtractedFrom (box->getLocalBounds());
                const auto areaWidth = textArea.toFloat().transformedBy (physical).getWidth();
                const auto font = box->getLookAndFeel().getLabelFont (*box);
                const auto physicalFont = font.withHeight (font.getHeight() * screenScale);

                juce::String widest;
                for (const auto& text : valueTexts (slider))
                    if (textWidth (physicalFont, text) > textWidth (physicalFont, widest))
                        widest = text;

                EXPECT_LE (textWidth (physicalFont, widest), areaWidth) << "\"" << widest << "\" in " << areaWidth << " pixels";

                // Centred under the knob's picture, within the window.
                const auto layout = slider.getLookAndFeel().getSliderLayout (slider);
                // sliderBounds is in the slider's own coordinates, so adding the slider's x places
                // the knob's centre in the window.
                const auto knobCentre = (float) slider.getX() + layout.sliderBounds.toFloat().getCentreX();
                const auto boxCentre = (float) slider.getX() + box->getBounds().toFloat().getCentreX();
                EXPECT_NEAR (boxCentre, knobCentre, 1.0f);
                // The box's bounds are moved into the editor's coordinates before checking they
                // lie inside the window.
                EXPECT_TRUE (open.editor->getLocalBounds().contains (box->getBounds() + slider.getPosition()));
                // The knob's area matches the picture's width, so a widened slider gives its extra
                // width to the value box alone.
                EXPECT_EQ (layout.sliderBounds.getWidth(), access.look (id).pictureWidth);
            }
        }
}

TEST (Editor, DrawsFromTheImagesMadeForTheScaleItIsDrawnAt)
{
    struct Case { float sizeFactor, screenScale; int density; };
    const Case cases[] = {
        { 1.0f, 1.0f, 1 }, { 0.65f, 1.0f, 1 }, { 0.65f, 1.5f, 1 },      // 0.975 times the reference size
        { 1.0f, 1.25f, 2 }, { 0.65f, 2.0f, 2 }, { 1.0f, 1.5f, 2 }, { 1.0f, 2.0f, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sizeFactor) + " on a screen at " + juce::String (c.screenScale));
        OpenEditor open (c.sizeFactor);
        open.editor->setScaleFactor (c.screenScale);
        auto access = open.access();

        // In these cases the density follows the product of size factor and screen scale: 1 up to
        // a product of 1, 2 above it. 0.65 times 1.5 is 0.975 and stays at 1; 1.0 times 1.25 is
        // 1.25 and gives 2.
        EXPECT_EQ (open.editor->getImageDensity(), c.density);
        EXPECT_EQ (access.look (IDs::hf).knobImage.getWidth(), 98 * c.density);
        EXPECT_EQ (access.look (IDs::saturation).knobImage.getHeight(), 159 * c.density);
        // Smoother resampling is asked for only when larger pictures are drawn down to the knob's
        // size.
        EXPECT_EQ (access.look (IDs::hf).highQualityResampling, c.density > 1);
        EXPECT_EQ (access.tubeButton().getNormalImage().getWidth(), 159 * c.density);

        // The window keeps its layout; the screen's scale draws all of it, text too, larger.
        const auto logical = juce::Rectangle<int> ((int) (748.0f * c.sizeFactor), (int) (716.0f * c.sizeFactor));
        EXPECT_EQ (open.editor->getLocalBounds(), logical);
        // getBoundsInParent includes the component's scale transform: 486 by 465 at a screen scale
        // of 2 occupies 972 by 930.
        EXPECT_EQ (open.editor->getBoundsInParent(), logical.toFloat().transformedBy (juce::AffineTransform::scale (c.screenScale)).getSmallestIntegerContainer());
    }

    // The scale menu multiplies with the screen's scale, and the images follow both.
    OpenEditor open (0.65f);
    open.editor->setScaleFactor (1.5f);
    EXPECT_EQ (open.editor->getImageDensity(), 1);
    open.editor->applyScale (1.0f);
    EXPECT_EQ (open.editor->getImageDensity(), 2);
    EXPECT_FLOAT_EQ (parameterValue (open.processor, IDs::scale), 1.0f) << "the host stores the size factor alone";
    open.editor->setScaleFactor (1.0f);
    EXPECT_EQ (open.editor->getImageDensity(), 1);

    // A scale no screen has leaves the window drawable.
    for (const auto nonsense : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        open.editor->setScaleFactor (nonsense);
        // Whatever is passed in, the scale used for drawing stays a finite number above zero.
        EXPECT_TRUE (std::isfinite (open.editor->getPhysicalScale()));
        EXPECT_GT (open.editor->getPhysicalScale(), 0.0f);
    }
}

TEST (Editor, TheAboutBoxIsDrawnAsLargeAsTheScreenDrawsTheWindow)
{
    OpenEditor open;
    open.editor->setScaleFactor (2.0f);
    open.access().aboutButton().onClick();

    auto* about = findAboutBox();

    ASSERT_NE (about, nullptr);
    pumpMessages();
    auto* content = about->getContentComponent();
    ASSERT_NE (content, nullptr);
    // Twice the 400 by 220 the box has at a screen scale of 1.
    EXPECT_EQ (content->getWidth(), 800);
    EXPECT_EQ (content->getHeight(), 440);

    // The title's white text lies in the top 80 pixels, twice its band at 100 %.
    const auto picture = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
    int white = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt (x, y) == juce::Colours::white)
            {
                EXPECT_LT (y, 80);
                ++white;
            }

    // A four-times larger area holds more white pixels than the 50 required at 100 %.
    EXPECT_GT (white, 200);
    static_cast<juce::Component*> (about)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (200);
}

TEST (Editor, AtItsReferenceDensityDrawsEveryPixelAsBeforeOutsideTheValueBoxes)
{
    // Fingerprints (64-bit FNV-1a over red, green, blue, row by row) of the opaque pixels of the
    // window at both sizes with default settings, leaving out the value boxes (which grew to fit
    // their texts) and the two text buttons (drawn in the desktop's font). Recorded from the
    // editor as it was before it could draw on scaled screens, with each framework (their
    // renderers resample images differently): on a screen at 100 % it must draw exactly that
    // panel, those knobs and that tube.
    using Area = juce::Rectangle<int>;
    struct Case { float scale; std::vector<Area> leftOut; const char* fingerprint; };
   #if JUCE_MAJOR_VERSION >= 8
    // The expected fingerprint depends on the framework's major version, chosen at compile time.
    const char* recorded[] { "37a96f748cfa5785", "8b281790aa6e6694" };
   #else
    const char* recorded[] { "5ffe4c3df12113d2", "6dcece1f4b3732fd" };
   #endif
    // The last two areas of each row are the About and Scale buttons' bounds from the layout
    // tables; the first six hold the value boxes.
    const Case cases[] = {
        { 1.0f, { { 188, 264, 80, 20 }, { 334, 266, 80, 20 }, { 473, 264, 80, 20 }, { 330, 675, 80, 20 }, { 187, 641, 80, 20 },
                  { 474, 641, 80, 20 }, { 624, 10, 100, 30 }, { 30, 10, 80, 30 } }, recorded[0] },
        { 0.65f, { { 108, 163, 80, 20 }, { 203, 165, 80, 20 }, { 293, 164, 80, 20 }, { 200, 431, 80, 20 }, { 107, 418, 80, 20 },
                   { 294, 418, 80, 20 }, { 405, 6, 65, 19 }, { 19, 6, 52, 19 } }, recorded[1] },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        OpenEditor open (c.scale);
        auto access = open.access();

        // The areas left out hold the value boxes as they are now.
        for (const auto* id : allKnobs)
        {
            auto& slider = access.slider (id);
            const auto box = valueBoxOf (slider)->getBounds() + slider.getPosition();
            EXPECT_TRUE (std::any_of (c.leftOut.begin(), c.leftOut.end(), [&] (auto area) { return area.contains (box); })) << id;
        }

        const auto picture = open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f);
        // Reads pixels straight from the snapshot's bitmap, outside any Graphics context.
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        std::uint64_t hash = 0xcbf29ce484222325ull;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                if (std::any_of (c.leftOut.begin(), c.leftOut.end(), [&] (auto area) { return area.contains (x, y); }))
                    continue;

                const auto colour = pixels.getPixelColour (x, y);

                // Pixels that are not fully opaque are skipped, so only what the window paints
                // solidly is fingerprinted.
                if (colour.getAlpha() != 255)
                    continue;

                for (const auto channel : { colour.getRed(), colour.getGreen(), colour.getBlue() })
                    hash = (hash ^ channel) * 0x100000001b3ull;
            }

        char text[17];
        // Sixteen hex digits plus the terminating null fill the 17 characters; %016llx keeps
        // leading zeros, so equal hashes always compare equal as text.
        std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) hash);
        EXPECT_STREQ (text, c.fingerprint);
    }
}

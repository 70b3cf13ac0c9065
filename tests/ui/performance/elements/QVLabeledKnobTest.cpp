/*
 * Checks the labelled knob from its XML attributes through to layout, snapping, texts, colours and
 * the engine's volume. The tests load knobs into a tab, then act on one of three ends: the slider,
 * the tree node or the value editor, and check that the others follow. Writes on the test thread
 * show at once, whereas those from another thread, and the opening and closing of the value
 * editor, need the message loop to be pumped. Mouse tests go through the whole editor, so
 * positions are converted to its coordinates.
 */
#include "ui/performance/elements/QVLabeledKnob.h"

#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVValueEditorPopup.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Rect = juce::Rectangle<int>;
    namespace id = QVIdentifiers;

    // Knobs are counted among the tab's knobs and nodes among the tab's children. The two indices
    // agree here because these tabs contain nothing but knobs.
    struct KnobFixture : qvtest::ElementFixture
    {
        QVLabeledKnob& knob (int index)  { return *tab().getKnobs()[index]; }

        // A missing property converts to 0.0, so a test that expects 0 has to check separately
        // that the property exists.
        double treeValue (int index)  { return (double) tabTree().getChild (index).getProperty (id::value); }

        // The value editor open over the player, if one is.
        QVValueEditorPopup* openValueEditor()  { return findPopup (screen()); }

        // Searches depth first, testing a child before its descendants, and returns the first
        // match or null. The parent passed in is not tested itself.
        static QVValueEditorPopup* findPopup (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* popup = dynamic_cast<QVValueEditorPopup*> (child))
                    return popup;

                if (auto* deeper = findPopup (*child))
                    return deeper;
            }

            return nullptr;
        }
    };
}

TEST_F (KnobFixture, KnobsLayTheirLabelAndSliderOutByStyle)
{
    struct Case { const char* xml; bool labelShown; Rect label, slider; };

    // Without a size in the XML a knob is 110 x 130, as the row without a label shows. The rotary
    // slider is a 90 x 90 square right below its label (5 + 12 = 17), while the linear and button
    // styles run down to y 120, for example 22 + 98. With textSize 20 the label is 20 high and the
    // slider starts at 20.
    const Case cases[] = {
        { R"(<labeled-knob label="Gain"/>)",                                   true,  { 0, 5, 110, 12 }, { 10, 17, 90, 90 } },
        { R"(<control/>)",                                                     false, {},                { 0, 0, 110, 130 } },
        { R"(<labeled-knob label="Gain" style="linear_vertical"/>)",           true,  { 0, 0, 110, 12 }, { 10, 22, 90, 98 } },
        { R"(<labeled-knob label="Gain" style="linear_horizontal"/>)",         true,  { 0, 0, 110, 12 }, { 10, 12, 90, 108 } },
        { R"(<labeled-knob label="Gain" style="inc_dec_buttons" textSize="20"/>)", true, { 0, 0, 110, 20 }, { 10, 20, 90, 100 } },
        // Twice the size: the rotary layout scales its label and padding with it.
        { R"(<labeled-knob label="Gain" width="220" height="260"/>)",          true,  { 0, 10, 220, 24 }, { 20, 34, 180, 180 } },
    };

    juce::String content;

    for (const auto& c : cases)
        content << c.xml;

    // The knobs are built in table order, so index i finds both the case and its knob.
    load (content);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].xml);
        EXPECT_EQ (knob (i).getLabel().isVisible(), cases[i].labelShown);

        // A hidden label has no expected bounds in the table, so its position is left unchecked.
        if (cases[i].labelShown)
        {
            EXPECT_EQ (knob (i).getLabel().getBounds(), cases[i].label);
        }

        EXPECT_EQ (knob (i).getSlider().getBounds(), cases[i].slider);
    }

    // The font follows the knob's size: 12 at 110 x 130, 24 at twice that.
    EXPECT_EQ (knob (0).getLabel().getFixedFontSize(), 12.0f);
    EXPECT_EQ (knob (5).getLabel().getFixedFontSize(), 24.0f);
    EXPECT_EQ (knob (2).getSlider().getSliderStyle(), juce::Slider::LinearVertical);
}

TEST_F (KnobFixture, AKnobWithoutValueWritesItsMinimumAndTheBindingsApplyIt)
{
    // The first knob has neither value nor identity and must be given both; the second has both
    // and must keep them.
    load (R"(<labeled-knob minValue="0.25" maxValue="1">)" + volumeBinding() + R"(</labeled-knob>
             <labeled-knob _uid="given" value="0.8" minValue="0" maxValue="1"/>)");

    // The binding maps the knob's range 0.25..1 onto the volume's 0..1.
    auto first = tabTree().getChild (0);
    auto groups = processor->getInstrument().groupsTree;
    EXPECT_DOUBLE_EQ ((double) first.getProperty (id::value), 0.25);
    // Needed before the next check: a volume that was never written would also read as 0.0 and
    // pass it.
    ASSERT_TRUE (groups.hasProperty (id::volume));
    EXPECT_NEAR ((double) groups.getProperty (id::volume), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ (knob (0).getSlider().getValue(), 0.25);

    // A new identity: 11 letters and digits, the first a letter; it names the slider.
    const auto uid = first.getProperty (id::_uid).toString();
    EXPECT_EQ (uid.length(), 11);
    EXPECT_TRUE (juce::CharacterFunctions::isLetter (uid[0]));
    EXPECT_TRUE (uid.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
    EXPECT_EQ (knob (0).getSlider().getName(), uid);

    // Given values stay; building is no edit of the user's, nor is what the bindings wrote
    // with the values: there is nothing to undo after the load.
    EXPECT_EQ (tabTree().getChild (1).getProperty (id::_uid).toString(), "given");
    EXPECT_DOUBLE_EQ (treeValue (1), 0.8);
    EXPECT_FALSE (processor->getUndoManager().canUndo());

    // Moving the knob drives the engine through the same binding.
    knob (0).getSlider().setValue (0.7, juce::sendNotificationSync);
    EXPECT_NEAR (treeValue (0), 0.7, 1e-9);
    // The synchronous notification has run the binding by now. 0.7 lies (0.7 - 0.25) / 0.75 = 0.6
    // of the way through the knob's range, and that share becomes the volume.
    EXPECT_NEAR ((double) groups.getProperty (id::volume), 0.6, 1e-6);
}

TEST_F (KnobFixture, ValueTypesSetTheRangeSnappingAndTexts)
{
    load (R"(<labeled-knob valueType="integer" minValue="0" maxValue="10"/>
             <labeled-knob snapMode="tenths"/>
             <labeled-knob snapMode="stop_points" snapStopPoints="0,0.25,1"/>
             <labeled-knob type="MUSICAL_TIME"/>
             <labeled-knob valueType="multi_state"><state name="Off"/><state name="Slow"/><state name="Fast"/></labeled-knob>
             <labeled-knob snapMode="thousandths"/>)");

    struct SnapCase { int knob; double attempted; bool shift; double expected; };

    // Integers and tenths are cut off, not rounded: 3.7 gives 3 and 0.47 gives 0.4. Stop points
    // take the nearest: 0.6 is 0.35 from 0.25 but 0.4 from 1, while 0.7 is closer to 1. Shift
    // lifts the snapping to tenths, but whole numbers and states stay whole.
    for (const auto& c : { SnapCase { 0, 3.7, false, 3.0 }, SnapCase { 0, 3.7, true, 3.0 },
                           SnapCase { 1, 0.47, false, 0.4 }, SnapCase { 1, 0.47, true, 0.47 },
                           SnapCase { 2, 0.6, false, 0.25 }, SnapCase { 2, 0.7, false, 1.0 },
                           SnapCase { 3, 13.6, true, 13.6 }, SnapCase { 4, 1.6, true, 1.0 },
                           SnapCase { 5, 0.4567, false, 0.456 } })
    {
        auto& slider = knob (c.knob).getSlider();
        // The function stays in the slider after this turn of the loop, so it holds its own copy
        // of the flag; a reference to the case would dangle. It also spares the test a real key
        // press.
        slider.isShiftDown = [shift = c.shift] { return shift; };
        EXPECT_NEAR (slider.snapValue (c.attempted, juce::Slider::absoluteDrag), c.expected, 1e-6)
            << "knob " << c.knob << " at " << c.attempted << (c.shift ? " with shift" : "");
    }

    EXPECT_EQ (knob (0).getSlider().getTextFromValue (3.0), "3");
    // The number of decimals follows the snap mode: two for tenths, three for thousandths.
    EXPECT_EQ (knob (1).getSlider().getTextFromValue (0.5), "0.50");
    EXPECT_EQ (knob (5).getSlider().getTextFromValue (0.5), "0.500");

    auto& time = knob (3).getSlider();
    // Musical times are positions on a scale up to 24, shown as note lengths: 13 reads "1/4" and
    // "1/8" leads back to 10. Text that names no such length gives 0.
    EXPECT_EQ (time.getMaximum(), 24.0);
    EXPECT_EQ (time.getTextFromValue (13.0), "1/4");
    EXPECT_EQ (time.getValueFromText ("1/8"), 10.0);
    EXPECT_EQ (time.getValueFromText ("x"), 0.0);

    auto& states = knob (4).getSlider();
    // The range comes from the number of states: three states give 0 to 2, and a value is the
    // position of its name in the XML.
    EXPECT_EQ (states.getMinimum(), 0.0);
    EXPECT_EQ (states.getMaximum(), 2.0);
    EXPECT_EQ (states.getTextFromValue (1.0), "Slow");
    EXPECT_EQ (states.getValueFromText ("Fast"), 2.0);
    EXPECT_EQ (knob (4).getValueType(), QVLabeledKnob::multiStateType);

    // Float written later turns snapping off, whatever the snap mode said.
    tabTree().getChild (1).setProperty (id::valueType, "float", nullptr);
    // The same 0.47 was snapped to 0.4 further up, so the change of type alone makes the
    // difference.
    EXPECT_NEAR (knob (1).getSlider().snapValue (0.47, juce::Slider::absoluteDrag), 0.47, 1e-9);
}

TEST_F (KnobFixture, DraggingAnIntegerKnobWritesWholeNumbers)
{
    load (R"(<labeled-knob valueType="integer" minValue="0" maxValue="10" x="0" y="0"/>)");
    auto& slider = knob (0).getSlider();
    // The mouse driver works on the editor, so the slider's centre has to be expressed in the
    // editor's coordinates.
    const auto centre = editor->getLocalArea (&slider, slider.getLocalBounds()).getCentre();

    qvtest::MouseDriver mouse (*editor);
    // 250 pixels cover the range: 93 pixels up are worth 3.72.
    mouse.drag (centre, centre - juce::Point (0, 93));

    // 93 / 250 of a range of 10 is 3.72. Rounding to the nearest would give 4, so 3 shows that the
    // drag is cut off to whole numbers, in the tree as well as on the slider.
    EXPECT_EQ (treeValue (0), 3.0);
    EXPECT_EQ (slider.getValue(), 3.0);
}

TEST_F (KnobFixture, TreeChangesFromAnotherThreadReachTheKnobOnTheNextLoopTurnWithoutAWriteBack)
{
    load (R"(<labeled-knob value="0.2" minValue="0" maxValue="1" snapMode="tenths"/>)");
    auto node = tabTree().getChild (0);
    auto& slider = knob (0).getSlider();

    // The thread writes to the same shared node the knob listens to, and the join makes sure that
    // all four changes are in the tree before the first check.
    std::thread ([node]() mutable
    {
        node.setProperty (id::value, 0.333, nullptr);
        node.setProperty (id::maxValue, 2.0, nullptr);
        node.setProperty (id::disabledOpacity, 0.25, nullptr);
        node.setProperty (id::enabled, false, nullptr);
    }).join();

    // Nothing of the component changed on the writing thread.
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.2);
    EXPECT_EQ (slider.getMaximum(), 1.0);
    EXPECT_EQ (slider.disabledAlpha, 0.5f);
    EXPECT_TRUE (knob (0).isEnabled());

    // Waits for both the enablement and the range, because either one alone could be seen before
    // the other has been applied.
    qvtest::pumpUntil ([&slider] { return ! slider.isEnabled() && slider.getMaximum() == 2.0; });
    // 0.33 and not 0.3: the snapping to tenths applies to what the user drags, not to a value that
    // arrives from the tree.
    EXPECT_NEAR (slider.getValue(), 0.33, 1e-9);
    EXPECT_EQ (slider.getMaximum(), 2.0);
    EXPECT_EQ (slider.disabledAlpha, 0.25f);
    EXPECT_FALSE (knob (0).isEnabled());
    // The slider shows the value on its step, the tree keeps what was written.
    EXPECT_DOUBLE_EQ ((double) node.getProperty (id::value), 0.333);
}

TEST_F (KnobFixture, DoubleClicksReturnToTheDefaultOrOpenTheValueEditor)
{
    load (R"(<labeled-knob value="0.7" defaultValue="0.5" x="0"/>
             <labeled-knob value="0.7" x="150"/>
             <labeled-knob value="3" valueType="integer" minValue="0" maxValue="10" defaultValue="1" x="300"/>
             <labeled-knob value="1" valueType="multi_state" x="450"><state name="a"/><state name="b"/></labeled-knob>
             <labeled-knob value="3" valueType="musical_time" x="600"/>)");

    // The start value is written before the double-click; the value after it is compared in the
    // tree, not on the slider.
    struct Case { int knob; juce::ModifierKeys mods; double start; bool editorOpens; double valueAfter; };

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    const auto plain = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // A plain double-click goes to the default if there is one and otherwise opens the editor;
    // with shift the editor opens even when a default exists. States and musical times do neither.
    const Case cases[] = {
        { 0, plain, 0.7, false, 0.5 },   // back to the default
        { 0, shift, 0.7, true,  0.7 },
        { 1, plain, 0.7, true,  0.7 },   // no default: the editor
        { 2, shift, 3.0, true,  3.0 },
        { 3, plain, 1.0, false, 1.0 },   // names, not numbers: never the editor
        { 3, shift, 1.0, false, 1.0 },
        { 4, plain, 3.0, false, 3.0 },
    };

    qvtest::MouseDriver mouse (*editor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("knob " + std::to_string (c.knob) + (c.mods.isShiftDown() ? " with shift" : ""));
        // Rows share knobs, so each sets its own start: the first row leaves knob 0 at 0.5, and
        // the second needs 0.7 again.
        tabTree().getChild (c.knob).setProperty (id::value, c.start, nullptr);

        auto& slider = knob (c.knob).getSlider();
        const auto centre = editor->getLocalArea (&slider, slider.getLocalBounds()).getCentre();

        // Two presses at the same spot with no pumping between them make up the double-click, and
        // both carry the row's modifiers.
        mouse.press (centre, c.mods);
        mouse.release (centre);
        mouse.press (centre, c.mods);
        mouse.release (centre);
        // A box that must not open gets these 30 ms to show itself; one that must open gets
        // seconds, as does the value, which a loaded machine can hold back.
        qvtest::pumpFor (30);

        if (c.editorOpens)
            qvtest::pumpUntil ([this] { return openValueEditor() != nullptr; });

        // Returns at once where the value is not meant to change, so in those rows the pause above
        // is what gives a wrong write time to appear.
        qvtest::pumpUntil ([this, &c] { return treeValue (c.knob) == c.valueAfter; });

        auto* popup = openValueEditor();
        EXPECT_EQ (popup != nullptr, c.editorOpens);
        EXPECT_DOUBLE_EQ (treeValue (c.knob), c.valueAfter);

        if (popup != nullptr)
        {
            // Escape closes the box without taking over its text, so the next row starts with no
            // editor open.
            popup->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            // The box goes on a later turn of the loop; the next double-click must not
            // land on it while it is still modal.
            EXPECT_TRUE (qvtest::pumpUntil ([this] { return openValueEditor() == nullptr; }));
        }
    }
}

TEST_F (KnobFixture, TheValueEditorWritesTheTypedValueThroughTheKnob)
{
    load (R"(<labeled-knob value="0.2" minValue="0" maxValue="1">)" + volumeBinding() + R"(</labeled-knob>)");
    qvtest::MouseDriver onScreen (*editor);
    screen().showValueEditor (tab().getKnobs()[0]);
    qvtest::pumpUntil ([this] { return openValueEditor() != nullptr; });

    auto* popup = openValueEditor();
    // The lines below use the popup directly, so the test has to stop here if none was opened.
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getEditor().getText(), "0.20");

    popup->getEditor().setText ("0.65");
    popup->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The typed value has to arrive in two places, the node and the knob's stored value, and the
    // wait covers both.
    qvtest::pumpUntil ([this] { return treeValue (0) == 0.65 && knob (0).getStoredValue() == 0.65; });

    EXPECT_DOUBLE_EQ (treeValue (0), 0.65);
    EXPECT_DOUBLE_EQ (knob (0).getStoredValue(), 0.65);
    // Knob and volume both run from 0 to 1 here, so the binding passes the typed number on
    // unchanged.
    EXPECT_NEAR ((double) processor->getInstrument().groupsTree.getProperty (id::volume), 0.65, 1e-9);

    // A knob that went with a rebuild while its editor was open is left alone.
    screen().showValueEditor (tab().getKnobs()[0]);
    qvtest::pumpUntil ([this] { return openValueEditor() != nullptr; });
    // Fetched again, since the earlier pointer belongs to the box that the return key dismissed.
    popup = openValueEditor();
    ASSERT_NE (popup, nullptr);
    // The editor was opened for a knob of the old view. The rebuild replaces that view while the
    // box is still open, so return is pressed for a knob that no longer exists.
    screen().rebuildPerformanceView();
    popup->getEditor().setText ("0.9");
    popup->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    qvtest::dispatchPosted();   // the key handled: no write may come of it
    // Still the value typed in the first half; 0.9 must not reach the node through the rebuilt
    // knob either.
    EXPECT_DOUBLE_EQ (treeValue (0), 0.65);

    // Nothing opens for a knob that is gone.
    screen().showValueEditor (std::weak_ptr<QVLabeledKnob>());
}

TEST_F (KnobFixture, TheKnobsLookComesFromItsAttributes)
{
    // Four 20 x 20 frames stacked top to bottom, each its own colour.
    const juce::Colour frameColours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow };
    juce::Image strip (juce::Image::ARGB, 20, 80, true);
    {
        // The block ends the drawing context before the strip is encoded, so that all drawing is
        // finished by then.
        juce::Graphics g (strip);

        for (int k = 0; k < 4; ++k)
        {
            g.setColour (frameColours[k]);
            g.fillRect (0, 20 * k, 20, 20);
        }
    }
    const auto stripFile = folder / "Skins/strip.png";
    stripFile.getParentDirectory().createDirectory();
    {
        // Leaving the block closes the stream, which puts the whole picture on disk before load
        // looks for it.
        juce::FileOutputStream out (stripFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (strip, out));
    }

    // The first knob stands at the top of its range and so must show the last of the four frames,
    // the yellow one. The third spells its attributes with spaces, capitals and differing colour
    // notations, which must be read all the same.
    load (R"(<labeled-knob style="custom_skin_vertical_drag" customSkinImage="Skins\strip.png" customSkinNumFrames="4" value="1"/>
             <labeled-knob style="custom_skin_vertical_drag" customSkinImage="Skins/none.png" customSkinNumFrames="1001"/>
             <labeled-knob reversed="1" fillFrom=" Centre " mouseDragSensitivity="400" customSkinImageOrientation="HORIZONTAL"
                           trackForegroundColor="#FF0000" trackBackgroundColor="ff00ff00" style="linear_bar"/>
             <labeled-knob reversed="0.5" fillFrom="none" style="no such style"/>)");

    // Skinned: the slider follows the drag and paints the frame of its value from the strip.
    auto& skinned = knob (0).getSlider();
    EXPECT_TRUE (skinned.filmStripEnabled);
    EXPECT_EQ (skinned.numFilmStripFrames, 4);
    EXPECT_FALSE (skinned.getSliderSnapsToMousePosition());
    const auto painted = qvtest::snapshot (skinned, "element-knob-film-strip");
    // Sampled in the middle of the slider, well inside the frame and away from any blended edges.
    EXPECT_EQ (juce::Colour (qvtest::argbAt (painted, painted.getWidth() / 2, painted.getHeight() / 2)), juce::Colours::yellow);

    // A strip found nowhere leaves the knob unskinned; an absurd frame count is ignored.
    EXPECT_FALSE (knob (1).getSlider().filmStripImage.isValid());
    EXPECT_EQ (knob (1).getSlider().numFilmStripFrames, 0);

    auto& looks = knob (2).getSlider();
    EXPECT_TRUE (looks.inverted);
    EXPECT_EQ (looks.trackFillMode, 1);
    EXPECT_EQ (looks.getMouseDragSensitivity(), 400);
    EXPECT_TRUE (looks.filmStripFramesHorizontal);
    // Six digits after a "#" make an opaque colour, whereas eight digits begin with the alpha
    // value. The foreground colour goes to the linear track and to the rotary fill alike, so it
    // holds whichever style is drawn.
    EXPECT_EQ (looks.findColour (juce::Slider::trackColourId), juce::Colour (0xffff0000));
    EXPECT_EQ (looks.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xffff0000));
    EXPECT_EQ (looks.findColour (juce::Slider::backgroundColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (looks.getSliderStyle(), juce::Slider::LinearBar);

    // "0.5" reads as false; an unknown style is the vertical-drag knob with the default colours.
    auto& plain = knob (3).getSlider();
    EXPECT_FALSE (plain.inverted);
    // The fill modes are told apart by number: "none" gives 2, where the centred fill above gave
    // 1.
    EXPECT_EQ (plain.trackFillMode, 2);
    EXPECT_EQ (plain.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    // The knob's own style falls back together with the slider's, so the two cannot disagree after
    // an unknown name.
    EXPECT_EQ (knob (3).getStyle(), QVLabeledKnob::rotaryVerticalDrag);
    EXPECT_EQ (plain.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xffcccccc));
}

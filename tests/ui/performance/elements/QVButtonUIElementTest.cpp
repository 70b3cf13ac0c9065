/*
 * Drives the button elements of a loaded preset from two sides, by mouse clicks and by writes to
 * their tree nodes, and checks how the stored value, the current state and the inner button shown
 * follow. A test loads its elements first and then finds them by their index in the tab. Where the
 * drawing matters, it takes a snapshot and compares the colour of one pixel.
 */
#include "ui/performance/elements/QVButtonUIElement.h"

#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    namespace id = QVIdentifiers;

    struct ButtonFixture : qvtest::ElementFixture
    {
        // Casting to a reference throws std::bad_cast if the element at this index is of another
        // type.
        QVButtonUIElement& button (int index)  { return dynamic_cast<QVButtonUIElement&> (element (index)); }
        // A missing property also reads as 0; where that matters, hasProperty has to be asked as
        // well.
        int treeValue (int index)              { return (int) tabTree().getChild (index).getProperty (id::value); }

        // A click on the button's visible inner button, as the mouse makes it.
        void click (qvtest::MouseDriver& mouse, int index, bool shift = false)
        {
            auto& b = button (index);
            // The driver works on the editor, so the centre is converted to the editor's
            // coordinates.
            const auto centre = editor->getLocalArea (&b, b.getLocalBounds()).getCentre();
            mouse.click (centre, shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier)
                                       : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
            qvtest::pumpFor (20);
        }
    };

    // States count from 0 in this order, so Off is 0, Slow is 1 and Fast is 2.
    const char* const threeStates = R"(<state name="Off"/><state name="Slow"/><state name="Fast"/>)";
}

TEST_F (ButtonFixture, ClicksStepThroughTheStatesAndShiftStepsBack)
{
    load (juce::String (R"(<button value="2" x="0" y="0" width="80" height="30">)") + threeStates + "</button>"
          + R"(<button x="100" y="0" width="80" height="30">)" + threeStates + "</button>"
          + R"(<button value="1" x="200" y="0" width="80" height="30"><state name="A"/><state name="B"/></button>)");

    // The default written while building is no edit of the user's.
    EXPECT_EQ (treeValue (1), 0);
    // Needed beside the check above, which would also pass with no value written.
    EXPECT_TRUE (tabTree().getChild (1).hasProperty (id::value));
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_EQ (button (0).getTextButton().getButtonText(), "Fast");

    qvtest::MouseDriver mouse (*editor);

    click (mouse, 0);
    EXPECT_EQ (treeValue (0), 0);
    EXPECT_EQ (button (0).getTextButton().getButtonText(), "Off");

    // Shift at the first state goes to the last; the click that ends it does not advance.
    click (mouse, 0, true);
    EXPECT_EQ (treeValue (0), 2);
    EXPECT_EQ (button (0).getCurrentState(), 2);
    // With Shift still in effect this click would go back from 2 to 1 instead of wrapping to 0.
    click (mouse, 0);
    EXPECT_EQ (treeValue (0), 0);

    click (mouse, 1);
    EXPECT_EQ (treeValue (1), 1);

    // Each click is one step of the undo history.
    processor->getUndoManager().undo();
    EXPECT_EQ (treeValue (1), 0);
    EXPECT_EQ (button (1).getCurrentState(), 0);

    // Out of range: the state stays, the tree keeps what was written.
    tabTree().getChild (2).setProperty (id::value, 7, nullptr);
    // 7 is past the two states A and B, so the button stays at 1, where the preset put it.
    EXPECT_EQ (button (2).getCurrentState(), 1);
    EXPECT_EQ (button (2).getTextButton().getButtonText(), "B");
    EXPECT_EQ (treeValue (2), 7);
}

TEST_F (ButtonFixture, TheStyleTextChoosesWhichInnerButtonShows)
{
    struct Case { const char* style; int mode; bool textShown, imageShown; };

    // The style is matched without regard to case, and a missing one counts as text. A style that
    // is neither, such as "Image2", gives mode 0, in which both inner buttons are hidden.
    const Case cases[] = {
        { nullptr, 1, true,  false },
        { "TeXt",  1, true,  false },
        { "IMAGE", 2, false, true },
        { "Image2", 0, false, false },
    };

    juce::String content;

    // Writes one element per case in the same order, so index i below means both the case and its
    // button.
    for (const auto& c : cases)
        content << "<button" << (c.style != nullptr ? juce::String (" style=\"") + c.style + "\"" : juce::String())
                << "><state name=\"s\"/></button>";

    load (content);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].style != nullptr ? cases[i].style : "no style");
        EXPECT_EQ (button (i).getStyleMode(), cases[i].mode);
        EXPECT_EQ (button (i).getTextButton().isVisible(), cases[i].textShown);
        EXPECT_EQ (button (i).getImageButton().isVisible(), cases[i].imageShown);
    }
}

TEST_F (ButtonFixture, AnImageButtonWithoutHoverAndClickPicturesDarkensAndFades)
{
    const auto colour = juce::Colour (0xff3080c0);
    juce::Image picture (juce::Image::ARGB, 40, 20, true);
    juce::Graphics (picture).fillAll (colour);
    const auto pictureFile = folder / "Images/plain.png";
    pictureFile.getParentDirectory().createDirectory();
    {
        // The inner scope closes the stream, so the picture is complete on disk before the preset
        // loads it.
        juce::FileOutputStream out (pictureFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    const auto otherFile = folder / "Images/state.png";
    juce::Image other (juce::Image::ARGB, 40, 20, true);
    juce::Graphics (other).fillAll (juce::Colours::white);
    {
        juce::FileOutputStream out (otherFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (other, out));
    }

    // The first state names no picture and shows the element's; the second brings its own.
    load (R"(<button style="image" mainImage="Images/plain.png" width="40" height="20"><state/><state mainImage="Images/state.png"/></button>)");
    auto& inner = button (0).getImageButton();
    QVLookAndFeel look;
    // The button belongs to the fixture and outlives this local object, so it must be detached
    // again before the test returns.
    inner.setLookAndFeel (&look);

    const auto centreOf = [&inner] (juce::Button::ButtonState state, const char* name)
    {
        inner.setState (state);
        return juce::Colour (qvtest::argbAt (qvtest::snapshot (inner, name), 20, 10));
    };

    const auto normal = centreOf (juce::Button::buttonNormal, "element-image-button-normal");
    const auto over = centreOf (juce::Button::buttonOver, "element-image-button-over");
    const auto down = centreOf (juce::Button::buttonDown, "element-image-button-down");

    EXPECT_TRUE (qvtest::nearlyEqual (normal, colour));
    // 30 % black over the picture.
    EXPECT_TRUE (qvtest::nearlyEqual (over, colour.overlaidWith (juce::Colours::black.withAlpha (0.3f)), 2)) << over.toString();
    // Half opacity, then the same shade over the picture's shape.
    EXPECT_TRUE (qvtest::nearlyEqual (down, colour.withAlpha (0.5f).overlaidWith (juce::Colours::black.withAlpha (0.3f)), 2))
        << down.toString();

    // A state's own picture replaces the element's while it is current.
    tabTree().getChild (0).setProperty (id::value, 1, nullptr);
    EXPECT_TRUE (qvtest::nearlyEqual (centreOf (juce::Button::buttonNormal, "element-image-button-state"), juce::Colours::white));
    inner.setLookAndFeel (nullptr);
}

TEST_F (ButtonFixture, ValuesFromAnotherThreadArriveOnTheNextLoopTurnWithTheCurrentVisibility)
{
    load (juce::String ("<button>") + threeStates + "</button>");
    auto node = tabTree().getChild (0);

    // The captured node is a handle to the same tree data, so the writes reach the button's own
    // node. The join makes sure they are finished before the checks below.
    std::thread ([node]() mutable
    {
        node.setProperty (id::value, 2, nullptr);
        node.setProperty (id::visible, false, nullptr);
        node.setProperty (id::enabled, false, nullptr);
    }).join();

    // The tree already holds the new values, but the message loop has not run since, so the button
    // still has the old ones.
    EXPECT_EQ (button (0).getCurrentState(), 0);
    EXPECT_TRUE (button (0).isVisible());
    EXPECT_TRUE (button (0).isEnabled());

    // Waits for one of the three changes; the checks below expect the other two to have arrived
    // with it. A timeout is not tested here but shows up in those checks.
    qvtest::pumpUntil ([this] { return ! button (0).isEnabled(); });
    EXPECT_EQ (button (0).getCurrentState(), 2);
    EXPECT_EQ (button (0).getTextButton().getButtonText(), "Fast");
    EXPECT_FALSE (button (0).isVisible());
    EXPECT_FALSE (button (0).isEnabled());
}

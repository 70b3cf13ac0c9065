/*
 * Loads preset fragments through the fixture and checks what the tab makes of them: which tags
 * become elements, in which order, bound to which node, where they are placed and what is painted
 * over them. Tags that build nothing still count as children of the tree, so an element's index
 * and its node's index can differ. The label tests separate what is followed while the interface
 * lives, such as text and enablement, from the text colour, which is read once when it is built.
 */
#include "ui/performance/elements/QVButtonUIElement.h"
#include "ui/performance/elements/QVLabelUIElement.h"
#include "ui/performance/elements/QVLabeledKnob.h"

#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Rect = juce::Rectangle<int>;
    using Fixture = qvtest::ElementFixture;
}

TEST_F (Fixture, TheTabBuildsElementsByTheirExactNamesInDocumentOrder)
{
    // Names match by exact spelling and case: `Label`, `knob` and `slider` build nothing. Nine
    // nodes therefore give six elements, and element i belongs to child i + 3.
    load (R"(<Label text="capital"/><knob/><slider/>
             <label text="a"/><labeledKnob label="b"/><labeled-knob label="c"/><control label="d"/><button><state name="On"/></button>
             <label text="hidden" visible="false"/>)");

    auto& elements = tab().getElements();
    // An assertion that stops the test, because the loop below indexes a table of six entries.
    ASSERT_EQ (elements.size(), 6);

    // The three spellings `labeledKnob`, `labeled-knob` and `control` all give the same kind of
    // element.
    const int expectedKinds[] = { QVUIElement::labelKind, QVUIElement::labeledKnobKind, QVUIElement::labeledKnobKind,
                                  QVUIElement::labeledKnobKind, QVUIElement::buttonKind, QVUIElement::labelKind };

    for (int i = 0; i < elements.size(); ++i)
    {
        EXPECT_EQ (elements[i]->elementKind, expectedKinds[i]) << i;
        EXPECT_EQ (elements[i]->getParentComponent(), &tab().getContentComponent()) << i;
        // Each element is bound to its own node of the preset, not to a copy.
        EXPECT_EQ (elements[i]->getValueTree(), tabTree().getChild (i + 3)) << i;
    }

    // The knob list holds the three knobs; only `control` hides its label by default.
    ASSERT_EQ (tab().getKnobs().size(), 3);
    const bool labelShown[] = { true, true, false };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (tab().getKnobs()[i]->getLabel().isVisible(), labelShown[i]) << i;

    // Built hidden, shown when the tree says so.
    auto& hidden = element (5);
    EXPECT_FALSE (hidden.isVisible());
    // Child 8 is element 5 after the three tags that build nothing. The change comes from the
    // test's own thread, so it shows without a loop turn.
    tabTree().getChild (8).setProperty (QVIdentifiers::visible, "true", nullptr);
    EXPECT_TRUE (hidden.isVisible());
}

TEST_F (Fixture, ElementsArePlacedAtTheViewsScaleAndFollowTheirPosition)
{
    load (R"(<label text="x" x="10" y="20" width="110" height="130"/>)");
    screen().setSize (1624, 750);
    // Asks for the layout directly, since JUCE calls resized() by itself only when a component's
    // size changes.
    tab().resized();
    // The scale is 2 here, with 50 pixels added from above: x is 2 * 10 = 20, y is 2 * 20 + 50 =
    // 90, and 110 x 130 becomes 220 x 260.
    EXPECT_EQ (element (0).getBounds(), Rect (20, 90, 220, 260));

    tabTree().getChild (0).setProperty (QVIdentifiers::x, 30, nullptr);
    // The write to the node is enough to move the element, 2 * 30 = 60, with no further call to
    // resized().
    EXPECT_EQ (element (0).getBounds(), Rect (60, 90, 220, 260));
}

TEST_F (Fixture, BoundingBoxesAreHalfTransparentRedExactlyOverEachElement)
{
    load (R"(<label text="Cutoff" x="10" y="10" width="100" height="30"/>
             <labeled-knob label="Gain" x="200" y="40" width="110" height="130"/>)");

    auto& view = screen().getPerformanceView();
    auto& content = tab().getContentComponent();
    const auto red = juce::Colour (0x80ff0000);

    // Switched on after the elements were built, so it has to take effect at the next painting.
    view.showBoundingBoxes = true;
    const auto boxes = qvtest::snapshot (content, "elements-bounding-boxes");

    for (auto& e : tab().getElements())
    {
        // The right and bottom of a JUCE rectangle lie one past its last pixel. A box at y = 10
        // with height 30 has its last row at 39, hence the steps back of one for the inner
        // corners, while getBottom() is already the first row outside.
        const auto b = e->getBounds();
        SCOPED_TRACE (b.toString().toStdString());

        // The corners inside are the overlay, the pixels just outside are not.
        for (const auto& p : { b.getTopLeft(), b.getTopRight() - juce::Point (1, 0), b.getBottomLeft() - juce::Point (0, 1) })
        {
            // Exactly half opaque; the red channel only suffers the premultiplied rounding.
            const auto pixel = juce::Colour (qvtest::argbAt (boxes, p.x, p.y));
            EXPECT_EQ (pixel.getAlpha(), 0x80) << p.toString();
            EXPECT_TRUE (qvtest::nearlyEqual (pixel, red, 3)) << p.toString() << " " << pixel.toString();
        }

        EXPECT_EQ (qvtest::argbAt (boxes, b.getX() - 1, b.getY()) >> 24, 0u);
        EXPECT_EQ (qvtest::argbAt (boxes, b.getX(), b.getBottom()) >> 24, 0u);
    }

    view.showBoundingBoxes = false;
    const auto plain = qvtest::snapshot (content, "elements-without-bounding-boxes");
    const auto label = element (0).getBounds();
    // The label's text is centred and stays clear of this corner, so an alpha of 0 here shows that
    // the overlay is gone.
    EXPECT_EQ (qvtest::argbAt (plain, label.getX(), label.getY()) >> 24, 0u);
}

TEST_F (Fixture, LabelsReadTheirLookOnceAndFollowTextVisibilityAndEnablement)
{
    // Where outlineWidth is 0 the outline colour is not compared, and the black in those rows only
    // fills the field.
    struct Case
    {
        const char* attributes;
        bool visible;
        juce::Colour outline;
        float outlineWidth;
        int justification, orientation;
    };

    const auto black = juce::Colours::black;
    const auto centred = juce::Justification::centred;

    // `False` and `0` leave a label visible, unlike the exact `false` in the first test. An
    // outline colour alone brings a width of 1, a width alone brings black, and an explicit width
    // of 0 wins over a colour. A single alignment attribute leaves the other direction centred,
    // and an unknown orientation such as `left` counts as 0.
    const Case cases[] = {
        { R"(visible="False")",                        true,  black,                      0.0f, centred, 0 },
        { R"(visible="0")",                            true,  black,                      0.0f, centred, 0 },
        { R"(outlineColor="#FF0000")",                 true,  juce::Colour (0xffff0000),  1.0f, centred, 0 },
        { R"(outlineColor="#FF0000" outlineWidth="0")", true, black,                      0.0f, centred, 0 },
        { R"(outlineWidth="2")",                       true,  black,                      2.0f, centred, 0 },
        { R"(vAlign="top")",                           true,  black,                      0.0f, juce::Justification::centredTop, 0 },
        { R"(vAlign="bottom" hAlign="left")",          true,  black,                      0.0f, juce::Justification::bottomLeft, 0 },
        { R"(orientation="left")",                     true,  black,                      0.0f, centred, 0 },
        { R"(orientation="vertical_down")",            true,  black,                      0.0f, centred, 2 },
        { R"(orientation="vertical")",                 true,  black,                      0.0f, centred, 1 },
    };

    juce::String content;

    // All cases go into one document in table order, so element i is built from case i.
    for (const auto& c : cases)
        content << "<label text=\"t\" " << c.attributes << "/>";

    load (content);
    ASSERT_EQ (tab().getNumElements(), (int) std::size (cases));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.attributes);
        auto& label = dynamic_cast<QVLabelUIElement&> (element (i)).getLabel();

        EXPECT_EQ (element (i).isVisible(), c.visible);
        EXPECT_EQ (label.outlineThickness, c.outlineWidth);

        if (c.outlineWidth > 0.0f)
        {
            EXPECT_EQ (label.outlineColour, c.outline);
        }

        EXPECT_EQ (label.getJustificationType().getFlags(), c.justification);
        EXPECT_EQ (label.orientation, c.orientation);
        // Both start as true, so the check passes only if the element reports false for itself and
        // for its children: clicks go through a label to what lies beneath.
        bool clicks = true, childClicks = true;
        element (i).getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
    }
}

TEST_F (Fixture, LabelTextWrittenOnAnotherThreadArrivesOnTheNextLoopTurn)
{
    load (R"(<label text="before" textColor="#00FF00" textSize="20"/>)");
    auto& element0 = dynamic_cast<QVLabelUIElement&> (element (0));
    auto& label = element0.getLabel();
    auto node = tabTree().getChild (0);

    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (label.getFixedFontSize(), 20.0f);

    // The captured handle refers to the node the label is bound to. `enabled` is written last, and
    // the wait below watches it, so the text is expected to have arrived by then.
    std::thread ([node]() mutable
    {
        node.setProperty (QVIdentifiers::text, "after", nullptr);
        node.setProperty (QVIdentifiers::enabled, "false", nullptr);
    }).join();

    // The writes are complete after join(), but the message loop has not run, so the label still
    // shows its old state.
    EXPECT_EQ (label.getText(), "before");
    EXPECT_TRUE (element0.isEnabled());
    qvtest::pumpUntil ([&element0] { return ! element0.isEnabled(); });
    EXPECT_EQ (label.getText(), "after");
    EXPECT_FALSE (element0.isEnabled());

    // The look is read when the interface is built, not followed.
    node.setProperty (QVIdentifiers::textColor, "#0000FF", nullptr);
    // This write came from the test's own thread, where a followed property would have changed at
    // once; the colour staying green shows that it is not followed.
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff00ff00));
}

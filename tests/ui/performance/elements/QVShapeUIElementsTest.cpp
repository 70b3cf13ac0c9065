/*
 * Checks line and rectangle elements built by hand, from one parsed XML node each, without a
 * plugin or a view around them. The drawing tests walk through tables: a row sets the tree, then
 * the size, renders an image and compares painted areas and single pixels. The last test keeps its
 * elements alive and changes their trees from a second thread, where colours and thickness can be
 * read at once but visibility waits for the message loop.
 */
#include "ui/performance/elements/QVLineUIElement.h"
#include "ui/performance/elements/QVRectangleUIElement.h"

#include "QVMessagePump.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/QVPerformanceViewTab.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    namespace id = QVIdentifiers;

    // Text that is not well-formed XML gives an invalid tree, so a typo in a case shows up as
    // failed checks.
    juce::ValueTree parse (const juce::String& xml)
    {
        return juce::ValueTree::fromXml (xml);
    }
}

TEST (QVShapeUIElementsTest, ALineIsDrawnInItsDeclaredBoxScaledWithTheView)
{
    bool boxes = false;

    // The declared box is the line's extent widened on every side by m, half the thickness rounded
    // up. Thickness 3 gives m = 2, so a line from (10, 10) to (110, 10) has the box 8, 8, 104 x 4.
    // The drawn size may differ from that box: 208 x 20 is twice the declared width, so the line
    // lies along y = 4, 8 pixels thick and 200 long, and the height of 20 plays no part.
    struct Case
    {
        const char* xml;
        juce::Rectangle<int> bounds;     // from the tab's layout at scale 1
        juce::Rectangle<int> size;       // the element as drawn
        juce::Rectangle<int> painted;
    };

    const Case cases[] = {
        // Horizontal, thickness 4: a 104 x 4 box, the line along y = 2 from x = 2 (its ends are
        // square), scaled by width / 104.
        { R"(<line x1="10" y1="20" x2="110" y2="20" lineThickness="4" lineColor="#FF0000"/>)", { 8, 18, 104, 4 }, { 104, 4 }, { 2, 0, 100, 4 } },
        { R"(<line x1="10" y1="20" x2="110" y2="20" lineThickness="4" lineColor="#FF0000"/>)", { 8, 18, 104, 4 }, { 208, 20 }, { 4, 0, 200, 8 } },
        // Vertical: scaled by height / (200 + 2m).
        { R"(<line x1="50" y1="0" x2="50" y2="200" lineThickness="2" lineColor="#FF0000"/>)", { 49, -1, 2, 202 }, { 40, 404 }, { 0, 2, 4, 400 } },
        { R"(<line x1="10" y1="10" x2="110" y2="10" lineThickness="3" lineColor="#FF0000"/>)", { 8, 8, 104, 4 }, { 104, 4 }, { 2, 1, 100, 2 } },
        { R"(<line x1="10" y1="10" x2="110" y2="10" lineThickness="0" lineColor="#FF0000"/>)", { 10, 10, 100, 0 }, { 100, 4 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        const auto tree = parse (c.xml);
        EXPECT_EQ (QVPerformanceViewTab::boundsForElement (tree, 1.0f), c.bounds);

        QVLineUIElement line (boxes);
        line.setValueTree (tree);
        line.setSize (c.size.getWidth(), c.size.getHeight());
        const auto image = qvtest::snapshot (line, "line-" + juce::String (c.size.getWidth()) + "x" + juce::String (c.size.getHeight()));

        // A line of thickness 3 along y = 2 covers 0.5 to 3.5. Rows 0 and 3 are only half covered,
        // and the expected area leaves them out: rows 1 and 2 remain.
        EXPECT_EQ (qvtest::paintedBounds (image, {}, 200), c.painted);

        // Thickness 0 paints nothing, so there is no centre pixel to look at.
        if (! c.painted.isEmpty())
        {
            EXPECT_EQ (qvtest::argbAt (image, c.painted.getCentreX(), c.painted.getCentreY()), 0xffff0000u);
        }
    }
}

TEST (QVShapeUIElementsTest, ARectangleFillsWithFillColourOrColourInsideItsWholePixelBorder)
{
    bool boxes = false;

    // `border` is compared only when borderPixels is above 0. The thickness is cut down to whole
    // pixels: 2.7 gives 2, and 0.5 gives no border at all. A transparent border lets the fill show
    // through, which is why that case expects red in both places.
    struct Case
    {
        const char* xml;
        juce::uint32 fill, border;
        int borderPixels;
    };

    const Case cases[] = {
        { R"(<rectangle color="#FF0000"/>)",                                       0xffff0000, 0, 0 },
        { R"(<rectangle color="#FF0000" fillColor="#8000FF00"/>)",                 0x8000ff00, 0, 0 },
        { R"(<rectangle color="#FF0000" fillColor=""/>)",                          0xffff0000, 0, 0 },
        { R"(<rectangle/>)",                                                       0xff808080, 0, 0 },
        { R"(<rectangle color="#FF0000" borderThickness="2.7" borderColor="#0000FF"/>)", 0xffff0000, 0xff0000ff, 2 },
        // The default border colour is transparent.
        { R"(<rectangle color="#FF0000" borderThickness="3"/>)",                   0xffff0000, 0xffff0000, 3 },
        { R"(<rectangle color="white" borderThickness="0.5" borderColor="#0000FF"/>)", 0xffffffff, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        QVRectangleUIElement rectangle (boxes);
        rectangle.setValueTree (parse (c.xml));
        rectangle.setSize (40, 30);
        const auto image = qvtest::snapshot (rectangle, "rectangle");

        // A translucent fill is stored premultiplied: a few steps of rounding.
        EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, 20, 15)), juce::Colour (c.fill), 3));

        if (c.borderPixels > 0)
        {
            // With a border of 2 in a 40 x 30 element, column 1 is the last border column on the
            // left, row 28 the first border row at the bottom, and column 2 already fill. Exact
            // equality holds because the bordered cases are opaque and their edges lie on whole
            // pixels.
            EXPECT_EQ (qvtest::argbAt (image, c.borderPixels - 1, 15), c.border);
            EXPECT_EQ (qvtest::argbAt (image, 20, 30 - c.borderPixels), c.border);
            EXPECT_EQ (qvtest::argbAt (image, c.borderPixels, 15), c.fill);
        }
        else
        {
            EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, 0, 0)), juce::Colour (c.fill), 3));
        }
    }
}

TEST (QVShapeUIElementsTest, ShapesFollowTheirTreeThroughAnAsynchronousUpdate)
{
    bool boxes = false;
    auto rectangleTree = parse (R"(<rectangle color="#FF0000"/>)");
    auto lineTree = parse (R"(<line x1="0" y1="0" x2="10" y2="0"/>)");
    QVRectangleUIElement rectangle (boxes);
    QVLineUIElement line (boxes);
    rectangle.setValueTree (rectangleTree);
    line.setValueTree (lineTree);
    // JUCE components start invisible; without these calls the wait for both to be hidden could
    // end before any update had arrived.
    rectangle.setVisible (true);
    line.setVisible (true);

    // The two elements are hidden by different values, a boolean and the text "0". join() finishes
    // the writes before the checks read the trees' effects.
    std::thread ([&]
    {
        rectangleTree.setProperty (id::fillColor, "#00FF00", nullptr);
        rectangleTree.setProperty (id::visible, false, nullptr);
        lineTree.setProperty (id::lineColor, "blue", nullptr);
        lineTree.setProperty (id::lineThickness, 6, nullptr);
        lineTree.setProperty (id::visible, "0", nullptr);
    }).join();

    EXPECT_EQ (rectangle.getFillColour(), juce::Colour (0xff00ff00));
    EXPECT_EQ (line.getLineColour(), juce::Colours::blue);
    EXPECT_EQ (line.getLineThickness(), 6.0f);
    // No message loop has run since the writes, so both components are still shown.
    EXPECT_TRUE (rectangle.isVisible() && line.isVisible());

    qvtest::pumpUntil ([&rectangle, &line] { return ! rectangle.isVisible() && ! line.isVisible(); });
    EXPECT_FALSE (rectangle.isVisible());
    EXPECT_FALSE (line.isVisible());

    // An empty fill colour falls back on `color` again.
    rectangleTree.setProperty (id::fillColor, "", nullptr);
    EXPECT_EQ (rectangle.getFillColour(), juce::Colour (0xffff0000));
}

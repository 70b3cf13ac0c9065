#include "ui/performance/elements/QVXYPadUIElement.h"

#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    namespace id = QVIdentifiers;
    using PadFixture = qvtest::ElementFixture;
}

TEST (QVXYPadTest, ClicksSetBothValuesWithTheMarkerARadiusInsideTheEdges)
{
    struct Case
    {
        juce::Point<int> click;
        float x, y;
    };

    // 110 x 130 with a 10-pixel marker: the marker's centre moves over 100 x 120.
    const Case cases[] = {
        { { 5, 5 },     0.0f, 1.0f },
        { { 0, 0 },     0.0f, 1.0f },
        { { 105, 125 }, 1.0f, 0.0f },
        { { 109, 129 }, 1.0f, 0.0f },
        { { 55, 65 },   0.5f, 0.5f },
        { { 30, 95 },   0.25f, 0.25f },
    };

    QVXYPad pad;
    pad.setSize (110, 130);
    qvtest::MouseDriver mouse (pad);

    for (const auto& c : cases)
    {
        mouse.click (c.click);
        EXPECT_FLOAT_EQ (pad.getXValue(), c.x) << c.click.toString();
        EXPECT_FLOAT_EQ (pad.getYValue(), c.y) << c.click.toString();
    }

    // A drag follows the pointer.
    mouse.drag ({ 5, 125 }, { 105, 5 });
    EXPECT_FLOAT_EQ (pad.getXValue(), 1.0f);
    EXPECT_FLOAT_EQ (pad.getYValue(), 1.0f);

    // Disabled, it ignores clicks and drags.
    pad.setEnabled (false);
    mouse.click ({ 55, 65 });
    mouse.drag ({ 5, 125 }, { 55, 65 });
    EXPECT_FLOAT_EQ (pad.getXValue(), 1.0f);
    EXPECT_FLOAT_EQ (pad.getYValue(), 1.0f);
}

TEST (QVXYPadTest, AnAxisNoLargerThanTheMarkerKeepsItsValue)
{
    struct Case
    {
        int width, height;
        float diameter;
        float x, y;   // after a click at the far bottom-right
    };

    const Case cases[] = {
        { 10, 130, 10.0f, 0.5f, 0.0f },   // no room across
        { 8, 130, 10.0f, 0.5f, 0.0f },    // less than none
        { 110, 10, 10.0f, 1.0f, 0.5f },   // no room up and down
        { 4, 4, 10.0f, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        QVXYPad pad;
        pad.markerDiameter = c.diameter;
        pad.setSize (c.width, c.height);
        qvtest::MouseDriver mouse (pad);
        mouse.click ({ c.width - 1, c.height - 1 });

        EXPECT_FLOAT_EQ (pad.getXValue(), c.x) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (pad.getYValue(), c.y) << c.width << " x " << c.height;
        EXPECT_TRUE (std::isfinite (pad.xForPosition (0.0f)) && std::isfinite (pad.yForPosition (0.0f)));
    }
}

TEST_F (PadFixture, ThePadWritesItsValuesAndFollowsTheTreeClampingWhatItShows)
{
    load (R"(<xyPad x="100" y="10" width="110" height="130"/>
             <xyPad x="300" y="10" width="110" height="130" xValue="0.25" yValue="0.75" enabled="0" markerDiameter="20"
                    bgColor="FF000080" markerFillColor="FFFF0000" markerOutlineColor="FFFFFF00" outlineColor="FF00FF00"/>)");

    auto& first = dynamic_cast<QVXYPadUIElement&> (element (0));
    auto& pad = first.getPad();
    auto node = tabTree().getChild (0);
    auto& undo = processor->getUndoManager();

    // Without values the marker starts bottom-left and the tree learns it.
    EXPECT_EQ (first.elementKind, QVUIElement::xyPadKind);
    EXPECT_FLOAT_EQ (pad.getXValue(), 0.0f);
    EXPECT_FLOAT_EQ (pad.getYValue(), 0.0f);
    EXPECT_EQ ((double) node.getProperty (id::xValue, -1.0), 0.0);
    EXPECT_EQ ((double) node.getProperty (id::yValue, -1.0), 0.0);

    // A value beyond the range, as a binding may write it: the marker at the edge, the tree
    // corrected.
    node.setProperty (id::xValue, 1.5, nullptr);
    EXPECT_FLOAT_EQ (pad.getXValue(), 1.0f);
    EXPECT_EQ ((double) node.getProperty (id::xValue), 1.0);

    // A drag leaves no undo step.
    undo.clearUndoHistory();
    pad.setValues (0.5f, 0.5f);
    EXPECT_EQ ((double) node.getProperty (id::yValue), 0.5);
    EXPECT_FALSE (undo.canUndo());

    // From another thread: applied by the next loop turn.
    std::thread ([node]() mutable { node.setProperty (id::yValue, 0.125, nullptr); }).join();
    EXPECT_FLOAT_EQ (pad.getYValue(), 0.5f);
    qvtest::pumpUntil ([&pad] { return pad.getYValue() == 0.125f; });
    EXPECT_FLOAT_EQ (pad.getYValue(), 0.125f);

    // Disabled: the marker at half opacity, clicks ignored.
    auto& disabled = dynamic_cast<QVXYPadUIElement&> (element (1)).getPad();
    EXPECT_FALSE (disabled.isEnabled());
    EXPECT_FLOAT_EQ (disabled.getXValue(), 0.25f);
    EXPECT_FLOAT_EQ (disabled.getYValue(), 0.75f);

    const auto image = qvtest::snapshot (disabled, "xy-pad-disabled");
    // Centre: r + x (w - 2r) = 10 + 0.25 * 90, (h - r) - y (h - 2r) = 120 - 0.75 * 110.
    const juce::Point<int> centre (32, 37);
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, centre.x, centre.y)),
                                      juce::Colour (0xff000080).interpolatedWith (juce::Colour (0xffff0000), 0.5f), 2));
    EXPECT_EQ (qvtest::argbAt (image, 60, 100), 0xff000080u);
    EXPECT_EQ (qvtest::argbAt (image, 0, 60), 0xff00ff00u);

}

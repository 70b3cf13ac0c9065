#include "ui/performance/elements/QVDrawbarsUIElement.h"

#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    namespace id = QVIdentifiers;
    using DrawbarsFixture = qvtest::ElementFixture;
}

TEST_F (DrawbarsFixture, BarsReadTheirLevelsFromTheTreeWhichGainsTheMissingOnes)
{
    load (R"(<drawbars x="10" y="10" width="400" height="120"/>
             <drawbars x="10" y="150" width="400" height="120" numBars="4" level3="0.5"/>
             <drawbars numBars="0"/>
             <drawbars numBars="-3" level1="abc"/>)");

    auto& nine = dynamic_cast<QVDrawbarsUIElement&> (element (0));
    auto& bars = nine.getDrawbars();
    const auto plain = tabTree().getChild (0);

    EXPECT_EQ (nine.elementKind, QVUIElement::drawbarsKind);
    EXPECT_EQ (bars.numBars, 9);
    EXPECT_EQ (bars.labelInterval, 8);
    EXPECT_EQ ((double) plain.getProperty ("level1"), 1.0);

    for (int i = 2; i <= 9; ++i)
        EXPECT_EQ ((double) plain.getProperty ("level" + juce::String (i), -1.0), 0.0) << i;

    EXPECT_FALSE (plain.hasProperty ("level10"));

    // Nine bars are numbered "1" and "9": one number under the first bar, one under the last.
    nine.setSize (400, 120);
    const auto image = qvtest::snapshot (bars, "drawbars-element-nine");
    const auto barWidth = (400 - 8) / 9.0f;
    const auto grey = juce::Colour (0xff808080);
    EXPECT_TRUE (qvtest::containsColourNear (image, grey, { 4, 104, 12, 12 }, 40));
    EXPECT_TRUE (qvtest::containsColourNear (image, grey, { (int) (4 + 8 * barWidth), 104, 12, 12 }, 40));
    EXPECT_FALSE (qvtest::containsColourNear (image, grey, { 4 + (int) (2 * barWidth), 104, (int) (5 * barWidth), 12 }, 40));

    // The first bar full, the second empty.
    EXPECT_NE (qvtest::argbAt (image, 20, 20), 0xff0f0f1eu);
    EXPECT_EQ (qvtest::argbAt (image, 20 + (int) barWidth, 20), 0xff0f0f1eu);

    auto& four = dynamic_cast<QVDrawbarsUIElement&> (element (1)).getDrawbars();
    EXPECT_EQ (four.numBars, 4);
    EXPECT_FLOAT_EQ (four.valueReader (2), 0.5f);
    EXPECT_FLOAT_EQ (four.valueReader (0), 1.0f);

    // Raising the count adds bars at 0 without adding attributes.
    auto fourNode = tabTree().getChild (1);
    fourNode.setProperty (id::numBars, 6, nullptr);
    EXPECT_EQ (four.numBars, 6);
    EXPECT_FLOAT_EQ (four.valueReader (5), 0.0f);
    EXPECT_FALSE (fourNode.hasProperty ("level5") || fourNode.hasProperty ("level6"));

    // No count, a negative one, or a level that is not a number.
    EXPECT_EQ (dynamic_cast<QVDrawbarsUIElement&> (element (2)).getDrawbars().numBars, 1);
    auto& odd = dynamic_cast<QVDrawbarsUIElement&> (element (3)).getDrawbars();
    EXPECT_EQ (odd.numBars, 1);
    EXPECT_FLOAT_EQ (odd.valueReader (0), 0.0f);
}

TEST_F (DrawbarsFixture, ADragWritesLevelsWithoutUndoAndOtherThreadsRepaintLater)
{
    load (R"(<drawbars x="10" y="10" width="400" height="120" numBars="4" enabled="false"/>)");

    auto& element0 = dynamic_cast<QVDrawbarsUIElement&> (element (0));
    auto& bars = element0.getDrawbars();
    auto node = tabTree().getChild (0);
    auto& undo = processor->getUndoManager();
    undo.clearUndoHistory();

    EXPECT_FALSE (bars.isEnabled());
    node.setProperty (id::enabled, true, nullptr);
    EXPECT_TRUE (bars.isEnabled());

    // What a drag does: the writer sets the level in the tree, with no undo step.
    EXPECT_FALSE (static_cast<bool> (bars.gestureStart));
    bars.valueWriter (1, 0.75f);
    EXPECT_EQ ((double) node.getProperty ("level2"), 0.75);
    EXPECT_FALSE (undo.canUndo());

    // From another thread: the count and the enablement reach the bars on the next loop turn.
    std::thread ([node]() mutable
    {
        node.setProperty (id::numBars, 7, nullptr);
        node.setProperty (id::enabled, false, nullptr);
        node.setProperty ("level3", 0.25, nullptr);
    }).join();

    EXPECT_EQ (bars.numBars, 4);
    EXPECT_TRUE (bars.isEnabled());
    qvtest::pumpUntil ([&bars] { return ! bars.isEnabled(); });
    EXPECT_EQ (bars.numBars, 7);
    EXPECT_FALSE (bars.isEnabled());
    EXPECT_FLOAT_EQ (bars.valueReader (2), 0.25f);
}

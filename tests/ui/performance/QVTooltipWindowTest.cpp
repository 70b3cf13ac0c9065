#include "ui/performance/QVTooltipWindow.h"

#include "QVMessagePump.h"
#include "ui/foundation/QVMouseTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct TippedBox : juce::Component, juce::SettableTooltipClient {};
}

// The tooltip window does not look at the mouse (nor make the desktop look) until the mouse
// moves over its area; a rest over a control then still shows its tip, and a while after the
// last mouse event the look stops again.
TEST (QVTooltipWindowTest, LooksOnlyAfterTheMouseMovedAndStillShowsATip)
{
    TippedBox box;
    box.setSize (200, 100);
    box.setTooltip ("Hello");

    QVTooltipWindow tooltip (box, 100);
    EXPECT_FALSE (tooltip.isLooking());

    qvtest::MouseDriver mouse (box);
    qvtest::dispatchPosted();
    mouse.move ({ 50, 50 });
    mouse.move ({ 60, 50 });
    EXPECT_TRUE (tooltip.isLooking());

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return tooltip.isVisible(); }, 10000));
    EXPECT_EQ (tooltip.getTipFor (box), "Hello");

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! tooltip.isLooking(); }, 10000));

    mouse.move ({ 150, 60 });
    EXPECT_TRUE (tooltip.isLooking());
}

#include "ui/foundation/QVTooltipHost.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVMouseTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct Window : juce::Component
    {
        Window()
        {
            setLookAndFeel (&look);
            volume.setTooltip ("Volume");
            tune.setTooltip ("Tune");

            for (auto* button : { &volume, &tune, &plain })
                addAndMakeVisible (button);

            setBounds (100, 100, 400, 200);
            volume.setBounds (10, 10, 100, 30);
            tune.setBounds (150, 10, 100, 30);
            plain.setBounds (10, 100, 100, 30);
        }

        ~Window() override  { setLookAndFeel (nullptr); }

        QVLookAndFeel look;
        juce::TextButton volume { "VOLUME" }, tune { "TUNE" }, plain { "PLAIN" };
        QVTooltipHost tips { *this, 200 };
    };
}

// A tip shows once the mouse rests on its component, goes straight to the next component's
// tip, goes on a click, and nothing waits on a timer while the mouse does not move.
TEST (QVTooltipHostTest, FollowsTheMouseWithoutPolling)
{
    Window window;
    qvtest::MouseDriver mouse (window);
    window.toFront (true);

    // Deadlines, not delays: a loaded machine (or X server) may take seconds for what
    // otherwise takes milliseconds, and each wait ends as soon as its condition holds.
    constexpr int deadlineMs = 30000;

    if (! qvtest::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, deadlineMs))
        GTEST_SKIP() << "the window never became the active one on this display";

    auto& tips = window.tips;
    EXPECT_FALSE (tips.isWaiting());

    mouse.move ({ 50, 20 });
    EXPECT_TRUE (tips.isWaiting());
    EXPECT_EQ (tips.getTipShowing(), "");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return tips.isVisible(); }, deadlineMs))
        << "waiting: " << (int) tips.isWaiting() << ", active: " << (int) juce::Process::isForegroundProcess();
    EXPECT_EQ (tips.getTipShowing(), "Volume");
    EXPECT_FALSE (tips.isWaiting());
    EXPECT_TRUE (window.getLocalBounds().contains (tips.getBounds())) << tips.getBounds().toString();

    // Small moves keep it; the next component's tip follows at once.
    mouse.move ({ 55, 22 });
    EXPECT_EQ (tips.getTipShowing(), "Volume");
    mouse.move ({ 200, 20 });
    EXPECT_EQ (tips.getTipShowing(), "Tune");
    EXPECT_FALSE (tips.isWaiting());

    // A component without a tip ends it; a click ends it and starts no new wait.
    mouse.move ({ 50, 110 });
    EXPECT_FALSE (tips.isVisible());
    EXPECT_FALSE (tips.isWaiting());

    mouse.move ({ 200, 25 });
    mouse.move ({ 210, 25 });
    mouse.click ({ 210, 25 });
    EXPECT_FALSE (tips.isVisible());
    EXPECT_FALSE (tips.isWaiting());

    // (What follows a click is not checked over time here: the display reports the driver's
    // pointer moves back as events of their own, later, and those move the tip again.)
}

#include "ui/performance/elements/QVElementTestFixture.h"
#include "ui/foundation/QVDisplayTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct EditorTimer : qvtest::ElementFixture
    {
        void openPreset()
        {
            const auto text = "<Quorvantelisk><groups><group><sample path=\"" + sine.getFullPathName()
                            + "\" loNote=\"0\" hiNote=\"127\" rootNote=\"69\"/></group></groups></Quorvantelisk>";
            open (writePreset ("timer-" + juce::String (++presets) + ".qvpreset", text));
        }
    };
}

// With the window placed, the start-up work done and the loaded preset verified, the editor's
// timer has nothing left and stops, so an idle player is not woken for it; the next load
// starts it again, and it verifies that load before it stops once more.
TEST_F (EditorTimer, StopsWhenEverythingIsDoneAndComesBackForTheNextLoad)
{
    qvtest::skipTestWithoutDisplay();

    juce::ResizableWindow window ("Quorvantelisk", false);
    window.setContentNonOwned (editor.get(), true);
    window.addToDesktop (0);
    window.setVisible (true);

    openPreset();
    ASSERT_TRUE (waitForLoad());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->hasDoneStartupWork() && ! editor->isTimerTicking(); }, 10000));
    EXPECT_TRUE (fileManager.loadState.verificationComplete.load());

    openPreset();
    EXPECT_TRUE (editor->isTimerTicking());
    ASSERT_TRUE (waitForLoad());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! editor->isTimerTicking(); }, 10000));
    EXPECT_TRUE (fileManager.loadState.verificationRan.load());
    EXPECT_TRUE (fileManager.loadState.verificationComplete.load());
}

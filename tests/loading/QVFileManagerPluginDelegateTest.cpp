/*
 * Calls the plugin delegate while its processor has no editor: the question stays unanswered and
 * the view is empty, though hasUserInterface() is still true.
 */
#include "loading/QVFileManagerPluginDelegate.h"

#include "QVTestEnvironment.h"
#include "engine/processor/QVAudioProcessor.h"

#include <gtest/gtest.h>

TEST (QVFileManagerPluginDelegateTest, WithoutAnEditorRequestsAreDropped)
{
    QVAudioProcessor processor;
    QVFileManagerPluginDelegate delegate (processor);
    ASSERT_EQ (processor.getActiveEditor(), nullptr);

    bool answered = false;
    delegate.askYesNo ("Install?", "Install", "Cancel", [&] (bool) { answered = true; }, 400, 200, true);
    delegate.showMessage ("hello", 320, 150);
    delegate.setMainViewSize (100, 100);
    // Gives anything posted by the calls above 20 ms to arrive before answered is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_FALSE (answered);
    EXPECT_TRUE (delegate.getMainViewBounds().isEmpty());
    EXPECT_TRUE (delegate.createMainViewSnapshot ({ 0, 0, 10, 10 }).isNull());
    EXPECT_FALSE (delegate.queryFlag());
    EXPECT_TRUE (delegate.hasUserInterface());
}

/*
 * Drives the sample library screen inside an open editor and checks its layout, its way back and
 * what happens when a library or a preset is loaded. The fixture points a processor at a temporary
 * folder, opens an editor on it and switches to screen 2, where the browser is shown. The tests
 * then call the browser directly and read the outcome from two shared places: the processor's
 * current screen and the message on top of the editor's modal manager.
 */
#include "library/browser/QVLibraryBrowser.h"

#include "library/browser/QVFileBrowserTestHelpers.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    class QVLibraryBrowserTest : public ::testing::Test
    {
    protected:
        QVLibraryBrowserTest()
        {
            processor->stopTimer();
            processor->getFileManager().sampleLibraryDirectory = library.get();
            editor = qvtest::openEditor (*processor);
            editor->setCurrentScreen (2, false);
        }

        ~QVLibraryBrowserTest() override
        {
            editor.reset();
        }

        QVLibraryBrowser& browser()  { return *editor->getLibraryBrowser(); }

        juce::String topMessage()
        {
            // The cast gives null both when no modal is open and when the top one is of another
            // type, so an empty result only means that no simple message is on top.
            auto* message = dynamic_cast<QVSimpleMessageModal*> (editor->getModalManager().getTopModal());
            return message != nullptr ? message->getMessageLabel().getText() : juce::String();
        }

        // Members are destroyed in reverse order: the editor before the processor it was opened
        // on, and both before the folder.
        qvtest::UniqueFolder library;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        qvtest::OpenEditor editor;
    };
}

TEST_F (QVLibraryBrowserTest, TheScreenFramesTheStoreThenTheFileBrowserUnderACentredTitle)
{
    ASSERT_EQ (browser().getWidth(), 812);

    EXPECT_EQ (browser().getBackButton().getBounds(), juce::Rectangle<int> (10, 10, 46, 36));
    EXPECT_EQ (browser().getTitle().getBounds(), juce::Rectangle<int> (306, 10, 200, 36));
    EXPECT_EQ (browser().getTitle().getText(), "SAMPLE LIBRARIES");
    // Ten pixels stay free at the sides and the bottom: 812 - 20 = 792 wide, and 46 above plus 10
    // below make the 56 taken from the height.
    EXPECT_EQ (browser().getTabs().getBounds(), juce::Rectangle<int> (10, 46, 792, browser().getHeight() - 56));
    EXPECT_EQ (browser().getTabs().getTabNames(), juce::StringArray ({ "SAMPLE STORE", "FILE BROWSER" }));
    EXPECT_EQ (browser().getTabs().getCurrentTabIndex(), 0);
    EXPECT_EQ (browser().getTabs().getTabContentComponent (1), &browser().getFileBrowser());

    // The title stays centred at any width.
    editor->setSize (1000, 700);
    // (1000 - 200) / 2 = 400, as (812 - 200) / 2 = 306 before.
    EXPECT_EQ (browser().getTitle().getX(), 400);

    // Painted white, for a person to look at.
    const auto shot = qvtest::snapshot (browser(), "library-browser");
    EXPECT_EQ (qvtest::argbAt (shot, 500, 5), 0xffffffffu);

    browser().getBackButton().triggerClick();
    // triggerClick() only posts the click, so the screen changes once the posted messages are
    // dispatched.
    qvtest::dispatchPosted();
    EXPECT_EQ (processor->currentScreen, 1);
}

TEST_F (QVLibraryBrowserTest, ALibraryLoadsFromItsRecordOrElseFromItsFolderOrTheUserIsTold)
{
    const auto folder = library / "Strings.qvbundle";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Init.qvpreset").replaceWithText ("<Quorvantelisk/>"));

    struct Case { juce::String recorded; juce::File shown; bool loads; };

    const Case cases[] = {
        { juce::URL (folder).toString (false), library / "Gone.qvbundle", true },     // the record's URL
        { juce::URL (library / "Moved.qvbundle").toString (false), folder, true },    // the record is out of date
        { {}, folder, true },                                                          // no URL recorded
        { juce::URL (library / "Moved.qvbundle").toString (false), library / "Gone.qvbundle", false },
    };

    for (const auto& c : cases)
    {
        // A successful load leaves the editor on screen 1, so each case starts again from screen 2
        // with no message left open.
        editor->setCurrentScreen (2, false);
        editor->getModalManager().closeAllModals();

        QVSampleLibraryRecord record;
        record.file_url = juce::URL (c.recorded);
        browser().loadSampleLibrary (c.shown, record);

        EXPECT_EQ (processor->currentScreen, c.loads ? 1 : 2) << c.recorded;
        EXPECT_EQ (topMessage(), c.loads ? juce::String() : juce::String (QVLibraryBrowser::loadFailedMessage)) << c.recorded;
    }

    // A preset fails the same way.
    editor->setCurrentScreen (2, false);
    QVPresetRecord preset;
    browser().loadPreset (library / "Nothing.qvpreset", preset);
    EXPECT_EQ (topMessage(), QVLibraryBrowser::loadFailedMessage);
}

/*
 * Runs three notice dialogs, the welcome, the new-version notice and the minimum-version notice,
 * against a real processor and dialog manager, and checks their texts, layout, snapshot pixels and
 * what their buttons lead to. Two hooks shared by the whole program are replaced on the way: the
 * opener of the product page, which here only records addresses, and the maker of the account
 * dialog. Both hold references into a running test, so the fixture puts the first back and empties
 * the second when each test ends. Clicks are posted and then dispatched, so their effects can be
 * checked on the next line.
 */
#include "ui/foundation/QVMinVersionModal.h"
#include "ui/foundation/QVVersionChecker.h"
#include "ui/foundation/QVWelcomeModal.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVLoggerTestHelpers.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVProductPage.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A dialog standing for the account dialog the welcome leads to.
    struct StandInLogin : QVModal
    {
        explicit StandInLogin (int modeToUse) : mode (modeToUse) {}
        int mode;
    };

    struct NoticeDialogs : ::testing::Test
    {
        NoticeDialogs()
        {
            manager.setLookAndFeel (&look);
            manager.setBounds (0, 0, 812, 375);

            // No browser opens in a test: the product page is only recorded.
            savedOpener = QVProductPage::opener();
            // The recorder captures this fixture, so it must not stay in the shared hook after the
            // fixture is gone; the destructor puts the saved opener back.
            QVProductPage::opener() = [this] (const juce::URL& url) { openedPages.add (url.toString (false)); };
        }

        ~NoticeDialogs() override
        {
            // The dialogs close first, while the recording opener and the look are still in place,
            // so nothing a closing dialog sets off can reach the real opener.
            manager.closeAllModals();
            manager.setLookAndFeel (nullptr);
            QVProductPage::opener() = savedOpener;
            QVWelcomeModal::loginDialogMaker() = nullptr;
        }

        QVLookAndFeel look;
        QVModalManager manager;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        juce::StringArray openedPages;
        std::function<void (const juce::URL&)> savedOpener;
    };
}

TEST_F (NoticeDialogs, TheWelcomeEndsOnlyThroughNextOrAReplacementAndThenOpensTheAccountDialog)
{
    std::vector<int> modes;
    // The maker notes each mode it is asked for, so the length of the list also tells how often
    // the account dialog was requested.
    QVWelcomeModal::loginDialogMaker() = [&] (QVScreenOwner&, int mode)
    {
        modes.push_back (mode);
        return std::make_shared<StandInLogin> (mode);
    };

    auto welcome = std::make_shared<QVWelcomeModal> (*processor);
    // The last argument, false, makes the new dialog replace those already open instead of
    // stacking on them.
    manager.showModal (welcome, 320, 300, false);

    EXPECT_EQ (welcome->getTextLabel().getText(), QVWelcomeModal::getWelcomeText());
    EXPECT_TRUE (welcome->getTextLabel().getText().startsWith ("Welcome to Halvorind.\n\nIf you click the BROWSE button"));
    // The three escaped bytes are an en dash in UTF-8. CharPointer_UTF8 says so explicitly, as a
    // plain char literal given to juce::String is expected to be ASCII.
    EXPECT_TRUE (welcome->getTextLabel().getText().contains (juce::CharPointer_UTF8 ("samples \xe2\x80\x93 both free and paid - with")));
    EXPECT_TRUE (welcome->getTextLabel().getText().endsWith ("Click NEXT to get started."));
    // Centred in the 320-pixel width: (320 - 100) / 2 = 110. The bottom edge at 270 leaves 30
    // pixels below.
    EXPECT_EQ (welcome->getNextButton().getBounds(), juce::Rectangle<int> (110, 240, 100, 30));
    EXPECT_EQ (welcome->getNextButton().getButtonText(), "NEXT");

    const auto image = qvtest::snapshot (*welcome, "welcome-320x300");
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (160, 225), juce::Colour (0xfcffffff), 3));
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xff555555), welcome->getTextLabel().getBounds()));

    qvtest::clickBackdrop (manager);
    EXPECT_EQ (manager.getTopModal(), welcome.get());
    EXPECT_TRUE (modes.empty());

    // NEXT: the account dialog follows, 150 high in a manager lower than 180 pixels, else 180.
    struct Case { int managerHeight, loginHeight; bool byNext; };

    // 179 and 180 sit on either side of the height limit. The last case ends the welcome by
    // replacing it, not through NEXT.
    for (const auto& c : { Case { 375, 180, true }, Case { 179, 150, true }, Case { 180, 180, false } })
    {
        // Closing comes before clearing: on the first pass the welcome shown above is still open,
        // and a mode recorded by its end must not count for this case. A dialog opened by that end
        // is replaced when the welcome is shown again.
        manager.closeAllModals();
        modes.clear();
        manager.setBounds (0, 0, 812, c.managerHeight);
        manager.showModal (welcome, 320, 300, false);

        if (c.byNext)
            qvtest::clickAndDispatch (welcome->getNextButton());
        else
            manager.showModal (std::make_shared<QVModal>(), 100, 100, false);

        // Exactly one request, with mode 1, whichever way the welcome ended.
        ASSERT_EQ (modes, std::vector<int> { 1 }) << c.managerHeight;

        // A replacing dialog goes on top of the account dialog the welcome's end opened.
        StandInLogin* login = nullptr;

        // All open dialogs are searched because the account dialog is not the top one in the
        // replacement case: the plain dialog lies over it.
        for (int i = 0; i < manager.getNumModals(); ++i)
            if (auto* found = dynamic_cast<StandInLogin*> (manager.getModal (i)))
                login = found;

        ASSERT_NE (login, nullptr) << c.managerHeight;
        EXPECT_EQ (login->getWidth(), 400);
        EXPECT_EQ (login->getHeight(), c.loginHeight) << c.managerHeight;
        EXPECT_TRUE (welcome->isClosed());
    }
}

TEST_F (NoticeDialogs, TheVersionNoticeStoresDontAskAgainOnlyThroughCancel)
{
    auto* settings = processor->getUserSettings();
    ASSERT_NE (settings, nullptr);
    // Must come before the notice is made, since a new notice takes the toggle's first state from
    // this setting.
    settings->removeValue ("dontQueryForUpdate");

    auto notice = std::make_shared<QVVersionChecker> (*processor);
    notice->latestVersion = "1.40.2";
    notice->releaseNotes = "Faster loading.";
    notice->updateTexts();
    manager.showModal (notice, 500, 280, false);

    EXPECT_EQ (notice->getTitleLabel().getText(), "Quorvantelisk Version 1.40.2");
    EXPECT_EQ (notice->getNotesView().getText(), "Faster loading.");
    EXPECT_EQ (notice->getMessageLabel().getText(), "A new version is available - would you like to download it?");
    // The buttons leave 30 pixels at each side of the 500 and 40 between them (230 to 270). The
    // toggle shares the left edge and width of Cancel and starts 5 pixels below it.
    EXPECT_EQ (notice->getCancelButton().getBounds(), juce::Rectangle<int> (270, 210, 200, 35));
    EXPECT_EQ (notice->getDownloadButton().getBounds(), juce::Rectangle<int> (30, 210, 200, 35));
    EXPECT_EQ (notice->getDontAskToggle().getBounds(), juce::Rectangle<int> (270, 250, 200, 20));
    EXPECT_EQ (notice->getTitleLabel().getBounds(), juce::Rectangle<int> (36, 10, 454, 25));
    EXPECT_EQ (notice->getMessageLabel().getBounds(), juce::Rectangle<int> (36, 40, 454, 25));
    EXPECT_EQ (notice->getNotesLabel().getText(), "Release notes:");
    EXPECT_EQ (notice->getNotesLabel().getBounds(), juce::Rectangle<int> (10, 79, 480, 20));
    EXPECT_EQ (notice->getNotesView().getBounds(), juce::Rectangle<int> (10, 99, 480, 101));
    EXPECT_FALSE (notice->getDontAskToggle().getToggleState());

    const auto image = qvtest::snapshot (*notice, "version-notice-500x280");
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (250, 75), juce::Colour (0xfa4c4c4c), 3));
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);                                   // corner 15
    EXPECT_NE (image.getPixelAt (23, 23), image.getPixelAt (250, 75));                    // the mark

    // Ticked, then Download: the page opens and the setting stays as it was.
    notice->getDontAskToggle().setToggleState (true, juce::dontSendNotification);
    qvtest::clickAndDispatch (notice->getDownloadButton());
    EXPECT_EQ (openedPages, juce::StringArray { QVProductPage::getAddress().toString (false) });
    // Checks for the key itself, not its value: even a stored false would mean that Download had
    // written the setting.
    EXPECT_FALSE (settings->containsKey ("dontQueryForUpdate"));
    EXPECT_EQ (manager.getNumModals(), 0);

    // Ticked, then Cancel: stored; a new notice starts ticked.
    manager.showModal (notice, 500, 280, false);
    // The toggle is not set again here; the same notice object keeps its tick from the earlier
    // showing.
    qvtest::clickAndDispatch (notice->getCancelButton());
    EXPECT_TRUE (settings->getBoolValue ("dontQueryForUpdate", false));
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_TRUE (QVVersionChecker (*processor).getDontAskToggle().getToggleState());
    EXPECT_EQ (openedPages.size(), 1);

    // Takes back the value that Cancel stored, so it does not stay behind in the user settings.
    settings->removeValue ("dontQueryForUpdate");
}

TEST_F (NoticeDialogs, TheMinimumVersionNoticeAsksOnlyForANewerProgram)
{
    qvtest::FreshLogger logger (QVLogger::debug);

    struct Case { const char* version; bool shown; };

    // Parts left out count as zero, so 1.38 and 1.38.0 give the same answer while 1.38.1 is
    // already newer. 2 wins on its first part alone, and 1.2 loses because 2 is less than 38.
    for (const auto& c : { Case { "", false }, Case { "1.38", false }, Case { "1.38.0", false }, Case { "1.2", false },
                           Case { "1.39", true }, Case { "2", true }, Case { "1.38.1", true } })
    {
        // A new notice for each case, so the empty line expected below cannot be confused with
        // text left by an earlier version.
        QVMinVersionModal notice (*processor);
        EXPECT_EQ (notice.setMinimumVersion (c.version), c.shown) << c.version;

        if (c.shown)
        {
            EXPECT_EQ (notice.getLine (0).getText(), "This sample library was designed to work with");
            EXPECT_EQ (notice.getLine (1).getText(), "Quorvantelisk version " + juce::String (c.version) + " or later.");
            EXPECT_EQ (notice.getLine (2).getText(), "Do you want to download it?");
        }
        else
        {
            EXPECT_TRUE (notice.getLine (1).getText().isEmpty()) << c.version;
        }
    }

    // With an empty log this line would still pass, as indexOf gives -1 and so does 0 - 1. The
    // size check after it rules that out; together they require this message and no other.
    EXPECT_EQ (logger.messages().indexOf ("Unable to parse minimum version."), logger.messages().size() - 1);
    EXPECT_EQ (logger.messages().size(), 1);

    auto notice = std::make_shared<QVMinVersionModal> (*processor);
    ASSERT_TRUE (notice->setMinimumVersion ("1.39"));
    manager.showModal (notice, 350, 160);

    // Across the width: 20 + 145 + 20 + 145 + 20 = 350.
    EXPECT_EQ (notice->getDownloadButton().getBounds(), juce::Rectangle<int> (20, 105, 145, 30));
    EXPECT_EQ (notice->getIgnoreButton().getBounds(), juce::Rectangle<int> (185, 105, 145, 30));
    EXPECT_EQ (notice->getLine (0).getBounds(), juce::Rectangle<int> (20, 20, 310, 25));
    EXPECT_EQ (notice->getLine (2).getBounds(), juce::Rectangle<int> (20, 70, 310, 25));

    const auto image = qvtest::snapshot (*notice, "min-version-350x160");
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (175, 100), juce::Colour (0xfa4c4c4c), 3));
    // For a corner of radius 15 the arc's centre is (15, 15). The middle of pixel (1, 1) is about
    // 19.1 away, so outside, and that of (5, 5) about 13.4, so inside. With radius 20 the latter
    // would be about 20.5 from its centre and fall outside.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (5, 5).getAlpha(), 0);   // a 15-pixel corner leaves (5, 5) in, a larger one not

    qvtest::clickAndDispatch (notice->getDownloadButton());
    EXPECT_EQ (openedPages.size(), 1);
    EXPECT_EQ (manager.getNumModals(), 0);
}

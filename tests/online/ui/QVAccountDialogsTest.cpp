/*
 * Exercises the sign-in dialog, the account dialog and the player's menu entries that open them,
 * with a stub in place of the store. Tests press buttons or call a panel's handlers, let the
 * message loop run, and then read the top dialog or the page addresses collected in launched. The
 * fixture writes its website setting before starting the processor. Its logIn goes straight to the
 * manager, so an open dialog has to react to the login itself and not to its own button.
 */
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"
#include "online/QVStoreAddresses.h"
#include "online/ui/QVLoginModal.h"
#include "online/ui/QVMyAccountModal.h"
#include "online/ui/QVStoreUiTestHelpers.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/performance/QVMainViewScreen.h"

namespace
{
    using qvtest::QVStoreStub;

    // The page addresses the tests expect are built on this prefix, which the processor gets
    // through its settings.
    const juce::String website = "http://127.0.0.1:9/site";

    class QVAccountDialogsTest : public qvtest::OnlineManagerTest
    {
    protected:
        QVAccountDialogsTest()
        {
            // Written before startProcessor, so that the processor already finds the setting when
            // it starts.
            writeSettings ({ { QVStoreAddresses::websiteSettingKey, website } });
            startProcessor();
        }

        void logIn()
        {
            // The token comes back as the JWT parameter of the account pages, and the long expiry
            // keeps the login valid for the length of a test.
            stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":"T1","expires_in":7200})"));
            manager().login ("a@b.c", "pw");
            ASSERT_TRUE (qvtest::pumpUntil ([this] { return manager().isLoggedIn(); }));
        }

        // Returns the dialog now on top of the fixture's manager, so the reference should not be
        // used once that dialog has been closed.
        QVLoginModal& openLogin (bool fromWelcome)
        {
            QVLoginModal::show (*processor, dialogs.manager, fromWelcome);
            return *dynamic_cast<QVLoginModal*> (dialogs.manager.getTopModal());
        }

        // The text of the message on top, empty when the top dialog is no message.
        juce::String topMessage()
        {
            auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal());
            return message != nullptr ? message->getMessageLabel().getText() : juce::String();
        }

        // The size matters: the tests work out dialog positions from it.
        qvtest::LookedDialogManager dialogs { 800, 600 };
        qvtest::LaunchedPages launched;
    };
}

TEST_F (QVAccountDialogsTest, TheWelcomeSequenceTitlesTheFirstPanelAndOffersNoWayBack)
{
    struct Case { bool fromWelcome; const char* title; };

    for (const auto& c : { Case { true, "WELCOME - STEP 1/2" }, Case { false, "ACCOUNT" } })
    {
        auto& login = openLogin (c.fromWelcome);
        auto& panel = login.getWelcomePanel();
        EXPECT_EQ (panel.title.getText(), juce::String (c.title));
        // A back arrow that is not offered is never added to the panel, so its parent is what
        // tells the two cases apart.
        EXPECT_EQ (panel.backArrow.getParentComponent() == &panel, ! c.fromWelcome);
        EXPECT_TRUE (login.isAccountSignInDialog());

        // Only one sign-in dialog at a time.
        QVLoginModal::show (*processor, dialogs.manager, c.fromWelcome);
        EXPECT_EQ (dialogs.manager.getNumModals(), 1);

        dialogs.manager.closeAllModals();
    }

    auto& login = openLogin (false);
    login.getWelcomePanel().backArrow.triggerClick();
    // triggerClick posts the click instead of running it, so the posted messages have to be
    // handled before the result can be seen.
    qvtest::dispatchPosted();
    EXPECT_EQ (dialogs.manager.getNumModals(), 0);
}

TEST_F (QVAccountDialogsTest, ThePanelsStepFromTheWelcomePanelAndBack)
{
    auto& login = openLogin (false);
    // Centred in the 800 by 600 manager: (800 - 400) / 2 = 200 and (600 - 180) / 2 = 210.
    EXPECT_EQ (login.getBounds(), juce::Rectangle<int> (200, 210, 400, 180));

    login.getWelcomePanel().noButton.triggerClick();
    qvtest::dispatchPosted();
    // Step 0 is the welcome panel and step 1 the sign-up panel. The back arrow of either inner
    // panel leads to step 0 again.
    EXPECT_EQ (login.getCurrentStep(), 1);
    EXPECT_TRUE (login.getSignUpPanel().isVisible());
    login.getSignUpPanel().backArrow.triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (login.getCurrentStep(), 0);

    login.getWelcomePanel().yesButton.triggerClick();
    qvtest::dispatchPosted();
    EXPECT_TRUE (login.getLoginPanel().isVisible());
    EXPECT_FALSE (login.getWelcomePanel().isVisible());
    login.getLoginPanel().backArrow.triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (login.getCurrentStep(), 0);

    // A manager lower than 180 gets the short dialog.
    dialogs.manager.closeAllModals();
    // One pixel less than the full dialog needs, which checks the limit itself.
    dialogs.manager.setSize (800, 179);
    EXPECT_EQ (openLogin (false).getHeight(), 150);
}

TEST_F (QVAccountDialogsTest, AnEntryThatFailsItsChecksIsRefusedWithItsReasonAndSendsNothing)
{
    auto& login = openLogin (false);
    auto& signUp = login.getSignUpPanel();
    auto& logInPanel = login.getLoginPanel();

    // The third case differs in letter case alone, so the comparison of the two passwords has to
    // be case-sensitive.
    struct Case { const char* email; const char* password; const char* again; const char* reason; };

    const Case cases[] = {
        { "",      "pw", "pw", "Email can not be blank." },
        { "a@b.c", "",   "",   "Password can not be blank." },
        { "a@b.c", "a",  "A",  "The two passwords you entered do not match." },
    };

    for (const auto& c : cases)
    {
        signUp.email.setText (c.email);
        signUp.password.setText (c.password);
        signUp.passwordAgain.setText (c.again);
        signUp.registerButtonPressed();
        EXPECT_EQ (topMessage(), juce::String (c.reason));
        // Closing the message leaves the sign-in dialog on top, so the next topMessage call cannot
        // read an old reason.
        dialogs.manager.closeModal (dialogs.manager.getTopModal());

        // The log-in panel has a single password box, so a case with two different passwords
        // cannot be entered there.
        if (juce::String (c.password) == juce::String (c.again))
        {
            logInPanel.email.setText (c.email);
            logInPanel.password.setText (c.password);
            logInPanel.loginButtonPressed();
            EXPECT_EQ (topMessage(), juce::String (c.reason));
            dialogs.manager.closeModal (dialogs.manager.getTopModal());
        }
    }

    // Return in the first password box does nothing.
    signUp.textEditorReturnKeyPressed (signUp.password);
    qvtest::pumpFor (50);   // time for a request that must not be made
    // Covers the whole test: neither the refused entries above nor the Return key may have reached
    // the stub.
    EXPECT_TRUE (stub.getRequests().empty());
    // The last case's entry is still in its box, so a refusal does not clear what the user typed.
    EXPECT_EQ (signUp.passwordAgain.getText(), "A");
}

TEST_F (QVAccountDialogsTest, ARegistrationWelcomesTheUserAndClosesTheDialog)
{
    stub.script ("/store/api/auth/register", QVStoreStub::reply (201, R"({"ok":true})"));
    auto& login = openLogin (true);
    auto& signUp = login.getSignUpPanel();
    signUp.email.setText ("n@b.c");
    signUp.password.setText ("secret");
    signUp.passwordAgain.setText ("secret");
    // In the second password box Return submits the form, unlike in the first.
    signUp.textEditorReturnKeyPressed (signUp.passwordAgain);

    // Waiting for a single dialog as well as a message makes sure the sign-in dialog has gone and
    // is not merely covered by the welcome text.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialogs.manager.getNumModals() == 1 && topMessage().isNotEmpty(); }));
    EXPECT_EQ (topMessage(), "Registration successful. Welcome! Click the BROWSE button in the header to go to the Sample Library.");
    // The form is sent URL-encoded, so the @ goes out as %40. The comparison stops at the next
    // field's name and leaves the rest of the body open.
    EXPECT_TRUE (stub.getRequests()[0].body.startsWith ("email=n%40b.c&password=secret&first_name"));
}

TEST_F (QVAccountDialogsTest, ALoginClosesTheDialogOrInTheWelcomeSequenceAsksForTheLibraryFolder)
{
    struct Case { bool fromWelcome; int locationIssue; bool asksForFolder; };

    // The folder is asked for when both conditions hold, the welcome sequence and a location
    // issue; the other two cases each lack one of them.
    for (const auto& c : { Case { true, 2, true }, Case { true, 0, false }, Case { false, 2, false } })
    {
        // The login of the round before would still stand, and logIn would then find the manager
        // logged in before the new answer came.
        manager().logout();
        processor->getFileManager().loadState.libraryLocationIssue = c.locationIssue;
        // Placed under the sign-in dialog to show how much a login closes. Ordinarily this message
        // is on top again afterwards.
        dialogs.manager.showMessage ("beneath");
        openLogin (c.fromWelcome);
        logIn();

        if (c.asksForFolder)
        {
            // A single dialog here means that the message beneath was closed as well, not just the
            // sign-in dialog.
            ASSERT_EQ (dialogs.manager.getNumModals(), 1);
            auto* location = dynamic_cast<QVSpecifySampleLibraryLocationModal*> (dialogs.manager.getTopModal());
            ASSERT_NE (location, nullptr);
            EXPECT_EQ (location->getWidth(), 360);
            EXPECT_EQ (location->getHeight(), location->getPreferredHeight());
            EXPECT_EQ (location->getTitleLabel().getText(), "WELCOME - STEP 2/2");
        }
        else
        {
            EXPECT_EQ (dialogs.manager.getNumModals(), 1);
            EXPECT_EQ (topMessage(), "beneath");
        }

        dialogs.manager.closeAllModals();
    }

    // The last round leaves a 2 here, so the field is put back before the fixture shuts the
    // processor down.
    processor->getFileManager().loadState.libraryLocationIssue = 0;
}

TEST_F (QVAccountDialogsTest, ALoginFailureIsShownAndForgottenPasswordsOpenTheSite)
{
    stub.script ("/store/api/auth/login", QVStoreStub::reply (401, R"({"error":"Unauthorized"})"));
    auto& login = openLogin (false);
    auto& panel = login.getLoginPanel();
    panel.email.setText ("a@b.c");
    panel.password.setText ("x");
    // Return in the password box submits, just as the button does.
    panel.textEditorReturnKeyPressed (panel.password);

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return topMessage().isNotEmpty(); }));
    EXPECT_EQ (topMessage(), "The username or password you entered does not match our records.");
    // The address stays filled in after a failure, so the user can try again with another
    // password.
    EXPECT_EQ (panel.email.getText(), "a@b.c");

    panel.forgotPassword.triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (launched.pages, juce::StringArray (website + "/my-account/lost-password/"));
    // The sign-in dialog and the failure message are both still open: going to the site closes
    // neither.
    EXPECT_EQ (dialogs.manager.getNumModals(), 2);
}

TEST_F (QVAccountDialogsTest, TheAccountDialogShowsWhoIsSignedInAndOpensItsPagesSignedIn)
{
    QVMyAccountModal::show (manager(), dialogs.manager);
    auto* loggedOut = dynamic_cast<QVMyAccountModal*> (dialogs.manager.getTopModal());
    ASSERT_NE (loggedOut, nullptr);
    EXPECT_EQ (loggedOut->getStatusLabel().getText(), "You are not currently logged in.");
    // The button exists while logged out but is not added to the dialog, so having no parent means
    // it is not shown.
    EXPECT_EQ (loggedOut->getAccountDetailsButton().getParentComponent(), nullptr);
    EXPECT_EQ (loggedOut->getBounds().getWidth(), 400);
    EXPECT_EQ (loggedOut->getBounds().getHeight(), 210);
    dialogs.manager.closeAllModals();

    logIn();
    QVMyAccountModal::show (manager(), dialogs.manager);
    auto& account = *dynamic_cast<QVMyAccountModal*> (dialogs.manager.getTopModal());
    EXPECT_EQ (account.getStatusLabel().getText(), "You are currently logged in as a@b.c");

    struct Case { juce::Button* button; const char* path; };

    for (const auto& c : { Case { &account.getAccountDetailsButton(), "/my-account/" },
                           Case { &account.getChangePasswordButton(), "/my-account/edit-account/" },
                           Case { &account.getDeleteAccountButton(), "/my-account/delete-account/" } })
    {
        // Cleared so that each button is judged by the page it opened itself.
        launched.pages.clear();
        c.button->triggerClick();
        // The result is not checked here: after a timeout the list is empty and the comparison
        // below reports it.
        qvtest::pumpUntil ([this] { return ! launched.pages.isEmpty(); });
        // The page is reached through the site's login route, with the wanted path in redirectUrl
        // and the stub's token at the end. The site_url placeholder is expected as literal text,
        // so it is not filled in on this side.
        EXPECT_EQ (launched.pages, juce::StringArray (website + "/?rest_route=/token-login/v1/autologin&redirectUrl={{site_url}}"
                                                      + c.path + "&JWT=T1"));
    }

    EXPECT_EQ (dialogs.manager.getNumModals(), 1);
}

TEST_F (QVAccountDialogsTest, ThePlayersMainMenuOffersLoginOrTheAccountByTheLoginState)
{
    // The editor shows its dialogs in a modal manager of its own, so this test looks there and not
    // in the fixture's dialogs.
    auto editor = qvtest::openEditor (*processor);
    auto& screen = editor->getMainViewScreen();
    auto& shown = editor->getModalManager();

    // Chooses the top-level item of that name, and fails when the menu has none.
    const auto choose = [&screen] (const juce::String& text)
    {
        // Rebuilt at each call, because which of the two items the menu holds depends on the login
        // state at that moment.
        screen.rebuildMainMenu();

        // The iterator does not go into submenus unless it is told to, so an item of the same name
        // deeper down is not found.
        for (juce::PopupMenu::MenuItemIterator items (screen.getMainMenu().getMenu()); items.next();)
        {
            if (items.getItem().text == text)
            {
                // Passes the item's id to the handler as if the user had picked it, without
                // opening the menu on screen.
                screen.handleMainMenuResult (items.getItem().itemID);
                return true;
            }
        }

        return false;
    };

    // Clears any dialog that came up with the editor, so the top one checked below comes from the
    // chosen item.
    shown.closeAllModals();
    EXPECT_FALSE (choose ("My Account..."));
    ASSERT_TRUE (choose ("Login..."));
    EXPECT_NE (dynamic_cast<QVLoginModal*> (shown.getTopModal()), nullptr);
    shown.closeAllModals();

    logIn();
    EXPECT_FALSE (choose ("Login..."));
    ASSERT_TRUE (choose ("My Account..."));
    auto* account = dynamic_cast<QVMyAccountModal*> (shown.getTopModal());
    ASSERT_NE (account, nullptr);
    EXPECT_EQ (account->getStatusLabel().getText(), "You are currently logged in as a@b.c");
}

TEST_F (QVAccountDialogsTest, TheLoginButtonSaysItIsWaitingUntilTheAnswerComes)
{
    // An answer that takes longer than the request may: the wait is shown, then its end.
    auto dripping = QVStoreStub::reply (200, juce::String::repeatedString ("x", 4000));
    // 4000 bytes at 200 bytes a second take 20 seconds, well past the 2 seconds named in the
    // message expected below. The time limit therefore ends this request, not the content of the
    // reply.
    dripping.dripBytesPerSecond = 200;
    stub.script ("/store/api/auth/login", dripping);

    auto& panel = openLogin (false).getLoginPanel();
    panel.email.setText ("a@b.c");
    panel.password.setText ("x");
    panel.loginButton.triggerClick();
    qvtest::dispatchPosted();

    // Checked after the click has been handled and long before the limit, so the button is seen in
    // its waiting state.
    EXPECT_EQ (panel.loginButton.getButtonText(), "Logging in...");
    EXPECT_FALSE (panel.loginButton.isEnabled());

    // A second press while waiting sends nothing more.
    panel.textEditorReturnKeyPressed (panel.password);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return topMessage().isNotEmpty(); }));
    EXPECT_EQ (topMessage(), "The store did not send its whole answer within 2 seconds.");
    EXPECT_EQ (panel.loginButton.getButtonText(), "Login");
    EXPECT_TRUE (panel.loginButton.isEnabled());
    // Counted at the end, so it includes the Return pressed while the first request was still
    // running.
    EXPECT_EQ (stub.countRequests ("/store/api/auth/login"), 1);
}

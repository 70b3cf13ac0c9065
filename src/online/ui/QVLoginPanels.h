#pragma once

#include "online/QVOnlineManager.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVWebLinkButton.h"

class QVLoginModal;

// The three panels of the account dialog, stacked in it with one visible at a time: the
// welcome panel that asks whether the user has an account, the sign-up panel and the login
// panel. The panels validate what was typed and send it to the online manager; the dialog
// reacts to the outcome. Message thread only.

class QVLoginStep1Panel : public juce::Component,
                          public juce::Button::Listener
{
public:
    QVLoginStep1Panel (QVLoginModal& dialog, bool openedFromWelcome);

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::ImageButton backArrow;
    QVLabel title { "welcome" };
    QVLabel message { "textLabel" };
    juce::TextButton yesButton { "YES" }, noButton { "NO, SIGN ME UP" };

private:
    QVLoginModal& dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLoginStep1Panel)
};

class QVRegisterPanel : public juce::Component,
                        public QVOnlineManager::Listener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    QVRegisterPanel (QVOnlineManager& onlineManager, QVLoginModal& dialog);
    ~QVRegisterPanel() override;

    // Checks the entry and, when it passes, sends the registration. Until its answer comes
    // the button says so and takes no second click.
    void registerButtonPressed();
    bool isWaitingForAnswer() const noexcept  { return waiting; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    juce::ImageButton backArrow;
    QVLabel title { "screenTitle", "REGISTER" };
    QVLabel nameLabel { "nameLabel", "Name: " };
    juce::TextEditor firstName { "firstName" }, lastName { "lastName" };
    QVLabel emailLabel { "emailLabel", "Email Address: " };
    juce::TextEditor email { "email" };
    QVLabel passwordLabel { "passwordLabel", "Password: " };
    juce::TextEditor password { "password", '*' }, passwordAgain { "password", '*' };
    juce::TextButton registerButton { "REGISTER" };

private:
    void setWaiting (bool isWaiting);

    QVOnlineManager& onlineManager;
    QVLoginModal& dialog;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVRegisterPanel)
};

class QVLoginPanel : public juce::Component,
                     public QVOnlineManager::Listener,
                     public juce::Button::Listener,
                     public juce::TextEditor::Listener
{
public:
    QVLoginPanel (QVOnlineManager& onlineManager, QVLoginModal& dialog);
    ~QVLoginPanel() override;

    // Checks the entry and, when it passes, asks the online manager to log in. Until the
    // answer comes the button says so and takes no second click.
    void loginButtonPressed();
    bool isWaitingForAnswer() const noexcept  { return waiting; }

    // QVOnlineManager::Listener: the answer came.
    void loggedIn() override                          { setWaiting (false); }
    void loginFailed (const juce::String&) override   { setWaiting (false); }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    juce::ImageButton backArrow;
    QVLabel title { "login", "LOGIN" };
    QVLabel emailLabel { "emailLabel", "Email Address: " };
    juce::TextEditor email { "email" };
    QVLabel passwordLabel { "passwordLabel", "Password: " };
    juce::TextEditor password { "password", '*' };
    juce::TextButton loginButton { "Login" };
    QVWebLinkButton forgotPassword { "Forgot password" };

private:
    void setWaiting (bool isWaiting);

    QVOnlineManager& onlineManager;
    QVLoginModal& dialog;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLoginPanel)
};

#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVOnlineManager;
class QVModalManager;

// Shows which store account is signed in and, while one is, opens its pages of the store's
// web site already signed in. It reads the login when built and at each layout; it does not
// follow later changes. Message thread only.
class QVMyAccountModal : public QVModal,
                         public juce::Button::Listener
{
public:
    explicit QVMyAccountModal (QVOnlineManager* onlineManager);

    // Opens a new dialog over the open ones at 400 x 210.
    static void show (QVOnlineManager& onlineManager, QVModalManager& manager);

    // The web site's path behind a button; empty for any other button.
    juce::String getPathForButton (const juce::Button* button) const;

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getStatusLabel() noexcept  { return status; }
    juce::TextButton& getAccountDetailsButton() noexcept  { return accountDetailsButton; }
    juce::TextButton& getChangePasswordButton() noexcept  { return changePasswordButton; }
    juce::TextButton& getDeleteAccountButton() noexcept   { return deleteAccountButton; }

private:
    QVOnlineManager* onlineManager;
    QVLabel title, status;
    juce::TextButton accountDetailsButton { "ACCOUNT DETAILS" };
    juce::TextButton changePasswordButton { "CHANGE PASSWORD" };
    juce::TextButton deleteAccountButton { "DELETE ACCOUNT" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMyAccountModal)
};

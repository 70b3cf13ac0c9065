#pragma once

#include "online/QVOnlineManager.h"
#include "online/ui/QVLoginPanels.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;
class QVModalManager;

// The dialog in which a user signs in to the store account or creates one: a welcome panel
// ("Do you already have an account?"), a sign-up panel and a login panel, one visible at a
// time. It closes itself once the user is signed in; in the first-start welcome sequence,
// while no usable library folder is set, the library-location dialog replaces it.
// Message thread only.
class QVLoginModal : public QVModal,
                     public QVOnlineManager::Listener
{
public:
    QVLoginModal (QVScreenOwner* processor, QVOnlineManager* onlineManager, bool openedFromWelcome);
    ~QVLoginModal() override;

    // Opens a new dialog over the open ones, 400 wide and 180 high (150 in a manager lower
    // than 180), unless an account dialog is open already.
    static void show (QVScreenOwner& processor, QVModalManager& manager, bool openedFromWelcome);

    // Makes this the dialog that follows the first start's welcome (its mode 1 is the
    // welcome sequence), unless another follow-up was set.
    static void installWelcomeFollowUp();

    // 0 welcome, 1 sign-up, 2 login.
    void setStep (int step);
    int getCurrentStep() const noexcept  { return currentStep; }

    // Back to the step shown before the last change (the welcome panel).
    void goBack()  { setStep (previousStep); }

    bool isAccountSignInDialog() const override  { return true; }

    void loggedIn() override;
    void loginFailed (const juce::String& errorMessage) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLoginStep1Panel& getWelcomePanel() noexcept  { return welcomePanel; }
    QVRegisterPanel& getSignUpPanel() noexcept     { return signUpPanel; }
    QVLoginPanel& getLoginPanel() noexcept         { return *loginPanel; }
    QVOnlineManager& getOnlineManager() noexcept   { return *onlineManager; }

private:
    QVScreenOwner* processor;
    QVOnlineManager* onlineManager;
    int currentStep = 0;
    int previousStep = 0;
    std::unique_ptr<QVLoginPanel> loginPanel;
    QVLoginStep1Panel welcomePanel;
    QVRegisterPanel signUpPanel;
    bool openedFromWelcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLoginModal)
};

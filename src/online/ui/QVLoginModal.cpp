/*
 * Holds the three account panels on top of each other and shows the one setStep names. The panels
 * call back into the dialog to change step, show a message or close, while the outcome of a login
 * arrives from the online manager, to which the dialog listens for its whole life. Once the user
 * is logged in, the dialog closes or gives way to the library-location dialog.
 */
#include "online/ui/QVLoginModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "online/QVOnlineManager.h"
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVWelcomeModal.h"

// The manager must not be null, as the panels take it by reference. They also get this dialog
// before it is fully constructed, so their constructors may store the reference but not call
// through it.
QVLoginModal::QVLoginModal (QVScreenOwner* owner, QVOnlineManager* manager, bool fromWelcome)
    : processor (owner),
      onlineManager (manager),
      loginPanel (std::make_unique<QVLoginPanel> (*manager, *this)),
      welcomePanel (*this, fromWelcome),
      signUpPanel (*manager, *this),
      openedFromWelcome (fromWelcome)
{
    addAndMakeVisible (welcomePanel);
    addChildComponent (signUpPanel);
    addChildComponent (*loginPanel);
    onlineManager->addListener (this);
}

QVLoginModal::~QVLoginModal()
{
    QVLogger::getInstance()->logDebug ("QVLoginModal got destroyed");
    onlineManager->removeListener (this);
}

void QVLoginModal::show (QVScreenOwner& processor, QVModalManager& manager, bool openedFromWelcome)
{
    for (int i = 0; i < manager.getNumModals(); ++i)
        if (auto* open = manager.getModal (i); open != nullptr && open->isAccountSignInDialog())
            return;

    manager.showModal (std::shared_ptr<QVModal> (new QVLoginModal (&processor, &processor.getOnlineManager(), openedFromWelcome)),
                       400, manager.getHeight() >= 180 ? 180 : 150, true);
}

void QVLoginModal::installWelcomeFollowUp()
{
    // Taken by reference, so that the assignment below reaches the shared slot and not a copy of
    // it.
    auto& maker = QVWelcomeModal::loginDialogMaker();

    if (maker == nullptr)
        maker = [] (QVScreenOwner& owner, int mode)
        {
            return std::shared_ptr<QVModal> (new QVLoginModal (&owner, &owner.getOnlineManager(), mode == 1));
        };
}

void QVLoginModal::setStep (int step)
{
    // Without this return, a repeated step would overwrite previousStep with itself and goBack
    // would stay where it is.
    if (step == currentStep)
        return;

    // Only one step is remembered: going from 0 to 2 keeps 0, and goBack then shows 0 and keeps 2.
    previousStep = currentStep;
    currentStep = step;

    welcomePanel.setVisible (step == 0);
    signUpPanel.setVisible (step == 1);
    loginPanel->setVisible (step == 2);

    // The new panel's first field takes the keys (the button that switched is gone).
    focusTarget();
}

void QVLoginModal::loggedIn()
{
    // Closing the dialogs releases the manager's share of this one.
    const auto keepAlive = keepAliveDuringCallback();
    auto* manager = getModalManager();

    // Anything but 0 means the library folder still needs attention; outside the welcome sequence
    // the dialog just closes.
    if (openedFromWelcome && processor != nullptr && manager != nullptr
        && processor->getFileManager().loadState.libraryLocationIssue.load() != 0)
    {
        auto location = std::make_shared<QVSpecifySampleLibraryLocationModal> (processor, true);
        manager->showModal (location, 360, location->getPreferredHeight(), false);
        return;
    }

    closeSelf();
}

void QVLoginModal::loginFailed (const juce::String& errorMessage)
{
    showMessage (errorMessage);
}

void QVLoginModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVLoginModal::resized()
{
    // Hidden panels get their bounds too, so setStep only has to switch visibility.
    for (auto* panel : std::initializer_list<juce::Component*> { &welcomePanel, &signUpPanel, loginPanel.get() })
        panel->setBounds (getLocalBounds());
}

/*
 * Builds the account dialog's status line and, for a signed-in user, three buttons that lead to
 * pages of the store's web site. A click is turned into a site path, the online manager makes an
 * auto-login address from it, and the page launcher opens that address. The constructor and the
 * layout each ask the online manager for the login state. The manager is held as a plain pointer,
 * so it has to outlive the dialog.
 */
#include "online/ui/QVMyAccountModal.h"

#include "online/QVOnlineManager.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVWebPageLauncher.h"

QVMyAccountModal::QVMyAccountModal (QVOnlineManager* manager) : onlineManager (manager)
{
    title.setStyle (2);
    title.setFixedFontSize (25.0f);
    title.setJustificationType (juce::Justification::centred);
    title.setText ("MY ACCOUNT", juce::dontSendNotification);
    title.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (title);

    const auto loggedIn = onlineManager->isLoggedIn();
    status.setJustificationType (juce::Justification::centred);
    status.setColour (juce::Label::textColourId, juce::Colours::black);
    status.setText (loggedIn ? "You are currently logged in as " + onlineManager->getEmail()
                             : juce::String ("You are not currently logged in."),
                    juce::dontSendNotification);
    addAndMakeVisible (status);

    // Signed out, the buttons are not made children and get no listener, so the dialog shows the
    // title and the status line alone.
    if (loggedIn)
    {
        for (auto* button : { &accountDetailsButton, &changePasswordButton, &deleteAccountButton })
        {
            button->addListener (this);
            addAndMakeVisible (button);
        }
    }
}

void QVMyAccountModal::show (QVOnlineManager& onlineManager, QVModalManager& manager)
{
    manager.showModal (std::make_shared<QVMyAccountModal> (&onlineManager), 400, 210, true);
}

// Buttons are told apart by address, not by caption, so a caption can change freely. The empty
// result makes buttonClicked do nothing.
juce::String QVMyAccountModal::getPathForButton (const juce::Button* button) const
{
    if (button == &accountDetailsButton)   return "/my-account/";
    if (button == &changePasswordButton)   return "/my-account/edit-account/";
    if (button == &deleteAccountButton)    return "/my-account/delete-account/";
    return {};
}

void QVMyAccountModal::buttonClicked (juce::Button* button)
{
    const auto path = getPathForButton (button);

    // The address carries the account's token: it is made now, handed only to the
    // launcher, and never kept or logged.
    if (path.isNotEmpty())
        QVWebPageLauncher::open (onlineManager->getAutoLoginUrl (path));
}

void QVMyAccountModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVMyAccountModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (30.0f));
    column.items.add (juce::FlexItem (status).withHeight (30.0f));

    // At 210 high the inner area is 190. Title and status take 60, the buttons with their margins
    // 45 + 40 + 40, which leaves 5 for the flexible item below.
    if (onlineManager->isLoggedIn())
    {
        column.items.add (juce::FlexItem (accountDetailsButton).withHeight (30.0f).withMargin ({ 10.0f, 100.0f, 5.0f, 100.0f }));
        column.items.add (juce::FlexItem (changePasswordButton).withHeight (30.0f).withMargin ({ 5.0f, 100.0f, 5.0f, 100.0f }));
        column.items.add (juce::FlexItem (deleteAccountButton).withHeight (30.0f).withMargin ({ 5.0f, 100.0f, 5.0f, 100.0f }));
    }

    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.performLayout (getLocalBounds().reduced (10));
}

/*
 * Greets the user and, once closed, brings up the account dialog. The NEXT button only closes this
 * dialog; the follow-up is made in modalClosed(), so it doesn't depend on how the closing came
 * about. The maker of that next dialog is a shared static function, which must be set before the
 * welcome closes.
 */
#include "ui/foundation/QVWelcomeModal.h"

#include "ui/foundation/QVModalManager.h"

const juce::String& QVWelcomeModal::getWelcomeText()
{
    // The escaped bytes are the UTF-8 form of an en dash, hence the explicit UTF-8 pointer.
    static const juce::String text = juce::String (juce::CharPointer_UTF8 (
        "Welcome to Halvorind.\n\nIf you click the BROWSE button in the menu bar, you'll be taken to our online store which "
        "has samples \xe2\x80\x93 both free and paid - with more being added every week! Before you can start using "
        "Quorvantelisk, we have to do a couple things to get you set up. Click NEXT to get started."));
    return text;
}

QVWelcomeModal::LoginDialogMaker& QVWelcomeModal::loginDialogMaker()
{
    static LoginDialogMaker maker;
    return maker;
}

QVWelcomeModal::QVWelcomeModal (QVScreenOwner& processorToUse)
    : processor (processorToUse)
{
    textLabel.setText (getWelcomeText(), juce::dontSendNotification);
    closeOnOutsideClick = false;
    nextButton.setButtonText ("NEXT");
    textLabel.setColour (juce::Label::textColourId, juce::Colour (0xff555555));

    addAndMakeVisible (textLabel);
    addAndMakeVisible (nextButton);
    nextButton.addListener (this);
}

QVWelcomeModal::~QVWelcomeModal()
{
    nextButton.removeListener (this);
}

void QVWelcomeModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.99f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVWelcomeModal::resized()
{
    // The two empty stretching items share the spare width equally and so centre the button: in a
    // row of 380 each takes (380 - 100) / 2 = 140.
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (nextButton).withWidth (100.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (textLabel).withFlex (1.0f).withMargin ({ 0, 0, 10, 0 }));
    column.items.add (juce::FlexItem (row).withHeight (30.0f).withMargin ({ 20, 0, 20, 0 }));
    column.performLayout (getLocalBounds().reduced (10));
}

void QVWelcomeModal::buttonClicked (juce::Button* button)
{
    if (button != &nextButton)
        return;

    const auto keepAlive = keepAliveDuringCallback();
    closeSelf();
}

void QVWelcomeModal::modalClosed()
{
    // Without a manager there is nowhere to show the next dialog, so the chain ends here.
    auto* manager = getModalManager();
    auto& maker = loginDialogMaker();

    if (manager == nullptr || ! maker)
        return;

    // The maker may return null, which shows nothing. A manager 170 high gets a dialog of 150, one
    // 200 high gets 180.
    if (auto login = maker (processor, 1))
        manager->showModal (std::move (login), 400, manager->getHeight() < 180 ? 150 : 180, true);
}

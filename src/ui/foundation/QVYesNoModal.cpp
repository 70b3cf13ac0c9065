/*
 * Asks a question with two buttons and reports the answer as a bool, true for yes. Both buttons
 * arrive in buttonClicked(), which calls the callback first and closes the dialog afterwards. The
 * focus flag given to the constructor steers both getFocusTarget() and modalShown().
 */
#include "ui/foundation/QVYesNoModal.h"

#include "shared/QVLogger.h"

QVYesNoModal::QVYesNoModal (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                            std::function<void (bool)> callback, bool focusYes)
    : answerCallback (std::move (callback)), focusYesButton (focusYes)
{
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setText (question, juce::dontSendNotification);
    addAndMakeVisible (messageLabel);

    noButton.setButtonText (noText);
    noButton.addListener (this);
    addAndMakeVisible (noButton);

    yesButton.setButtonText (yesText);
    yesButton.addListener (this);
    addAndMakeVisible (yesButton);
}

QVYesNoModal::~QVYesNoModal()
{
    QVLogger::getInstance()->logDebug ("QVYesNoModal got destroyed");
    yesButton.removeListener (this);
    noButton.removeListener (this);
}

// Null means that this dialog names no button of its own for the focus.
juce::Component* QVYesNoModal::getFocusTarget()
{
    return focusYesButton ? &yesButton : nullptr;
}

void QVYesNoModal::modalShown()
{
    // Focus can only go to a component on the screen.
    if (focusYesButton && yesButton.isShowing())
        yesButton.grabKeyboardFocus();
}

void QVYesNoModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVYesNoModal::resized()
{
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (juce::FlexItem().withFlex (1.0f));
    // A button grows with its text but is never narrower than 80: an ideal width of 55 gives 80,
    // one of 120 stays 120.
    row.items.add (juce::FlexItem (noButton).withWidth ((float) juce::jmax (noButton.getIdealWidth(), 80))
                                            .withHeight (30.0f).withMargin ({ 0, 8, 0, 0 }));
    row.items.add (juce::FlexItem (yesButton).withWidth ((float) juce::jmax (yesButton.getIdealWidth(), 80)).withHeight (30.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (messageLabel).withFlex (1.0f));
    column.items.add (juce::FlexItem (row).withHeight (30.0f));
    column.performLayout (getLocalBounds().reduced (10));
}

void QVYesNoModal::buttonClicked (juce::Button* button)
{
    // The callback or the closing may release this dialog, so it is held until the end of the
    // method.
    const auto keepAlive = keepAliveDuringCallback();

    // The callback runs while the dialog is still open. Any button other than yes counts as no,
    // and closing without a click gives no answer here.
    if (answerCallback)
        answerCallback (button == &yesButton);

    closeSelf();
}

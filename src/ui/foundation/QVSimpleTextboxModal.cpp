/*
 * Asks for a line of text under a message, with the buttons at the bottom right. Both buttons and
 * the Return key end in finish(), which runs the callback first and closes the dialog after it, so
 * the callback still finds the dialog open.
 */
#include "ui/foundation/QVSimpleTextboxModal.h"

#include "shared/QVLogger.h"

QVSimpleTextboxModal::QVSimpleTextboxModal (const juce::String& message, const juce::String& placeholder,
                                            const juce::String& initialText, std::function<void (bool, juce::String)> callback)
    : resultCallback (std::move (callback))
{
    messageLabel.setJustificationType (juce::Justification::topLeft);
    messageLabel.setText (message, juce::dontSendNotification);
    addAndMakeVisible (messageLabel);

    textField.setMultiLine (false);

    if (initialText.isNotEmpty())
        textField.setText (initialText, true);

    // The placeholder shows only while the field is empty, so with an initial text it appears once
    // that text is deleted.
    if (placeholder.isNotEmpty())
        textField.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff808080));

    textField.addListener (this);
    addAndMakeVisible (textField);

    cancelButton.setButtonText ("Cancel");
    cancelButton.addListener (this);
    addAndMakeVisible (cancelButton);

    okButton.setButtonText ("OK");
    okButton.addListener (this);
    addAndMakeVisible (okButton);
}

QVSimpleTextboxModal::~QVSimpleTextboxModal()
{
    QVLogger::getInstance()->logDebug ("QVSimpleTextboxModal got destroyed");
    okButton.removeListener (this);
    cancelButton.removeListener (this);
    textField.removeListener (this);
}

void QVSimpleTextboxModal::modalShown()
{
    // Focus can only go to a component on the screen.
    if (textField.isShowing())
        textField.grabKeyboardFocus();
}

void QVSimpleTextboxModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVSimpleTextboxModal::resized()
{
    const auto w = getWidth(), h = getHeight();
    messageLabel.setBounds (7, 7, w - 14, 33);
    textField.setBounds (10, 35, w - 20, 28);
    // Cancel spans w - 180 to w - 100 and OK w - 90 to w - 10, a gap of 10 between them.
    cancelButton.setBounds (w - 180, h - 40, 80, 30);
    okButton.setBounds (w - 90, h - 40, 80, 30);
}

void QVSimpleTextboxModal::buttonClicked (juce::Button* button)
{
    // Only the two buttons are listened to, so a click that is not OK is Cancel.
    finish (button == &okButton);
}

void QVSimpleTextboxModal::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finish (true);
}

void QVSimpleTextboxModal::finish (bool confirmed)
{
    // The callback may let go of the dialog, and closeSelf() still needs it afterwards.
    const auto keepAlive = keepAliveDuringCallback();

    // The flag tells an empty field confirmed with OK from a Cancel, since both pass an empty
    // string.
    if (resultCallback)
        resultCallback (confirmed, confirmed ? textField.getText() : juce::String());

    closeSelf();
}

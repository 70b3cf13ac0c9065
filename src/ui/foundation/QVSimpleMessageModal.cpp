#include "ui/foundation/QVSimpleMessageModal.h"

#include "shared/QVLogger.h"

QVSimpleMessageModal::QVSimpleMessageModal (const juce::String& message, const juce::String& buttonText,
                                            std::function<void()> onButtonToUse)
    : onButton (std::move (onButtonToUse))
{
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setText (message, juce::dontSendNotification);
    addAndMakeVisible (messageLabel);

    button.setButtonText (buttonText);
    button.addListener (this);
    addAndMakeVisible (button);
}

QVSimpleMessageModal::QVSimpleMessageModal (const juce::String& message)
    : QVSimpleMessageModal (message, "OK", nullptr)
{
    onButton = [this] { closeSelf(); };
}

QVSimpleMessageModal::~QVSimpleMessageModal()
{
    QVLogger::getInstance()->logDebug ("QVSimpleMessageModal got destroyed");
    button.removeListener (this);
}

void QVSimpleMessageModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVSimpleMessageModal::resized()
{
    const auto w = getWidth(), h = getHeight();
    messageLabel.setBounds (10, 10, w - 20, h - 60);

    const auto buttonWidth = juce::jmax (button.getIdealWidth(), 100);
    button.setBounds ((w - buttonWidth) / 2, h - 45, buttonWidth, 30);
}

void QVSimpleMessageModal::buttonClicked (juce::Button*)
{
    const auto keepAlive = keepAliveDuringCallback();

    if (onButton)
        onButton();
}

/*
 * Frames a settings panel as a rounded dark dialog with a close button. The subclass owns the
 * panel and passes it to install, which keeps a plain pointer for the layout.
 */
#include "plugin/preferences/QVSettingsModal.h"

#include "plugin/preferences/QVSettingsArt.h"
#include "plugin/preferences/QVSettingsPanel.h"
#include "ui/foundation/QVModalManager.h"

QVSettingsModal::QVSettingsModal() = default;

QVSettingsModal::~QVSettingsModal()
{
    // The subclass's panel is already destroyed here, so the panel pointer must not be followed.
    closeButton.removeListener (this);
}

void QVSettingsModal::install (QVSettingsPanel& settingsPanel)
{
    panel = &settingsPanel;
    addAndMakeVisible (settingsPanel);

    QVSettingsArt::makeCloseButton (closeButton);
    closeButton.addListener (this);
    // Added after the panel, which covers the whole dialog and would otherwise lie over the
    // button.
    addAndMakeVisible (closeButton);
    resized();
}

void QVSettingsModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff555555).withAlpha (0.97f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVSettingsModal::resized()
{
    // The pointer is null until install has run.
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());

    closeButton.setBounds (getWidth() - 28, 10, 18, 18);
}

void QVSettingsModal::buttonClicked (juce::Button* button)
{
    if (button != &closeButton || isClosed())
        return;

    // Closing drops the manager's share of this dialog; it must outlive its own callback.
    const auto keepAlive = keepAliveDuringCallback();
    closeSelf();
}

/*
 * Fills the quantize dialog and funnels both buttons and the return key into one exit, which first
 * hands the answer to the callback and then closes the dialog.
 */
#include "editor/tools/QVMidiImportSettingsModal.h"

#include "shared/QVLogger.h"
#include "ui/foundation/QVEditorTheme.h"

QVMidiImportSettingsModal::QVMidiImportSettingsModal (std::function<void (bool, int)> resultCallback)
    : onResult (std::move (resultCallback))
{
    explanation.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (explanation);

    // Each item id doubles as the answer, in steps per quarter note: a sixteenth grid is 4. "No
    // quantize" is -1 because a JUCE combo box keeps id 0 for nothing selected.
    const std::pair<const char*, int> choices[] { { "1/4", 1 }, { "1/8", 2 }, { "1/16", 4 }, { "1/32", 8 },
                                                  { "1/64", 16 }, { "1/128", 32 }, { "No quantize", -1 } };

    for (const auto& [text, itemId] : choices)
        quantizeBox.addItem (text, itemId);

    // Preselects "1/16", so OK without a choice still hands on a usable grid.
    quantizeBox.setSelectedId (4, juce::dontSendNotification);
    addAndMakeVisible (quantizeBox);

    for (auto* button : { &cancelButton, &okButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
}

QVMidiImportSettingsModal::~QVMidiImportSettingsModal()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);

    if (auto* logger = QVLogger::getInstance())
        logger->logDebug ("QVMidiImportSettingsModal got destroyed");
}

void QVMidiImportSettingsModal::buttonClicked (juce::Button* button)
{
    if (button == &okButton || button == &cancelButton)
        finish (button == &okButton);
}

void QVMidiImportSettingsModal::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finish (true);
}

void QVMidiImportSettingsModal::finish (bool confirmed)
{
    // The callback may cause this dialog to be deleted, so the guard is taken first: closeSelf()
    // below still needs the object.
    const auto keepAlive = keepAliveDuringCallback();

    // A cancelled dialog reports 0, which is no item's id and so cannot be mistaken for a grid.
    if (onResult)
        onResult (confirmed, confirmed ? quantizeBox.getSelectedId() : 0);

    closeSelf();
}

void QVMidiImportSettingsModal::paint (juce::Graphics& g)
{
    g.setColour (findColour (QVThemeColourIds::modalBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVMidiImportSettingsModal::resized()
{
    const auto w = getWidth(), h = getHeight();
    explanation.setBounds (7, 7, w - 14, 99);
    quantizeBox.setBounds (10, 101, w - 20, 28);
    cancelButton.setBounds (w - 90, h - 40, 80, 30);
    okButton.setBounds (w - 180, h - 40, 80, 30);
}

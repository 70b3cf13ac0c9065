#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

// Asks for the quantize grid of a MIDI file about to become a note sequence. "OK" (or the
// return key) hands on true and the grid's steps per quarter note (-1 for no quantizing),
// "Cancel" false and 0; either then closes the dialog. Message thread only.
class QVMidiImportSettingsModal : public QVModal,
                                  public juce::Button::Listener,
                                  public juce::TextEditor::Listener
{
public:
    explicit QVMidiImportSettingsModal (std::function<void (bool confirmed, int quantize)> resultCallback);
    ~QVMidiImportSettingsModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getExplanation() noexcept         { return explanation; }
    juce::ComboBox& getQuantizeBox() noexcept  { return quantizeBox; }
    juce::TextButton& getOkButton() noexcept   { return okButton; }
    juce::TextButton& getCancelButton() noexcept  { return cancelButton; }

private:
    void finish (bool confirmed);

    QVLabel explanation { "midiImportExplanation",
                          "In order for MIDI import to work correctly, you must choose a quantize factor for the imported MIDI notes. "
                          "This will snap the notes to the nearest note length unit." };
    juce::ComboBox quantizeBox;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
    std::function<void (bool, int)> onResult;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMidiImportSettingsModal)
};

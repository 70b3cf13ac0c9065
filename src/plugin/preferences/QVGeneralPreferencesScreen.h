#pragma once

#include "ui/foundation/QVLabel.h"

#include <memory>

class QVAudioProcessor;

// The "General" page of the preferences: the instrument library folder, whether the
// computer keyboard plays the on-screen keyboard, detailed logging and MIDI output. Every
// change takes effect and is saved at once. Message thread only.
class QVGeneralPreferencesScreen : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::TextEditor::Listener
{
public:
    explicit QVGeneralPreferencesScreen (QVAudioProcessor& processor);
    ~QVGeneralPreferencesScreen() override;

    // Re-reads the stored folder and shows "Set" only while the typed text differs from it.
    void updateSetButtonVisibility();

    // Stores the typed folder when it exists (a relative one as the absolute folder it
    // names, a "%USERPROFILE%" form as typed); otherwise says so and reverts the field.
    void applySampleLibraryDirectory();

    void buttonClicked (juce::Button* button) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor&) override {}

    void resized() override;

    juce::TextEditor& getFolderField() noexcept             { return folderField; }
    juce::TextButton& getSetButton() noexcept               { return setButton; }
    juce::TextButton& getBrowseButton() noexcept            { return browseButton; }
    juce::TextButton& getUseDefaultButton() noexcept        { return useDefaultButton; }
    juce::ToggleButton& getComputerKeyboardToggle() noexcept { return computerKeyboardToggle; }
    juce::ToggleButton& getDetailedLoggingToggle() noexcept { return detailedLoggingToggle; }
    juce::TextButton& getOpenLogFolderButton() noexcept     { return openLogFolderButton; }
    juce::ToggleButton& getMidiOutputToggle() noexcept      { return midiOutputToggle; }

private:
    juce::String readStoredFolderText() const;
    void storeAndSave (const juce::String& key, const juce::var& value);
    void showMessage (const juce::String& text);
    void browseForFolder();

    QVAudioProcessor& processor;
    QVLabel title { {}, "General Preferences" };

    QVLabel folderLabel { "SampleLibraryLocationLabel", "Library Location:" };
    juce::TextEditor folderField;
    juce::String previousFolderText;
    juce::TextButton setButton { "Set" }, browseButton { "Browse" }, useDefaultButton { "Use Default" };

    QVLabel keyboardLabel { "RespondsToComputerKeyboardInputLabel", "Onscreen keyboard:" };
    juce::ToggleButton computerKeyboardToggle { "Enable input from computer keyboard" };

    QVLabel loggingLabel { {}, "Detailed Logging:" };
    juce::ToggleButton detailedLoggingToggle { "Enabled" };
    juce::TextButton openLogFolderButton { "Open Log Folder" };

    QVLabel midiOutputLabel { "midiOutputInputLabel", "MIDI Output" };
    juce::ToggleButton midiOutputToggle { "Enabled" };

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVGeneralPreferencesScreen)
};

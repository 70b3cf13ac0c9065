#pragma once

#include "ui/foundation/QVFileChooser.h"
#include "ui/performance/QVMainMenu.h"

class QVModalManager;

// What the main menu's items do. Each call is independent; commands that change a state
// the menu shows as a tick rebuild the menu afterwards. Message thread only.
class QVMainMenuCommands
{
public:
    QVMainMenuCommands (QVScreenOwner& processor, QVAudioProcessorEditor& editor, QVMainViewScreen& screen,
                        QVModalManager& modalManager);

    void perform (const QVMainMenu::Action& action, const juce::Array<QVScreenOwner::MidiLearnAssignment>& midiAssignments);

    // Opens a chosen folder when it is a bundle, or directly holds a preset or product
    // file; otherwise explains what a bundle is.
    void openBundleFolder (const juce::File& folder);

    // Passes a typed frequency for MIDI note 69 on to the tuning when it lies within 50 to
    // 12000 Hz (the tuning itself takes up to 1000); true when it was passed on.
    bool remapA4 (const juce::String& typedText);

    // A snapshot of the player at twice its size, written over the file: JPEG, or PNG
    // without the player's background.
    bool saveScreenshot (const juce::File& file, bool withoutBackground);

    // Stores the editor's current scale, to two decimals, as the scale new windows open at.
    void makeCurrentSizeTheDefault();

    static void logMissing (const juce::String& what);

    // Rebuilds the library index in the background and says what it found when done.
    void rescanSamplesFolder();

private:
    void performCommand (int command);
    void beginMidiLearn (int index);
    void importInstrument();
    void loadTuningFile (bool scale);
    juce::File ask (const juce::String& title, const juce::File& start, const juce::String& filter, bool forSaving,
                    QVFileChooser::Selects selects = QVFileChooser::Selects::files);

    QVScreenOwner& processor;
    QVAudioProcessorEditor& editor;
    QVMainViewScreen& screen;
    QVModalManager& modalManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVMainMenuCommands)
    JUCE_DECLARE_NON_COPYABLE (QVMainMenuCommands)
};

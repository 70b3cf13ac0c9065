#pragma once

#include "ui/foundation/QVFilenameBox.h"
#include "ui/foundation/QVLogoBox.h"
#include "ui/foundation/QVNumericInput.h"
#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "library/database/QVDatabase.h"
#include "library/recent/QVRecentFiles.h"
#include "online/QVOnlineManager.h"
#include "ui/performance/QVMainMenu.h"
#include "ui/performance/QVMainMenuCommands.h"
#include "ui/performance/QVPerformanceView.h"
#include "ui/performance/widgets/QVKeyColourRange.h"
#include "ui/performance/widgets/QVMidiKeyboardComponent.h"
#include "ui/performance/widgets/QVModWheelSlider.h"
#include "ui/performance/widgets/QVPitchBendSlider.h"
#include "ui/performance/widgets/QVPlayerPoll.h"
#include "ui/performance/widgets/QVVoiceCountOverlay.h"
#include "ui/performance/widgets/QVVolumeMeter.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_basics/juce_gui_basics.h>

class QVAudioProcessorEditor;
class QVLabeledKnob;
class QVModalManager;

// The player screen: a header (logo, BROWSE, the preset's name with its arrows, VOLUME, the
// output meter, TUNE, FILE...), the preset's own interface over its background, and the
// wheels and the on-screen keyboard at the bottom. It keeps the key colours, the keyboard's
// position, the volume and tuning fields and the background in step with the preset.
// Message thread only: value-tree changes from other threads are posted to it.
//
// It is also the hub of the notifications the main menu follows: the processor (MIDI
// learn, memory warnings), the file manager, the online manager, the recent files and the
// database each make it rebuild the menu.
class QVMainViewScreen : public juce::Component,
                         public QVFileManager::Listener,
                         private juce::Button::Listener,
                         private QVNumericInput::Listener,
                         private juce::ValueTree::Listener,
                         private QVScreenOwner::Listener,
                         private QVOnlineManager::Listener,
                         private QVRecentFiles::Listener,
                         private QVDatabase::Listener,
                         private juce::Timer
{
public:
    QVMainViewScreen (QVScreenOwner& processor, QVAudioProcessorEditor& editor, QVModalManager& modalManager);
    ~QVMainViewScreen() override;

    // Whether the player shows its bare-bones layout, whose design size is always 812 x 375.
    bool isBarebonesLayout() const noexcept  { return forceBarebonesLayout; }

    // Rebuilds everything that depends on the current preset.
    void rebuildPerformanceView();

    // Recomputes the 128 key colours from the preset's `keyboard` element and its sounds.
    void updateKeyboardColours();

    // Reloads the background when the `ui` element's `bgImage` names something else; the
    // caller repaints.
    void updateBackgroundImage();

    // Where the tab has scrolled to; the sharp background follows it.
    void setBackgroundOffset (juce::Point<int> offset);
    juce::Point<int> getBackgroundOffset() const noexcept  { return backgroundOffset; }

    // The about box, over whatever dialogs are open.
    void showAboutBox();

    // A small field over the knob for typing its value, when the knob still exists; the
    // typed value reaches the knob's tree through its slider. Nothing happens when the knob
    // is gone, also when it goes before the text is confirmed.
    void showValueEditor (std::weak_ptr<QVLabeledKnob> knob);

    // The "FILE..." menu: rebuilt whole at every notification and before it is shown; the
    // chosen id goes to handleMainMenuResult.
    void rebuildMainMenu();
    void handleMainMenuResult (int id);
    QVMainMenu& getMainMenu() noexcept                    { return mainMenu; }
    QVMainMenuCommands& getMainMenuCommands() noexcept    { return mainMenuCommands; }

    // Shows the library's presets under the name button (also after the user clicks it).
    void showPresetListMenu();

    // The right-click menu of a learn target: a knob (type learnControl, its own element) or
    // the global volume or tuning (the preset's `groups` element). editValue opens the
    // knob's value editor; empty when the target has none.
    void showMidiLearnMenu (QVScreenOwner::MidiLearnType type, juce::ValueTree& target,
                            std::function<void()> editValue = {});

    // A preset load begins: the loading dialog shows over the open dialogs.
    void sampleLibraryLoadingBegins (const juce::String& name) override;
    void fileDownloaded (const juce::File&) override                  { rebuildMainMenu(); }
    void sampleLibraryDirectoryChanged (const juce::File&) override   { rebuildMainMenu(); }
    void presetLoaded() override                                      {}
    void sampleLibraryLoadingEnded() override                         { updateArrows(); }

    // Whether a preset is being opened or loaded (an import, an archive, the samples):
    // meanwhile the preset arrows are shown inactive and take no click.
    bool isLoadingPreset() const;


    // Set only while a screenshot without the background is taken.
    bool hideBackground = false;

    // Children, for the editor's delegate and for tests.
    QVMidiKeyboardComponent& getKeyboard() noexcept       { return keyboard; }
    QVPitchBendSlider& getPitchBendWheel() noexcept       { return pitchBendWheel; }
    QVModWheelSlider& getModWheel() noexcept              { return modWheel; }
    QVVolumeMeter& getVolumeMeter() noexcept              { return volumeMeter; }
    QVVoiceCountOverlay& getVoiceCountOverlay() noexcept  { return voiceCountOverlay; }
    QVPlayerPoll& getPoll() noexcept                      { return poll; }
    QVNumericInput& getVolumeInput() noexcept             { return volumeInput; }
    QVNumericInput& getTuneInput() noexcept               { return tuneInput; }
    QVPerformanceView& getPerformanceView() noexcept      { return performanceView; }
    QVFilenameBox& getFileNameBox() noexcept              { return fileNameBox; }
    juce::Component& getLogoBox() noexcept                { return logoBox; }
    juce::TextButton& getBrowseButton() noexcept          { return browseButton; }
    juce::TextButton& getFileButton() noexcept            { return fileButton; }

    const juce::Image& getBackgroundImage() const noexcept   { return backgroundImage; }
    const juce::Image& getBlurredBackground() const noexcept { return blurredBackground; }
    const juce::Image& getFadedBackground() const noexcept   { return fadedBackground; }
    // How many background files have been decoded (a second path to the same bytes costs none).
    int getNumBackgroundDecodes() const noexcept             { return backgroundDecodes; }

    // The fade of the sharp copy: for an image Hi high on a screen H high, rows from Hi - 200
    // on are multiplied down to 1/200 at the last row. Nothing when Hi >= H.
    static void fadeBottomRows (juce::Image& image, int screenHeight);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

private:
    void buttonClicked (juce::Button* button) override;
    void numericInputValueChanged (const QVNumericInput* input, double value) override;
    void numericInputRightClicked (const QVNumericInput* input, const juce::MouseEvent&) override;

    void memoryWarning() override;
    void midiLearnStateChanged() override   { rebuildMainMenu(); }
    void loggedIn() override                { rebuildMainMenu(); }
    void loggedOut() override               { rebuildMainMenu(); }
    void recentFilesChanged() override      { rebuildMainMenu(); }
    void favoritesUpdated() override        { rebuildMainMenu(); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override       { followStructureChange (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { followStructureChange (parent); }

    // Runs the work now on the message thread, or posts it there while the screen lives.
    void onMessageThread (std::function<void (QVMainViewScreen&)> work);
    void followProperty (const juce::ValueTree& tree, const juce::Identifier& property);
    void followStructureChange (const juce::ValueTree& parent);

    void showUserVolume();
    void placeKeyboard();
    // Shows each arrow when there is a preset that way, active unless a load is running
    // (while one runs, a timer looks for its end).
    void updateArrows();
    void timerCallback() override;
    void dropBackground();
    void openNeighbour (bool next);

    // The source drawn into a new transparent image of that size with that placement.
    static juce::Image scaleInto (const juce::Image& source, int width, int height, juce::RectanglePlacement placement);

    // The settings file's value, or the fallback when there is no file or no such key.
    juce::var readSetting (const juce::String& key, const juce::var& fallback) const;

    bool forceBarebonesLayout = false;
    QVScreenOwner& processor;
    QVAudioProcessorEditor& editor;
    QVModalManager& modalManager;
    juce::Point<int> backgroundOffset;

    QVLogoBox logoBox;
    QVFilenameBox fileNameBox;
    juce::TextButton browseButton { "BROWSE" };
    QVPerformanceView performanceView;
    QVMidiKeyboardComponent keyboard;
    QVPitchBendSlider pitchBendWheel;
    QVModWheelSlider modWheel;
    juce::TextButton fileButton { "FILE..." };
    QVNumericInput volumeInput;
    QVVolumeMeter volumeMeter;
    QVNumericInput tuneInput;
    QVVoiceCountOverlay voiceCountOverlay;

    // Samples the wheels, the meter and the voice count; goes before them.
    QVPlayerPoll poll;

    QVMainMenu mainMenu { processor, editor, *this };
    QVMainMenuCommands mainMenuCommands { processor, editor, *this, modalManager };

    juce::OwnedArray<QVKeyColourRange> keyColourRanges;
    juce::ValueTree uiTree, groupsTree, userSettingsTree;

    juce::String backgroundPath;
    juce::MD5 backgroundDigest;
    juce::Image backgroundImage, fadedBackground, blurredBackground;
    // The two pictures at the size they were last painted at.
    juce::Image scaledBlurred, scaledSharp;
    int backgroundDecodes = 0;
    bool updatingKeyColours = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVMainViewScreen)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMainViewScreen)
};

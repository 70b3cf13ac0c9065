#pragma once

#include "loading/QVFileManager.h"
#include "loading/TaskRunner.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSharedDefaultLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QVAudioProcessor;
class QVSampleLoadingModal;
class QVVersionChecker;

// The plug-in's window content. While any editor exists the program's look is the desktop's
// default look; every dialog opens in the editor's dialog manager, which covers it.
//
// Until the player's main view exists, the editor itself keeps the sample-loading dialog
// and shows it whenever a load begins.
class QVAudioProcessorEditor : public juce::AudioProcessorEditor,
                               public QVFileManager::Listener,
                               private juce::Timer
{
public:
    using DefaultLookAndFeel = QVSharedDefaultLookAndFeel;

    static constexpr int minimumWidth = 812, minimumHeight = 375;
    static constexpr int maximumWidth = 1920, maximumHeight = 1080;

    explicit QVAudioProcessorEditor (QVAudioProcessor& owner);
    ~QVAudioProcessorEditor() override;

    QVModalManager& getModalManager() noexcept  { return modalManager; }
    QVSampleLoadingModal& getSampleLoadingDialog() noexcept  { return *sampleLoadingDialog; }

    // Shows the sample-loading dialog over the open dialogs unless it is open already.
    void showSampleLoadingDialog();

    // The current preset's XML in a viewer, and the validation report of its file on disk;
    // each at the editor's size less 40 in each direction, closing the other dialogs.
    void showPresetXML();
    void showPresetValidation();

    // Brings the editor up to date with the current preset.
    void updateForCurrentPreset();

    // The window scale a new editor starts with: 1 unless set otherwise, within 0.5 to 4.
    float getDefaultWindowScale() const;
    void setWindowScale (float scale);

    // Moves a stand-alone window that lies off every screen back onto the main one.
    void keepStandaloneWindowOnScreen();

    // 1 player, 2 library browser, 3 preset editor. Only the player exists so far.
    void setCurrentScreen (int screen, bool remember);

    // The update check: asks for the newest release and reports its version and notes when
    // it is newer than the running one. The online subsystem fills it; while it is empty, no
    // check runs.
    using UpdateCheck = std::function<void (std::function<void (const juce::String& version, const juce::String& notes)>)>;
    static UpdateCheck& updateCheck();

    // The notice of a newer release, made by the first timer tick.
    std::shared_ptr<QVVersionChecker> getVersionChecker() const  { return versionChecker; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // QVFileManager::Listener: a load that begins shows the loading dialog.
    void fileDownloaded (const juce::File&) override {}
    void sampleLibraryDirectoryChanged (const juce::File&) override {}
    void sampleLibraryLoadingBegins (const juce::String& name) override;
    void presetLoaded() override {}
    void sampleLibraryLoadingEnded() override {}

    // One tick of the editor's 100 ms timer.
    void timerCallback() override;

private:
    void showWelcomeOnce();
    void startUpdateCheck();

    QVAudioProcessor& audioProcessor;

    // Before every component that draws with it, so that it outlives them.
    std::shared_ptr<DefaultLookAndFeel> defaultLookAndFeel;

    QVModalManager modalManager;

    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    std::shared_ptr<QVSampleLoadingModal> sampleLoadingDialog;

    // Background work of the editor's views; no thread until the first task.
    TaskRunner backgroundRunner { {} };
    juce::ValueTree uiTree;

    std::shared_ptr<QVVersionChecker> versionChecker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessorEditor)
};

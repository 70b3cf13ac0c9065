#pragma once

#include "loading/QVFileManagerDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QVScreenOwner;
class QVAudioProcessorEditor;
class QVModalManager;

// The processor's delegate: shows the file manager's messages and questions in the
// processor's open editor. Without an editor every request is dropped (a question then
// gets no answer).
//
// Messages, questions and the dialogs handed to it open in the editor's dialog manager,
// inside the window.
//
// The main view's bounds, snapshot and size are the player screen's. The editor keeps the
// sample-loading dialog and shows the preset and library choices.
class QVFileManagerPluginDelegate : public QVFileManagerDelegate
{
public:
    explicit QVFileManagerPluginDelegate (QVScreenOwner& processor);

    void showMessage (const juce::String& message, int width, int height) override;
    void askYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                   std::function<void (bool)> answerCallback, int width, int height, bool keepOthersOpen) override;
    void choosePreset (const juce::Array<juce::URL>& presets, const juce::URL& library) override;
    void showVersionCheck (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen) override;
    void showMissingLibrary (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen) override;
    void showSampleLoadingDialog (bool reset) override;
    void chooseProductLibrary (const juce::Array<QVSampleLibraryRecord>& libraries) override;
    void presetLoaded() override;
    void loadingStarted (const juce::String& name) override;
    void loadingFinished() override;
    juce::Rectangle<int> getMainViewBounds() override;
    juce::Image createMainViewSnapshot (juce::Rectangle<int> area) override;
    void setMainViewSize (int width, int height) override;
    bool queryFlag() override;
    bool hasUserInterface() override;

private:
    // The processor's editor, or null when none is open.
    juce::AudioProcessorEditor* getEditor() const;

    // The open editor when it is the program's own, else null.
    QVAudioProcessorEditor* getProgramEditor() const;

    // The open editor's dialog manager, or null when no editor is open.
    QVModalManager* getModalManager() const;

    void showDialog (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen);

    QVScreenOwner& processor;

    JUCE_DECLARE_NON_COPYABLE (QVFileManagerPluginDelegate)
};

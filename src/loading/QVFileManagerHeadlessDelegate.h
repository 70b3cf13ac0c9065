#pragma once

#include "loading/QVFileManagerDelegate.h"

// The delegate for running without a user interface: every request becomes log lines, a
// yes/no question is answered "no" at once, and no choice is ever made.
class QVFileManagerHeadlessDelegate : public QVFileManagerDelegate
{
public:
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

    // The size of the main view in a plug-in window: (0, 0, 812, 375).
    juce::Rectangle<int> getMainViewBounds() override;

    // A null image.
    juce::Image createMainViewSnapshot (juce::Rectangle<int> area) override;

    void setMainViewSize (int width, int height) override;
    bool queryFlag() override;
    bool hasUserInterface() override;
};

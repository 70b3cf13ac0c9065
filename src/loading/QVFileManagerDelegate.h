#pragma once

#include "library/database/QVSampleLibraryRecord.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

class QVModal;

// Everything the file manager tells or asks the user goes through a delegate, so that the
// file manager itself never shows anything and also works where there is no window.
// Sizes are in pixels. keepOthersOpen shows a dialog on top of the dialogs already open
// instead of closing them first. Every operation is called on the message thread.
class QVFileManagerDelegate
{
public:
    virtual ~QVFileManagerDelegate() = default;

    virtual void showMessage (const juce::String& message, int width, int height) = 0;

    // The answer arrives through the callback, possibly never (when nobody can be asked).
    virtual void askYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                           std::function<void (bool)> answerCallback, int width, int height, bool keepOthersOpen) = 0;

    virtual void choosePreset (const juce::Array<juce::URL>& presets, const juce::URL& library) = 0;
    virtual void showVersionCheck (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen) = 0;
    virtual void showMissingLibrary (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen) = 0;
    virtual void showSampleLoadingDialog (bool reset) = 0;
    virtual void chooseProductLibrary (const juce::Array<QVSampleLibraryRecord>& libraries) = 0;
    virtual void presetLoaded() = 0;
    virtual void loadingStarted (const juce::String& name) = 0;
    virtual void loadingFinished() = 0;
    virtual juce::Rectangle<int> getMainViewBounds() = 0;
    virtual juce::Image createMainViewSnapshot (juce::Rectangle<int> area) = 0;
    virtual void setMainViewSize (int width, int height) = 0;
    virtual bool queryFlag() = 0;
    virtual bool hasUserInterface() = 0;
};

/*
 * Passes the file manager's requests on to whichever editor the processor has open at the moment
 * of the call. The forwarding methods look the editor up afresh through getProgramEditor, and
 * those that open a message, question or dialog go one step further to its dialog manager through
 * getModalManager. No editor pointer is kept between calls, so a window closed in the meantime is
 * met as null and not as a dangling pointer. A request that finds no editor ends there without an
 * error, and the methods that return bounds or a picture then return an empty one.
 */
#include "ui/performance/QVFileManagerPluginDelegate.h"

#include "ui/foundation/QVScreenOwner.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/loading/QVSampleLoadingModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

QVFileManagerPluginDelegate::QVFileManagerPluginDelegate (QVScreenOwner& processorToUse)
    : processor (processorToUse)
{
}

juce::AudioProcessorEditor* QVFileManagerPluginDelegate::getEditor() const
{
    // JUCE takes the processor's editor lock only for this read; no dialog is ever built
    // or shown while it is held.
    return processor.getAudioProcessor().getActiveEditor();
}

QVAudioProcessorEditor* QVFileManagerPluginDelegate::getProgramEditor() const
{
    // The cast gives null both for no editor and for an editor of another class, so callers need a
    // single null test.
    return dynamic_cast<QVAudioProcessorEditor*> (getEditor());
}

QVModalManager* QVFileManagerPluginDelegate::getModalManager() const
{
    if (auto* editor = getProgramEditor())
        return &editor->getModalManager();

    return nullptr;
}

void QVFileManagerPluginDelegate::showMessage (const juce::String& message, int width, int height)
{
    if (auto* manager = getModalManager())
        manager->showSizedMessage (message, width, height);
}

void QVFileManagerPluginDelegate::askYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                                            std::function<void (bool)> answerCallback, int width, int height, bool keepOthersOpen)
{
    // With no manager the callback is destroyed without being called, so a caller must not count
    // on it to continue or clean up.
    if (auto* manager = getModalManager())
        manager->askYesNo (question, yesText, noText, std::move (answerCallback), width, height, keepOthersOpen);
}

void QVFileManagerPluginDelegate::choosePreset (const juce::Array<juce::URL>& presets, const juce::URL& library)
{
    if (auto* editor = getProgramEditor())
        editor->showChooseLibraryPresetModal (presets, library);
}

void QVFileManagerPluginDelegate::showVersionCheck (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen)
{
    showDialog (std::move (dialog), width, height, keepOthersOpen);
}

void QVFileManagerPluginDelegate::showMissingLibrary (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen)
{
    showDialog (std::move (dialog), width, height, keepOthersOpen);
}

void QVFileManagerPluginDelegate::showDialog (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen)
{
    // The dialog is moved on to the manager. With no editor, this reference is released on return
    // and the dialog goes with it unless the caller kept another.
    if (auto* manager = getModalManager())
        manager->showModal (std::move (dialog), width, height, keepOthersOpen);
}

void QVFileManagerPluginDelegate::showSampleLoadingDialog (bool reset)
{
    auto* editor = getProgramEditor();

    if (editor == nullptr)
        return;

    if (reset)
    {
        // The same load, shown again: what was already taken from the queue stays listed.
        auto& dialog = editor->getSampleLoadingDialog();
        dialog.showLoadingAgain();
        dialog.appendPendingMessages();
    }

    editor->showSampleLoadingDialog();
}

void QVFileManagerPluginDelegate::chooseProductLibrary (const juce::Array<QVSampleLibraryRecord>& libraries)
{
    if (auto* editor = getProgramEditor())
        editor->showChooseProductLibraryModal (libraries);
}

void QVFileManagerPluginDelegate::presetLoaded()
{
}

void QVFileManagerPluginDelegate::loadingStarted (const juce::String& name)
{
    if (auto* editor = getProgramEditor())
        editor->sampleLibraryLoadingBegins (name);
}

void QVFileManagerPluginDelegate::loadingFinished()
{
    if (auto* editor = getProgramEditor())
        editor->getSampleLoadingDialog().sampleLibraryLoadingEnded();
}

// These bounds are in the coordinates of the screen's parent, while createMainViewSnapshot expects
// an area in the screen's own.
juce::Rectangle<int> QVFileManagerPluginDelegate::getMainViewBounds()
{
    if (auto* editor = getProgramEditor())
        return editor->getMainViewScreen().getBounds();

    return {};
}

juce::Image QVFileManagerPluginDelegate::createMainViewSnapshot (juce::Rectangle<int> area)
{
    auto* editor = getProgramEditor();

    if (editor == nullptr)
        return {};

    auto& mainView = editor->getMainViewScreen();
    // Cuts the area down to what the screen covers: on an 800 x 400 screen, (750, 300, 100, 200)
    // becomes (750, 300, 50, 100). An area wholly outside becomes empty and is turned away below.
    const auto clipped = area.getIntersection (mainView.getLocalBounds());

    if (clipped.isEmpty())
        return {};

    // Scale 1 gives one pixel per unit of the component, so the picture has exactly the clipped
    // size.
    return mainView.createComponentSnapshot (clipped, true, 1.0f);
}

void QVFileManagerPluginDelegate::setMainViewSize (int width, int height)
{
    if (auto* editor = getProgramEditor())
        editor->getMainViewScreen().setSize (width, height);
}

bool QVFileManagerPluginDelegate::queryFlag()
{
    return false;
}

bool QVFileManagerPluginDelegate::hasUserInterface()
{
    return true;
}

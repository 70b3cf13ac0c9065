/*
 * Carries the file manager's requests to the plug-in's editor window. Messages and questions open
 * asynchronous alert boxes tied to the editor, while the size and snapshot calls work on the
 * editor component directly. The editor can come and go while the processor lives on, so each of
 * these calls fetches it afresh and handles its absence. The custom dialogs and the loading
 * notifications have empty bodies here.
 */
#include "loading/QVFileManagerPluginDelegate.h"

#include "engine/processor/QVAudioProcessor.h"

// Only a reference is kept, so the processor must outlive this delegate.
QVFileManagerPluginDelegate::QVFileManagerPluginDelegate (QVAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

juce::AudioProcessorEditor* QVFileManagerPluginDelegate::getEditor() const
{
    // JUCE takes the processor's editor lock only for this read; no dialog is ever built
    // or shown while it is held.
    return processor.getActiveEditor();
}

void QVFileManagerPluginDelegate::showMessage (const juce::String& message, int, int)
{
    auto* editor = getEditor();

    if (editor == nullptr)
        return;

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::NoIcon)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (editor),
                                  nullptr);
}

// Returns before the user has answered. The callback is moved into the lambda because it has to
// outlive this call, and whatever it captures must still be valid when a button is pressed later.
void QVFileManagerPluginDelegate::askYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                                            std::function<void (bool)> answerCallback, int, int, bool)
{
    auto* editor = getEditor();

    // Without an editor the callback is dropped uncalled, so a caller must not count on getting an
    // answer.
    if (editor == nullptr)
        return;

    // The first button answers 1, the second 0.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withMessage (question)
                                      .withButton (yesText)
                                      .withButton (noText)
                                      .withAssociatedComponent (editor),
                                  [callback = std::move (answerCallback)] (int result)
                                  {
                                      // Only the yes button gives true: result 1 passes true,
                                      // result 0 passes false.
                                      if (callback)
                                          callback (result == 1);
                                  });
}

void QVFileManagerPluginDelegate::choosePreset (const juce::Array<juce::URL>&, const juce::URL&)
{
}

void QVFileManagerPluginDelegate::showVersionCheck (std::shared_ptr<QVModal>, int, int, bool)
{
}

void QVFileManagerPluginDelegate::showMissingLibrary (std::shared_ptr<QVModal>, int, int, bool)
{
}

void QVFileManagerPluginDelegate::showSampleLoadingDialog (bool)
{
}

void QVFileManagerPluginDelegate::chooseProductLibrary (const juce::Array<QVSampleLibraryRecord>&)
{
}

void QVFileManagerPluginDelegate::presetLoaded()
{
}

void QVFileManagerPluginDelegate::loadingStarted (const juce::String&)
{
}

void QVFileManagerPluginDelegate::loadingFinished()
{
}

juce::Rectangle<int> QVFileManagerPluginDelegate::getMainViewBounds()
{
    if (auto* editor = getEditor())
        return editor->getLocalBounds();

    // An empty rectangle means that no editor is open.
    return {};
}

juce::Image QVFileManagerPluginDelegate::createMainViewSnapshot (juce::Rectangle<int> area)
{
    auto* editor = getEditor();

    if (editor == nullptr)
        return {};

    // Keeps the snapshot within the editor, so the image can be smaller than the area asked for.
    // With an 812 by 375 editor, an area of 100 by 100 at (800, 0) is cut to 12 by 100.
    const auto clipped = area.getIntersection (editor->getLocalBounds());

    if (clipped.isEmpty())
        return {};

    // The scale of 1.0 gives one image pixel per component unit, whatever the display's scaling.
    return editor->createComponentSnapshot (clipped, true, 1.0f);
}

void QVFileManagerPluginDelegate::setMainViewSize (int width, int height)
{
    if (auto* editor = getEditor())
        editor->setSize (width, height);
}

bool QVFileManagerPluginDelegate::queryFlag()
{
    return false;
}

// Stays true while the editor is closed, so it does not promise that a question will be shown.
bool QVFileManagerPluginDelegate::hasUserInterface()
{
    return true;
}

/*
 * Stands in for a user interface by turning what the file manager tells or asks into log text.
 * Messages, questions and load progress go through two small helpers to the shared logger, and are
 * dropped when there is none. Questions are settled within the call, so a load never waits for a
 * person. Calls that want a value back get fixed ones, and nothing is remembered between calls.
 */
#include "loading/QVFileManagerHeadlessDelegate.h"

#include "shared/QVLogger.h"

namespace
{
    void log (QVLogger::LogLevel level, const juce::String& text)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log (level, text);
    }

    void logInfo (const juce::String& text)
    {
        log (QVLogger::info, text);
    }
}

void QVFileManagerHeadlessDelegate::showMessage (const juce::String& message, int, int)
{
    logInfo ("[Message] " + message);
}

// The callback runs before this function returns, so the caller must have everything the answer
// touches ready before asking.
void QVFileManagerHeadlessDelegate::askYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                                              std::function<void (bool)> answerCallback, int, int, bool)
{
    logInfo ("[Yes/No Question] " + question);
    logInfo ("  Options: " + yesText + " / " + noText);
    logInfo ("  Headless mode: defaulting to NO");

    // Calling an empty std::function throws, so a caller that passes no callback gets only the log
    // lines.
    if (answerCallback)
        answerCallback (false);
}

void QVFileManagerHeadlessDelegate::choosePreset (const juce::Array<juce::URL>& presets, const juce::URL& library)
{
    // Passing false leaves the URL's query parameters out of the log.
    logInfo ("[Choose Preset Dialog] Library: " + library.toString (false));
    logInfo ("  Available presets:");

    for (const auto& preset : presets)
        logInfo ("    - " + preset.getFileName());

    logInfo ("  Headless mode: the first preset is loaded");
}

// The dialog is never used; this call's share of its ownership ends on return.
void QVFileManagerHeadlessDelegate::showVersionCheck (std::shared_ptr<QVModal>, int, int, bool)
{
    log (QVLogger::warning, "[Version Check] Modal displayed");
}

void QVFileManagerHeadlessDelegate::showMissingLibrary (std::shared_ptr<QVModal>, int, int, bool)
{
    log (QVLogger::error, "[Missing Library] Modal displayed");
}

void QVFileManagerHeadlessDelegate::showSampleLoadingDialog (bool reset)
{
    logInfo (reset ? "[Sample Loading] Modal shown" : "[Sample Loading] Modal hidden");
}

void QVFileManagerHeadlessDelegate::chooseProductLibrary (const juce::Array<QVSampleLibraryRecord>& libraries)
{
    logInfo ("[Choose Product Library]");
    logInfo ("  Available libraries: " + juce::String (libraries.size()));

    for (const auto& library : libraries)
        logInfo ("    - " + library.name);

    logInfo ("  Headless mode: no selection made");
}

void QVFileManagerHeadlessDelegate::presetLoaded()
{
    logInfo ("[UI] Preset loaded, would update UI in plugin mode");
}

void QVFileManagerHeadlessDelegate::loadingStarted (const juce::String& name)
{
    logInfo ("[Loading] Starting: " + name);
}

void QVFileManagerHeadlessDelegate::loadingFinished()
{
    logInfo ("[Loading] Finished");
}

// The rectangle is constant: a size given to setMainViewSize does not show up here.
juce::Rectangle<int> QVFileManagerHeadlessDelegate::getMainViewBounds()
{
    return { 0, 0, 812, 375 };
}

// Callers must check the image for validity before drawing or reading its size.
juce::Image QVFileManagerHeadlessDelegate::createMainViewSnapshot (juce::Rectangle<int>)
{
    return {};
}

void QVFileManagerHeadlessDelegate::setMainViewSize (int, int)
{
}

bool QVFileManagerHeadlessDelegate::queryFlag()
{
    return false;
}

bool QVFileManagerHeadlessDelegate::hasUserInterface()
{
    return false;
}

/*
 * Loads the log file's text into a text panel dialog while the dialog is being built.
 */
#include "ui/foundation/QVConsoleLogModal.h"

#include "shared/QVLogger.h"

QVConsoleLogModal::QVConsoleLogModal()
    : QVTextPanelModal ({}, "CONSOLE", "log")
{
    // With no logger the file is a default juce::File, which does not exist on disk, so the view
    // gets an empty string.
    const auto* logger = QVLogger::getInstance();
    const auto file = logger != nullptr ? logger->getLogFile() : juce::File();

    getLogView().setText (file.existsAsFile() ? file.loadFileAsString() : juce::String(), false);
}

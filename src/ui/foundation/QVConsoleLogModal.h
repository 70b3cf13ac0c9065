#pragma once

#include "ui/foundation/QVTextPanelModal.h"

// The text of the current log file under the title "CONSOLE", read once when the dialog is
// made; empty when the file is missing or cannot be read.
class QVConsoleLogModal : public QVTextPanelModal
{
public:
    QVConsoleLogModal();

    juce::TextEditor& getLogView() noexcept  { return getTextView(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConsoleLogModal)
};

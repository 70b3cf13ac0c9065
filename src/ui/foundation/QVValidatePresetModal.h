#pragma once

#include "loading/QVPresetValidation.h"
#include "ui/foundation/QVTextPanelModal.h"

// The numbered report of one validation of the preset file under "PRESET VALIDATION", built
// once; it never validates again.
class QVValidatePresetModal : public QVTextPanelModal
{
public:
    explicit QVValidatePresetModal (const QVPresetValidationResult& result);

    juce::TextEditor& getReport() noexcept  { return getTextView(); }

private:
    const QVPresetValidationResult result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVValidatePresetModal)
};

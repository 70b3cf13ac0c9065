/*
 * Turns a finished validation result into report text once, in the constructor, leaving its
 * display to the text panel base.
 */
#include "ui/foundation/QVValidatePresetModal.h"

QVValidatePresetModal::QVValidatePresetModal (const QVPresetValidationResult& resultToShow)
    : QVTextPanelModal ("presetValidationTitle", "PRESET VALIDATION", "presetValidationReport"),
      result (resultToShow)
{
    // Long report lines wrap at words.
    getReport().setMultiLine (true, true);
    getReport().setText (result.createReport(), false);
}

#pragma once

#include <juce_core/juce_core.h>

// What the instrument model needs of the file manager that loads its preset: where the
// preset's relative paths lead, a place to record the problems found in it, and the start
// of sample loading when zones are added. The file manager sits above the model and
// implements it; the model's owner hands it out (QVInstrumentOwner::getPresetContext).
class QVPresetContext
{
public:
    virtual ~QVPresetContext() = default;

    // Folder of the current preset, where relative paths are tried first. Written on the
    // message thread before sample loading starts.
    virtual juce::File getPresetFolder() const = 0;

    // The file under the preset folder, else under the sample folder, when it exists there
    // (exact letter case); else an empty File.
    virtual juce::File resolvePresetRelativeFile (const juce::String& path) const = 0;

    // Records a problem of the current preset. Severity 0 is a warning, 1 an error. Any
    // thread may call it.
    virtual void addPresetIssue (juce::String text, int severity) = 0;

    // Starts loading the samples of the instrument's sounds. Any thread may call it.
    virtual void loadSamplesAsNeeded() = 0;
};

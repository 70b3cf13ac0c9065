#pragma once

#include <juce_core/juce_core.h>

// Decides at which pitch each MIDI note sounds. Only standard twelve-tone equal
// temperament with A4 at 440 Hz is played so far; the scale and mapping texts and their
// source files are kept for the host state.
class QVTuningManager
{
public:
    QVTuningManager();

    // The built-in scale: twelve-tone equal temperament.
    static const juce::String& getBuiltInScaleText();

    // Back to equal temperament at A4 = 440 Hz; the source files are forgotten, the texts kept.
    void resetToStandardTuning();

    // The fractional MIDI note number at which a note sounds; audio thread.
    float getTunedNoteNumber (int note) const noexcept  { return (float) note; }

    // 0 standard tuning (notes sound as they are), 1 the tuning table.
    int customTuning = 0;

    juce::URL scaleFile, keyboardMappingFile;
    juce::String scaleText, keyboardMappingText;
    juce::String scaleName;

    float a4Frequency = 440.0f;

    // Whether the tuning may follow an external tuning source.
    bool mtsClientEnabled = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTuningManager)
};

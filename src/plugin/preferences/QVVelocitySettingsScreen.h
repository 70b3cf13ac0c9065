#pragma once

#include "ui/foundation/QVGenericGraph.h"
#include "ui/foundation/QVLabel.h"
#include "plugin/preferences/QVSettingsNumericInput.h"

class QVAudioProcessor;

// The "Velocity" page of the per-instrument settings: the velocity preprocessor's output
// range, compression, drive and random spread, with the resulting mapping plotted. Edits
// change the processor's live values; only the two buttons write the settings file.
// Message thread only.
class QVVelocitySettingsScreen : public juce::Component,
                                 public QVNumericInput::Listener
{
public:
    explicit QVVelocitySettingsScreen (QVAudioProcessor& processor);
    ~QVVelocitySettingsScreen() override;

    void numericInputValueChanged (const QVNumericInput* input, double value) override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    QVNumericInput& getOutLowInput() noexcept       { return outLow; }
    QVNumericInput& getOutHighInput() noexcept      { return outHigh; }
    QVNumericInput& getCompressionInput() noexcept  { return compression; }
    QVNumericInput& getDriveInput() noexcept        { return drive; }
    QVNumericInput& getRandomInput() noexcept       { return random; }
    QVGenericGraph& getGraph() noexcept             { return graph; }
    juce::TextButton& getSaveButton() noexcept      { return saveButton; }
    juce::TextButton& getRestoreButton() noexcept   { return restoreButton; }

private:
    void showLiveValues();
    void restoreFactorySettings();

    QVAudioProcessor& processor;

    QVLabel title { "MIDI Velocity Settings", "MIDI Velocity Settings" };
    QVSettingsNumericInput outLow, outHigh, compression, drive, random;
    QVGenericGraph graph;
    juce::TextButton saveButton { "Save as User Default" }, restoreButton { "Restore Factory Settings" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVelocitySettingsScreen)
};

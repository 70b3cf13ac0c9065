#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

// The dialog of a tool that renders new notes on a worker: three choice rows and Apply
// while idle; once applied it stays open, shows the run's progress and finally its result,
// and Cancel asks the run to stop instead of closing. A dialog runs once: a new attempt
// needs a new dialog. Message thread only.
class QVNoteGeneratorModal : public QVModal,
                             public juce::Button::Listener
{
public:
    enum State
    {
        idle = 0,
        running = 1,
        finished = 2
    };

    ~QVNoteGeneratorModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // End states: the text shown in place of the progress, Cancel becoming "Close".
    void finishWithMessage (const juce::String& text);
    void finishWithCounts (int generated, int skipped);

    // "Generating... (done / total)" with the bar at done / total.
    void showProgress (int done, int total);

    // Installed by the run: raises its cancel flag.
    std::function<void()> onCancel;

    int getState() const noexcept                  { return state; }
    double getProgress() const noexcept            { return progress; }
    QVLabel& getTitleLabel() noexcept              { return title; }
    QVLabel& getCaption (int row) noexcept         { return captions[(size_t) row]; }
    juce::ComboBox& getChoiceBox (int row) noexcept { return boxes[(size_t) row]; }
    QVLabel& getStatusLabel() noexcept             { return status; }
    juce::ProgressBar& getProgressBar() noexcept   { return progressBar; }
    QVEditorButton& getCancelButton() noexcept     { return cancelButton; }
    QVEditorButton& getApplyButton() noexcept      { return applyButton; }

protected:
    QVNoteGeneratorModal (const juce::String& titleText, const std::array<juce::String, 3>& captionTexts,
                          juce::String skippedReasonText);

    // Hands the chosen settings to the run.
    virtual void apply() = 0;

private:
    void startRunning();

    int state = idle;
    QVLabel title;
    std::array<QVLabel, 3> captions;
    std::array<juce::ComboBox, 3> boxes;
    std::vector<juce::FlexBox> rows;
    QVLabel status;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    QVEditorButton cancelButton { "Cancel", 6, 0 };
    QVEditorButton applyButton { "Apply", 7, 0 };
    const juce::String skippedReason;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVNoteGeneratorModal)
};

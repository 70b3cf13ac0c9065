#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"
#include "ui/foundation/QVNumericInput.h"

#include <functional>

// "Set Loop From Percentages": asks where the loop starts and ends, in percent of each
// sample's whole file. Apply hands both values on as entered (an end before the start is
// the tool's to handle) and closes; Cancel only closes, as does a click outside.
// Message thread only.
class QVSetLoopFromPercentagesModal : public QVModal,
                                      private juce::Button::Listener
{
public:
    explicit QVSetLoopFromPercentagesModal (std::function<void (double startPercent, double endPercent)> applyCallback);
    ~QVSetLoopFromPercentagesModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool usesEditorLookAndFeel() const override  { return true; }

    QVLabel& getTitleLabel() noexcept               { return titleLabel; }
    QVLabel& getNoteLabel() noexcept                { return noteLabel; }
    QVNumericInput& getLoopStartInput() noexcept    { return loopStart; }
    QVNumericInput& getLoopEndInput() noexcept      { return loopEnd; }
    QVEditorButton& getCancelButton() noexcept      { return cancelButton; }
    QVEditorButton& getApplyButton() noexcept       { return applyButton; }

private:
    void buttonClicked (juce::Button* button) override;

    QVLabel titleLabel { {}, "Set Loop From Percentages" };
    QVLabel noteLabel { {}, "Percentages are of each sample's total file length, not its trimmed region." };
    QVNumericInput loopStart, loopEnd;
    QVEditorButton cancelButton { "Cancel", 6, 0 };
    QVEditorButton applyButton { "Apply", 7, 0 };
    std::function<void (double, double)> onApply;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSetLoopFromPercentagesModal)
};

#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"
#include "ui/foundation/QVNumericInput.h"

#include <functional>

// "Distribute Evenly Across Range": asks for the lowest and highest note to spread the
// selected zones over. Apply hands both notes on, the lower first whichever field holds it,
// and closes; Cancel only closes, as does a click outside. Message thread only.
class QVDistributeSamplesModal : public QVModal,
                                 private juce::Button::Listener
{
public:
    explicit QVDistributeSamplesModal (std::function<void (int lowNote, int highNote)> applyCallback);
    ~QVDistributeSamplesModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool usesEditorLookAndFeel() const override  { return true; }

    QVLabel& getTitleLabel() noexcept              { return titleLabel; }
    QVLabel& getDescriptionLabel() noexcept        { return descriptionLabel; }
    QVNumericInput& getLowNoteInput() noexcept     { return lowNote; }
    QVNumericInput& getHighNoteInput() noexcept    { return highNote; }
    QVEditorButton& getCancelButton() noexcept     { return cancelButton; }
    QVEditorButton& getApplyButton() noexcept      { return applyButton; }

private:
    void buttonClicked (juce::Button* button) override;

    QVLabel titleLabel { {}, "Distribute Evenly Across Range" };
    QVLabel descriptionLabel { {}, "Spreads the selected samples' root notes and ranges evenly, preserving their current pitch order." };
    QVNumericInput lowNote, highNote;
    QVEditorButton cancelButton { "Cancel", 6, 0 };
    QVEditorButton applyButton { "Apply", 7, 0 };
    std::function<void (int, int)> onApply;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVDistributeSamplesModal)
};

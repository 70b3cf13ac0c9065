#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>
#include <memory>
#include <vector>

// "Auto Map Zones": where the selected samples' root notes, round robins and velocity
// layers come from, how their key ranges follow, and what each "_"-separated part of the
// example file name means. Apply hands the choices on and closes; Cancel only closes, as
// does a click outside. Message thread only.
class QVAutoMapZonesModal : public QVModal,
                            private juce::Button::Listener
{
public:
    struct Result
    {
        int rootNoteSource = 0;        // 0 leave as is, 1 from the audio file's metadata, 2 from the file name
        int roundRobinSource = 0;      // 0 none, 1 from the file name
        int velocityLayerSource = 0;   // 0 none, 1 from the file name
        int noteRangeMode = 0;         // 0 don't change, 1 root at the top, 2 in the middle, 3 at the bottom
        juce::Array<int> tokenRoles;   // QVFilenameTokenRole values, element 0 for the name's last part
    };

    // One row per example token, in file-name order.
    QVAutoMapZonesModal (const juce::StringArray& exampleTokens, std::function<void (const Result&)> applyCallback);
    ~QVAutoMapZonesModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool usesEditorLookAndFeel() const override  { return true; }

    // What Apply would hand on now.
    Result getResult() const;

    // 0 root note, 1 round robin, 2 velocity layer, 3 note range.
    juce::ComboBox& getOptionBox (int index) noexcept         { return optionBoxes[index]; }
    QVLabel& getOptionLabel (int index) noexcept              { return optionLabels[index]; }
    int getNumTokenRows() const noexcept                      { return (int) tokenLabels.size(); }
    QVLabel& getTokenLabel (int row) noexcept                 { return *tokenLabels[(size_t) row]; }
    juce::ComboBox& getTokenRoleBox (int row) noexcept        { return *tokenRoleBoxes[(size_t) row]; }
    QVLabel& getTitleLabel() noexcept                         { return titleLabel; }
    QVLabel& getCaptionLabel() noexcept                       { return captionLabel; }
    QVEditorButton& getCancelButton() noexcept                { return cancelButton; }
    QVEditorButton& getApplyButton() noexcept                 { return applyButton; }

private:
    void buttonClicked (juce::Button* button) override;

    QVLabel titleLabel { {}, "Auto Map Zones" };
    QVLabel optionLabels[4];
    juce::ComboBox optionBoxes[4];
    QVLabel captionLabel { {}, "Filename tokens (used by any \"From Filename\" option above):" };
    std::vector<std::unique_ptr<QVLabel>> tokenLabels;
    std::vector<std::unique_ptr<juce::ComboBox>> tokenRoleBoxes;
    std::vector<juce::FlexBox> tokenRows, optionRows;
    QVEditorButton cancelButton { "Cancel", 6, 0 };
    QVEditorButton applyButton { "Apply", 7, 0 };
    std::function<void (const Result&)> onApply;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAutoMapZonesModal)
};

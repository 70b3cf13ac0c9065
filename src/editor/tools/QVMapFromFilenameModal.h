#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>
#include <memory>
#include <vector>

// "Map From Filename": what each "_"-separated part of the example file name means, and
// which part, if any, names the zone's group (at most one "Group Name" toggle is on; the
// one that is on can be switched off again). Apply hands the choices on and closes; Cancel
// only closes, as does a click outside. Message thread only.
class QVMapFromFilenameModal : public QVModal,
                               private juce::Button::Listener
{
public:
    struct Result
    {
        juce::Array<int> tokenRoles;   // QVFilenameTokenRole values, element 0 for the name's last part
        int groupNameToken = -1;       // counted from the end like the roles; -1 for none
    };

    // One row per example token, in file-name order.
    QVMapFromFilenameModal (const juce::StringArray& exampleTokens, std::function<void (const Result&)> applyCallback);
    ~QVMapFromFilenameModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool usesEditorLookAndFeel() const override  { return true; }

    // What Apply would hand on now.
    Result getResult() const;

    int getNumTokenRows() const noexcept                      { return (int) tokenLabels.size(); }
    QVLabel& getTokenLabel (int row) noexcept                 { return *tokenLabels[(size_t) row]; }
    juce::ComboBox& getTokenRoleBox (int row) noexcept        { return *tokenRoleBoxes[(size_t) row]; }
    juce::ToggleButton& getGroupNameToggle (int row) noexcept { return *groupNameToggles[(size_t) row]; }
    QVLabel& getTitleLabel() noexcept                         { return titleLabel; }
    QVLabel& getDescriptionLabel() noexcept                   { return descriptionLabel; }
    QVEditorButton& getCancelButton() noexcept                { return cancelButton; }
    QVEditorButton& getApplyButton() noexcept                 { return applyButton; }

private:
    void buttonClicked (juce::Button* button) override;

    QVLabel titleLabel { {}, "Map From Filename" };
    QVLabel descriptionLabel { {}, "Assign a meaning to each underscore-separated part of the filename (example below)." };
    std::vector<std::unique_ptr<QVLabel>> tokenLabels;
    std::vector<std::unique_ptr<juce::ComboBox>> tokenRoleBoxes;
    std::vector<std::unique_ptr<juce::ToggleButton>> groupNameToggles;
    std::vector<juce::FlexBox> tokenRows;
    QVEditorButton cancelButton { "Cancel", 6, 0 };
    QVEditorButton applyButton { "Apply", 7, 0 };
    std::function<void (const Result&)> onApply;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMapFromFilenameModal)
};

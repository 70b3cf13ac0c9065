/*
 * Builds one row per part of an example file name, with a label, a role box and a group toggle,
 * and reports the choices when Apply is clicked. The three vectors run in parallel: index i is the
 * same part in each, and both layout and result rely on that. Parts are reported by their position
 * from the end of the name, not from the start.
 */
#include "editor/tools/QVMapFromFilenameModal.h"

#include "editor/tools/QVToolDialogLayout.h"

QVMapFromFilenameModal::QVMapFromFilenameModal (const juce::StringArray& exampleTokens, std::function<void (const Result&)> applyCallback)
    : onApply (std::move (applyCallback))
{
    titleLabel.setStyle (2);
    titleLabel.setJustificationType (juce::Justification::centred);
    descriptionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);

    for (const auto& token : exampleTokens)
    {
        // Each control lives behind its own pointer, so its address stays the same while the
        // vectors grow; the parent component refers to its children by address.
        auto& label = *tokenLabels.emplace_back (std::make_unique<QVLabel> (juce::String(), token));
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);

        auto& box = *tokenRoleBoxes.emplace_back (std::make_unique<juce::ComboBox>());
        QVToolDialogLayout::addTokenRoleItems (box);
        addAndMakeVisible (box);

        auto& toggle = *groupNameToggles.emplace_back (std::make_unique<juce::ToggleButton> ("Group Name"));
        toggle.addListener (this);
        addAndMakeVisible (toggle);
    }

    addAndMakeVisible (cancelButton);
    addAndMakeVisible (applyButton);
    cancelButton.addListener (this);
    applyButton.addListener (this);
}

QVMapFromFilenameModal::~QVMapFromFilenameModal()
{
    for (auto& toggle : groupNameToggles)
        toggle->removeListener (this);

    cancelButton.removeListener (this);
    applyButton.removeListener (this);
    onApply = nullptr;
}

void QVMapFromFilenameModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVMapFromFilenameModal::resized()
{
    namespace layout = QVToolDialogLayout;

    // The rows are kept: the column's items point at them while it lays them out.
    tokenRows.assign (tokenLabels.size(), {});

    juce::FlexBox column, buttons;
    column.items.add (layout::item (titleLabel, 24.0f));
    column.items.add (layout::item (descriptionLabel, 40.0f));

    for (size_t i = 0; i < tokenRows.size(); ++i)
    {
        // The role box and toggle have fixed widths and the label takes what is left, which lines
        // the columns up across rows.
        auto& row = tokenRows[i];
        row.items.add (juce::FlexItem (*tokenLabels[i]).withFlex (1.0f));
        row.items.add (juce::FlexItem (*tokenRoleBoxes[i]).withWidth (160.0f));
        row.items.add (juce::FlexItem (*groupNameToggles[i]).withWidth (110.0f).withMargin ({ 0.0f, 0.0f, 0.0f, 8.0f }));
        column.items.add (layout::item (row, 28.0f, 4.0f));
    }

    column.items.add (layout::buttonRow (buttons, cancelButton, applyButton));
    layout::layOut (column, *this);
}

QVMapFromFilenameModal::Result QVMapFromFilenameModal::getResult() const
{
    Result result;
    result.tokenRoles = QVToolDialogLayout::tokenRolesFromTheEnd (tokenRoleBoxes);

    // Counts from the last part: with three rows the first toggle gives 2 and the last gives 0.
    // With no toggle on, the result keeps its default.
    const auto rows = (int) groupNameToggles.size();

    for (int row = 0; row < rows; ++row)
        if (groupNameToggles[(size_t) row]->getToggleState())
            result.groupNameToken = rows - 1 - row;

    return result;
}

void QVMapFromFilenameModal::buttonClicked (juce::Button* button)
{
    // Taken first and held until the method returns, so it covers both the apply callback and
    // closeSelf.
    const auto keepAlive = keepAliveDuringCallback();

    for (auto& toggle : groupNameToggles)
    {
        if (toggle.get() != button)
            continue;

        // One part names the group at most: switching one on switches the others off.
        if (toggle->getToggleState())
            for (auto& other : groupNameToggles)
                if (other != toggle)
                    other->setToggleState (false, juce::dontSendNotification);

        // A toggle click ends here and leaves the dialog open. The other toggles were switched off
        // without notification, so they do not call back into this method.
        return;
    }

    // The choices are read and handed over while the dialog is still open. Cancel skips this and
    // goes straight to closing.
    if (button == &applyButton && onApply)
        onApply (getResult());

    closeSelf();
}

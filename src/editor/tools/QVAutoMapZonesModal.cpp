/*
 * Builds a dialog from four fixed option rows and one row per example token, and turns its
 * selections into a Result of zero-based choices. The constructor creates the child components,
 * resized() rebuilds the row boxes around them, and a press of Apply passes getResult() to the
 * callback before the modal closes itself.
 */
#include "editor/tools/QVAutoMapZonesModal.h"

#include "editor/tools/QVToolDialogLayout.h"

namespace
{
    // Item id 2 and up stand for 1 and up; id 1 (and nothing chosen) for 0.
    int choiceOf (const juce::ComboBox& box)
    {
        // With nothing chosen getSelectedId() is 0, so the subtraction gives -1 and jmax lifts it
        // to 0.
        return juce::jmax (0, box.getSelectedId() - 1);
    }
}

QVAutoMapZonesModal::QVAutoMapZonesModal (const juce::StringArray& exampleTokens, std::function<void (const Result&)> applyCallback)
    : onApply (std::move (applyCallback))
{
    titleLabel.setStyle (2);
    titleLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    const char* const names[] { "Root Note:", "Round Robin:", "Velocity Layer:", "Note Range:" };
    const juce::StringArray items[] {
        { "Leave As-Is", "From Audio File Metadata", "From Filename (below)" },
        { "None", "From Filename (below)" },
        { "None", "From Filename (below)" },
        { "Don't Change", "Root At Top Of Range", "Root At Middle Of Range", "Root At Bottom Of Range" },
    };

    for (int i = 0; i < 4; ++i)
    {
        optionLabels[i].setText (names[i], juce::dontSendNotification);
        // Ids run from 1 in list order, as JUCE keeps id 0 for no selection. choiceOf() therefore
        // depends on the order of the strings above.
        optionBoxes[i].addItemList (items[i], 1);
        optionBoxes[i].setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (optionLabels[i]);
        addAndMakeVisible (optionBoxes[i]);
    }

    addAndMakeVisible (captionLabel);

    for (const auto& token : exampleTokens)
    {
        // The components live behind unique_ptr, so the vectors can grow while the child pointers
        // held by the parent stay valid.
        auto& label = *tokenLabels.emplace_back (std::make_unique<QVLabel> (juce::String(), token));
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);

        auto& box = *tokenRoleBoxes.emplace_back (std::make_unique<juce::ComboBox>());
        QVToolDialogLayout::addTokenRoleItems (box);
        addAndMakeVisible (box);
    }

    addAndMakeVisible (cancelButton);
    addAndMakeVisible (applyButton);
    cancelButton.addListener (this);
    applyButton.addListener (this);
}

QVAutoMapZonesModal::~QVAutoMapZonesModal()
{
    cancelButton.removeListener (this);
    applyButton.removeListener (this);
    // Releases the callback and whatever it captured while the child components still exist.
    onApply = nullptr;
}

void QVAutoMapZonesModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVAutoMapZonesModal::resized()
{
    namespace layout = QVToolDialogLayout;

    // The rows are kept: the column's items point at them while it lays them out.
    optionRows.assign (4, {});
    // Sized up front, since a vector that grew while the column pointed at its rows would leave
    // those pointers dangling. Assigning also drops the items of the previous layout.
    tokenRows.assign (tokenLabels.size(), {});

    juce::FlexBox column, buttons;
    column.items.add (layout::item (titleLabel, 24.0f));

    for (size_t i = 0; i < 4; ++i)
    {
        auto& row = optionRows[i];
        row.items.add (juce::FlexItem (optionLabels[i]).withWidth (120.0f));
        row.items.add (juce::FlexItem (optionBoxes[i]).withFlex (1.0f));
        column.items.add (layout::item (row, 26.0f, 6.0f));
    }

    column.items.add (layout::item (captionLabel, 30.0f, 10.0f));

    for (size_t i = 0; i < tokenRows.size(); ++i)
    {
        auto& row = tokenRows[i];
        // The label stretches and the box is fixed, the reverse of the option rows, so the token
        // text gets the spare width.
        row.items.add (juce::FlexItem (*tokenLabels[i]).withFlex (1.0f));
        row.items.add (juce::FlexItem (*tokenRoleBoxes[i]).withWidth (160.0f));
        column.items.add (layout::item (row, 26.0f, 4.0f));
    }

    column.items.add (layout::buttonRow (buttons, cancelButton, applyButton));
    layout::layOut (column, *this);
}

QVAutoMapZonesModal::Result QVAutoMapZonesModal::getResult() const
{
    Result result;
    // The indexes follow the order of names and items in the constructor; moving a row there means
    // changing it here too.
    result.rootNoteSource = choiceOf (optionBoxes[0]);
    result.roundRobinSource = choiceOf (optionBoxes[1]);
    result.velocityLayerSource = choiceOf (optionBoxes[2]);
    result.noteRangeMode = choiceOf (optionBoxes[3]);
    // Rows follow the file name from its start, while element 0 of the roles belongs to its last
    // part: with three rows, the third row's role comes first.
    result.tokenRoles = QVToolDialogLayout::tokenRolesFromTheEnd (tokenRoleBoxes);
    return result;
}

void QVAutoMapZonesModal::buttonClicked (juce::Button* button)
{
    // Taken before the callback and held to the end of the function, since onApply may run any
    // code and closeSelf() still needs this object afterwards.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &applyButton && onApply)
        onApply (getResult());

    closeSelf();
}

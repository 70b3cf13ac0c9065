#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// What the tool dialogs share: the token-role choice of the two file-name dialogs, and the
// layout: a column inside the dialog 10 pixels in from every
// edge, items stacked from the top, ending with a row of "Cancel" and "Apply" at the right.
namespace QVToolDialogLayout
{
    // An item of fixed height with a top margin, for the column.
    juce::FlexItem item (juce::Component& component, float height, float topMargin = 0.0f);
    juce::FlexItem item (juce::FlexBox& row, float height, float topMargin = 0.0f);

    // Fills `row` with a growing spacer, the cancel button (80 wide, 10 to its right) and
    // the apply button (80 wide); returns the row's item: 30 high, 10 below what is above.
    juce::FlexItem buttonRow (juce::FlexBox& row, juce::Button& cancel, juce::Button& apply);

    // Items 1 "Ignore", 2 "Root Note", 3 "Round Robin", 4 "Velocity Layer", on "Ignore".
    void addTokenRoleItems (juce::ComboBox& box);

    // The boxes' roles from the last row to the first (QVFilenameTokenRole values: item id
    // minus 1, Ignore for anything else), so element 0 is the role of the name's last part.
    juce::Array<int> tokenRolesFromTheEnd (const std::vector<std::unique_ptr<juce::ComboBox>>& boxes);

    // Lays the column's items out over the dialog's bounds reduced by 10 on every side.
    void layOut (juce::FlexBox& column, const juce::Component& dialog);
}

/*
 * Builds the flex-box pieces of the tool dialogs and turns token menus into role numbers. A dialog
 * adds items to a column, ends it with buttonRow and calls layOut, which sets the bounds. Flex
 * items refer to their component or row, so both must outlive that call.
 */
#include "editor/tools/QVToolDialogLayout.h"

namespace QVToolDialogLayout
{
juce::FlexItem item (juce::Component& component, float height, float topMargin)
{
    return juce::FlexItem (component).withHeight (height).withMargin ({ topMargin, 0.0f, 0.0f, 0.0f });
}

juce::FlexItem item (juce::FlexBox& row, float height, float topMargin)
{
    return juce::FlexItem (row).withHeight (height).withMargin ({ topMargin, 0.0f, 0.0f, 0.0f });
}

juce::FlexItem buttonRow (juce::FlexBox& row, juce::Button& cancel, juce::Button& apply)
{
    // Emptied first, so that a reused row does not hold the buttons twice.
    row = {};
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (cancel).withWidth (80.0f).withMargin ({ 0.0f, 10.0f, 0.0f, 0.0f }));
    row.items.add (juce::FlexItem (apply).withWidth (80.0f));
    return item (row, 30.0f, 10.0f);
}

void addTokenRoleItems (juce::ComboBox& box)
{
    box.addItem ("Ignore", 1);
    box.addItem ("Root Note", 2);
    box.addItem ("Round Robin", 3);
    box.addItem ("Velocity Layer", 4);
    box.setSelectedId (1, juce::dontSendNotification);
}

juce::Array<int> tokenRolesFromTheEnd (const std::vector<std::unique_ptr<juce::ComboBox>>& boxes)
{
    juce::Array<int> roles;

    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box)
    {
        const auto itemId = (*box)->getSelectedId();
        // Boxes showing ids 2, 1, 4 from first to last give 3, 0, 1; an id of 0, JUCE's value for
        // no selection, also becomes 0.
        roles.add (itemId >= 2 && itemId <= 4 ? itemId - 1 : 0);
    }

    return roles;
}

void layOut (juce::FlexBox& column, const juce::Component& dialog)
{
    column.flexDirection = juce::FlexBox::Direction::column;
    column.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    column.performLayout (dialog.getLocalBounds().reduced (10).toFloat());
}
}

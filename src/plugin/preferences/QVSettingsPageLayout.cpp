/*
 * Builds the FlexBox layout of a settings page: rows are made first, then layOutRows stacks them
 * under the title and places everything at once. The boxes only refer to the components and rows,
 * which must stay alive until that call returns.
 */
#include "plugin/preferences/QVSettingsPageLayout.h"

#include "ui/foundation/QVLabel.h"

namespace QVSettingsPageLayout
{
    void styleTitle (QVLabel& title)
    {
        title.setJustificationType (juce::Justification::centred);
        title.setColour (juce::Label::textColourId, juce::Colours::white);
        title.setFixedFontSize (20.0f);
    }

    juce::FlexBox row()
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        return box;
    }

    juce::FlexBox labelledRow (juce::Component& label, float labelWidth, juce::Component& control)
    {
        auto box = row();
        // Margins go top, right, bottom, left, so the 5 lies between label and control: a label
        // 150 wide in a row of 480 leaves the control 325.
        box.items.add (juce::FlexItem (label).withWidth (labelWidth).withMargin ({ 0, 5, 0, 0 }));
        box.items.add (juce::FlexItem (control).withFlex (1.0f));
        return box;
    }

    void layOutRows (juce::Component& page, QVLabel& title, float spaceBelowTitle,
                     std::initializer_list<juce::FlexBox*> rows, float rowHeight, float rowMargin)
    {
        juce::FlexBox column;
        column.flexDirection = juce::FlexBox::Direction::column;
        column.items.add (juce::FlexItem (title).withHeight (25.0f).withMargin ({ 5, 0, spaceBelowTitle, 0 }));

        for (auto* row : rows)
            column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin ({ 0, 0, rowMargin, 0 }));

        column.items.add (juce::FlexItem().withFlex (1.0f));
        // Lays out the nested rows as well, in the page's coordinates, so labels and controls must
        // be its direct children.
        column.performLayout (page.getLocalBounds());
    }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVLabel;

// What every settings page lays out alike: a centred white title of height 20 over rows of a
// label and its control, in a FlexBox column.
namespace QVSettingsPageLayout
{
    void styleTitle (QVLabel& title);

    // An empty row, filled left to right.
    juce::FlexBox row();

    // A row of the label at that width, 5 pixels and the control taking the rest.
    juce::FlexBox labelledRow (juce::Component& label, float labelWidth, juce::Component& control);

    // The page's column: the title (25 high, 5 above and the given space below), the rows at
    // the given height and bottom margin, and a flexible spacer under them.
    void layOutRows (juce::Component& page, QVLabel& title, float spaceBelowTitle,
                     std::initializer_list<juce::FlexBox*> rows, float rowHeight, float rowMargin);
}

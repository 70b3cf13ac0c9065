#pragma once

#include "ui/foundation/QVLookAndFeel.h"

// The look of a preset's options menu whose text size is set: the combo box's text and the
// menu's items in the bold font at that size, not capped by the box height. The options
// menu makes one when its text size is above 0 and drops it again otherwise, so the size
// reaching it is always positive.
class QVOptionsMenuSizedLookAndFeel : public QVLookAndFeel
{
public:
    QVOptionsMenuSizedLookAndFeel() = default;

    // Pixels.
    float textSize = 16.0f;

    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

private:
    juce::Font sizedFont() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOptionsMenuSizedLookAndFeel)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button with two texts: two centred lines (mode 0), or a row of the preset editor's
// inspector (mode 1): the name on the left, where an inherited value comes from, and a value
// box on the right showing the second text (or "Mixed") with an optional drop-down arrow.
class QVDualTextButton : public juce::Button
{
public:
    static constexpr int twoLines = 0, inspectorRow = 1;

    QVDualTextButton();

    // Each setter repaints.
    void setDisplayMode (int newMode);
    void setHasDropDownArrow (bool shouldHaveArrow);
    void setMixed (bool shouldBeMixed);
    void setValueSource (int newSource);   // as the numeric input's: 0 own, 1 group, 2 all groups, 3 default
    void setMainText (const juce::String& newText);
    void setSecondaryText (const juce::String& newText);

    int getDisplayMode() const noexcept                 { return displayMode; }
    bool getHasDropDownArrow() const noexcept           { return hasDropDownArrow; }
    bool getMixed() const noexcept                      { return isMixed; }
    int getValueSource() const noexcept                 { return valueSource; }
    const juce::String& getMainText() const noexcept    { return mainText; }
    const juce::String& getSecondaryText() const noexcept  { return secondaryText; }

    // Names the button, makes it an inspector row and adds it (hidden) to the owner, which
    // listens to its clicks.
    template <typename Owner>
    static void setUpAsInspectorField (Owner& owner, QVDualTextButton& button, const juce::String& text)
    {
        button.setMainText (text);
        button.setDisplayMode (inspectorRow);
        button.addListener (&owner);
        owner.addChildComponent (button);
    }

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    void paintTwoLines (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown);
    void paintInspectorRow (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown);

    int displayMode = twoLines;
    bool hasDropDownArrow = false;
    bool isMixed = false;
    int valueSource = 0;
    juce::String mainText, secondaryText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVDualTextButton)
};

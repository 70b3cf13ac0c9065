#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVSlider.h"

#include <functional>

// The compact value field: a value box dragged up and down (with an editable text) and a
// label naming the value. Stacked (style 0), in a row (style 1), or as a row of the preset
// editor's inspector (style 2), where it also shows a value shared by a multiple selection
// ("Mixed"), where an inherited value comes from, and an optional value bar.
// Message thread only.
class QVNumericInput : public juce::Component,
                       public QVSlider::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // The inner slider's value changed.
        virtual void numericInputValueChanged (const QVNumericInput*, double) {}

        // A right click was released on the inner slider.
        virtual void numericInputRightClicked (const QVNumericInput*, const juce::MouseEvent&) {}
    };

    // Display styles.
    static constexpr int stacked = 0, row = 1, inspector = 2;

    // Value sources: the field's own value, or inherited from its group, from all groups,
    // or the default.
    static constexpr int ownValue = 0, fromGroup = 1, fromAllGroups = 2, fromDefault = 3;

    // Inspector value bars: none, from the range start, from the centre.
    static constexpr int noValueBar = 0, barFromStart = 1, barFromCentre = 2;

    QVNumericInput();
    ~QVNumericInput() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Registers a listener of the inner slider's own calls.
    void addSliderListener (QVSlider::Listener* listener)  { slider.addListener (listener); }

    QVSlider& getSlider() noexcept  { return slider; }
    QVLabel& getLabel() noexcept    { return label; }

    // The value shown as text; the unit suffix follows it unless the field is mixed.
    void setTextFromValueFunction (std::function<juce::String (double)> function);
    void setValueFromTextFunction (std::function<double (const juce::String&)> function);
    void setTextValueSuffix (const juce::String& newSuffix);

    // The label row's height (styles 0 and 1) and the label's bold font height.
    void setFontSize (int newSize);
    int getFontSize() const noexcept  { return fontSize; }

    void setNormalisableRange (juce::NormalisableRange<double> range);

    // A double-click on the field, or an Alt-click on its value, sets the value to 0.
    void setDoubleClickReturnValue();

    void setMixed (bool shouldBeMixed);
    bool getMixed() const noexcept  { return isMixed; }

    void setValueSource (int newSource);
    int getValueSource() const noexcept  { return valueSource; }

    void setValueBarMode (int newMode);
    int getValueBarMode() const noexcept  { return valueBarMode; }

    void setDisplayStyle (int newStyle);
    int getDisplayStyle() const noexcept  { return displayStyle; }

    // Fill of styles 0 and 1.
    void setBackgroundColour (juce::Colour colour)  { backgroundColour = colour; repaint(); }

    // Names the field, makes it an inspector row with the range, and adds it to the owner
    // (hidden) with the owner listening to its slider.
    template <typename Owner>
    static void setUpAsInspectorField (Owner& owner, QVNumericInput& input, const juce::String& name,
                                       juce::NormalisableRange<double> range)
    {
        input.label.setText (name, juce::dontSendNotification);
        input.setDisplayStyle (inspector);
        input.setNormalisableRange (range);
        input.addSliderListener (&owner);
        owner.addChildComponent (input);
    }

    // QVSlider::Listener
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void rightClicked (const QVSlider&, const juce::MouseEvent&) override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // The inspector box: right-aligned, at most 132 wide and 24 high.
    juce::Rectangle<int> getInspectorBox() const;

private:
    void installOwnTextFunction();
    juce::String textForValue (double value) const;
    void updateValueTextColour();

    QVSlider slider;
    QVLabel label;
    juce::ListenerList<Listener> listeners;
    int fontSize = 17;
    bool doubleClickResets = false;
    juce::Colour backgroundColour { 0x8c000000 };
    int displayStyle = stacked;
    bool isMixed = false;
    int valueBarMode = noValueBar;
    int valueSource = ownValue;
    std::function<juce::String (double)> textFromValueFunction;
    juce::String suffix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVNumericInput)
};

// An inspector value box's background: filled for an own value; for an inherited one a
// dashed outline (and a faint fill while highlighted). Also used by two-text buttons.
void paintInspectorFieldBackground (juce::Graphics& g, const juce::Component& component, juce::Rectangle<int> box,
                                    bool highlighted, int valueSource);

// The small tag after an inspector row's name that says where an inherited value comes
// from ("group", "all groups", "default"); nothing for an own value.
void paintInheritedValueSource (juce::Graphics& g, const juce::Component& component, juce::Rectangle<int> labelArea,
                                const juce::String& text, const juce::Font& font, int valueSource);

#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVSlider.h"
#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

class QVFileManager;

// The continuous control of a preset's interface (`labeled-knob`, `labeledKnob`, `control`):
// a slider drawn as a knob or a bar in one of sixteen styles, optionally skinned by a film
// strip, with an optional label above it. Its value is the `value` attribute of its own
// tree: moving it writes there and the instrument applies the bindings; anything else that
// writes `value` moves it without a write-back. The value type (float, integer, musical time,
// states) decides the range, the snapping and the texts of its values.
class QVLabeledKnob : public QVUIElement,
                      private juce::ValueTree::Listener,
                      private juce::AsyncUpdater,
                      private QVSlider::Listener
{
public:
    enum ValueType
    {
        floatType = 0,
        integerType,
        musicalTimeType,
        multiStateType
    };

    // Style codes, in the order of their texts in the preset vocabulary.
    enum Style
    {
        linearHorizontal = 0, linearVertical, linearBar, linearBarVertical,
        rotary, rotaryHorizontalDrag, rotaryVerticalDrag, rotaryHorizontalVerticalDrag,
        incDecButtons, twoValueHorizontal, twoValueVertical, threeValueHorizontal, threeValueVertical,
        customSkinHorizontalDrag, customSkinHorizontalVerticalDrag, customSkinVerticalDrag
    };

    explicit QVLabeledKnob (bool& showBoundingBoxes);
    ~QVLabeledKnob() override;

    // Builds the knob from its tree: writes a missing `_uid` and `value` (without undo, so the
    // first Undo after a load is the user's own edit), then reads every attribute. Skin files
    // are looked up through the file manager; the value pop-up shows inside popupParent.
    void build (const juce::ValueTree& elementTree, const QVFileManager& files, juce::Component& popupParent,
                bool showLabelByDefault);

    void setValueTypeAndRange (ValueType type, double minimum, double maximum, QVSlider::SnapPointMode snap,
                               const juce::Array<float>& stopPoints, bool defeatSnapWithShift);
    void setStateNames (const juce::StringArray& names);
    void setupMultiStateKnob();
    void setSnapStopPoints (const juce::Array<float>& points);
    void setSliderStyle (int code);
    void setSkinOrientation (const juce::String& text);
    void setSkinImage (const juce::File& file);
    void setSkinHoverImage (const juce::File& file);

    // The style code of a `style` text; anything unknown is rotary vertical drag.
    static int styleCodeFor (const juce::String& text);

    void setValueTree (const juce::ValueTree& newTree) override;
    juce::ValueTree getValueTree() const override;
    void applyCurrentValue() override;

    // What the value editor set, kept as the knob's value.
    void setStoredValue (double newValue)  { value = newValue; }
    double getStoredValue() const noexcept  { return value; }

    ValueType getValueType() const noexcept  { return valueType; }
    int getStyle() const noexcept            { return style; }
    QVSlider& getSlider() noexcept           { return slider; }
    QVLabel& getLabel() noexcept             { return label; }

    void setVisible (bool shouldBeVisible) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;
    void sliderValueChanged (juce::Slider* changed) override;

    // The range, snapping and texts of a property change that reconfigures the slider.
    void applyRangeProperty (const juce::Identifier& property);
    void setLabelFontHeight (float height);

    QVSlider slider;
    QVLabel label;
    QVSlider::SnapPointMode snapMode = QVSlider::noSnap;
    juce::Array<float> stopPoints;
    juce::StringArray stateNames;
    bool defeatSnapWithShift = true;
    juce::String parameterName;
    float textSize = 12.0f;
    // The last states received from the tree, from any thread; applied on the message thread.
    std::atomic<double> value { 0.0 };
    std::atomic<bool> enabledFlag { true }, visibleFlag { true };
    juce::ValueTree knobTree;
    int style = rotaryVerticalDrag;
    bool showLabel = true;
    int mouseDragSensitivity = 250;
    ValueType valueType = floatType;
    double minimum = 0.0, maximum = 1.0;

    // Range properties changed off the message thread, one bit each, re-read from the tree
    // on the message thread.
    std::atomic<int> pendingRangeChanges { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLabeledKnob)
};

#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The base of every element of a preset's own performance interface: a component bound to
// its own node of the preset's `ui` tree. A control writes its `value` into that node, the
// instrument model hears it and applies the control's bindings; whatever else writes it
// (MIDI learn, bindings, the preset editor) reaches the element through its tree listener.
// The tab owns every element through a std::shared_ptr. Message thread only, except the
// tree listeners of the subclasses, which defer off-thread changes.
class QVUIElement : public juce::Component,
                    public juce::ReferenceCountedObject
{
public:
    // What the factory stores after construction; 5 is not used.
    enum Kind
    {
        optionsMenuKind = 0,
        labeledKnobKind = 1,
        buttonKind = 2,
        labelKind = 3,
        imageKind = 4,
        multiFrameImageKind = 6,
        xyPadKind = 7,
        rectangleKind = 8,
        lineKind = 9,
        oscilloscopeKind = 10,
        drawbarsKind = 11
    };

    // The flag belongs to the performance view and outlives every element.
    explicit QVUIElement (bool& showBoundingBoxes);
    ~QVUIElement() override;

    // A factor of the label row height that only the labeled knob's layout reads.
    virtual void setLabelScale (float newScale);
    float getLabelScale() const noexcept  { return labelScale; }

    virtual void setValueTree (const juce::ValueTree& newTree);
    virtual juce::ValueTree getValueTree() const;

    // Pushes the element's stored value into its widget so that the widget writes it back.
    virtual void applyCurrentValue() {}

    int elementKind = 0;

    // The bounding-box overlay; subclasses that paint call it first.
    void paint (juce::Graphics& g) override;

protected:
    float labelScale = 1.0f;
    juce::ValueTree tree;
    bool& showBoundingBoxes;

    // Whether the caller runs on the message thread, where a tree change is applied at once
    // instead of being deferred.
    static bool onMessageThread();

    // Runs the element's pending update at once on the message thread, and on the message
    // thread later when called from any other.
    static void updateNowOrLater (juce::AsyncUpdater& updater);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVUIElement)
};

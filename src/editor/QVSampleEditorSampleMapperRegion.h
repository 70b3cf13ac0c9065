#pragma once

#include "editor/QVSampleRegionResizableBorderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One zone on the key and velocity map: a rectangle over the zone's notes and velocities,
// drawn in the sample or oscillator colours, filled when selected. Dragging inside moves it,
// dragging its 5-pixel frame resizes it; the constrainer (the map's stage) snaps both to
// whole notes and velocities. A press first reports the click, so the selection follows.
// Message thread only.
class QVSampleEditorSampleMapperRegion : public juce::Component,
                                         public QVSampleRegionResizableBorderComponent::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void regionClicked (QVSampleEditorSampleMapperRegion* region) = 0;
    };

    explicit QVSampleEditorSampleMapperRegion (juce::ComponentBoundsConstrainer* constrainer);
    ~QVSampleEditorSampleMapperRegion() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Each setter repaints when the value changes.
    void setSelected (bool shouldBeSelected);
    void setLabel (const juce::String& newLabel);
    void setOscillator (bool shouldBeOscillator);
    void setZoneIndex (int index) noexcept  { zoneIndex = index; }

    bool isSelected() const noexcept                { return selected; }
    const juce::String& getLabel() const noexcept   { return label; }
    bool isOscillator() const noexcept              { return oscillator; }
    int getZoneIndex() const noexcept               { return zoneIndex; }
    QVSampleRegionResizableBorderComponent& getBorder() noexcept  { return border; }

    void mouseEnter (const juce::MouseEvent&) override  { repaint(); }
    void mouseExit (const juce::MouseEvent&) override   { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void borderMouseDown (QVSampleRegionResizableBorderComponent*) override;

private:
    bool isHot() const;

    juce::ListenerList<Listener> listeners;
    juce::ComponentBoundsConstrainer* constrainer;
    QVSampleRegionResizableBorderComponent border;
    juce::ComponentDragger dragger;
    bool selected = false;
    juce::String label;
    bool oscillator = false;
    int zoneIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSampleMapperRegion)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The 5-pixel resize frame of a map region. It tells its listeners of a press on the frame
// before the resize starts, so that the region is selected as by a click inside it.
// Message thread only.
class QVSampleRegionResizableBorderComponent : public juce::ResizableBorderComponent
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void borderMouseDown (QVSampleRegionResizableBorderComponent* border) = 0;
    };

    QVSampleRegionResizableBorderComponent (juce::Component* region, juce::ComponentBoundsConstrainer* boundsConstrainer);

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    void mouseDown (const juce::MouseEvent& e) override;

    // The region draws itself, frame included.
    void paint (juce::Graphics&) override {}

private:
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleRegionResizableBorderComponent)
};

/*
 * Adds a press notification to JUCE's resizable border and fixes its thickness.
 */
#include "editor/QVSampleRegionResizableBorderComponent.h"

QVSampleRegionResizableBorderComponent::QVSampleRegionResizableBorderComponent (juce::Component* region,
                                                                                juce::ComponentBoundsConstrainer* boundsConstrainer)
    : juce::ResizableBorderComponent (region, boundsConstrainer)
{
    setBorderThickness (juce::BorderSize<int> (5));
}

void QVSampleRegionResizableBorderComponent::mouseDown (const juce::MouseEvent& e)
{
    // Listeners go first, so a selection change is complete before the base class records the
    // starting bounds.
    listeners.call ([this] (Listener& l) { l.borderMouseDown (this); });
    juce::ResizableBorderComponent::mouseDown (e);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A field with a round marker that the user drags: the marker's position gives two values,
// x from 0 at the left to 1 at the right and y from 0 at the bottom to 1 at the top. The
// marker's centre stays a radius inside the edges. Message thread only.
class QVXYPad : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void xyPadValueChanged (QVXYPad& pad, float x, float y) = 0;
    };

    QVXYPad() = default;

    void addListener (Listener* l)     { listeners.add (l); }
    void removeListener (Listener* l)  { listeners.remove (l); }

    // Clamps both to 0..1; when either changes, stores both, repaints and tells the
    // listeners.
    void setValues (float newX, float newY);
    float getXValue() const noexcept  { return xValue; }
    float getYValue() const noexcept  { return yValue; }

    // The value the mouse position gives, or the current one when the pad is no larger than
    // the marker along that axis.
    float xForPosition (float px) const;
    float yForPosition (float py) const;

    float markerDiameter = 10.0f;
    juce::Colour outlineColour { 0xffffffff }, backgroundColour { 0xff808080 },
                 markerFillColour { 0x00ffffff }, markerOutlineColour { 0xffffffff };

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    void moveTo (juce::Point<float> position);

    juce::ListenerList<Listener> listeners;
    float xValue = 0.5f, yValue = 0.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVXYPad)
};

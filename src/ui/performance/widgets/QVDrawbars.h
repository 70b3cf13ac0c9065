#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A row of vertical bars, each a value between 0 and 1, set by clicking or dragging across
// them: every bar the pointer passes takes the pointer's height. It keeps no values: it reads
// and writes them through its owner's functions, so it edits a preset's drawbars as well as an
// oscillator's partial levels, and a repaint always shows the owner's current values.
// Message thread only.
class QVDrawbars : public juce::Component
{
public:
    QVDrawbars() = default;

    // The value of bar i (drawn clamped to 0..1).
    std::function<float (int)> valueReader;
    // Called with a bar index and its new value.
    std::function<void (int, float)> valueWriter;
    // Optional: called once at every press, before any value changes (an undo step opens
    // there).
    std::function<void()> gestureStart;

    int numBars = 8;
    // A number under every labelInterval-th bar; 0 for none.
    int labelInterval = 8;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The bars' area: 4 pixels in from every side, less a 12-pixel number row.
    juce::Rectangle<float> getBarArea() const;

private:
    void edit (juce::Point<float> position);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVDrawbars)
};

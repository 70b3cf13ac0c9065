#pragma once

#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

// The `line` element: a straight line between two points of the tab's declared coordinates,
// drawn in its own box (the end points' box grown by half the thickness, rounded up) and
// scaled with the view, thickness included. Decoration: clicks reach what lies beneath.
// Changes from any thread are stored and drawn by the next asynchronous update.
class QVLineUIElement : public QVUIElement,
                        private juce::ValueTree::Listener,
                        private juce::AsyncUpdater,
                        public juce::SettableTooltipClient
{
public:
    explicit QVLineUIElement (bool& showBoundingBoxes);
    ~QVLineUIElement() override;

    // Moves the listener to the tree and reads the end points, colour and thickness.
    void setValueTree (const juce::ValueTree& newTree) override;

    juce::Colour getLineColour() const noexcept  { return juce::Colour (lineColour.load()); }
    float getLineThickness() const noexcept      { return lineThickness; }

    void paint (juce::Graphics& g) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    void readEndPoints();

    std::atomic<int> x1 { 0 }, y1 { 0 }, x2 { 0 }, y2 { 0 };
    std::atomic<juce::uint32> lineColour { 0xff000000 };
    std::atomic<float> lineThickness { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLineUIElement)
};

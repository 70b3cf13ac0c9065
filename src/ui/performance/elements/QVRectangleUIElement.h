#pragma once

#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

// The `rectangle` element: a filled rectangle over the element's bounds with an optional
// border inside them. `fillColor` wins over `color` whenever it is not empty. Decoration:
// clicks reach what lies beneath. Changes from any thread are stored and drawn by the next
// asynchronous update.
class QVRectangleUIElement : public QVUIElement,
                             private juce::ValueTree::Listener,
                             private juce::AsyncUpdater,
                             public juce::SettableTooltipClient
{
public:
    explicit QVRectangleUIElement (bool& showBoundingBoxes);
    ~QVRectangleUIElement() override;

    // Moves the listener to the tree and reads the colours and the border.
    void setValueTree (const juce::ValueTree& newTree) override;

    juce::Colour getFillColour() const noexcept    { return juce::Colour (fillColour.load()); }
    juce::Colour getBorderColour() const noexcept  { return juce::Colour (borderColour.load()); }
    float getBorderThickness() const noexcept      { return borderThickness; }

    void paint (juce::Graphics& g) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    void readFill();

    std::atomic<juce::uint32> fillColour { 0xff808080 }, borderColour { 0xff000000 };
    std::atomic<float> borderThickness { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVRectangleUIElement)
};

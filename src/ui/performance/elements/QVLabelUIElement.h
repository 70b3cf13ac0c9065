#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

// The `label` element: a text of the preset's interface, horizontal or turned a quarter
// turn, optionally outlined. Its text, visibility and enablement follow the tree at run time
// (bindings and the preset editor change them); the rest is read once, when the interface is
// built. It takes no mouse clicks: they reach whatever lies beneath.
class QVLabelUIElement : public QVUIElement,
                         private juce::ValueTree::Listener,
                         private juce::AsyncUpdater
{
public:
    explicit QVLabelUIElement (bool& showBoundingBoxes);
    ~QVLabelUIElement() override;

    // Builds the element from its tree: every attribute the label reads.
    void build (const juce::ValueTree& elementTree);

    // Stores text, enablement and visibility and listens; applies none of them.
    void setValueTree (const juce::ValueTree& newTree) override;

    QVLabel& getLabel() noexcept  { return label; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    // The texts read as flags: only exactly "false" is false.
    static bool flagOf (const juce::ValueTree& t, const juce::Identifier& name);

    QVLabel label;
    float textSize = 12.0f;
    // Written by whichever thread changes the tree, applied on the message thread.
    juce::CriticalSection textLock;
    juce::String text;
    std::atomic<bool> visibleFlag { true }, enabledFlag { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLabelUIElement)
};

#pragma once

#include "ui/performance/elements/QVUIElement.h"
#include "ui/performance/widgets/QVDrawbars.h"

#include <atomic>

// The `drawbars` element: a QVDrawbars whose levels are the tree's `level1`, `level2`, ...
// attributes, which bindings read and write too. A drag writes the levels without undo. The
// levels live only in the tree; the bars read them when they paint. Changes that arrive on
// another thread reach the bars through an asynchronous update.
class QVDrawbarsUIElement : public QVUIElement,
                            private juce::ValueTree::Listener,
                            private juce::AsyncUpdater
{
public:
    explicit QVDrawbarsUIElement (bool& showBoundingBoxes);
    ~QVDrawbarsUIElement() override;

    // Attaches to the tree: the bar count, the enablement, and a level attribute for every
    // bar that has none (1 for the first bar, 0 for the others).
    void setValueTree (const juce::ValueTree& newTree) override;

    QVDrawbars& getDrawbars() noexcept  { return drawbars; }

    // "level" followed by the bar number, from 1.
    static juce::Identifier levelName (int barIndex);
    static float defaultLevel (int barIndex)  { return barIndex == 0 ? 1.0f : 0.0f; }

    void resized() override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    // Message thread.
    void applyBarCountAndEnablement();

    QVDrawbars drawbars;
    std::atomic<int> pendingBars { 9 };
    std::atomic<bool> pendingEnabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVDrawbarsUIElement)
};

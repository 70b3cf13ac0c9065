#pragma once

#include "ui/performance/elements/QVUIElement.h"
#include "ui/performance/widgets/QVXYPad.h"

#include <atomic>

// The `xyPad` element: connects a QVXYPad with its tree. Dragging writes `xValue` and
// `yValue` without undo and without notifying the element itself; values written by anyone
// else (bindings, the preset editor) move the marker, and values outside 0..1 are clamped and
// written back. Changes from another thread are applied by an asynchronous update.
class QVXYPadUIElement : public QVUIElement,
                         private juce::ValueTree::Listener,
                         private juce::AsyncUpdater,
                         private QVXYPad::Listener
{
public:
    explicit QVXYPadUIElement (bool& showBoundingBoxes);
    ~QVXYPadUIElement() override;

    // Attaches to the tree and applies every attribute, the values last.
    void setValueTree (const juce::ValueTree& newTree) override;

    QVXYPad& getPad() noexcept  { return pad; }

    void resized() override;

private:
    void xyPadValueChanged (QVXYPad& pad, float x, float y) override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    QVXYPad pad;
    // Received from any thread, applied on the message thread.
    std::atomic<float> lastX { 0.0f }, lastY { 0.0f };
    std::atomic<bool> pendingEnabled { true }, pendingVisible { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVXYPadUIElement)
};

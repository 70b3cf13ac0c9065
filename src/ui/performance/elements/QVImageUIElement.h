#pragma once

#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

class QVFileManager;

// The `image` element: a still picture from the preset's files, drawn at the view's scale
// of its declared size, stretched over the element or fitted inside it without being
// enlarged beyond that scale. Decoration: clicks reach what lies beneath. Its path,
// visibility and opacity follow the tree; a change that arrives off the message thread is
// applied by an asynchronous update.
class QVImageUIElement : public QVUIElement,
                         private juce::ValueTree::Listener,
                         private juce::AsyncUpdater,
                         public juce::SettableTooltipClient
{
public:
    QVImageUIElement (bool& showBoundingBoxes, const QVFileManager& files);
    ~QVImageUIElement() override;

    // Moves the listener to the tree; loads `path`, reads the tooltip and the placement.
    void setValueTree (const juce::ValueTree& newTree) override;

    // Looks the path up among the preset's folders (backslashes read as slashes) and loads
    // it; a path equal to the loaded one is not loaded again. Not found: no picture.
    void loadImage (const juce::String& path);

    // Clamped to 0..1; repaints when it changes. Any thread.
    void setOpacity (float newOpacity);
    float getOpacity() const noexcept  { return opacity; }

    const juce::Image& getImage() const noexcept  { return image; }
    juce::RectanglePlacement getPlacement() const noexcept  { return placement; }

    void paint (juce::Graphics& g) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    juce::Image image;
    const QVFileManager& fileManager;
    juce::RectanglePlacement placement { juce::RectanglePlacement::onlyReduceInSize };
    juce::String currentPath;
    // Received from any thread, applied on the message thread.
    juce::CriticalSection pendingLock;
    juce::String pendingPath;
    std::atomic<bool> pendingVisible { true };
    std::atomic<float> opacity { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVImageUIElement)
};

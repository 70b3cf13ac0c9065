#pragma once

#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

class QVFileManager;

// The `multiFrameImage` element: an animation whose frames are stacked in one picture (a
// film strip, top to bottom or side by side). It plays them at up to 24 frames a second in
// one of six playback modes, or shows the frame `currentFrame` chooses (bindings drive it);
// the frame is stretched over the element. Decoration: clicks reach what lies beneath.
// Every attribute is stored at once on the thread that changes it; what the components
// must do (show, hide, repaint, start or stop the timer) happens on the message thread, by
// an asynchronous update when the change came from elsewhere.
class QVMultiFrameImageUIElement : public QVUIElement,
                                   private juce::ValueTree::Listener,
                                   private juce::AsyncUpdater,
                                   public juce::SettableTooltipClient,
                                   private juce::Timer
{
public:
    enum PlaybackMode
    {
        stopped = 0,
        forwardLoop = 1,
        forwardOnce = 2,
        reverseLoop = 3,
        reverseOnce = 4,
        pingPongLoop = 5
    };

    static constexpr int maxFrames = 1000, maxFrameRate = 24;

    QVMultiFrameImageUIElement (bool& showBoundingBoxes, const QVFileManager& files);
    ~QVMultiFrameImageUIElement() override;

    // Attaches to the tree and applies path, source format, frame count, frame rate,
    // playback mode, current frame, tooltip, placement and opacity in that order, so the
    // first frame shown is `currentFrame` even in the reverse modes.
    void setValueTree (const juce::ValueTree& newTree) override;

    void loadImage (const juce::String& path);

    // One step of the playback mode (what the timer does), then a repaint.
    void advanceFrame();

    int getCurrentFrame() const noexcept   { return currentFrame; }
    int getNumFrames() const noexcept      { return numFrames; }
    int getFrameRate() const noexcept      { return frameRate; }
    int getPlaybackMode() const noexcept   { return playbackMode; }
    float getOpacity() const noexcept      { return opacity; }
    bool isHorizontalStrip() const noexcept  { return ! verticalStrip; }
    // The timer's interval in milliseconds, 0 while it is stopped.
    int getFrameInterval() const noexcept  { return isTimerRunning() ? getTimerInterval() : 0; }
    const juce::Image& getImage() const noexcept  { return image; }

    void paint (juce::Graphics& g) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;
    void timerCallback() override  { advanceFrame(); }

    void applyProperty (const juce::ValueTree& t, const juce::Identifier& property);
    // Repaints, shows or hides and runs the timer as the stored state says. Message thread.
    void applyToComponents();
    void requestUpdate();

    juce::Image image;
    std::atomic<float> opacity { 1.0f };
    std::atomic<int> currentFrame { 0 }, numFrames { 1 }, frameRate { -1 };
    std::atomic<bool> verticalStrip { true };
    std::atomic<int> playbackMode { forwardLoop };
    bool pingPongForwards = true;
    const QVFileManager& fileManager;
    juce::RectanglePlacement placement { juce::RectanglePlacement::onlyReduceInSize };
    juce::String currentPath;
    // A path written on another thread, loaded on the message thread.
    juce::CriticalSection pendingLock;
    juce::String pendingPath;
    bool pathChanged = false;
    std::atomic<bool> pendingVisible { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMultiFrameImageUIElement)
};

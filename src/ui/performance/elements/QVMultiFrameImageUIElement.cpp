/*
 * Shows one frame at a time of a picture that holds its frames in a row or a column. Tree changes
 * pass through applyProperty, which stores the new setting and requests an update;
 * handleAsyncUpdate then loads a changed picture and adjusts timer and visibility. advanceFrame
 * moves currentFrame by the playback mode, and paint cuts that frame out of the strip.
 */
#include "ui/performance/elements/QVMultiFrameImageUIElement.h"

#include "shared/QVIdentifiers.h"
#include "ui/performance/elements/QVElementPicture.h"

#include <optional>

namespace id = QVIdentifiers;

namespace
{
    // Spaces around the text and its case are ignored; an empty or unknown text plays as a forward
    // loop.
    int playbackModeOf (const juce::String& text)
    {
        const auto mode = text.trim().toLowerCase();

        if (mode == "stopped")         return QVMultiFrameImageUIElement::stopped;
        if (mode == "forward_once")    return QVMultiFrameImageUIElement::forwardOnce;
        if (mode == "reverse_loop")    return QVMultiFrameImageUIElement::reverseLoop;
        if (mode == "reverse_once")    return QVMultiFrameImageUIElement::reverseOnce;
        if (mode == "ping_pong_loop")  return QVMultiFrameImageUIElement::pingPongLoop;

        return QVMultiFrameImageUIElement::forwardLoop;
    }
}

QVMultiFrameImageUIElement::QVMultiFrameImageUIElement (bool& showBoxes, const QVFileManager& files)
    : QVUIElement (showBoxes), fileManager (files)
{
    elementKind = multiFrameImageKind;
    setInterceptsMouseClicks (false, false);
}

QVMultiFrameImageUIElement::~QVMultiFrameImageUIElement()
{
    stopTimer();
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);
}

void QVMultiFrameImageUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;
    // Set before the loop, because the properties applied there request updates that already use
    // it.
    pendingVisible = (bool) tree.getProperty (id::visible, true);

    // The order matters: numFrames comes before playbackMode and currentFrame, which are both
    // limited by it. currentFrame follows playbackMode, so the tree's frame replaces the one a
    // reverse mode starts from.
    for (const auto* property : { &id::path, &id::sourceFormat, &id::numFrames, &id::frameRate, &id::playbackMode,
                                  &id::currentFrame, &id::tooltip, &id::aspectRatioMode, &id::opacity })
        applyProperty (tree, *property);

    tree.addListener (this);
}

// The path is remembered before loading, so a picture that fails to load is not tried again until
// the path changes, and the same path is not read twice in a row.
void QVMultiFrameImageUIElement::loadImage (const juce::String& path)
{
    if (path == currentPath)
        return;

    currentPath = path;
    image = QVElementPicture::load (fileManager, path);
}

void QVMultiFrameImageUIElement::applyProperty (const juce::ValueTree& t, const juce::Identifier& property)
{
    if (property == id::opacity)
    {
        opacity = juce::jlimit (0.0f, 1.0f, (float) (double) t.getProperty (id::opacity, 1.0));
    }
    else if (property == id::visible)
    {
        pendingVisible = (bool) t.getProperty (id::visible, true);
    }
    else if (property == id::path)
    {
        // Loaded by the update, at once on the message thread.
        const juce::ScopedLock sl (pendingLock);
        pendingPath = t.getProperty (id::path).toString();
        pathChanged = true;
    }
    else if (property == id::numFrames)
    {
        numFrames = juce::jlimit (0, maxFrames, (int) t.getProperty (id::numFrames, 1));
    }
    else if (property == id::currentFrame)
    {
        // Kept within the frames; without frames the only frame there is to name is 0.
        currentFrame = juce::jlimit (0, juce::jmax (0, numFrames - 1), (int) t.getProperty (id::currentFrame, 0));
    }
    else if (property == id::frameRate)
    {
        frameRate = juce::jlimit (0, maxFrameRate, (int) t.getProperty (id::frameRate, 12));
    }
    else if (property == id::sourceFormat)
    {
        verticalStrip = t.getProperty (id::sourceFormat, "vertical_image_strip").toString() != "horizontal_image_strip";
    }
    else if (property == id::playbackMode)
    {
        // A reverse mode starts at the end: with 8 frames at frame 7, with none at 0.
        playbackMode = playbackModeOf (t.getProperty (id::playbackMode, "forward_loop").toString());

        if (playbackMode == reverseLoop || playbackMode == reverseOnce)
            currentFrame = juce::jmax (0, numFrames - 1);
    }
    else if (property == id::tooltip)
    {
        setTooltip (t.getProperty (id::tooltip).toString());
    }
    else if (property == id::aspectRatioMode)
    {
        // Stored for a later use: the frames are always stretched over the element.
        placement = QVElementPicture::placementOf (t);
    }
    else
    {
        return;
    }

    requestUpdate();
}

void QVMultiFrameImageUIElement::requestUpdate()
{
    // The timer and the component belong to the message thread.
    updateNowOrLater (*this);
}

void QVMultiFrameImageUIElement::handleAsyncUpdate()
{
    std::optional<juce::String> path;

    {
        const juce::ScopedLock sl (pendingLock);

        // Taking the flag and the text under one lock keeps them together; several path changes
        // before an update load just the last.
        if (std::exchange (pathChanged, false))
            path = pendingPath;
    }

    // Loaded outside the lock: a writer never waits for a file.
    if (path.has_value())
        loadImage (*path);

    applyToComponents();
}

void QVMultiFrameImageUIElement::applyToComponents()
{
    // The timer restarts only for a new interval, since startTimer begins the wait again and
    // frequent property changes would hold up the next frame. A rate of 12 gives 1000 / 12 = 83
    // ms.
    if (const auto rate = frameRate.load(); rate > 0)
    {
        if (! isTimerRunning() || getTimerInterval() != 1000 / rate)
            startTimer (1000 / rate);
    }
    else if (rate == 0)
    {
        stopTimer();
    }

    if (pendingVisible != isVisible())
        setVisible (pendingVisible);

    repaint();
}

void QVMultiFrameImageUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (changed.hasType (id::multiFrameImage))
        applyProperty (changed, property);
}

// The once modes stay on their end frame and the loops wrap around. Ping-pong turns before it
// steps, so three frames run 0, 1, 2, 1, 0, 1 and no end frame shows twice.
void QVMultiFrameImageUIElement::advanceFrame()
{
    const int n = numFrames;
    int f = currentFrame;

    switch (playbackMode)
    {
        case forwardLoop:   f = f + 1 < n ? f + 1 : 0; break;
        case forwardOnce:   f = f + 1 < n ? f + 1 : f; break;
        case reverseLoop:   f = f > 0 ? f - 1 : n - 1; break;
        case reverseOnce:   f = f > 0 ? f - 1 : f; break;
        case pingPongLoop:
            if (pingPongForwards && f + 1 >= n)
                pingPongForwards = false;
            else if (! pingPongForwards && f <= 0)
                pingPongForwards = true;

            f += pingPongForwards ? 1 : -1;
            break;
        default:
            break;
    }

    // Catches steps that leave the strip: ping-pong over a single frame computes -1 or 1, and a
    // reverse loop without frames gives -1; both become 0.
    currentFrame = juce::jlimit (0, juce::jmax (0, n - 1), f);
    repaint();
}

void QVMultiFrameImageUIElement::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);

    const int n = numFrames;

    // No frames: nothing to cut the picture into.
    if (! image.isValid() || n <= 0)
        return;

    g.setOpacity (opacity);
    const int frame = currentFrame;

    if (verticalStrip)
    {
        // Integer division drops the remainder: 8 frames in a picture 100 high are 12 rows each,
        // frame 7 starts at row 84, and the last 4 rows are not shown.
        const auto frameHeight = image.getHeight() / n;
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, frameHeight * frame, image.getWidth(), frameHeight);
    }
    else
    {
        const auto frameWidth = image.getWidth() / n;
        g.drawImage (image, 0, 0, getWidth(), getHeight(), frameWidth * frame, 0, frameWidth, image.getHeight());
    }
}

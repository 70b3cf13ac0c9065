/*
 * Draws the newest samples of two ring buffers as one line and avoids repainting while they stay
 * the same. Each look copies the samples into the probe buffers and compares them with leftCopy
 * and rightCopy, which paint fills. After enough unchanged looks the element swaps its timer for
 * the shared idle watch, and the next change swaps it back.
 */
#include "ui/performance/elements/QVOscilloscopeUIElement.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

QVOscilloscopeUIElement::QVOscilloscopeUIElement (bool& showBoxes, Rings source)
    : QVUIElement (showBoxes), rings (std::move (source))
{
    elementKind = oscilloscopeKind;
    setInterceptsMouseClicks (false, false);

    // Each buffer holds a whole ring, the most copyNewest delivers. A path point takes three
    // floats, a marker and two coordinates, hence three per sample in the trace.
    leftCopy.allocate ((size_t) rings.size, true);
    rightCopy.allocate ((size_t) rings.size, true);
    leftProbe.allocate ((size_t) rings.size, true);
    rightProbe.allocate ((size_t) rings.size, true);
    trace.preallocateSpace (3 * rings.size + 8);
    startTimer (refreshIntervalMs);
}

QVOscilloscopeUIElement::~QVOscilloscopeUIElement()
{
    idleWatch->unwatch (*this);
    stopTimer();
}

void QVOscilloscopeUIElement::setValueTree (const juce::ValueTree& newTree)
{
    tree = newTree;
    backgroundColour = juce::Colour (parseColourString (tree.getProperty (id::backgroundColor, "#FF000000").toString()));
    waveColour = juce::Colour (parseColourString (tree.getProperty (id::waveColor, "#FF00FF00").toString()));
    lineThickness = (float) (double) tree.getProperty (id::lineThickness, 1.5);

    // Both spellings count because a boolean true turns into the text "1".
    const auto centre = tree.getProperty (id::showCenterLine, "false").toString();
    showCentreLine = centre == "true" || centre == "1";
}

int QVOscilloscopeUIElement::copyNewest (int n)
{
    return copyNewest (n, leftCopy.get(), rightCopy.get());
}

int QVOscilloscopeUIElement::copyNewest (int n, float* left, float* right)
{
    n = juce::jlimit (0, rings.size, n);

    const juce::ScopedLock sl (rings.lock);
    // With size 1000, write index 100 and n 300, start is 800 and first is 200: samples 800 to 999
    // are copied, then 0 to 99. The index is read under the lock so that it matches the samples.
    const auto start = (rings.writeIndex() - n + rings.size) % rings.size;
    const auto first = juce::jmin (n, rings.size - start);

    // Two straight copies per channel, at the ring's end and after its wrap.
    std::copy_n (rings.left + start, first, left);
    std::copy_n (rings.right + start, first, right);
    std::copy_n (rings.left, n - first, left + first);
    std::copy_n (rings.right, n - first, right + first);

    return n;
}

// A changed width changes n and so counts as new. The comparison relies on leftCopy and rightCopy
// still holding what paint drew, and the public copyNewest overwrites them.
bool QVOscilloscopeUIElement::hasNewSamples()
{
    const auto n = copyNewest (getWidth(), leftProbe.get(), rightProbe.get());

    return n != paintedSamples
        || ! std::equal (leftProbe.get(), leftProbe.get() + n, leftCopy.get())
        || ! std::equal (rightProbe.get(), rightProbe.get() + n, rightCopy.get());
}

void QVOscilloscopeUIElement::timerCallback()
{
    if (hasNewSamples())
    {
        repaint();
        unchangedLooks = 0;

        // Found while the idle watch was in charge: the element leaves the watch and returns to
        // its own timer.
        if (! isTimerRunning())
        {
            idleWatch->unwatch (*this);
            startTimer (refreshIntervalMs);
        }

        return;
    }

    // 20 looks at 50 ms make one second. The timer check keeps an element that is already watched
    // from being registered again.
    if (++unchangedLooks >= unchangedLooksBeforeWatching && isTimerRunning())
    {
        stopTimer();
        idleWatch->watch (*this);
    }
}

void QVOscilloscopeUIElement::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);
    g.fillAll (backgroundColour);

    const auto w = getWidth(), h = getHeight();

    if (w <= 0 || h <= 0)
    {
        // No sample count equals -1, so the next look asks for a repaint.
        paintedSamples = -1;
        return;
    }

    const auto n = copyNewest (w);
    paintedSamples = n;
    const auto mid = (float) h / 2.0f;

    if (showCentreLine)
    {
        g.setColour (waveColour.withAlpha (0.25f));
        g.fillRect (0, juce::roundToInt (mid), w, 1);
    }

    if (n <= 0)
        return;

    // Spreads the points from edge to edge: 1000 pixels and 512 samples give 1000 / 511, about
    // 1.96 pixels each. A single sample would divide by zero, hence the other case.
    const auto step = n > 1 ? (float) w / (float) (n - 1) : (float) w;
    // Leaves a margin at full level: at height 100, mid is 50 and scale 45, so +1 lands at y 5 and
    // -1 at y 95.
    const auto scale = mid * 0.9f;

    trace.clear();
    trace.startNewSubPath (0.0f, mid - (leftCopy[0] + rightCopy[0]) / 2.0f * scale);

    for (int i = 1; i < n; ++i)
        trace.lineTo ((float) i * step, mid - (leftCopy[i] + rightCopy[i]) / 2.0f * scale);

    // The display scale makes the curves finer on dense screens.
    juce::PathStrokeType (lineThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (stroke, trace, {}, g.getInternalContext().getPhysicalPixelScaleFactor());

    g.setColour (waveColour);
    g.fillPath (stroke);
}

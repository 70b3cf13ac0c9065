#pragma once

#include "shared/QVIdleWatch.h"
#include "ui/performance/elements/QVUIElement.h"

#include <functional>

// The `oscilloscope` element: a trace of the instrument's main output, the average of its left
// and right channels over the newest samples, one per pixel up to the rings' length. Twenty
// times a second it looks at those samples and draws them again when they changed; after a
// second without a change (silence) its timer stops and the process's idle watch looks
// instead, until they change again. The audio thread only tries the rings' lock and skips a
// block when it is busy, so the element holds it for nothing but the copy of the samples it
// draws, into buffers it keeps. Decoration: clicks reach what lies beneath; its look is read
// once, when it is built.
class QVOscilloscopeUIElement : public QVUIElement,
                                private juce::Timer,
                                public juce::SettableTooltipClient
{
public:
    // Where the samples come from: two rings of `size` floats written under `lock`, and the
    // position of the next sample to be written.
    struct Rings
    {
        juce::CriticalSection& lock;
        const float* left;
        const float* right;
        std::function<int()> writeIndex;
        int size;
    };

    static constexpr int refreshIntervalMs = 50;
    static constexpr int unchangedLooksBeforeWatching = 20;

    QVOscilloscopeUIElement (bool& showBoundingBoxes, Rings rings);
    ~QVOscilloscopeUIElement() override;

    // Reads the colours, the thickness and the centre line; later changes are not followed.
    void setValueTree (const juce::ValueTree& newTree) override;

    // Copies the n newest samples of each ring, oldest first, into the element's buffers
    // under the lock (n at most the rings' size). Returns n.
    int copyNewest (int n);

    // Whether the samples the element would draw now differ from those of its last paint:
    // a silent output (or a stopped one) is not drawn again and again.
    bool hasNewSamples();

    // Whether the idle watch looks for the element (its own timer is stopped).
    bool isWatched() const  { return idleWatch->isWatching (*this); }

    const float* getLeftCopy() const noexcept   { return leftCopy.get(); }
    const float* getRightCopy() const noexcept  { return rightCopy.get(); }
    // The trace of the last paint, in the element's coordinates.
    const juce::Path& getTrace() const noexcept  { return trace; }

    juce::Colour getBackgroundColour() const noexcept  { return backgroundColour; }
    juce::Colour getWaveColour() const noexcept        { return waveColour; }
    float getLineThickness() const noexcept            { return lineThickness; }
    bool showsCentreLine() const noexcept              { return showCentreLine; }

    void paint (juce::Graphics& g) override;

private:
    int copyNewest (int n, float* left, float* right);
    void timerCallback() override;

    Rings rings;
    juce::Colour backgroundColour { 0xff000000 }, waveColour { 0xff00ff00 };
    float lineThickness = 1.5f;
    bool showCentreLine = false;

    // Kept between paints so that a paint allocates nothing of its own.
    juce::HeapBlock<float> leftCopy, rightCopy, leftProbe, rightProbe;
    int paintedSamples = -1;
    juce::Path trace, stroke;

    int unchangedLooks = 0;
    juce::SharedResourcePointer<QVIdleWatch> idleWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOscilloscopeUIElement)
};

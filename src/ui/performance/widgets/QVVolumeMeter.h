#pragma once

#include "engine/processor/QVLevelStatistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The header's stereo peak meter: two bars, linear in amplitude, with a red clip light on
// each that stays lit 700 ms after the last clipping block it noticed. The player's poll
// samples the processor's output statistics every 100 ms on the message thread, without a
// lock; the meter repaints only when something it shows changed.
class QVVolumeMeter : public juce::Component
{
public:
    static constexpr int tickMs = 100;
    static constexpr int clipHoldMs = 700;

    explicit QVVolumeMeter (const QVLevelStatistics& statistics);
    ~QVVolumeMeter() override;

    void paint (juce::Graphics& g) override;

    // One tick; returns whether it asked for a repaint.
    bool sample();

    // Whether it shows a level or a clip light still counting down: the next tick may change it.
    bool isShowingSound() const noexcept;

    int getClipTimeLeft (int channel) const noexcept  { return channel == 0 ? clipTimeLeft : clipTimeRight; }

private:
    static bool followClip (int count, int& lastSeen, int& timeLeft);

    const QVLevelStatistics* statistics;
    float levelLeft = 0.0f, levelRight = 0.0f;
    int clipsSeenLeft = 0, clipsSeenRight = 0;
    int clipTimeLeft = 0, clipTimeRight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVolumeMeter)
};

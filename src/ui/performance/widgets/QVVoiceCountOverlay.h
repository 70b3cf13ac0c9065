#pragma once

#include "engine/processor/QVLevelStatistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The voice-count read-out over the performance view: how many sample and oscillator
// players are in use, out of the pools' limits. It samples the processor's statistics every
// 100 ms while it is visible, repaints only on a change, and lets clicks through.
class QVVoiceCountOverlay : public juce::Component,
                            private juce::Timer
{
public:
    explicit QVVoiceCountOverlay (const QVLevelStatistics& statistics);
    ~QVVoiceCountOverlay() override;

    void setLimits (int voices, int oscillatorVoices);

    // "Voices: 3/100  Osc: 0/32"
    juce::String getText() const;

    // One timer tick; returns whether it asked for a repaint.
    bool sample();

    bool isSampling() const noexcept  { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    void timerCallback() override  { sample(); }

    int voiceLimit = 100, oscillatorLimit = 32;
    const QVLevelStatistics* statistics;
    int voices = 0, oscillatorVoices = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVoiceCountOverlay)
};

#pragma once

#include "engine/processor/QVLevelStatistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The voice-count read-out over the performance view: how many sample and oscillator
// players are in use, out of the pools' limits. The player's poll samples the processor's
// statistics every 100 ms while it is visible; it repaints only on a change and lets clicks
// through.
class QVVoiceCountOverlay : public juce::Component
{
public:
    explicit QVVoiceCountOverlay (const QVLevelStatistics& statistics);
    ~QVVoiceCountOverlay() override;

    void setLimits (int voices, int oscillatorVoices);

    // "Voices: 3/100  Osc: 0/32"
    juce::String getText() const;

    // One tick of the player's poll; returns whether it asked for a repaint.
    bool sample();

    // Only a shown read-out is kept up to date.
    bool isSampling() const noexcept  { return isVisible(); }

    void paint (juce::Graphics& g) override;

private:
    int voiceLimit = 100, oscillatorLimit = 32;
    const QVLevelStatistics* statistics;
    int voices = 0, oscillatorVoices = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVoiceCountOverlay)
};

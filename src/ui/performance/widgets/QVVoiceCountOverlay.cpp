/*
 * Draws two player counts against their limits as one line of text. sample() copies the counts out
 * of the shared atomics and paint() reads just those copies, so the text shows the values that
 * were compared. The statistics are held by pointer and must outlive the overlay.
 */
#include "ui/performance/widgets/QVVoiceCountOverlay.h"

QVVoiceCountOverlay::QVVoiceCountOverlay (const QVLevelStatistics& source)
    : statistics (&source)
{
    setInterceptsMouseClicks (false, false);
}

QVVoiceCountOverlay::~QVVoiceCountOverlay() = default;

void QVVoiceCountOverlay::setLimits (int voices_, int oscillatorVoices_)
{
    voiceLimit = voices_;
    oscillatorLimit = oscillatorVoices_;
    repaint();
}

juce::String QVVoiceCountOverlay::getText() const
{
    return "Voices: " + juce::String (voices) + "/" + juce::String (voiceLimit)
         + "  Osc: " + juce::String (oscillatorVoices) + "/" + juce::String (oscillatorLimit);
}

bool QVVoiceCountOverlay::sample()
{
    const auto newVoices = statistics->wavePlayersInUse.load (std::memory_order_relaxed);
    const auto newOscillators = statistics->oscillatorPlayersInUse.load (std::memory_order_relaxed);

    // Both counts must match to skip the repaint, since they share one line of text.
    if (newVoices == voices && newOscillators == oscillatorVoices)
        return false;

    voices = newVoices;
    oscillatorVoices = newOscillators;
    repaint();
    return true;
}

void QVVoiceCountOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.6f));
    g.setColour (juce::Colours::red);
    g.setFont (juce::Font (12.0f));
    g.drawText (getText(), getLocalBounds(), juce::Justification::centred, false);
}

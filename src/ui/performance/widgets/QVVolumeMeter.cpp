/*
 * Turns output peaks and clip counters into two bars with clip lights. Each sample() copies the
 * peaks and advances the two countdowns, and paint() draws from those copies alone. Hold times are
 * counted in ticks, so sample() has to be called every tickMs for them to last as long as stated.
 */
#include "ui/performance/widgets/QVVolumeMeter.h"

// Starting from the current counts keeps clips from before the meter existed from lighting it.
QVVolumeMeter::QVVolumeMeter (const QVLevelStatistics& source)
    : statistics (&source),
      clipsSeenLeft (source.clipCountLeft.load (std::memory_order_relaxed)),
      clipsSeenRight (source.clipCountRight.load (std::memory_order_relaxed))
{
}

QVVolumeMeter::~QVVolumeMeter() = default;

bool QVVolumeMeter::followClip (int count, int& lastSeen, int& timeLeft)
{
    // Any difference counts as a new clip, and it restarts a countdown already under way.
    if (count != lastSeen)
    {
        lastSeen = count;
        timeLeft = clipHoldMs;
        return true;
    }

    if (timeLeft > 0)
    {
        // 700 ms runs out in seven ticks. The tick that reaches 0 still returns true, so the
        // repaint that removes the light happens.
        timeLeft = juce::jmax (0, timeLeft - tickMs);
        return true;
    }

    return false;
}

bool QVVolumeMeter::sample()
{
    auto changed = false;
    const auto left = statistics->peakLeft.load (std::memory_order_relaxed);
    const auto right = statistics->peakRight.load (std::memory_order_relaxed);

    if (left != levelLeft || right != levelRight)
    {
        levelLeft = left;
        levelRight = right;
        changed = true;
    }

    // |= evaluates its right side even when changed is already true, so neither channel's
    // countdown misses a tick.
    changed |= followClip (statistics->clipCountLeft.load (std::memory_order_relaxed), clipsSeenLeft, clipTimeLeft);
    changed |= followClip (statistics->clipCountRight.load (std::memory_order_relaxed), clipsSeenRight, clipTimeRight);

    if (changed)
        repaint();

    return changed;
}

bool QVVolumeMeter::isShowingSound() const noexcept
{
    return levelLeft != 0.0f || levelRight != 0.0f || clipTimeLeft > 0 || clipTimeRight > 0;
}

void QVVolumeMeter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TextButton::buttonColourId));

    // Two bars of 4 pixels with a gap of 1 make the 9 centred here.
    const auto x0 = (float) (getWidth() - 9) / 2.0f;
    const auto height = (float) (getHeight() - 8);
    const float xs[2] { x0, x0 + 5.0f };
    const float levels[2] { levelLeft, levelRight };
    const int clips[2] { clipTimeLeft, clipTimeRight };

    // Silence shows two empty bars and nothing else, even while a clip light counts down.
    if (levelLeft == 0.0f && levelRight == 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));

        for (const auto x : xs)
            g.fillRect (x, 4.0f, 4.0f, height);

        return;
    }

    for (int side = 0; side < 2; ++side)
    {
        // A peak above 1 fills the bar and no more. At height 100, a level of 0.25 lights the
        // lower 25 pixels and leaves 75 dim above.
        const auto lit = juce::jlimit (0.0f, 1.0f, levels[side]) * height;
        const auto unlit = height - lit;

        if (unlit > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.fillRect (xs[side], 4.0f, 4.0f, unlit);
        }

        g.setColour (juce::Colours::white);
        g.fillRect (xs[side], 4.0f + unlit, 4.0f, lit);
    }

    g.setColour (juce::Colours::red.darker (0.2f));

    for (int side = 0; side < 2; ++side)
        if (clips[side] > 0)
            g.fillRect (xs[side], 4.0f, 4.0f, 8.0f);
}

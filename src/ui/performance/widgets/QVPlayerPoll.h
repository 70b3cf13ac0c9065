#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// The player's one polling timer. The meter, the voice count and the wheels show what the
// audio thread leaves in atomics and flags; rather than a timer each waking the message
// loop, they are sampled here, each at its own interval. Once a second has gone by in which
// none of them had anything to show (silence, no voice, nothing moved) the timer stops
// ticking at their rates and only watches, at the slowest of them: the audio thread may not
// post to the message thread, so a watch is what notices sound that starts from MIDI input.
// The first thing that moves makes every one follow at its own rate again.
// Message thread only.
class QVPlayerPoll : private juce::Timer
{
public:
    // Sampling a client returns whether it has something to show: a change, or a state that
    // will change by itself (a level, a voice, a clip light counting down).
    using Sample = std::function<bool()>;

    static constexpr int quietMsBeforeWatching = 1000;

    QVPlayerPoll() = default;
    ~QVPlayerPoll() override;

    // Adds a client sampled every intervalMs while anything moves, and starts the timer.
    void add (int intervalMs, Sample sample);

    // Follow at the clients' own rates again at once (something is about to move).
    void wake();

    // One tick at the given time, for tests; returns whether any client had something to show.
    bool tick (juce::uint32 nowMs);

    // How long after a tick at nowMs the next one comes.
    int getNextIntervalMs (juce::uint32 nowMs) const noexcept;

    bool isWatching() const noexcept       { return watching; }
    int getIntervalMs() const noexcept     { return getTimerInterval(); }
    int getWatchIntervalMs() const noexcept;

private:
    struct Client
    {
        int intervalMs;
        Sample sample;
        juce::uint32 lastSampled;
    };

    void timerCallback() override;
    void schedule (juce::uint32 nowMs);

    std::vector<Client> clients;
    juce::uint32 lastActive = 0;
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPlayerPoll)
};

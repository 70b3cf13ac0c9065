#pragma once

#include "shared/QVIdleWatch.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// The player's one polling timer. The meter, the voice count and the wheels show what the
// audio thread leaves in atomics and flags; rather than a timer each waking the message
// loop, they are sampled here, each at its own interval. Once a second has gone by in which
// none of them had anything to show (silence, no voice, nothing moved) its timer stops and
// the process's one idle watch samples them all on its ticks (as often as the slowest of
// them): the audio thread may not post to the message thread, so a watch is what notices
// sound that starts from MIDI input. The first thing that moves makes every one follow at
// its own rate again, on the poll's own timer.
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
    // Whether the idle watch samples the clients (the poll's own timer is stopped).
    bool isWatchedByIdleWatch() const  { return idleWatch->isWatching (*this); }
    // The poll's own timer's interval; 0 while the idle watch looks instead.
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
    juce::SharedResourcePointer<QVIdleWatch> idleWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPlayerPoll)
};

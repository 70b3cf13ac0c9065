#pragma once

#include <juce_events/juce_events.h>

#include <mutex>
#include <vector>

// One look, every 100 ms, at everything on the message thread that follows what the audio
// thread leaves behind (binding writes, learned controllers, retired states, levels, notes).
// Each of those follows closely with a timer of its own while there is something to follow;
// the audio thread may not post to the message thread, so once they have gone quiet someone
// must still look. Rather than each looking on its own slow timer, a quiet one stops its timer
// and hands itself to this watch, which calls all their timer callbacks on one tick; the one
// that finds something takes itself back and follows on its own timer again. An idle player
// thus wakes the message loop ten times a second for all of them together, and not at all
// while a window shows: a window's refresh, which the toolkit runs anyway to paint, may do
// the looking instead (refreshed), and the watch's own timer then only checks once a second
// that refreshes still come.
// Shared by every user of the process (hold it through a juce::SharedResourcePointer).
// The watch ticks on the message thread; handing a timer over or taking it back may happen
// on any thread (the list has a lock of its own, never held while a callback runs).
class QVIdleWatch : private juce::Timer
{
public:
    static constexpr int intervalMs = 100;

    // How often the own timer checks that refreshes still come while they do the looking.
    static constexpr int refreshCheckMs = 1000;

    QVIdleWatch() = default;
    ~QVIdleWatch() override;

    // Calls the timer's callback on every watch tick from now on; the caller has stopped
    // the timer itself. Watching a timer twice is watching it once.
    void watch (juce::Timer& timer);

    // Stops calling it (its owner follows on its own again, or goes away).
    void unwatch (juce::Timer& timer);

    bool isWatching (const juce::Timer& timer) const;
    int getNumWatched() const;

    // Whether the watch's own timer runs: only while it has something to look at.
    bool isTicking() const noexcept  { return isTimerRunning(); }
    int getIntervalMs() const noexcept { return getTimerInterval(); }

    // One look: every watched timer's callback once, in the order they were handed over.
    // Its timer does this; tests call it directly.
    void tick();

    // A refresh of a window on the message thread: looks when the last look is at least
    // intervalMs old, and leaves its own timer to check, every refreshCheckMs, that refreshes
    // still come; once they have stopped for two intervals, it looks on its own again.
    void refreshed();

private:
    void timerCallback() override;

    mutable std::mutex lock;
    std::vector<juce::Timer*> watched;

    // Message thread: when the last look and the last refresh were (millisecond counter).
    juce::uint32 lastLookMs = 0;
    juce::uint32 lastRefreshMs = 0;
    bool refreshesSeen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVIdleWatch)
};

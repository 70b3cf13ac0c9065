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
// thus wakes the message loop ten times a second for all of them together.
// Shared by every user of the process (hold it through a juce::SharedResourcePointer).
// The watch ticks on the message thread; handing a timer over or taking it back may happen
// on any thread (the list has a lock of its own, never held while a callback runs).
class QVIdleWatch : private juce::Timer
{
public:
    static constexpr int intervalMs = 100;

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

private:
    void timerCallback() override  { tick(); }

    mutable std::mutex lock;
    std::vector<juce::Timer*> watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVIdleWatch)
};

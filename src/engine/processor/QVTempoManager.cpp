/*
 * Derives the beat length in seconds and samples from the host's tempo and the sample rate, and
 * tells listeners of changes. updateFromPlayHead feeds it, with 120 bpm standing in for a missing
 * or unusable tempo. Listeners sit in a list that is not edited in place: writers swap in a copy
 * under writerLock, and callListeners counts itself in one of two phases so that the old list is
 * freed only after the walks using it have ended.
 */
#include "engine/processor/QVTempoManager.h"

#include "shared/QVSyncDivisions.h"

#include <algorithm>
#include <thread>

const juce::StringArray& QVTempoManager::getSyncDivisionNames()
{
    return QVSyncDivisions::getNames();
}

// Frees the list, not the listeners, and waits for no walk, so none may be running. A
// QVSequencePlayer unregisters in its destructor and must therefore go before its manager.
QVTempoManager::~QVTempoManager()
{
    delete listeners.exchange (nullptr);
}

void QVTempoManager::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const std::lock_guard<std::mutex> writing (writerLock);
    const auto* current = listeners.load();

    if (current != nullptr && std::find (current->begin(), current->end(), listener) != current->end())
        return;

    auto list = current != nullptr ? std::make_unique<std::vector<Listener*>> (*current)
                                   : std::make_unique<std::vector<Listener*>>();
    list->push_back (listener);
    replaceListeners (std::move (list));
}

// Waits in replaceListeners until walks over the old list are done, so a listener must not call
// this from its own callback: it would wait for itself.
void QVTempoManager::removeListener (Listener* listener)
{
    const std::lock_guard<std::mutex> writing (writerLock);
    const auto* current = listeners.load();

    if (current == nullptr || std::find (current->begin(), current->end(), listener) == current->end())
        return;

    auto list = std::make_unique<std::vector<Listener*>> (*current);
    list->erase (std::remove (list->begin(), list->end(), listener), list->end());
    replaceListeners (std::move (list));
}

void QVTempoManager::replaceListeners (std::unique_ptr<const std::vector<Listener*>> list)
{
    // Sequentially consistent on both sides: a caller that read the old list counted itself
    // in before the swap, so in the phase turned away from here.
    std::unique_ptr<const std::vector<Listener*>> replaced (listeners.exchange (list.release()));
    // New walks count in the other phase from here on, so they cannot prolong the wait. The
    // replaced list is freed when the function returns, after the wait.
    const auto old = phase.fetch_xor (1);

    while (walkers[old].load() != 0)
        std::this_thread::yield();
}

template <typename Callback>
void QVTempoManager::callListeners (Callback&& callback)
{
    // Counted in the phase that is still current once counted: a writer turning away from
    // it later waits for this walk. (A phase read before a writer turned it would leave the
    // walk counted where the next writer does not look.)
    auto current = phase.load();

    for (;;)
    {
        walkers[current].fetch_add (1);
        const auto now = phase.load();

        if (now == current)
            break;

        walkers[current].fetch_sub (1);
        current = now;
    }

    // Loaded only once counted; a list read earlier could be freed before the walk was visible to
    // the writer.
    if (const auto* list = listeners.load())
        for (auto* listener : *list)
            callback (*listener);

    walkers[current].fetch_sub (1);
}

void QVTempoManager::updateFromPlayHead (juce::AudioPlayHead* playHead)
{
    const auto position = playHead != nullptr ? playHead->getPosition()
                                              : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (! position.hasValue())
    {
        lastPositionValid = false;
        resetTo120Bpm();
    }
    else
    {
        lastPosition = *position;
        lastPositionValid = true;

        const auto hostBpm = lastPosition.getBpm();

        // The open range keeps out zero, negative and NaN tempos, which would make 60 / bpm
        // useless.
        if (hostBpm.hasValue() && *hostBpm > 0.0 && *hostBpm < 1000.0)
            setBpm ((float) *hostBpm);
        else
            resetTo120Bpm();

        const auto hostPlaying = lastPosition.getIsPlaying();

        if (hostPlaying != playing.load (std::memory_order_relaxed))
        {
            playing.store (hostPlaying, std::memory_order_relaxed);
            callListeners ([hostPlaying] (Listener& l) { l.playingStateChanged (hostPlaying); });
        }
    }

    secondsPerBeat.store (60.0f / getBpm(), std::memory_order_relaxed);
}

// At 48000 Hz and 90 bpm a beat becomes 32000 samples, while the default beat is 24000, half a
// second whatever the tempo. Listeners are called after the stores, so the getters already give
// the new values.
void QVTempoManager::setSampleRate (double newSampleRate)
{
    const auto rate = (float) newSampleRate;

    if (rate == getSampleRate())
        return;

    sampleRate.store (rate, std::memory_order_relaxed);

    const auto beat = 60.0f / getBpm();
    secondsPerBeat.store (beat, std::memory_order_relaxed);
    samplesPerBeat.store (beat * rate, std::memory_order_relaxed);
    defaultSamplesPerBeat.store (rate * 0.5f, std::memory_order_relaxed);

    const auto newBpm = getBpm();
    const auto newSamplesPerBeat = getSamplesPerBeat();
    callListeners ([=] (Listener& l) { l.tempoChanged (newBpm, newSamplesPerBeat); });
}

void QVTempoManager::setBpm (float newBpm)
{
    if (newBpm == getBpm())
        return;

    const auto rate = getSampleRate();
    const auto beat = 60.0f / newBpm;

    bpm.store (newBpm, std::memory_order_relaxed);
    secondsPerBeat.store (beat, std::memory_order_relaxed);
    samplesPerBeat.store (beat * rate, std::memory_order_relaxed);
    defaultSamplesPerBeat.store (rate * 0.5f, std::memory_order_relaxed);

    const auto newSamplesPerBeat = getSamplesPerBeat();
    callListeners ([=] (Listener& l) { l.tempoChanged (newBpm, newSamplesPerBeat); });
}

// Returns early at 120, so blocks without a host tempo do not call the listeners each time.
void QVTempoManager::resetTo120Bpm()
{
    if (getBpm() == 120.0f)
        return;

    const auto rate = getSampleRate();

    bpm.store (120.0f, std::memory_order_relaxed);
    secondsPerBeat.store (0.5f, std::memory_order_relaxed);
    samplesPerBeat.store (rate * 0.5f, std::memory_order_relaxed);
    defaultSamplesPerBeat.store (rate * 0.5f, std::memory_order_relaxed);

    const auto newSamplesPerBeat = getSamplesPerBeat();
    callListeners ([=] (Listener& l) { l.tempoChanged (120.0f, newSamplesPerBeat); });
}

#include "engine/processor/QVTempoManager.h"

#include <algorithm>

const juce::StringArray& QVTempoManager::getSyncDivisionNames()
{
    static const juce::StringArray names {
        "1/64 triplet", "1/64", "1/32 triplet", "1/64 dotted", "1/32",
        "1/16 triplet", "1/32 dotted", "1/16", "1/8 triplet", "1/16 dotted",
        "1/8", "1/4 triplet", "1/8 dotted", "1/4", "1/2 triplet",
        "1/4 dotted", "1/2", "1 triplet", "1/2 dotted", "1",
        "1/1 dotted", "2/1", "3/1", "4/1", "5/1"
    };

    return names;
}

void QVTempoManager::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const std::lock_guard<std::mutex> writing (writerLock);

    if (listeners != nullptr && std::find (listeners->begin(), listeners->end(), listener) != listeners->end())
        return;

    auto list = listeners != nullptr ? std::make_unique<std::vector<Listener*>> (*listeners)
                                     : std::make_unique<std::vector<Listener*>>();
    list->push_back (listener);

    std::unique_ptr<const std::vector<Listener*>> replaced (std::move (list));

    {
        const juce::SpinLock::ScopedLockType swapping (callLock);
        std::swap (listeners, replaced);
    }
}

void QVTempoManager::removeListener (Listener* listener)
{
    const std::lock_guard<std::mutex> writing (writerLock);

    if (listeners == nullptr || std::find (listeners->begin(), listeners->end(), listener) == listeners->end())
        return;

    auto list = std::make_unique<std::vector<Listener*>> (*listeners);
    list->erase (std::remove (list->begin(), list->end(), listener), list->end());

    std::unique_ptr<const std::vector<Listener*>> replaced (std::move (list));

    {
        const juce::SpinLock::ScopedLockType swapping (callLock);
        std::swap (listeners, replaced);
    }
}

template <typename Callback>
void QVTempoManager::callListeners (Callback&& callback)
{
    const juce::SpinLock::ScopedLockType calling (callLock);

    if (listeners != nullptr)
        for (auto* listener : *listeners)
            callback (*listener);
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

#include "engine/processor/QVSequenceManager.h"

#include <charconv>
#include <cstring>

//==============================================================================
juce::uint64 QVSequenceManager::TriggerMap::hashKey (const char* utf8) noexcept
{
    // FNV-1a; 0 is kept for "no key".
    juce::uint64 hash = 14695981039346656037ull;

    for (auto* c = utf8; c != nullptr && *c != 0; ++c)
    {
        hash ^= (juce::uint8) *c;
        hash *= 1099511628211ull;
    }

    return hash != 0 ? hash : 1;
}

juce::uint64 QVSequenceManager::TriggerMap::hashMidiNoteKey (int note, int sequenceIndex) noexcept
{
    char text[64] {};
    auto* end = text + sizeof (text) - 1;
    auto* p = text;

    const auto append = [&] (const char* part)
    {
        const auto n = std::min ((size_t) (end - p), std::strlen (part));
        std::memcpy (p, part, n);
        p += n;
    };

    append ("MIDI_NOTE_");
    p = std::to_chars (p, end, note).ptr;
    append ("_SEQUENCE_");
    p = std::to_chars (p, end, sequenceIndex).ptr;
    *p = 0;

    return hashKey (text);
}

int QVSequenceManager::TriggerMap::find (juce::uint64 hash) const noexcept
{
    for (int slot = 0; slot < numPlayers; ++slot)
        if (keys[slot] == hash)
            return slot;

    return -1;
}

void QVSequenceManager::TriggerMap::set (juce::uint64 hash, int slot) noexcept
{
    if (! juce::isPositiveAndBelow (slot, numPlayers))
        return;

    remove (hash);
    keys[slot] = hash;
}

void QVSequenceManager::TriggerMap::remove (juce::uint64 hash) noexcept
{
    for (auto& key : keys)
        if (key == hash)
            key = 0;
}

void QVSequenceManager::TriggerMap::clear() noexcept
{
    std::fill (std::begin (keys), std::end (keys), (juce::uint64) 0);
}

int QVSequenceManager::TriggerMap::size() const noexcept
{
    return (int) std::count_if (std::begin (keys), std::end (keys), [] (auto key) { return key != 0; });
}

//==============================================================================
QVSequenceManager::QVSequenceManager (QVTempoManager& tempoManagerToUse, QVInstrument& instrumentToUse)
    : tempoManager (tempoManagerToUse),
      instrument (instrumentToUse)
{
    for (int i = 0; i < numPlayers; ++i)
        players.add (new QVSequencePlayer (tempoManager));

    tempoManager.addListener (this);
}

QVSequenceManager::~QVSequenceManager()
{
    tempoManager.removeListener (this);
}

void QVSequenceManager::processBlock (juce::MidiBuffer& midi, int numSamples)
{
    for (auto* player : players)
        player->writeBlockEvents (midi, numSamples);
}

void QVSequenceManager::resetPlayers()
{
    for (auto* player : players)
        player->requestReset();

    const juce::SpinLock::ScopedLockType lock (triggerLock);
    triggerMap.clear();
}

void QVSequenceManager::stopAllPlayers() noexcept
{
    const juce::SpinLock::ScopedLockType lock (triggerLock);

    for (auto* player : players)
        player->stop();

    triggerMap.clear();
}

void QVSequenceManager::playingStateChanged (bool isPlaying)
{
    if (! isPlaying)
        stopAllPlayers();
}

int QVSequenceManager::releaseKeyAndFindIdle (juce::uint64 keyHash, bool startsPlayer, int stopOffset) noexcept
{
    // Only a playing player becomes stopping.
    if (const auto owner = triggerMap.find (keyHash); owner >= 0)
    {
        if (stopOffset >= 0)
            players.getUnchecked (owner)->stopOnAudioThread (stopOffset);
        else
            players.getUnchecked (owner)->stop();
    }

    triggerMap.remove (keyHash);

    if (startsPlayer)
        for (int slot = 0; slot < players.size(); ++slot)
            if (players.getUnchecked (slot)->getState() == QVSequencePlayer::idle)
                return slot;

    return -1;
}

int QVSequenceManager::triggerSequence (const juce::String& key, bool startsPlayer, const juce::ValueTree& sequence,
                                        const QVSequencePlayer::StartSettings& settings)
{
    const auto keyHash = TriggerMap::hashKey (key);
    auto snapshot = startsPlayer ? QVSequenceSnapshot::fromTree (sequence) : nullptr;
    int slot = -1;
    juce::uint32 number = 0;

    {
        const juce::SpinLock::ScopedLockType lock (triggerLock);
        slot = releaseKeyAndFindIdle (keyHash, startsPlayer, -1);

        if (slot >= 0)
        {
            number = players.getUnchecked (slot)->startWithSnapshot (sequence, std::move (snapshot), settings);
            triggerMap.set (keyHash, slot);
        }
    }

    if (slot >= 0)
        players.getUnchecked (slot)->listenTo (sequence, number);

    return slot;
}

int QVSequenceManager::triggerSequenceOnAudioThread (juce::uint64 keyHash, bool startsPlayer, const QVSequenceSnapshot* snapshot,
                                                     QVKeepAlive snapshotOwner, const QVSequencePlayer::StartSettings& settings,
                                                     juce::uint32& startNumber) noexcept
{
    const juce::SpinLock::ScopedLockType lock (triggerLock);
    const auto slot = releaseKeyAndFindIdle (keyHash, startsPlayer && snapshot != nullptr, juce::jmax (0, settings.startOffset));

    if (slot >= 0)
    {
        startNumber = players.getUnchecked (slot)->startOnAudioThread (snapshot, std::move (snapshotOwner), settings);
        triggerMap.set (keyHash, slot);
    }

    return slot;
}

void QVSequenceManager::followSequence (int slot, juce::uint32 startNumber, const juce::ValueTree& sequence)
{
    if (juce::isPositiveAndBelow (slot, players.size()))
        players.getUnchecked (slot)->followSequence (sequence, startNumber);
}

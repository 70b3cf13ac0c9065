/*
 * Starts and stops a fixed pool of sequence players by hashed trigger key and lets the awake ones
 * write their events into each block. Requests go from the message thread to the audio thread
 * through one queue, with their sequences published in matching slots, and reports of what was
 * started come back through a second queue. The trigger map and the choice of an idle player are
 * touched only while requests, audio-thread triggers or transport stops are handled. The message
 * thread keeps each request's tree until its report arrives, then connects the started player to
 * it.
 */
#include "engine/processor/QVSequenceManager.h"

#include <bit>
#include <charconv>
#include <cstring>

//==============================================================================
juce::uint64 QVSequenceManager::TriggerMap::hashKey (const char* utf8) noexcept
{
    // FNV-1a; 0 is kept for "no key".
    juce::uint64 hash = 14695981039346656037ull;

    // A null pointer hashes like an empty text, as the loop ends before reading anything.
    for (auto* c = utf8; c != nullptr && *c != 0; ++c)
    {
        // The cast keeps bytes above 127 from being sign-extended, which would flip the upper bits
        // of the hash as well.
        hash ^= (juce::uint8) *c;
        hash *= 1099511628211ull;
    }

    // find() would take a hash of 0 for a free slot, so 0 must never leave here as a key.
    return hash != 0 ? hash : 1;
}

juce::uint64 QVSequenceManager::TriggerMap::hashMidiNoteKey (int note, int sequenceIndex) noexcept
{
    // A stack buffer, so nothing allocates. The longest text, with two 11-character numbers, is 42
    // characters, and end leaves one byte for the terminator.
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

    // Hashing the same text gives the same key as a String would: note 60 and sequence 2 hash as
    // "MIDI_NOTE_60_SEQUENCE_2".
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

    // Removing first keeps a key on one slot at most; overwriting the slot below drops whatever
    // key it had before.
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
    // Counts the keys held, not the players sounding: an entry stays until its key is removed, its
    // slot is given to another key or the map is cleared.
    return (int) std::count_if (std::begin (keys), std::end (keys), [] (auto key) { return key != 0; });
}

//==============================================================================
QVSequenceManager::QVSequenceManager (QVTempoManager& tempoManagerToUse, QVInstrument& instrumentToUse)
    : tempoManager (tempoManagerToUse),
      instrument (instrumentToUse)
{
    for (int i = 0; i < numPlayers; ++i)
    {
        players.add (new QVSequencePlayer (tempoManager));
        // Player 70, for example, gets word 1 and bit 6. processBlock turns word and bit back into
        // the index, so both must use the same layout.
        players.getUnchecked (i)->setWakeBit (awakePlayers[(size_t) i / 64], (juce::uint64) 1 << (i % 64));
    }

    // Registered last, because playingStateChanged walks the players.
    tempoManager.addListener (this);
}

QVSequenceManager::~QVSequenceManager()
{
    // Unregistered first, so that no transport change reaches players that are being deleted.
    tempoManager.removeListener (this);
    players.clear();
}

void QVSequenceManager::processBlock (juce::MidiBuffer& midi, int numSamples)
{
    takePendingRequests();

    for (size_t word = 0; word < awakePlayers.size(); ++word)
    {
        auto awake = awakePlayers[word].load (std::memory_order_acquire);

        while (awake != 0)
        {
            const auto bit = std::countr_zero (awake);
            // Clears the lowest set bit of the local copy, so 1100 becomes 1000. A bit set in the
            // shared word after the load waits for the next block.
            awake &= awake - 1;

            auto* player = players.getUnchecked ((int) word * 64 + bit);
            player->writeBlockEvents (midi, numSamples);

            if (player->isAsleep())
            {
                // Cleared before looking once more: whatever the player is given after this
                // look sets the bit again.
                const auto mask = (juce::uint64) 1 << bit;
                awakePlayers[word].fetch_and (~mask, std::memory_order_acq_rel);

                if (! player->isAsleep())
                    awakePlayers[word].fetch_or (mask, std::memory_order_relaxed);
            }
        }
    }
}

int QVSequenceManager::getNumAwakePlayers() const noexcept
{
    int count = 0;

    for (const auto& word : awakePlayers)
        count += std::popcount (word.load());

    return count;
}

void QVSequenceManager::takePendingRequests() noexcept
{
    // The map is cleared before the queue is read, so keys mapped by the requests below survive
    // the clear.
    if (mapClearRequested.exchange (false))
        triggerMap.clear();

    // The ready entries may wrap round the end of the buffer: four from index 62 come as 62 and
    // 63, then 0 and 1. Their slots are handed back when the scope ends, after every request has
    // been taken.
    const auto scope = requestQueue.read (requestQueue.getNumReady());

    for (int i = 0; i < scope.blockSize1; ++i)
        takeRequest (scope.startIndex1 + i);

    for (int i = 0; i < scope.blockSize2; ++i)
        takeRequest (scope.startIndex2 + i);
}

void QVSequenceManager::takeRequest (int index) noexcept
{
    const auto& request = requests[(size_t) index];

    if (request.stopsAll)
    {
        stopAllPlayersOnAudioThread();
        return;
    }

    // The sequence held while its player plays it; letting go of the pin only lowers a count.
    const auto sequence = requestSequences[(size_t) index].pin();
    // A missing sequence still stops the key's player but starts none. The -1 selects the plain
    // stop(), without a sample offset.
    const auto slot = releaseKeyAndFindIdle (request.keyHash, request.startsPlayer && sequence, -1);
    // Reported even when no player started: slot -1 tells the message thread to drop the tree.
    Started start { request.number, slot, 0 };

    if (slot >= 0)
    {
        start.startNumber = players.getUnchecked (slot)->startOnAudioThread (sequence.get(), sequence.keepAlive(), request.settings);
        triggerMap.set (request.keyHash, slot);
    }

    // Told to the message thread, which drops the request's tree (and lets the player follow
    // it). A full queue leaves the player playing its snapshot as it is.
    const auto scope = startedQueue.write (1);

    if (scope.blockSize1 > 0)
        started[(size_t) scope.startIndex1] = start;
    else if (scope.blockSize2 > 0)
        started[(size_t) scope.startIndex2] = start;
}

void QVSequenceManager::resetPlayers()
{
    for (auto* player : players)
        player->requestReset();

    mapClearRequested = true;
}

void QVSequenceManager::stopAllPlayersOnAudioThread() noexcept
{
    for (auto* player : players)
        player->stop();

    triggerMap.clear();
}

void QVSequenceManager::playingStateChanged (bool isPlaying)
{
    if (! isPlaying)
        stopAllPlayersOnAudioThread();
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

    // The key is forgotten even when no player is idle, so with all 128 busy it ends up mapped to
    // nothing.
    triggerMap.remove (keyHash);

    if (startsPlayer)
        for (int slot = 0; slot < players.size(); ++slot)
            if (players.getUnchecked (slot)->getState() == QVSequencePlayer::idle)
                return slot;

    return -1;
}

bool QVSequenceManager::triggerSequence (const juce::String& key, bool startsPlayer, const juce::ValueTree& sequence,
                                         const QVSequencePlayer::StartSettings& settings)
{
    // Starts the audio thread has made since are heard of first: their queue slots are free.
    followStartedSequences();

    const auto scope = requestQueue.write (1);
    const auto index = scope.blockSize1 > 0 ? scope.startIndex1 : scope.blockSize2 > 0 ? scope.startIndex2 : -1;

    if (index < 0)
        return false;

    auto& request = requests[(size_t) index];
    request.stopsAll = false;
    request.keyHash = TriggerMap::hashKey (key);
    request.startsPlayer = startsPlayer;
    request.settings = settings;
    // The write scope publishes the entry only when it goes out of scope at the return, so the
    // audio thread sees the request after its settings, snapshot and tree are in place.
    request.number = ++requestCount;

    // What a player may still hold of the slot's last sequence stays alive until it lets go.
    requestSequences[(size_t) index].publish (startsPlayer ? QVSequenceSnapshot::fromTree (sequence) : nullptr);
    requestTrees.emplace_back (request.number, sequence);
    return true;
}

void QVSequenceManager::stopAllPlayers()
{
    const auto scope = requestQueue.write (1);
    const auto index = scope.blockSize1 > 0 ? scope.startIndex1 : scope.blockSize2 > 0 ? scope.startIndex2 : -1;

    if (index < 0)
        return;

    auto& request = requests[(size_t) index];
    request.stopsAll = true;
    // Takes a number but stores no tree and gets no report, so the numbers in requestTrees can
    // have gaps.
    request.number = ++requestCount;
}

int QVSequenceManager::triggerSequenceOnAudioThread (juce::uint64 keyHash, bool startsPlayer, const QVSequenceSnapshot* snapshot,
                                                     QVKeepAlive snapshotOwner, const QVSequencePlayer::StartSettings& settings,
                                                     juce::uint32& startNumber) noexcept
{
    // What other threads asked for before this note comes first.
    takePendingRequests();

    // Clamped because a negative offset would mean a plain stop() instead of a stop at that
    // sample.
    const auto slot = releaseKeyAndFindIdle (keyHash, startsPlayer && snapshot != nullptr, juce::jmax (0, settings.startOffset));

    if (slot >= 0)
    {
        // startNumber is written only here; when -1 is returned the caller's value is left
        // untouched.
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

int QVSequenceManager::followStartedSequences()
{
    int heard = 0;

    for (;;)
    {
        Started start;

        {
            // The inner block ends the read before the player is told to follow, which frees the
            // queue slot early.
            const auto scope = startedQueue.read (1);

            if (scope.blockSize1 > 0)
                start = started[(size_t) scope.startIndex1];
            else if (scope.blockSize2 > 0)
                start = started[(size_t) scope.startIndex2];
            else
                break;
        }

        ++heard;

        // Requests are taken up in order: any older one not reported was dropped on the way.
        while (! requestTrees.empty() && requestTrees.front().first != start.request
               && (juce::int32) (requestTrees.front().first - start.request) < 0)
            requestTrees.erase (requestTrees.begin());

        // A tree with a newer number stays in the list for its own report.
        if (! requestTrees.empty() && requestTrees.front().first == start.request)
        {
            if (start.slot >= 0)
                followSequence (start.slot, start.startNumber, requestTrees.front().second);

            requestTrees.erase (requestTrees.begin());
        }
    }

    return heard;
}

/*
 * Turns a preset sequence into note-ons and note-offs in each block's MIDI buffer. The message
 * thread copies the tree into a snapshot and publishes it under a start number; writeBlockEvents
 * picks up the newest publication, works out the step length and walks the block sample by sample.
 * The audio thread can also begin a snapshot directly, after which followSequence attaches the
 * tree so that edits are heard. The start, applied and called-off numbers settle between the
 * threads which start counts.
 */
#include "engine/processor/QVSequencePlayer.h"

#include "engine/processor/QVMidiCapacity.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

#include <cmath>

namespace
{
    float readRate (const juce::ValueTree& sequence)
    {
        return juce::jlimit (0.001f, 10000.0f, QVNumbers::readFloat (sequence, QVIdentifiers::rate, 1.0f));
    }
}

// An invalid tree gives a null snapshot, which makes writeBlockEvents go idle; a valid tree
// without usable notes gives an empty one, which is stepped through silently.
std::shared_ptr<const QVSequenceSnapshot> QVSequenceSnapshot::fromTree (const juce::ValueTree& sequence)
{
    if (! sequence.isValid())
        return {};

    auto snapshot = std::make_shared<QVSequenceSnapshot>();
    snapshot->rate = readRate (sequence);
    snapshot->length = QVNumbers::readInt (sequence, QVIdentifiers::length, 16);

    for (const auto& child : sequence)
    {
        if (! child.hasType (QVIdentifiers::note))
            continue;

        Note note;
        note.note = parseNoteValue (child.getProperty (QVIdentifiers::note, "-1").toString());

        if (! juce::isPositiveAndBelow (note.note, 128))
            continue;

        note.position = QVNumbers::readInt (child, QVIdentifiers::position, -1);
        note.velocity = juce::jlimit (0.0f, 1.0f, QVNumbers::readFloat (child, QVIdentifiers::velocity, 1.0f));
        note.length = QVNumbers::readWholeNumber (child, QVIdentifiers::length, 1, 1, 8096);
        snapshot->notes.push_back (note);
    }

    return snapshot;
}

QVSequencePlayer::QVSequencePlayer (QVTempoManager& tempoManagerToUse)
    : tempoManager (tempoManagerToUse)
{
    tempoManager.addListener (this);
}

QVSequencePlayer::~QVSequencePlayer()
{
    reset();
    tempoManager.removeListener (this);
}

void QVSequencePlayer::start (const juce::ValueTree& newSequence, int newTranspose, int newPlayMode, int startOffset,
                              bool shouldFollowGlobalTempo, float newPlaybackRate, float newVelocityScale)
{
    StartSettings settings;
    settings.transpose = newTranspose;
    settings.playMode = newPlayMode;
    settings.startOffset = startOffset;
    settings.followGlobalTempo = shouldFollowGlobalTempo;
    settings.playbackRate = newPlaybackRate;
    settings.velocityScale = newVelocityScale;

    const auto number = startNumber.fetch_add (1) + 1;
    // Kept so that an edit made before the next block republishes the same start: with start 5
    // still waiting, the edit also carries number 5 and starts the player.
    listenedStartsPlayer = true;
    listenedSettings = settings;
    publish (QVSequenceSnapshot::fromTree (newSequence), newSequence, number, true, settings);
    listenTo (newSequence, number);
}

juce::uint32 QVSequencePlayer::startOnAudioThread (const QVSequenceSnapshot* snapshot, QVKeepAlive snapshotOwner,
                                                   const StartSettings& settings) noexcept
{
    const auto number = startNumber.fetch_add (1) + 1;
    // Marked as taken up at once, so that pickUpPublication treats a later publication with this
    // number as an edit and does not restart the sequence.
    appliedStart.store (number);

    // Letting go of the previous snapshot only lowers a count: nothing is freed here.
    audioSnapshot = snapshot;
    audioSnapshotOwner = std::move (snapshotOwner);
    applyStartSettings (snapshot != nullptr ? snapshot->rate : 1.0f, settings);
    wake();
    return number;
}

// At 24000 samples per beat, playback rate 1 and sequence rate 4, a step lasts 6000 samples.
// Without follow, the beat is the manager's default one. If the divisor or the beat is not
// positive, the current step length stays.
float QVSequencePlayer::samplesPerStepFor (float samplesPerBeat, bool follow, float playback, float sequenceRate) const noexcept
{
    const auto beat = follow ? samplesPerBeat : tempoManager.getDefaultSamplesPerBeat();
    const auto divisor = playback * sequenceRate;
    return divisor > 0.0f && beat > 0.0f ? beat / divisor : samplesPerStep;
}

// Runs on the audio thread for both kinds of start. noteCounters stay untouched, so notes still
// sounding from before run down with the new steps and get their note-offs.
void QVSequencePlayer::applyStartSettings (float sequenceRate, const StartSettings& settings) noexcept
{
    playbackRate = settings.playbackRate;
    rate = sequenceRate;
    transpose = settings.transpose;
    velocityScale = juce::jlimit (0.0f, 1.0f, settings.velocityScale);
    followGlobalTempo = settings.followGlobalTempo;
    playMode = settings.playMode;
    samplesPerStep = samplesPerStepFor (tempoManager.getSamplesPerBeat(), followGlobalTempo, playbackRate, rate);

    // A reset asked for before this start would otherwise wipe it out at the top of the next
    // writeBlockEvents.
    resetRequested.store (false);
    position = 0;
    runningSampleCount = 0;
    // A step falls due once the counter exceeds samplesPerStep. With offset 0 it starts one above,
    // so the first sample plays the step; with offset 3 it starts two below and passes the limit
    // at sample 3.
    sampleCounter = samplesPerStep + 1.0f - (float) settings.startOffset;
    state.store (playing);
}

void QVSequencePlayer::listenTo (const juce::ValueTree& newSequence, juce::uint32 number)
{
    if (startNumber.load() != number)
        return;

    // JUCE keeps listeners with the ValueTree object they were added to, so the player is removed
    // before the member is pointed at another tree.
    if (listenedSequence != newSequence)
    {
        if (listenedSequence.isValid())
            listenedSequence.removeListener (this);

        listenedSequence = newSequence;

        if (listenedSequence.isValid())
            listenedSequence.addListener (this);
    }

    listenedStart = number;
}

// The publication carries no start, so the player swaps in the fresh snapshot and its rate while
// position and step counter run on. Clearing listenedStartsPlayer makes later edits do the same.
void QVSequencePlayer::followSequence (const juce::ValueTree& newSequence, juce::uint32 number)
{
    if (startNumber.load() != number)
        return;

    listenedStartsPlayer = false;
    listenTo (newSequence, number);
    publish (QVSequenceSnapshot::fromTree (newSequence), newSequence, number, false, {});
}

void QVSequencePlayer::stop() noexcept
{
    // A start still travelling from the message thread is called off first, so that it
    // cannot begin after the stop.
    const auto newest = startNumber.load();
    auto calledOff = calledOffStart.load();

    // Only raises the number: with newest 7 and calledOff 4 it becomes 7, but an 8 stored
    // meanwhile by another thread is left alone.
    while (calledOff < newest && ! calledOffStart.compare_exchange_weak (calledOff, newest)) {}

    auto expected = (int) playing;
    state.compare_exchange_strong (expected, (int) stopping);
}

void QVSequencePlayer::stopOnAudioThread (int sampleOffset) noexcept
{
    auto expected = (int) playing;

    // Only a playing player stops, and a playing player's bit is set already: no wake.
    if (state.compare_exchange_strong (expected, (int) stopping))
        stopSample = juce::jmax (0, sampleOffset);
}

void QVSequencePlayer::requestReset() noexcept
{
    const auto newest = startNumber.load();
    auto calledOff = calledOffStart.load();

    while (calledOff < newest && ! calledOffStart.compare_exchange_weak (calledOff, newest)) {}

    resetRequested.store (true);
    wake();
}

void QVSequencePlayer::reset()
{
    if (listenedSequence.isValid())
        listenedSequence.removeListener (this);

    listenedSequence = {};
    listenedStartsPlayer = false;
    // Counts a waiting start as taken up, so that it can neither begin later nor show as pending.
    appliedStart.store (startNumber.load());
    publish ({}, {}, startNumber.load(), false, {});
    audioSnapshot = nullptr;
    audioSnapshotOwner.release();
    heldPublication.release();
    resetRequested.store (false);
    applyReset();
}

void QVSequencePlayer::applyReset() noexcept
{
    playbackRate = 1.0f;
    position = 0;
    length = 0;
    transpose = 0;
    velocityScale = 1.0f;
    playMode = forward;
    state.store (idle);
}

// A start is pending only while its number is neither applied nor called off and its publication
// is out. start takes the number before publishing, so in between this still says no.
bool QVSequencePlayer::hasPendingStart() const noexcept
{
    const auto newest = startNumber.load();

    if (newest == appliedStart.load() || newest <= calledOffStart.load())
        return false;

    const auto latest = publication.read();
    return latest && latest->start == newest && latest->startsPlayer;
}

int QVSequencePlayer::getState() const noexcept
{
    const auto current = state.load();
    return current == idle && hasPendingStart() ? (int) playing : current;
}

// Prefers the newest publication to the fields in use. An edit supplies only the sequence rate;
// playback rate and tempo choice come from a start not yet applied.
float QVSequencePlayer::getSamplesPerStep() const noexcept
{
    auto sequenceRate = rate;
    auto playback = playbackRate;
    auto follow = followGlobalTempo;

    if (const auto latest = publication.read(); latest && latest->start == startNumber.load())
    {
        if (latest->snapshot != nullptr)
            sequenceRate = latest->snapshot->rate;

        if (latest->startsPlayer && latest->start != appliedStart.load())
        {
            playback = latest->settings.playbackRate;
            follow = latest->settings.followGlobalTempo;
        }
    }

    return samplesPerStepFor (tempoManager.getSamplesPerBeat(), follow, playback, sequenceRate);
}

// Builds a whole new snapshot for each tree change. If the audio thread has started something else
// since, listenedStart is out of date and pickUpPublication ignores the publication.
void QVSequencePlayer::rebuildSnapshot()
{
    publish (QVSequenceSnapshot::fromTree (listenedSequence), listenedSequence, listenedStart,
             listenedStartsPlayer, listenedSettings);
}

void QVSequencePlayer::publish (std::shared_ptr<const QVSequenceSnapshot> newSnapshot, const juce::ValueTree& source,
                                juce::uint32 forStart, bool startsPlayer, const StartSettings& settings)
{
    auto newPublication = std::make_shared<Publication>();
    newPublication->snapshot = std::move (newSnapshot);
    newPublication->start = forStart;
    newPublication->startsPlayer = startsPlayer;
    newPublication->settings = settings;

    sequence = source;
    publication.publish (std::move (newPublication));
    wake();
}

void QVSequencePlayer::setWakeBit (std::atomic<juce::uint64>& word, juce::uint64 bit) noexcept
{
    wakeWord = &word;
    wakeBit = bit;
    wake();
}

void QVSequencePlayer::wake() noexcept
{
    // Released after what it announces: an owner that clears the bit with an acquire and
    // then finds the player asleep has seen the change, or the bit is set again after it.
    if (wakeWord != nullptr)
        wakeWord->fetch_or (wakeBit, std::memory_order_release);
}

bool QVSequencePlayer::isAsleep() const noexcept
{
    return state.load() == idle && ! resetRequested.load() && publication.isCurrent (heldPublication);
}

void QVSequencePlayer::pickUpPublication() noexcept
{
    if (publication.isCurrent (heldPublication))
        return;

    // Held whatever it is for, so that the next block need not look again; letting go of
    // the one before only lowers a count. What was published for an earlier start is not
    // for the one playing now.
    heldPublication = publication.pin();
    const auto number = startNumber.load();

    if (! heldPublication || heldPublication->start != number)
        return;

    audioSnapshot = heldPublication->snapshot.get();
    audioSnapshotOwner.release();

    const auto sequenceRate = audioSnapshot != nullptr ? audioSnapshot->rate : 1.0f;

    if (heldPublication->startsPlayer && appliedStart.load() != number)
    {
        // Marked as taken up even if it was called off, so that later publications under this
        // number, made by edits, cannot begin it.
        appliedStart.store (number);

        if (number > calledOffStart.load())
            applyStartSettings (sequenceRate, heldPublication->settings);
    }
    else
    {
        // An edit of the sequence: its rate takes effect with the new snapshot.
        rate = sequenceRate;
    }
}

int QVSequencePlayer::nextPosition (int played, int n)
{
    if (n <= 0)
        return 0;

    if (n == 2)
        return played != 1 ? 1 : 0;

    switch (playMode)
    {
        case forward:
            return played + 1 >= n ? 0 : played + 1;

        case reverse:
            return played - 1 < 0 ? n - 1 : played - 1;

        case random:
            return randomGenerator.nextInt (n);

        case randomNoRepeat:
        {
            if (n == 1)
                return 0;

            // Draws from one value fewer and gives the slot of the played step to the last one.
            // With n 4 and played 1, the draws 0, 1 and 2 become 0, 3 and 2, equally likely.
            const auto r = randomGenerator.nextInt (n - 1);
            return r == played ? n - 1 : r;
        }

        case playOnce:
        default:
            return played + 1;
    }
}

void QVSequencePlayer::writeBlockEvents (juce::MidiBuffer& midi, int numSamples)
{
    // The reset runs before the pick-up, so a start published after the request can still begin in
    // this same block.
    if (resetRequested.exchange (false))
    {
        applyReset();
        audioSnapshot = nullptr;
        audioSnapshotOwner.release();
        heldPublication.release();
    }

    // What the message thread handed over, and the step length at the tempo this block plays.
    pickUpPublication();
    samplesPerStep = samplesPerStepFor (tempoManager.getSamplesPerBeat(), followGlobalTempo, playbackRate, rate);

    // A stop at a sample of this block, taken once.
    const auto stopAt = numSamples > 0 && stopSample >= 0 ? juce::jmin (stopSample, numSamples - 1) : -1;
    stopSample = -1;

    const auto currentState = state.load();

    if (currentState == idle)
    {
        sampleCounter += (float) numSamples;
        return;
    }

    if ((currentState == stopping && stopAt < 0) || audioSnapshot == nullptr)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (noteCounters[note] > 0)
            {
                QVMidiCapacity::add (midi, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), 0);
                noteCounters[note] = 0;
            }
        }

        state.store (idle);
        sampleCounter += (float) numSamples;
        return;
    }

    const auto& snapshot = *audioSnapshot;

    for (int s = 0; s < numSamples; ++s)
    {
        // Checked before the step, so a step due on this very sample is not played. The counters
        // then advance by the rest of the block.
        if (s == stopAt)
        {
            for (int note = 0; note < 128; ++note)
            {
                if (noteCounters[note] > 0)
                {
                    QVMidiCapacity::add (midi, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), s);
                    noteCounters[note] = 0;
                }
            }

            state.store (idle);
            sampleCounter += (float) (numSamples - s);
            runningSampleCount += numSamples - s;
            return;
        }

        if (sampleCounter > samplesPerStep)
        {
            auto anySounding = false;

            for (int note = 0; note < 128; ++note)
            {
                // A counter is the number of step boundaries left. A note of length 2 begun on
                // step 4 drops to 1 on step 5 and ends on step 6, ahead of that step's new notes.
                if (noteCounters[note] == 1)
                    QVMidiCapacity::add (midi, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), s);

                if (noteCounters[note] >= 1)
                {
                    anySounding = true;
                    --noteCounters[note];
                }
            }

            // A stop that arrived during this block ends the player here once nothing sounds;
            // with notes still sounding the next block ends them.
            if (state.load() == stopping && ! anySounding)
            {
                state.store (idle);
                sampleCounter += (float) (numSamples - s);
                runningSampleCount += numSamples - s;
                return;
            }

            for (const auto& note : snapshot.notes)
            {
                if (note.position != position)
                    continue;

                const auto t = note.note + transpose;

                // A note moved out of the MIDI range by the transposition is left out.
                if (! juce::isPositiveAndBelow (t, 128))
                    continue;

                // Each pitch has one counter, so a sounding note is ended before the same pitch
                // starts again and the later note's length counts.
                if (noteCounters[t] > 0)
                    QVMidiCapacity::add (midi, juce::MidiMessage::noteOff (1, t, (juce::uint8) 0), s);

                noteCounters[t] = note.length;
                const auto velocity = (int) std::lrint (note.velocity * velocityScale * 127.0f);
                QVMidiCapacity::add (midi, juce::MidiMessage::noteOn (1, t, (juce::uint8) juce::jlimit (0, 127, velocity)), s);
            }

            // Read at each step, so an edited length takes effect with the next step played.
            length = snapshot.length;
            position = nextPosition (position, length);
            // Takes off a step and counts this sample in one go, which carries fractions over.
            // With a step of 2.5 samples the counter falls from 3.5 to 2.0, and steps land on
            // samples 0, 2 and 5.
            sampleCounter -= samplesPerStep - 1.0f;
        }
        else
        {
            sampleCounter += 1.0f;
        }

        ++runningSampleCount;
    }
}

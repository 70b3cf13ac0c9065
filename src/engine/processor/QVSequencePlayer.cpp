#include "engine/processor/QVSequencePlayer.h"

#include "model/QVHelpers.h"
#include "model/QVIdentifiers.h"
#include "model/QVNumbers.h"

#include <cmath>

namespace
{
    float readRate (const juce::ValueTree& sequence)
    {
        return juce::jlimit (0.001f, 10000.0f, QVNumbers::readFloat (sequence, QVIdentifiers::rate, 1.0f));
    }
}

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
        note.length = juce::jlimit (1, 8096, QVNumbers::readInt (child, QVIdentifiers::length, 1));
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

    const auto number = startWithSnapshot (newSequence, QVSequenceSnapshot::fromTree (newSequence), settings);
    listenTo (newSequence, number);
}

juce::uint32 QVSequencePlayer::startWithSnapshot (const juce::ValueTree& newSequence,
                                                  std::shared_ptr<const QVSequenceSnapshot> snapshot,
                                                  const StartSettings& settings)
{
    const auto number = startNumber.fetch_add (1) + 1;
    const auto sequenceRate = snapshot != nullptr ? snapshot->rate : 1.0f;

    // The tree and its snapshot change together, under the lock the audio thread tries.
    publishSnapshot (std::move (snapshot), newSequence, number);
    applyStartSettings (sequenceRate, settings);
    return number;
}

juce::uint32 QVSequencePlayer::startOnAudioThread (const QVSequenceSnapshot* snapshot, QVKeepAlive snapshotOwner,
                                                   const StartSettings& settings) noexcept
{
    const auto number = startNumber.fetch_add (1) + 1;

    // Letting go of the previous snapshot only lowers a count: nothing is freed here.
    audioSnapshot = snapshot;
    audioSnapshotOwner = std::move (snapshotOwner);
    heldPublication.release();
    applyStartSettings (snapshot != nullptr ? snapshot->rate : 1.0f, settings);
    return number;
}

void QVSequencePlayer::applyStartSettings (float sequenceRate, const StartSettings& settings) noexcept
{
    playbackRate = settings.playbackRate;
    rate = sequenceRate;
    transpose = settings.transpose;
    velocityScale = juce::jlimit (0.0f, 1.0f, settings.velocityScale);
    followGlobalTempo = settings.followGlobalTempo;
    playMode = settings.playMode;
    updateSamplesPerStep (tempoManager.getSamplesPerBeat());

    resetRequested.store (false);
    position = 0;
    runningSampleCount = 0;
    sampleCounter = samplesPerStep + 1.0f - (float) settings.startOffset;
    state.store (playing);
}

void QVSequencePlayer::listenTo (const juce::ValueTree& newSequence, juce::uint32 number)
{
    if (startNumber.load() != number)
        return;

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

void QVSequencePlayer::followSequence (const juce::ValueTree& newSequence, juce::uint32 number)
{
    if (startNumber.load() != number)
        return;

    listenTo (newSequence, number);
    publishSnapshot (QVSequenceSnapshot::fromTree (newSequence), newSequence, number);

    if (const auto newRate = newSequence.isValid() ? readRate (newSequence) : 1.0f; newRate != rate)
    {
        rate = newRate;
        updateSamplesPerStep (tempoManager.getSamplesPerBeat());
    }
}

void QVSequencePlayer::stop() noexcept
{
    auto expected = (int) playing;
    state.compare_exchange_strong (expected, (int) stopping);
}

void QVSequencePlayer::stopOnAudioThread (int sampleOffset) noexcept
{
    auto expected = (int) playing;

    if (state.compare_exchange_strong (expected, (int) stopping))
        stopSample = juce::jmax (0, sampleOffset);
}

void QVSequencePlayer::reset()
{
    if (listenedSequence.isValid())
        listenedSequence.removeListener (this);

    listenedSequence = {};
    publishSnapshot ({}, {}, startNumber.load());
    audioSnapshot = nullptr;
    audioSnapshotOwner.release();
    heldPublication.release();
    resetRequested.store (false);
    applyReset();
}

void QVSequencePlayer::applyReset()
{
    playbackRate = 1.0f;
    position = 0;
    length = 0;
    transpose = 0;
    velocityScale = 1.0f;
    playMode = forward;
    state.store (idle);
}

void QVSequencePlayer::updateSamplesPerStep (float samplesPerBeat)
{
    const auto beat = followGlobalTempo ? samplesPerBeat : tempoManager.getDefaultSamplesPerBeat();
    const auto divisor = playbackRate * rate;

    if (divisor > 0.0f && beat > 0.0f)
        samplesPerStep = beat / divisor;
}

void QVSequencePlayer::tempoChanged (float, float samplesPerBeat)
{
    updateSamplesPerStep (samplesPerBeat);
}

void QVSequencePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A player started since on another sequence no longer follows this one.
    if (property == QVIdentifiers::rate && tree == listenedSequence && listenedStart == startNumber.load())
    {
        rate = readRate (listenedSequence);
        updateSamplesPerStep (tempoManager.getSamplesPerBeat());
    }

    rebuildSnapshot();
}

void QVSequencePlayer::rebuildSnapshot()
{
    publishSnapshot (QVSequenceSnapshot::fromTree (listenedSequence), listenedSequence, listenedStart);
}

void QVSequencePlayer::publishSnapshot (std::shared_ptr<const QVSequenceSnapshot> newSnapshot, const juce::ValueTree& source,
                                        juce::uint32 forStart)
{
    auto newPublication = std::make_shared<Publication>();
    newPublication->snapshot = std::move (newSnapshot);
    newPublication->start = forStart;

    sequence = source;
    publication.publish (std::move (newPublication));
}

void QVSequencePlayer::pickUpSnapshot()
{
    if (publication.isCurrent (heldPublication))
        return;

    // What was published for an earlier start is not for the one playing now.
    auto latest = publication.pin();

    if (! latest || latest->start != startNumber.load())
        return;

    heldPublication = std::move (latest);
    audioSnapshot = heldPublication->snapshot.get();
    audioSnapshotOwner.release();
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
    if (resetRequested.exchange (false))
    {
        applyReset();
        audioSnapshot = nullptr;
        audioSnapshotOwner.release();
        heldPublication.release();
    }

    // A stop at a sample of this block, taken once.
    const auto stopAt = numSamples > 0 && stopSample >= 0 ? juce::jmin (stopSample, numSamples - 1) : -1;
    stopSample = -1;

    const auto currentState = state.load();

    if (currentState == idle)
    {
        sampleCounter += (float) numSamples;
        return;
    }

    if (currentState == playing)
        pickUpSnapshot();

    if ((currentState == stopping && stopAt < 0) || audioSnapshot == nullptr)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (noteCounters[note] > 0)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), 0);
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
        if (s == stopAt)
        {
            for (int note = 0; note < 128; ++note)
            {
                if (noteCounters[note] > 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), s);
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
                if (noteCounters[note] == 1)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), s);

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

                if (noteCounters[t] > 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, t, (juce::uint8) 0), s);

                noteCounters[t] = note.length;
                const auto velocity = (int) std::lrint (note.velocity * velocityScale * 127.0f);
                midi.addEvent (juce::MidiMessage::noteOn (1, t, (juce::uint8) juce::jlimit (0, 127, velocity)), s);
            }

            length = snapshot.length;
            position = nextPosition (position, length);
            sampleCounter -= samplesPerStep - 1.0f;
        }
        else
        {
            sampleCounter += 1.0f;
        }

        ++runningSampleCount;
    }
}

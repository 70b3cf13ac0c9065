/*
 * Turns the held keys into a timed run of notes written into the block's MIDI buffer. Edits of the
 * element are gathered in one copy of the settings and published through an exchange, from which
 * processBlock() takes them before anything else. updateHeldNotes() keeps the keys in the order
 * they went down; processBlock() expands them into a pattern, counts samples up to the next step
 * and lets the chosen order pick the note. Started notes stand in a list with the samples they
 * have left, and their note-offs are sent from it.
 */
#include "engine/processor/QVArpeggiator.h"

#include "engine/modulation/QVModulatorSet.h"
#include "engine/processor/QVMidiCapacity.h"
#include "engine/voice/QVMPESampler.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

#include <limits>

namespace
{
    // A text is looked up in the list (any other text gives the fallback); a value that is
    // not a text is taken as a number, limited to the list.
    int readChoice (const juce::var& value, std::initializer_list<const char*> names, int fallback)
    {
        if (! value.isString())
            return juce::jlimit (0, (int) names.size() - 1, (int) value);

        // The position found is what the settings store, so the names must keep the order of the
        // constants they are compared with and, for the sync division, of divisionBeats.
        int index = 0;

        for (const auto* name : names)
        {
            if (value.toString() == name)
                return index;

            ++index;
        }

        return fallback;
    }

    // One step of each sync division, in beats (quarter notes), shortest first.
    constexpr float divisionBeats[] {
        1.0f / 24.0f, 1.0f / 16.0f, 1.0f / 12.0f, 3.0f / 32.0f, 1.0f / 8.0f, 1.0f / 6.0f, 3.0f / 16.0f,
        1.0f / 4.0f, 1.0f / 3.0f, 3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f, 1.0f,
        4.0f / 3.0f, 3.0f / 2.0f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f, 6.0f
    };

    // The lower limit of a computed step, in samples, however fast the rate or the tempo.
    constexpr float minimumStepLength = 256.0f;

    // The status bytes passed in, 0x80 and 0x90, have their low four bits clear, so the notes go
    // out on MIDI channel 1.
    void addNoteMessage (juce::MidiBuffer& midi, juce::uint8 status, int note, int velocity, int position)
    {
        const juce::uint8 bytes[] { status, (juce::uint8) note, (juce::uint8) velocity };
        QVMidiCapacity::add (midi, bytes, 3, position);
    }

    // Stable, so equal notes keep their order; in place, so nothing is allocated.
    template <typename Entry>
    void sortByNote (Entry* entries, int size) noexcept
    {
        for (int i = 1; i < size; ++i)
        {
            const auto entry = entries[i];
            int j = i - 1;

            // Only strictly higher notes move up; moving equal ones as well would swap their
            // order.
            while (j >= 0 && entries[j].note > entry.note)
            {
                entries[j + 1] = entries[j];
                --j;
            }

            entries[j + 1] = entry;
        }
    }
}

QVArpeggiator::QVArpeggiator (QVTempoManager& tempoManagerToUse, QVMPESampler& synthesiserToUse)
    : tempoManager (tempoManagerToUse),
      synthesiser (synthesiserToUse)
{
    tempoManager.addListener (this);
}

QVArpeggiator::~QVArpeggiator()
{
    if (tree.isValid())
        tree.removeListener (this);

    tempoManager.removeListener (this);
}

void QVArpeggiator::setValueTree (juce::ValueTree arpeggiator)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = std::move (arpeggiator);

    if (tree.isValid())
        tree.addListener (this);

    // Must come before readSettings(), which publishes: by this count takeSettings() tells a
    // replaced element from an edited one, and only a replaced one drops the notes.
    ++edited.elementCount;
    readSettings();

    // An invalid element reads nothing, but the move still forgets the notes.
    if (! tree.isValid())
        exchange.publish (edited);
}

// Index -1 means that no step has been played yet, from which the upward orders start at the
// bottom of the pattern and the downward ones at the top.
void QVArpeggiator::resetNoteState() noexcept
{
    numHeldNotes = 0;
    patternSize = 0;
    index = -1;
    direction = 1;
    lastRandomIndex = -1;
    sampleCounter = 0.0f;
    numSounding = 0;
}

// Any change of a property reads all of them again and publishes them as one copy, so the values
// taken over belong together.
void QVArpeggiator::readSettings()
{
    if (! tree.isValid())
        return;

    auto& e = edited;
    e.enabled = (bool) tree.getProperty (QVIdentifiers::enabled, false);

    e.order = readChoice (tree.getProperty (QVIdentifiers::arpOrder, "up"),
                        { "up", "down", "up_down", "up_down_inclusive", "down_up", "down_up_inclusive",
                          "as_played", "random", "random_no_repeat" }, 0);

    e.octaveMode = readChoice (tree.getProperty (QVIdentifiers::arpOctaveMode, "replayPerOctave"),
                             { "replayPerOctave", "interleaveByPitch" }, 0);

    e.octaveRange = QVNumbers::readWholeNumber (tree, QVIdentifiers::arpOctaveRange, 1, 1, 8);
    e.stepCount = QVNumbers::readWholeNumber (tree, QVIdentifiers::arpStepCount, 16, 1, 16);
    e.gateLength = juce::jmax (0.0f, QVNumbers::readFloat (tree, QVIdentifiers::arpGateLength, 0.75f));
    e.followGlobalTempo = (bool) tree.getProperty (QVIdentifiers::arpFollowGlobalTempo, true);

    e.syncDivision = readChoice (tree.getProperty (QVIdentifiers::arpSyncDivision, "noteOneSixteenth"),
                               { "noteOneSixtyFourthTriplet", "noteOneSixtyFourth", "noteOneThirtySecondTriplet",
                                 "noteOneSixtyFourthDotted", "noteOneThirtySecond", "noteOneSixteenthTriplet",
                                 "noteOneThirtySecondDotted", "noteOneSixteenth", "noteOneEighthTriplet",
                                 "noteOneSixteenthDotted", "noteOneEighth", "noteOneFourthTriplet",
                                 "noteOneEighthDotted", "noteOneFourth", "noteOneHalfTriplet",
                                 "noteOneFourthDotted", "noteOneHalf", "noteOneTriplet",
                                 "noteOneHalfDotted", "noteWhole", "noteWholeDotted" }, 7);

    e.rateMultiplier = juce::jlimit (0.01f, 100.0f, QVNumbers::readFloat (tree, QVIdentifiers::arpRateMultiplier, 1.0f));
    e.overrideTempo = juce::jlimit (1.0f, 1000.0f, QVNumbers::readFloat (tree, QVIdentifiers::arpOverrideBpm, 120.0f));

    exchange.publish (edited);
}

// The old count is set aside first because take() overwrites the settings. The step length found
// here uses the unmodulated rate; it serves the first key's counter and stands in while no tempo
// is known.
void QVArpeggiator::takeSettings() noexcept
{
    const auto elementCount = settings.elementCount;

    if (! exchange.take (settings))
        return;

    if (settings.elementCount != elementCount)
        resetNoteState();

    stepLengthSamples = getStepLengthSamples (settings.rateMultiplier);
}

// The step in samples, not rounded. With 24,000 samples to the beat, a sixteenth (0.25 beats) at
// multiplier 2 lasts 24,000 * 0.25 / 2 = 3,000 samples.
float QVArpeggiator::getStepLengthSamples (float multiplier) const
{
    const auto beats = juce::isPositiveAndBelow (settings.syncDivision, (int) std::size (divisionBeats))
                           ? divisionBeats[settings.syncDivision]
                           : 0.25f;

    // A tempo of its own scales the default beat, which is taken as 120 BPM: an override of 60
    // makes it 120 / 60 = 2 times as long.
    const auto samplesPerBeat = settings.followGlobalTempo
                                    ? tempoManager.getSamplesPerBeat()
                                    : (120.0f / juce::jlimit (1.0f, 1000.0f, settings.overrideTempo)) * tempoManager.getDefaultSamplesPerBeat();

    // Without a usable tempo the last known length stays.
    if (samplesPerBeat <= 0.0f)
        return stepLengthSamples;

    const auto m = juce::jlimit (0.01f, 100.0f, multiplier);
    return juce::jmax (minimumStepLength, samplesPerBeat * beats / m);
}

// The arguments are not needed, as the length is worked out from the tempo manager itself.
void QVArpeggiator::tempoChanged (float, float)
{
    stepLengthSamples = getStepLengthSamples (settings.rateMultiplier);
}

void QVArpeggiator::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier&)
{
    if (changedTree == tree)
        readSettings();
}

//==============================================================================
void QVArpeggiator::updateHeldNotes (const juce::MidiMessage& message) noexcept
{
    // JUCE counts a note-on of velocity 0 as a note-off, so such a message lands in the lower
    // branch.
    if (message.isNoteOn())
    {
        const auto note = message.getNoteNumber();
        const auto velocity = (float) message.getVelocity() / 127.0f;

        for (int i = 0; i < numHeldNotes; ++i)
        {
            if (heldNotes[(size_t) i].note == note)
            {
                // A key that is already held keeps its place, which matters to asPlayed, and only
                // takes the new velocity.
                heldNotes[(size_t) i].velocity = velocity;
                return;
            }
        }

        // The first key down starts a step at the first sample of the next block step.
        if (numHeldNotes == 0)
            sampleCounter = stepLengthSamples + 1.0f;

        if (numHeldNotes < (int) heldNotes.size())
            heldNotes[(size_t) numHeldNotes++] = { note, velocity };
    }
    else if (message.isNoteOff())
    {
        const auto note = message.getNoteNumber();

        for (int i = 0; i < numHeldNotes; ++i)
        {
            if (heldNotes[(size_t) i].note == note)
            {
                // Closing the gap by shifting keeps the remaining keys in the order they were
                // pressed.
                for (int j = i + 1; j < numHeldNotes; ++j)
                    heldNotes[(size_t) j - 1] = heldNotes[(size_t) j];

                --numHeldNotes;
                return;
            }
        }
    }
}

// A modulator set given to the arpeggiator goes before the synthesiser's global one.
double QVArpeggiator::getModulated (int parameterCode, double baseValue) const
{
    const auto& set = modulators != nullptr ? *modulators : synthesiser.getGlobalModulators();
    return set.getModulatedParameter (parameterCode, baseValue);
}

// Expands the held keys over the octaves. Keys 60 and 76 over two octaves give 60, 76, 72, 88 when
// each octave is replayed, since the keys are sorted before they are copied, and 60, 72, 76, 88
// when interleaved, since the whole list is sorted afterwards. asPlayed skips both sorts. Notes
// above 127 are held at 127, so the top of the list may repeat a note.
void QVArpeggiator::buildPattern (int octaves, int steps) noexcept
{
    const auto sorted = settings.order != asPlayed;
    int listSize = 0;

    if (settings.octaveMode == replayPerOctave)
    {
        std::copy (heldNotes.begin(), heldNotes.begin() + numHeldNotes, sortedHeld.begin());

        if (sorted)
            sortByNote (sortedHeld.data(), numHeldNotes);

        for (int octave = 0; octave < octaves; ++octave)
            for (int i = 0; i < numHeldNotes; ++i)
                noteList[(size_t) listSize++] = { juce::jlimit (0, 127, sortedHeld[(size_t) i].note + 12 * octave),
                                                   sortedHeld[(size_t) i].velocity };
    }
    else
    {
        for (int i = 0; i < numHeldNotes; ++i)
            for (int octave = 0; octave < octaves; ++octave)
                noteList[(size_t) listSize++] = { juce::jlimit (0, 127, heldNotes[(size_t) i].note + 12 * octave),
                                                  heldNotes[(size_t) i].velocity };

        if (sorted)
            sortByNote (noteList.data(), listSize);
    }

    // The step count cuts the list short but never stretches it: three keys over two octaves make
    // six notes, of which 4 steps play the first four and 16 steps play all six.
    patternSize = juce::jmin (steps, listSize, maxSteps);

    for (int i = 0; i < patternSize; ++i)
    {
        patternNotes[(size_t) i] = noteList[(size_t) i].note;
        patternVelocities[(size_t) i] = noteList[(size_t) i].velocity;
    }
}

// Works from the index and direction the previous step left; the caller stores the result as the
// new index. An empty pattern can give a result out of range, which processBlock() checks before
// reading a note.
int QVArpeggiator::chooseNextIndex() noexcept
{
    const auto n = patternSize;

    if (n == 1)
        return 0;

    const auto order = settings.order;

    switch (order)
    {
        case down:
            return index <= 0 ? n - 1 : index - 1;

        case upDown:
        case upDownInclusive:
        case downUp:
        case downUpInclusive:
        {
            const auto inclusive = order == upDownInclusive || order == downUpInclusive;
            const auto startsUp = order == upDown || order == upDownInclusive;

            if (index < 0)
            {
                direction = startsUp ? 1 : -1;
                return startsUp ? 0 : n - 1;
            }

            // At either end the direction turns. With four notes upDown runs 0 1 2 3 2 1 0 1,
            // while the inclusive form plays each end twice: 0 1 2 3 3 2 1 0 0 1.
            auto next = index + direction;

            if (next >= n)
            {
                direction = -1;
                next = juce::jmax (0, inclusive ? n - 1 : n - 2);
            }
            else if (next < 0)
            {
                direction = 1;
                next = inclusive ? 0 : 1;
            }

            return juce::jmin (next, n - 1);
        }

        case random:
            return randomGenerator.nextInt (juce::jmax (1, n));

        case randomNoRepeat:
        {
            // Draws from all but the last index and lets the last stand in for the one just
            // played. With four notes after index 2, a draw of 0 or 1 stays and 2 becomes 3, so
            // the three others are equally likely without drawing again.
            auto next = randomGenerator.nextInt (juce::jmax (1, n - 1));

            if (next == lastRandomIndex)
                next = n - 1;

            lastRandomIndex = next;
            return next;
        }

        case up:
        case asPlayed:
        default:
            // From -1 this gives 0, the first note.
            return n > 0 ? (index + 1) % n : -1;
    }
}

// Runs once per sample. A note with one sample left gets its note-off now; the others lose a
// sample and move down over the gaps, which keeps the list sorted by note.
void QVArpeggiator::countDownSoundingNotes (juce::MidiBuffer& midi, int sample) noexcept
{
    constexpr juce::uint8 noteOffStatus = 0x80;
    int kept = 0;

    for (int i = 0; i < numSounding; ++i)
    {
        auto entry = soundingNotes[(size_t) i];

        if (entry.remaining == 1)
        {
            addNoteMessage (midi, noteOffStatus, entry.note, 0, sample);
            continue;
        }

        --entry.remaining;
        soundingNotes[(size_t) kept++] = entry;
    }

    numSounding = kept;
}

bool QVArpeggiator::isSounding (int note) const noexcept
{
    for (int i = 0; i < numSounding; ++i)
        if (soundingNotes[(size_t) i].note == note)
            return true;

    return false;
}

// The list is sorted by note and holds each note once: a note that is already there only has its
// time renewed, so a single note-off follows.
void QVArpeggiator::startSounding (int note, int samples) noexcept
{
    int position = 0;

    while (position < numSounding && soundingNotes[(size_t) position].note < note)
        ++position;

    if (position < numSounding && soundingNotes[(size_t) position].note == note)
    {
        soundingNotes[(size_t) position].remaining = samples;
        return;
    }

    if (numSounding >= (int) soundingNotes.size())
        return;

    for (int i = numSounding; i > position; --i)
        soundingNotes[(size_t) i] = soundingNotes[(size_t) i - 1];

    soundingNotes[(size_t) position] = { note, samples };
    ++numSounding;
}

void QVArpeggiator::processBlock (juce::MidiBuffer& midi, int numSamples)
{
    constexpr juce::uint8 noteOnStatus = 0x90;
    constexpr juce::uint8 noteOffStatus = 0x80;

    takeSettings();

    // Switching off or letting go of the last key ends what still sounds at the start of the
    // block, without waiting for the gates.
    if (! settings.enabled || numHeldNotes == 0)
    {
        for (int i = 0; i < numSounding; ++i)
            addNoteMessage (midi, noteOffStatus, soundingNotes[(size_t) i].note, 0, 0);

        numSounding = 0;
        return;
    }

    const auto octaves = juce::jlimit (1, maxOctaves, juce::roundToInt (getModulated (octaveRangeParameter, settings.octaveRange)));
    const auto steps = juce::jlimit (1, maxSteps, juce::roundToInt (getModulated (stepCountParameter, settings.stepCount)));

    buildPattern (octaves, steps);

    // The pattern may have shrunk since the last step, through a released key or a modulated step
    // count, so the index is brought back inside it before the next one is chosen.
    if (patternSize == 0)
        index = -1;
    else if (index >= patternSize)
        index = patternSize - 1;

    // Modulation is read once per block, so all steps in the block share one length and one gate.
    const auto length = getStepLengthSamples ((float) getModulated (rateMultiplierParameter, settings.rateMultiplier));
    const auto gate = juce::jmax (0.0f, (float) getModulated (gateLengthParameter, settings.gateLength));

    // The gate has no upper limit: a huge one holds the note for as long as an int counts.
    const auto gateSamples = (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), std::floor ((double) gate * (double) length));

    int stepsStarted = 0;

    for (int sample = 0; sample < numSamples; ++sample)
    {
        // Comes before the step so that, at a gate of a full step, the old note's note-off
        // precedes the next note-on at the same sample. A gate of 3 samples started at sample 10
        // counts 3, 2, 1 and ends at sample 13.
        if (numSounding > 0)
            countDownSoundingNotes (midi, sample);

        // With a length of 1,000 the step fires at 1,001 and leaves the counter at 2; 999 counted
        // samples later it fires again, exactly 1,000 apart. A length of 1,000.5 leaves 2 and 1.5
        // in turn, giving gaps of 1,000 and 1,001, so the fraction is not lost.
        if (sampleCounter <= length)
        {
            sampleCounter += 1.0f;
            continue;
        }

        if (stepsStarted >= maxStepsPerBlock)
        {
            // Beyond the block's limit the step is dropped and the count starts over, rather than
            // being made up for on the following samples.
            sampleCounter = 0.0f;
            continue;
        }

        ++stepsStarted;
        index = chooseNextIndex();

        if (juce::isPositiveAndBelow (index, patternSize))
        {
            const auto note = patternNotes[(size_t) index];
            const auto velocity = juce::jmin (1.0f, juce::jmax (0.0f, patternVelocities[(size_t) index]));

            // The same note may still sound from a gate longer than the step; it is ended first,
            // so each note-on has the note to itself.
            if (isSounding (note))
                addNoteMessage (midi, noteOffStatus, note, 0, sample);

            addNoteMessage (midi, noteOnStatus, note, juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f)), sample);
            startSounding (note, gateSamples);
        }

        // Right after a step the counter lies in (1, 2]. It can stand higher only when the
        // step got shorter since it was counted (a rate or tempo change, a modulated rate);
        // then the next step waits one new step instead of firing on every sample.
        sampleCounter = juce::jmin (2.0f, sampleCounter - (length - 1.0f));
    }
}

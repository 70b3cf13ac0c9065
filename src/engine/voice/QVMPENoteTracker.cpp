/*
 * Turns MIDI messages into a list of playing MPE notes and tells a listener when they start,
 * change and end. processNextMidiEvent sorts each message to a note, expression, pedal or reset
 * method, which finds the notes concerned by channel and key, alters them in a fixed array and
 * then calls the listener. Channels are read in one of two ways: as a plain range in legacy mode,
 * or as members and masters of the lower and upper zone. The last expression received on a channel
 * is kept apart from the notes, so that a later note can start from it. The note list changes
 * under a lock, which is still held while the listener runs.
 */
#include "engine/voice/QVMPENoteTracker.h"

namespace
{
    // Lies outside the 0 to 127 a controller can send, so a received low part of 0 still counts as
    // received.
    constexpr int noLsb = -1;

    // A note-off that carries no velocity of its own (a note-on of velocity 0, a reset, a
    // release forced by a setting) counts as the middle velocity.
    const juce::MPEValue defaultOffVelocity = juce::MPEValue::from7BitInt (64);

    bool isChannel (int midiChannel) noexcept  { return midiChannel >= 1 && midiChannel <= 16; }

    // Tells the listener of a note's new key state. True when neither key nor pedal holds
    // the note any more: it was released, and goes.
    bool tellKeyState (juce::MPEInstrument::Listener* listener, const juce::MPENote& note)
    {
        const auto ended = note.keyState == juce::MPENote::off;

        if (listener != nullptr)
        {
            if (ended)
                listener->noteReleased (note);
            else
                listener->noteKeyStateChanged (note);
        }

        return ended;
    }
}

QVMPENoteTracker::QVMPENoteTracker()
{
    clearReceivedValues();
    pressureLsb.fill (noLsb);
    timbreLsb.fill (noLsb);
}

QVMPENoteTracker::~QVMPENoteTracker() = default;

//==============================================================================
juce::MPEZoneLayout QVMPENoteTracker::getZoneLayout() const noexcept
{
    const juce::ScopedLock sl (lock);
    return layout;
}

void QVMPENoteTracker::setZoneLayout (juce::MPEZoneLayout newLayout)
{
    // Done before the layout changes, so the listener hears the releases ahead of
    // zoneLayoutChanged. The notes end even when the new layout equals the old one.
    releaseAllNotes();
    const juce::ScopedLock sl (lock);
    legacy = false;

    if (layout != newLayout)
    {
        layout = newLayout;
        settingsChanged();
    }
}

void QVMPENoteTracker::enableLegacyMode (int pitchbendRange, juce::Range<int> channelRange)
{
    // When the mode is already on, the arguments are ignored; the two setters below change the
    // ranges then.
    if (legacy)
        return;

    releaseAllNotes();
    const juce::ScopedLock sl (lock);
    legacy = true;
    legacyBendRange = pitchbendRange;
    legacyChannels = channelRange;
    layout.clearAllZones();
    settingsChanged();
}

void QVMPENoteTracker::setLegacyModeChannelRange (juce::Range<int> channelRange)
{
    releaseAllNotes();
    const juce::ScopedLock sl (lock);

    if (legacyChannels != channelRange)
    {
        legacyChannels = channelRange;
        settingsChanged();
    }
}

void QVMPENoteTracker::setLegacyModePitchbendRange (int pitchbendRange)
{
    // A note's bend in semitones was worked out with the old range, so no note is carried over
    // into the new one.
    releaseAllNotes();
    const juce::ScopedLock sl (lock);

    if (legacyBendRange != pitchbendRange)
    {
        legacyBendRange = pitchbendRange;
        settingsChanged();
    }
}

void QVMPENoteTracker::settingsChanged()
{
    if (listener != nullptr)
        listener->zoneLayoutChanged();
}

bool QVMPENoteTracker::isMemberChannel (int midiChannel) const noexcept
{
    // The end of a juce::Range is exclusive: a range from 1 to 17 covers channels 1 to 16.
    if (legacy)
        return legacyChannels.contains (midiChannel);

    return layout.getLowerZone().isUsingChannelAsMemberChannel (midiChannel)
        || layout.getUpperZone().isUsingChannelAsMemberChannel (midiChannel);
}

bool QVMPENoteTracker::isMasterChannel (int midiChannel) const noexcept
{
    // With no masters in legacy mode, changeDimension treats the channels of the range as member
    // channels.
    if (legacy)
        return false;

    // The active test is needed because a zone names its master channel, 1 or 16, even when it has
    // no members.
    const auto lower = layout.getLowerZone();
    const auto upper = layout.getUpperZone();
    return (lower.isActive() && midiChannel == lower.getMasterChannel())
        || (upper.isActive() && midiChannel == upper.getMasterChannel());
}

bool QVMPENoteTracker::isUsingChannel (int midiChannel) const noexcept
{
    if (legacy)
        return legacyChannels.contains (midiChannel);

    return layout.getLowerZone().isUsing (midiChannel) || layout.getUpperZone().isUsing (midiChannel);
}

//==============================================================================
void QVMPENoteTracker::processNextMidiEvent (const juce::MidiMessage& message)
{
    // Held for the whole message. The methods called below lock again, which works because a JUCE
    // critical section can be entered repeatedly by the thread that holds it.
    const juce::ScopedLock sl (lock);

    // A zone layout may also arrive as MIDI (the MPE configuration message).
    layout.processNextMidiEvent (message);

    const auto channel = message.getChannel();

    // A message without a channel, such as a sysex, reports 0 and stops here, after the layout has
    // seen it. This also keeps the index channel - 1 below within 0 to 15.
    if (! isChannel (channel))
        return;

    // Passing true lets a note-on of velocity 0 in, so that it is released with the middle
    // velocity. The note-off test below passes false to leave such messages out.
    if (message.isNoteOn (true))
    {
        if (message.getVelocity() == 0)
            noteOff (channel, message.getNoteNumber(), defaultOffVelocity);
        else
            noteOn (channel, message.getNoteNumber(), Value::from7BitInt (message.getVelocity()));
    }
    else if (message.isNoteOff (false))
    {
        noteOff (channel, message.getNoteNumber(), Value::from7BitInt (message.getVelocity()));
    }
    else if (message.isResetAllControllers() || message.isAllNotesOff())
    {
        // Both of these are controller messages too, so they must be tested before isController,
        // whose switch would drop them.
        resetAllControllers (channel);
    }
    else if (message.isPitchWheel())
    {
        pitchbend (channel, Value::from14BitInt (message.getPitchWheelValue()));
    }
    else if (message.isChannelPressure())
    {
        pressure (channel, Value::from7BitInt (message.getChannelPressureValue()));
    }
    else if (message.isController())
    {
        const auto value = message.getControllerValue();

        // Pressure and timbre may come as 14 bits: the low part first (CC 102, 106), then the
        // high part (CC 70, 74), which applies the value.
        const auto withLsb = [value] (int lsb)
        {
            // A low part of 5 followed by a high part of 64 gives 5 + 64 * 128 = 8197. The low
            // part stays stored, so a later high part sent alone is joined with it again.
            return lsb == noLsb ? Value::from7BitInt (value) : Value::from14BitInt (lsb + (value << 7));
        };

        switch (message.getControllerNumber())
        {
            case 64:  sustainPedal (channel, message.isSustainPedalOn()); break;
            case 66:  sostenutoPedal (channel, message.isSostenutoPedalOn()); break;
            case 70:  pressure (channel, withLsb (pressureLsb[(size_t) channel - 1])); break;
            case 74:  timbre (channel, withLsb (timbreLsb[(size_t) channel - 1])); break;
            case 102: pressureLsb[(size_t) channel - 1] = value; break;
            case 106: timbreLsb[(size_t) channel - 1] = value; break;
            default:  break;
        }
    }
    else if (message.isAftertouch())
    {
        // Polyphonic pressure addresses a key on a master channel only.
        if (isMasterChannel (channel))
            polyAftertouch (channel, message.getNoteNumber(), Value::from7BitInt (message.getAfterTouchValue()));
    }
}

//==============================================================================
void QVMPENoteTracker::noteOn (int midiChannel, int midiNoteNumber, Value velocity)
{
    if (! isChannel (midiChannel) || ! isUsingChannel (midiChannel))
        return;

    const juce::ScopedLock sl (lock);

    // Built before an earlier note of the same key is released. In MPE mode initialValue then
    // still sees that key as down and starts the new note from rest; after the release it could
    // hand out the old note's expression.
    Note note (midiChannel, midiNoteNumber, velocity,
               initialValue (midiChannel, Dimension::pitchbend),
               initialValue (midiChannel, Dimension::pressure),
               initialValue (midiChannel, Dimension::timbre),
               channelSustained[(size_t) midiChannel - 1] ? Note::keyDownAndSustained : Note::keyDown);
    // Worked out before noteAdded, so the listener gets a note whose bend already includes the
    // master channel's.
    updateTotalPitchbend (note);

    // The same key again on the same channel ends the note it still plays.
    if (const auto playing = indexOf (midiChannel, midiNoteNumber); playing >= 0)
        releaseAt (playing, defaultOffVelocity);

    // When the array is full the oldest note, at index 0, gives way. Tested after the release
    // above, which may already have freed a place.
    if (numNotes == maxNotes)
        releaseAt (0, defaultOffVelocity);

    notes[(size_t) numNotes++] = note;

    if (listener != nullptr)
        listener->noteAdded (note);
}

void QVMPENoteTracker::noteOff (int midiChannel, int midiNoteNumber, Value velocity)
{
    const juce::ScopedLock sl (lock);

    if (numNotes == 0 || ! isUsingChannel (midiChannel))
        return;

    const auto index = indexOf (midiChannel, midiNoteNumber);

    if (index < 0)
        return;

    auto& note = notes[(size_t) index];
    // With the pedal down the note stays in the list as sustained until pedal ends it; otherwise
    // it is off and leaves below.
    note.keyState = note.keyState == Note::keyDownAndSustained ? Note::sustained : Note::off;
    note.noteOffVelocity = velocity;

    // An MPE channel without a key down forgets its expression: the next note on it starts
    // from rest.
    if (! legacy && trackedIndex (midiChannel, lastNotePlayedOnChannel) < 0)
    {
        // This relies on the key state having been changed above: trackedIndex counts keys that
        // are down, so the note just let go no longer stands in the way. In legacy mode the values
        // stay, and the next note on the channel takes them up.
        lastPitchbend[(size_t) midiChannel - 1] = Value::centreValue();
        lastPressure[(size_t) midiChannel - 1] = Value::minValue();
        lastTimbre[(size_t) midiChannel - 1] = Value::centreValue();
    }

    // Removal comes last because note refers into the array: once removed, a later note may have
    // moved into its place.
    if (tellKeyState (listener, note))
        removeAt (index);
}

void QVMPENoteTracker::pitchbend (int midiChannel, Value value)
{
    const juce::ScopedLock sl (lock);
    changeDimension (midiChannel, Dimension::pitchbend, value);
}

void QVMPENoteTracker::pressure (int midiChannel, Value value)
{
    const juce::ScopedLock sl (lock);
    changeDimension (midiChannel, Dimension::pressure, value);
}

void QVMPENoteTracker::timbre (int midiChannel, Value value)
{
    const juce::ScopedLock sl (lock);
    changeDimension (midiChannel, Dimension::timbre, value);
}

void QVMPENoteTracker::polyAftertouch (int midiChannel, int midiNoteNumber, Value value)
{
    const juce::ScopedLock sl (lock);

    // Applies to notes started on this very channel, not to the zone's member channels. The value
    // is not kept in lastPressure, so a later note does not start from it.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];

        if (note.midiChannel == midiChannel && note.initialNote == midiNoteNumber && note.pressure != value)
        {
            note.pressure = value;
            tellChanged (note, Dimension::pressure);
        }
    }
}

void QVMPENoteTracker::sustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    pedal (midiChannel, isDown, false);
}

void QVMPENoteTracker::sostenutoPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    pedal (midiChannel, isDown, true);
}

void QVMPENoteTracker::releaseAllNotes()
{
    const juce::ScopedLock sl (lock);

    // Taken from the end, so that removing a note moves no others. The count falls by one each
    // time, which ends the loop.
    while (numNotes > 0)
        releaseAt (numNotes - 1, defaultOffVelocity);
}

//==============================================================================
QVMPENoteTracker::Note QVMPENoteTracker::getNote (int index) const noexcept
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock, which later changes do not reach; an index out of range
    // gives a default note.
    return juce::isPositiveAndBelow (index, numNotes) ? notes[(size_t) index] : Note();
}

QVMPENoteTracker::Note QVMPENoteTracker::getNote (int midiChannel, int midiNoteNumber) const noexcept
{
    const juce::ScopedLock sl (lock);
    const auto index = indexOf (midiChannel, midiNoteNumber);
    return index >= 0 ? notes[(size_t) index] : Note();
}

QVMPENoteTracker::Note QVMPENoteTracker::getMostRecentNote (int midiChannel) const noexcept
{
    const juce::ScopedLock sl (lock);
    // Finds the newest note whose key is down; one held by the pedal alone does not count.
    const auto index = trackedIndex (midiChannel, lastNotePlayedOnChannel);
    return index >= 0 ? notes[(size_t) index] : Note();
}

//==============================================================================
juce::MPEValue& QVMPENoteTracker::valueOf (Note& note, Dimension dimension) noexcept
{
    switch (dimension)
    {
        case Dimension::pitchbend: return note.pitchbend;
        case Dimension::pressure:  return note.pressure;
        case Dimension::timbre:    break;
    }

    return note.timbre;
}

juce::MPEInstrument::TrackingMode QVMPENoteTracker::modeOf (Dimension dimension) const noexcept
{
    switch (dimension)
    {
        case Dimension::pitchbend: return pitchbendMode;
        case Dimension::pressure:  return pressureMode;
        case Dimension::timbre:    break;
    }

    return timbreMode;
}

juce::MPEValue& QVMPENoteTracker::lastReceived (Dimension dimension, int midiChannel) noexcept
{
    // Channel 1 is index 0. Both callers have the channel checked to be 1 to 16 by the time they
    // get here.
    const auto i = (size_t) midiChannel - 1;

    switch (dimension)
    {
        case Dimension::pitchbend: return lastPitchbend[i];
        case Dimension::pressure:  return lastPressure[i];
        case Dimension::timbre:    break;
    }

    return lastTimbre[i];
}

void QVMPENoteTracker::changeDimension (int midiChannel, Dimension dimension, Value value)
{
    if (! isChannel (midiChannel))
        return;

    // Stored before anything else for two reasons: a value that arrives ahead of its note must be
    // there for initialValue, and updateTotalPitchbend reads a master channel's bend from this
    // store rather than from its arguments.
    lastReceived (dimension, midiChannel) = value;

    if (numNotes == 0)
        return;

    if (isMemberChannel (midiChannel))
    {
        // The mode decides who follows a member channel: all its notes, held by key or pedal, or a
        // single one whose key is down.
        const auto mode = modeOf (dimension);

        if (mode == allNotesOnChannel)
        {
            for (int i = numNotes; --i >= 0;)
                if (notes[(size_t) i].midiChannel == midiChannel)
                    setNoteValue (notes[(size_t) i], dimension, value);
        }
        else if (const auto index = trackedIndex (midiChannel, mode); index >= 0)
        {
            setNoteValue (notes[(size_t) index], dimension, value);
        }
    }
    else if (isMasterChannel (midiChannel))
    {
        // A channel that passed as master is 1 for the lower zone or 16 for the upper one.
        changeDimensionOfZone (midiChannel == 1, dimension, value);
    }
}

void QVMPENoteTracker::changeDimensionOfZone (bool lowerZone, Dimension dimension, Value value)
{
    const auto zone = lowerZone ? layout.getLowerZone() : layout.getUpperZone();

    if (! zone.isActive())
        return;

    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];

        if (! zone.isUsing (note.midiChannel))
            continue;

        // A master channel's bend adds to each note's own bend instead of replacing it.
        if (dimension == Dimension::pitchbend)
        {
            // The note's own pitchbend stays as it is; the new master value is picked up from
            // lastPitchbend.
            updateTotalPitchbend (note);
            tellChanged (note, dimension);
        }
        else if (valueOf (note, dimension) != value)
        {
            // Pressure and timbre from the master replace the note's own value, which is not
            // restored later.
            valueOf (note, dimension) = value;
            tellChanged (note, dimension);
        }
    }
}

void QVMPENoteTracker::setNoteValue (Note& note, Dimension dimension, Value value)
{
    // A repeated value ends here, so the listener is not called for it.
    if (valueOf (note, dimension) == value)
        return;

    valueOf (note, dimension) = value;

    // The total must be brought up to date before the listener is told, as it receives the note
    // with both values.
    if (dimension == Dimension::pitchbend)
        updateTotalPitchbend (note);

    tellChanged (note, dimension);
}

void QVMPENoteTracker::tellChanged (const Note& note, Dimension dimension)
{
    if (listener == nullptr)
        return;

    switch (dimension)
    {
        case Dimension::pitchbend: listener->notePitchbendChanged (note); break;
        case Dimension::pressure:  listener->notePressureChanged (note); break;
        case Dimension::timbre:    listener->noteTimbreChanged (note); break;
    }
}

void QVMPENoteTracker::updateTotalPitchbend (Note& note) const noexcept
{
    if (legacy)
    {
        // With a range of 2, a full upward bend gives 2 semitones and a full downward bend -2.
        note.totalPitchbendInSemitones = note.pitchbend.asSignedFloat() * (float) legacyBendRange;
        return;
    }

    auto zone = layout.getLowerZone();

    if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
    {
        zone = layout.getUpperZone();

        // A note outside both zones keeps the bend it has.
        if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
            return;
    }

    // A note on the master channel itself has no share of its own: its bend is the master bend,
    // which would otherwise count twice.
    const auto own = zone.isUsingChannelAsMemberChannel (note.midiChannel)
                   ? note.pitchbend.asSignedFloat() * (float) zone.perNotePitchbendRange
                   : 0.0f;
    // With a per-note range of 48 and a master range of 2, a note bent fully up under a master
    // bent fully down ends at 48 - 2 = 46 semitones.
    const auto master = lastPitchbend[(size_t) zone.getMasterChannel() - 1].asSignedFloat() * (float) zone.masterPitchbendRange;
    note.totalPitchbendInSemitones = own + master;
}

juce::MPEValue QVMPENoteTracker::initialValue (int midiChannel, Dimension dimension) noexcept
{
    // A second note on an MPE channel that still has one down starts from rest rather than
    // from the first note's expression.
    if (! legacy && trackedIndex (midiChannel, lastNotePlayedOnChannel) >= 0)
        return dimension == Dimension::pressure ? Value::minValue() : Value::centreValue();

    // With no key down on the channel, the note takes the last values received there, including
    // those sent just ahead of it. Legacy mode always comes here.
    return lastReceived (dimension, midiChannel);
}

//==============================================================================
void QVMPENoteTracker::pedal (int midiChannel, bool isDown, bool sostenuto)
{
    if (! isChannel (midiChannel))
        return;

    // Plain MIDI pedals act on their own channel; MPE pedals arrive on a zone's master
    // channel and act on the whole zone.
    if (legacy ? ! legacyChannels.contains (midiChannel) : ! isMasterChannel (midiChannel))
        return;

    // Fetched in legacy mode as well, but just the MPE branches below make use of it.
    const auto zone = midiChannel == 1 ? layout.getLowerZone() : layout.getUpperZone();

    // Goes backwards because removeAt moves later notes down by one, and those have been dealt
    // with already.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];

        if (legacy ? note.midiChannel != midiChannel : ! zone.isUsing (note.midiChannel))
            continue;

        // A note moves at most one step per pedal event. Key down, pedal down, key up, pedal up
        // takes it through keyDown, keyDownAndSustained and sustained to off; if the pedal comes
        // up before the key, it returns to keyDown and plays on.
        if (note.keyState == Note::keyDown && isDown)
            note.keyState = Note::keyDownAndSustained;
        else if (note.keyState == Note::sustained && ! isDown)
            note.keyState = Note::off;
        else if (note.keyState == Note::keyDownAndSustained && ! isDown)
            note.keyState = Note::keyDown;

        // The listener is told of every note the pedal covers, even one whose state the steps
        // above left unchanged.
        if (tellKeyState (listener, note))
            removeAt (i);
    }

    // Only the sustain pedal holds notes that start while it is down.
    if (sostenuto)
        return;

    // noteOn reads this flag to choose the key state a new note starts with.
    channelSustained[(size_t) midiChannel - 1] = isDown;

    if (! legacy)
    {
        // The upper zone counts its members downwards: with three of them the first is 15 and the
        // last 13, hence the smaller and larger of the two as loop bounds.
        const auto first = zone.getFirstMemberChannel();
        const auto last = zone.getLastMemberChannel();

        for (auto channel = juce::jmin (first, last); channel <= juce::jmax (first, last); ++channel)
            if (isChannel (channel))
                channelSustained[(size_t) channel - 1] = isDown;
    }
}

void QVMPENoteTracker::resetAllControllers (int midiChannel)
{
    const juce::ScopedLock sl (lock);

    // Plain MIDI resets one channel; MPE resets a zone from its master channel.
    if (legacy && legacyChannels.contains (midiChannel))
    {
        // Ends the channel's notes outright, including those held by the pedal alone. Backwards
        // again, as releaseAt removes entries.
        for (int i = numNotes; --i >= 0;)
            if (notes[(size_t) i].midiChannel == midiChannel)
                releaseAt (i, defaultOffVelocity);
    }
    else if (isMasterChannel (midiChannel))
    {
        const auto zone = midiChannel == 1 ? layout.getLowerZone() : layout.getUpperZone();

        for (int i = numNotes; --i >= 0;)
            if (zone.isUsing (notes[(size_t) i].midiChannel))
                releaseAt (i, defaultOffVelocity);
    }
}

// Ends a note whatever holds it, without the pedal check noteOff makes. The index must be below
// numNotes, and indices above it are one too high afterwards.
void QVMPENoteTracker::releaseAt (int index, Value offVelocity)
{
    auto& note = notes[(size_t) index];
    note.keyState = Note::off;
    note.noteOffVelocity = offVelocity;

    // The listener hears of the release while the note is still in its place, because removeAt
    // overwrites it.
    if (listener != nullptr)
        listener->noteReleased (note);

    removeAt (index);
}

void QVMPENoteTracker::removeAt (int index) noexcept
{
    // Kept in the order the notes started: the newest note of a channel is found last.
    for (int i = index; i < numNotes - 1; ++i)
        notes[(size_t) i] = notes[(size_t) i + 1];

    // The former last entry keeps its contents but now lies past the count, where no search looks.
    --numNotes;
}

//==============================================================================
int QVMPENoteTracker::indexOf (int midiChannel, int midiNoteNumber) const noexcept
{
    // The key state is not tested, so a note held by the pedal alone is found too: striking its
    // key again makes noteOn end the old note first.
    for (int i = 0; i < numNotes; ++i)
        if (notes[(size_t) i].midiChannel == midiChannel && notes[(size_t) i].initialNote == midiNoteNumber)
            return i;

    return -1;
}

bool QVMPENoteTracker::isKeyDown (const Note& note) noexcept
{
    return note.keyState == Note::keyDown || note.keyState == Note::keyDownAndSustained;
}

int QVMPENoteTracker::trackedIndex (int midiChannel, TrackingMode mode) const noexcept
{
    int found = -1;

    // Runs from the newest note to the oldest, so for lastNotePlayedOnChannel the first match is
    // the answer.
    for (int i = numNotes; --i >= 0;)
    {
        const auto& note = notes[(size_t) i];

        if (note.midiChannel != midiChannel || ! isKeyDown (note))
            continue;

        if (mode == lastNotePlayedOnChannel)
            return i;

        // For keys 60, 64 and 67 started in that order, the lowest mode goes from 67 to 64 to 60,
        // while the highest stays at 67. The first match stands unless a later one is strictly
        // lower or higher.
        if (found < 0
            || (mode == lowestNoteOnChannel && note.initialNote < notes[(size_t) found].initialNote)
            || (mode == highestNoteOnChannel && note.initialNote > notes[(size_t) found].initialNote))
            found = i;
    }

    return found;
}

void QVMPENoteTracker::clearReceivedValues() noexcept
{
    // The state of rest: no bend, no pressure and timbre in the middle. noteOff and initialValue
    // use the same three values, so a change here has to be made there too.
    lastPitchbend.fill (Value::centreValue());
    lastPressure.fill (Value::minValue());
    lastTimbre.fill (Value::centreValue());
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The record of the notes being played, kept for the sampler: notes by channel and key
// with their per-note pitch bend, pressure and timbre, the MPE zones or the plain-MIDI
// channel range they arrive on, and the sustain and sostenuto pedals. JUCE's own record
// keeps its notes in an array that grows with a chord and shrinks again as it ends, which
// allocates on the audio thread; this one holds a fixed number of notes in storage made
// with it, and lets the oldest note go when a new one finds it full.
//
// It stands in for JUCE's record inside the synthesiser: the synthesiser hands it every
// MIDI message, and it tells one listener (the synthesiser) of every change. Settings are
// changed through this class (the sampler forwards its own), never through JUCE's base,
// whose copies of them it does not read.
//
// Threads: the audio thread plays; the message thread changes the settings, which releases
// every note. Both take the base's lock, held only for the short walk over the notes.
class QVMPENoteTracker : public juce::MPEInstrument
{
public:
    using Note = juce::MPENote;
    using Value = juce::MPEValue;

    // The notes held at once; past it the oldest note is released to make room.
    static constexpr int maxNotes = 256;

    QVMPENoteTracker();
    ~QVMPENoteTracker() override;

    // The one told of every note added, changed or released. Set before the first message.
    void setListener (Listener* listenerToTell) noexcept  { listener = listenerToTell; }

    //==============================================================================
    // Settings (message thread). Each releases every note, as a change of channels does.

    juce::MPEZoneLayout getZoneLayout() const noexcept;
    void setZoneLayout (juce::MPEZoneLayout newLayout);

    // Plain MIDI: every channel of the range plays notes, bent by one range, and no channel
    // is a master channel. Nothing changes when plain MIDI is already on.
    void enableLegacyMode (int pitchbendRange = 2, juce::Range<int> channelRange = juce::Range<int> (1, 17));
    bool isLegacyModeEnabled() const noexcept                { return legacy; }
    juce::Range<int> getLegacyModeChannelRange() const noexcept  { return legacyChannels; }
    void setLegacyModeChannelRange (juce::Range<int> channelRange);
    int getLegacyModePitchbendRange() const noexcept          { return legacyBendRange; }
    void setLegacyModePitchbendRange (int pitchbendRange);

    // Which of the notes on a channel a channel-wide pitch bend, pressure or timbre moves.
    void setPressureTrackingMode (TrackingMode mode) noexcept   { pressureMode = mode; }
    void setPitchbendTrackingMode (TrackingMode mode) noexcept  { pitchbendMode = mode; }
    void setTimbreTrackingMode (TrackingMode mode) noexcept     { timbreMode = mode; }

    bool isMemberChannel (int midiChannel) const noexcept;
    bool isMasterChannel (int midiChannel) const noexcept;
    bool isUsingChannel (int midiChannel) const noexcept;

    //==============================================================================
    // Playing (audio thread). None allocates.

    void processNextMidiEvent (const juce::MidiMessage& message) override;

    void noteOn (int midiChannel, int midiNoteNumber, Value velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, Value velocity) override;
    void pitchbend (int midiChannel, Value value) override;
    void pressure (int midiChannel, Value value) override;
    void timbre (int midiChannel, Value value) override;
    void polyAftertouch (int midiChannel, int midiNoteNumber, Value value) override;
    void sustainPedal (int midiChannel, bool isDown) override;
    void sostenutoPedal (int midiChannel, bool isDown) override;

    // Every note ends (key up, note-off velocity 64) and the listener is told, newest first.
    void releaseAllNotes();

    //==============================================================================
    // The notes, oldest first.
    int getNumPlayingNotes() const noexcept  { return numNotes; }
    Note getNote (int index) const noexcept;
    Note getNote (int midiChannel, int midiNoteNumber) const noexcept;

    // The newest note whose key is down on the channel; an invalid note when there is none.
    Note getMostRecentNote (int midiChannel) const noexcept;

private:
    enum class Dimension { pitchbend, pressure, timbre };

    // The dimension's value inside a note, its tracking mode and the last value each
    // channel received.
    Value& valueOf (Note& note, Dimension dimension) noexcept;
    TrackingMode modeOf (Dimension dimension) const noexcept;
    Value& lastReceived (Dimension dimension, int midiChannel) noexcept;

    void changeDimension (int midiChannel, Dimension dimension, Value value);
    void changeDimensionOfZone (bool lowerZone, Dimension dimension, Value value);
    void setNoteValue (Note& note, Dimension dimension, Value value);
    void tellChanged (const Note& note, Dimension dimension);
    void updateTotalPitchbend (Note& note) const noexcept;
    Value initialValue (int midiChannel, Dimension dimension) noexcept;

    void pedal (int midiChannel, bool isDown, bool sostenuto);
    void resetAllControllers (int midiChannel);

    // Ends the note at index (key up, the velocity given) and removes it, telling the listener.
    void releaseAt (int index, Value offVelocity);
    void removeAt (int index) noexcept;

    int indexOf (int midiChannel, int midiNoteNumber) const noexcept;
    int trackedIndex (int midiChannel, TrackingMode mode) const noexcept;
    static bool isKeyDown (const Note& note) noexcept;

    void clearReceivedValues() noexcept;
    void settingsChanged();

    Listener* listener = nullptr;

    std::array<Note, maxNotes> notes {};
    int numNotes = 0;

    juce::MPEZoneLayout layout;
    bool legacy = false;
    juce::Range<int> legacyChannels { 1, 17 };
    int legacyBendRange = 2;
    TrackingMode pitchbendMode = lastNotePlayedOnChannel;
    TrackingMode pressureMode = lastNotePlayedOnChannel;
    TrackingMode timbreMode = lastNotePlayedOnChannel;

    // Per channel 1..16 (index 0..15).
    std::array<Value, 16> lastPitchbend, lastPressure, lastTimbre;
    std::array<int, 16> pressureLsb {}, timbreLsb {};   // -1 until a low part arrived
    std::array<bool, 16> channelSustained {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMPENoteTracker)
};

#pragma once

#include "engine/modulation/QVSettingsExchange.h"
#include "engine/processor/QVTempoManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>

class QVMPESampler;
class QVModulatorSet;

// Turns the held keys into a stepped pattern of notes on MIDI channel 1.
//
// The settings come from the preset's `arpeggiator` element and follow every change of it:
// the message thread reads them into one settings struct and publishes it whole, and the
// audio thread takes the newest at the start of a block, so a block never sees half of an
// edit. The step length follows the tempo. On the audio thread the processor hands it every
// note message of a block (updateHeldNotes) and then lets it write its notes into the
// block's MIDI (processBlock). All note state lives in fixed tables, so the audio thread
// never allocates here.
class QVArpeggiator : public QVTempoManager::Listener,
                      public juce::ValueTree::Listener
{
public:
    enum Order
    {
        up = 0,
        down,
        upDown,
        upDownInclusive,
        downUp,
        downUpInclusive,
        asPlayed,
        random,
        randomNoRepeat
    };

    enum OctaveMode
    {
        replayPerOctave = 0,
        interleaveByPitch = 1
    };

    // Parameter codes of the arpeggiator's modulation targets.
    static constexpr int octaveRangeParameter = 312;
    static constexpr int stepCountParameter = 314;
    static constexpr int gateLengthParameter = 315;
    static constexpr int rateMultiplierParameter = 318;

    // Most steps that start in one block, whatever the step length.
    static constexpr int maxStepsPerBlock = 64;

    struct Settings
    {
        bool enabled = false;
        int order = up;
        int octaveMode = replayPerOctave;
        int octaveRange = 1;
        int stepCount = 16;
        float gateLength = 0.75f;
        bool followGlobalTempo = true;
        int syncDivision = 7;
        float rateMultiplier = 1.0f;
        float overrideTempo = 120.0f;

        // Counts the moves to another element: the audio thread forgets its notes and
        // pattern position when it takes a new count.
        int elementCount = 0;
    };

    QVArpeggiator (QVTempoManager& tempoManager, QVMPESampler& synthesiser);
    ~QVArpeggiator() override;

    // Message thread: moves the arpeggiator to another `arpeggiator` element and reads its
    // settings; when the audio thread takes them it forgets every held note and pattern
    // position. Notes still sounding get no note-off there.
    void setValueTree (juce::ValueTree arpeggiator);

    // Message thread: reads every setting from the element and publishes them for the
    // audio thread; nothing while the element is invalid.
    void readSettings();

    // The settings as the message thread last read them.
    const Settings& getSettings() const noexcept  { return edited; }

    // The length of one step in samples for a rate multiplier, at the current tempo (or the
    // override tempo) and the settings in effect on the audio thread; at least 256 samples.
    // Stores nothing.
    float getStepLengthSamples (float multiplier) const;

    // The modulator set whose arpeggiator bindings move octave range, step count, gate and
    // rate each block: the global set of the state the synthesiser plays, unless another is
    // given here (null gives the synthesiser's back). A set given must outlive the
    // arpeggiator or be taken away first.
    void setModulatorSet (const QVModulatorSet* set) noexcept  { modulators = set; }

    //==============================================================================
    // Audio thread.

    // Puts the newest published settings in effect and recomputes the step length. The
    // processor calls it at the start of every block (and processBlock does too).
    void takeSettings() noexcept;

    // Whether the settings in effect have the arpeggiator on.
    bool isEnabled() const noexcept  { return settings.enabled; }

    // Follows one incoming note message, whether the arpeggiator is enabled or not. Other
    // messages are ignored.
    void updateHeldNotes (const juce::MidiMessage& message) noexcept;

    // Writes the block's arpeggiated note-ons and note-offs into the MIDI buffer; when
    // disabled or with no key held, ends every note it still has sounding at sample 0.
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    //==============================================================================
    // Audio thread (the tempo manager calls it at a block's start), or while no block runs.
    void tempoChanged (float bpm, float samplesPerBeat) override;
    void playingStateChanged (bool) override {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    const juce::ValueTree& getValueTree() const noexcept  { return tree; }

    int getNumHeldNotes() const noexcept                    { return numHeldNotes; }
    float getStepLength() const noexcept                    { return stepLengthSamples; }

    // The pattern built in the last block.
    int getPatternSize() const noexcept                     { return patternSize; }
    int getPatternNote (int position) const noexcept        { return juce::isPositiveAndBelow (position, patternSize) ? patternNotes[(size_t) position] : -1; }
    float getPatternVelocity (int position) const noexcept  { return juce::isPositiveAndBelow (position, patternSize) ? patternVelocities[(size_t) position] : 0.0f; }

    QVTempoManager& tempoManager;
    QVMPESampler& synthesiser;

private:
    struct NoteEntry
    {
        int note = 0;
        float velocity = 0.0f;
    };

    // An arpeggiated note that sounds, with the samples left until it ends.
    struct SoundingNote
    {
        int note = 0;
        int remaining = 0;
    };

    static constexpr int maxOctaves = 8;
    static constexpr int maxSteps = 16;
    static constexpr int maxListSize = 128 * maxOctaves;

    double getModulated (int parameterCode, double baseValue) const;
    void buildPattern (int octaves, int steps) noexcept;
    int chooseNextIndex() noexcept;
    void resetNoteState() noexcept;

    // The sounding notes: a note-off for every one at the sample it ends, and one less
    // sample left for the others.
    void countDownSoundingNotes (juce::MidiBuffer& midi, int sample) noexcept;

    // Starts (or restarts) the count of a note; the list stays in note order, so notes that
    // end at the same sample get their note-offs lowest first.
    void startSounding (int note, int samples) noexcept;
    bool isSounding (int note) const noexcept;

    // Message thread.
    juce::ValueTree tree;
    Settings edited;
    QVSettingsExchange<Settings> exchange;

    // Audio thread.
    Settings settings;
    const QVModulatorSet* modulators = nullptr;

    // Held keys in the order pressed; a key is held at most once.
    std::array<NoteEntry, 128> heldNotes {};
    int numHeldNotes = 0;

    // Scratch lists for building the pattern, sized for 128 keys over 8 octaves.
    std::array<NoteEntry, 128> sortedHeld {};
    std::array<NoteEntry, maxListSize> noteList {};

    std::array<int, maxSteps> patternNotes {};
    std::array<float, maxSteps> patternVelocities {};
    int patternSize = 0;

    int index = -1;
    int direction = 1;
    juce::Random randomGenerator;
    int lastRandomIndex = -1;

    float stepLengthSamples = 22050.0f;
    float sampleCounter = 0.0f;

    std::array<SoundingNote, 128> soundingNotes {};
    int numSounding = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVArpeggiator)
};

#pragma once

#include "snapshot/QVEffectParameters.h"
#include "snapshot/QVLoopCrossfadeFrames.h"
#include "snapshot/QVOscillatorParameters.h"
#include "snapshot/QVSliceTable.h"
#include "snapshot/QVZoneAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

//==============================================================================
// Values that bindings and controls change while notes play, which sounding notes follow at
// once: the model writes them as atomics, and every snapshot that names them shares them.

// The instrument's output volume, pan and tuning.
struct QVInstrumentLive
{
    std::atomic<float> volume { 1.0f };     // linear gain, 0 to 16
    std::atomic<float> pan { 0.0f };        // -1 (left) to 1 (right)
    std::atomic<float> tuning { 0.0f };     // semitones, -36 to 36
};

// A group's gains, pan and tuning.
struct QVGroupLive
{
    std::atomic<float> volume { 1.0f };
    std::atomic<float> modVolume { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> tuning { 0.0f };
};

// A tag's switch, voice limit and gain.
struct QVTagLive
{
    std::atomic<bool> enabled { true };
    std::atomic<int> polyphony { -1 };      // negative: no limit
    std::atomic<float> volume { 1.0f };
};

// An internal bus's volume and its eight routes.
struct QVBusLive
{
    static constexpr int numOutputs = 8;

    std::atomic<float> busVolume { 1.0f };
    std::atomic<int> outputTarget[numOutputs] {};
    std::atomic<float> outputVolume[numOutputs] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
};

// Set once a zone has left the preset: its sounding players stop at their next block.
struct QVZoneLive
{
    std::atomic<bool> removed { false };
};

//==============================================================================
// One sample zone as the engine plays it: everything note start tests and a wave player
// reads, copied from the zone when the snapshot was compiled.
struct QVZoneSnapshot
{
    static constexpr int numOutputs = 8;
    static constexpr int maxGrainIntervals = 16;

    enum Trigger { attackTrigger = 1, releaseTrigger = 2, ccTrigger = 3, firstTrigger = 4, legatoTrigger = 5, continuousTrigger = 6 };
    enum SampleMode { normalMode = 0, granularMode = 1, sliceStretchMode = 2 };

    // A controller's accepted values {low, high}, high exclusive.
    struct ControllerRange
    {
        int controller = 0;
        int low = 0;
        int high = 128;
    };

    juce::uint32 zoneId = 0;            // the zone's own number, unique in the process
    int group = -1;                     // index into the snapshot's groups; -1 without one
    std::shared_ptr<QVZoneLive> live;

    // Choosing.
    bool enabled = true;
    int trigger = attackTrigger;
    int loNote = 0, hiNote = 127;       // as read; notes outside 0..127 never match
    float loVel = 0.0f, hiVel = 1.0f;
    std::vector<ControllerRange> controllerRanges;     // only those that do not take every value
    std::vector<ControllerRange> controllerTriggers;    // the controllers that trigger the zone
    bool hasPreviousNotes = false;
    std::array<bool, 128> previousNotes {};
    int legatoInterval = -99;                           // -99: any interval
    std::vector<int> tags, silencedByTags;
    int silencingMode = 2;                              // 1 normal, 2 fast
    float silencingDecay = 0.0f;
    int seqMode = 0, seqLength = 0, seqPosition = 1;

    // Playing.
    int rootNote = 48;
    double tuning = 0.0;
    float volume = 1.0f;
    float pan = 0.0f;
    float ampVelTrack = 1.0f;
    float pitchKeyTrack = 1.0f;
    bool tuningIgnoresKeyTrack = false;
    bool ampEnvEnabled = true;
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.5f;
    float attackCurve = -100.0f, decayCurve = 100.0f, releaseCurve = 100.0f;
    float releaseTriggerDecay = 0.0f;
    int glideMode = 1;                  // 0 off, 1 legato, 2 always
    float glideTime = 0.0f;
    float delay = 0.0f;
    int delayUnit = 0;                  // 0 seconds, 1 beats, 2 samples
    bool retriggerEnabled = false;
    float retriggerInterval = 4.0f;
    int retriggerIntervalUnit = 1;
    bool loopDuringRelease = true;
    int sampleMode = normalMode;

    float grainPosition = 0.0f, grainScan = 0.0f, grainSize = 80.0f, grainDensity = 30.0f;
    float grainPositionScatter = 0.0f, grainPitchScatter = 0.0f;
    float grainIntervals[maxGrainIntervals] {};
    int numGrainIntervals = 0;
    float grainIntervalChance = 0.0f, grainPanScatter = 0.0f, grainReverse = 0.0f;
    int grainWindow = 1;
    int sliceLoopMode = 1;
    float sliceEnvelope = 100.0f;

    int outputTarget[numOutputs] { 1, 0, 0, 0, 0, 0, 0, 0 };
    float outputVolume[numOutputs] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // The audio.
    bool audioLoaded = false;           // the zone's audio has arrived
    bool streams = false;               // played through the stream loader rather than from memory
    bool ready = false;                 // prepared for the way it plays
    double fileSampleRate = 0.0;
    int fileChannels = 0;
    QVZoneAudio audio;
    std::shared_ptr<const juce::AudioBuffer<float>> memoryAudio;   // null unless kept in memory
    std::shared_ptr<const QVLoopCrossfadeFrames> loopCrossfadeFrames;  // of memoryAudio; null without a crossfade
    std::shared_ptr<const QVSliceTable> sliceTable;

    bool appliesToNote (int note) const noexcept  { return note >= 0 && note <= 127 && note >= loNote && note <= hiNote; }
};

// One oscillator zone, as note start and its players need it.
struct QVOscillatorZoneSnapshot
{
    juce::uint32 zoneId = 0;
    int group = -1;                     // index into the snapshot's groups
    std::shared_ptr<QVZoneLive> live;
    bool enabled = true;
    int loNote = 0, hiNote = 127;
    int seqMode = 0, seqLength = 0, seqPosition = 1;
    QVOscillatorParameters parameters;

    bool appliesToNote (int note) const noexcept  { return note >= 0 && note <= 127 && note >= loNote && note <= hiNote; }
};

// One group.
struct QVGroupSnapshot
{
    int groupIndex = -1;                // the index bindings and modulators give the group
    std::vector<int> tags;
    std::shared_ptr<QVGroupLive> live;

    // The group's effects, slot i for the group's i-th setting (null for none), and the
    // layout of processors that plays them (-1 when the group has no effect).
    std::vector<std::shared_ptr<QVEffectParameters>> effects;
    int effectLayout = -1;

    std::vector<int> oscillators;       // indices into the snapshot's oscillator zones
};

// One internal bus (buses 1 to 16) or the main bus (bus 0, no live values).
struct QVBusSnapshot
{
    std::shared_ptr<QVBusLive> live;
    std::vector<std::shared_ptr<QVEffectParameters>> effects;
};

//==============================================================================
// Everything the audio thread plays of one state of the preset, compiled by the model on
// the message thread whenever the preset or an edit changes it and published whole. Nothing
// in it changes once published (the live blocks it names are atomics); a voice plays the
// snapshot it started with for as long as its players sound.
struct QVInstrumentSnapshot
{
    static constexpr int numTriggers = 7;
    static constexpr int numKeys = 128;
    static constexpr int maxSequenceLength = 99;
    static constexpr int numSequenceCells = 28;
    static constexpr int numBuses = 17;

    // Zones in the order of the sampler's sound list (the order they finished loading).
    std::vector<QVZoneSnapshot> zones;
    std::vector<QVOscillatorZoneSnapshot> oscillators;
    std::vector<QVGroupSnapshot> groups;
    std::vector<std::shared_ptr<QVTagLive>> tags;          // by tag index
    std::array<QVBusSnapshot, numBuses> buses;              // 0 the main bus
    int numBusSettings = 0;                                 // buses 1.. that have a setting

    // Never null: an empty snapshot (no preset yet) plays at the default volume.
    std::shared_ptr<QVInstrumentLive> instrument = std::make_shared<QVInstrumentLive>();

    // The processor kinds of each distinct group effect layout, slot by slot (0: none).
    std::vector<std::vector<int>> effectLayouts;

    // For each trigger and key, the zones that may start: enabled, of that trigger, with the
    // key in their range; indices into zones, ascending.
    struct Range
    {
        int begin = 0, end = 0;
    };

    std::vector<int> candidateZones;
    std::array<std::array<Range, numKeys>, numTriggers> candidates {};

    // The zones whose trigger is continuous, and those a controller may trigger.
    std::vector<int> continuousZones;
    std::vector<int> controllerZones;

    // The cycle length each round-robin cell needs: [seqLength][4 × trigger + seqMode].
    std::array<std::array<int, numSequenceCells>, maxSequenceLength + 1> sequenceLengths {};

    // Changes when the sound list was emptied: the round-robin positions start again.
    juce::uint32 soundListGeneration = 0;

    const Range& getCandidates (int trigger, int key) const noexcept
    {
        static const Range none;
        return juce::isPositiveAndBelow (trigger, numTriggers) && juce::isPositiveAndBelow (key, numKeys)
                 ? candidates[(size_t) trigger][(size_t) key] : none;
    }

    // The zone or oscillator zone with that number; null when the snapshot has none.
    const QVZoneSnapshot* findZone (juce::uint32 zoneId) const noexcept
    {
        for (const auto& zone : zones)
            if (zone.zoneId == zoneId)
                return &zone;

        return nullptr;
    }

    const QVOscillatorZoneSnapshot* findOscillatorZone (juce::uint32 zoneId) const noexcept
    {
        for (const auto& zone : oscillators)
            if (zone.zoneId == zoneId)
                return &zone;

        return nullptr;
    }
};

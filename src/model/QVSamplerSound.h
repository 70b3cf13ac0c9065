#pragma once

#include "model/QVWaveCacheFile.h"
#include "snapshot/QVInstrumentSnapshot.h"
#include "snapshot/QVLoopCrossfadeFrames.h"
#include "snapshot/QVSliceTable.h"
#include "snapshot/QVZoneAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QVInstrumentOwner;
class QVInstrument;
class QVGroup;

// One sample zone of the instrument: the engine's mirror of one `sample` element of a
// group. It reads its attributes (a value missing on the sample is looked up on its group
// and then on `groups`; `volume` only on the sample), follows edits of them, holds the
// wave-cache file of its path and gives the players its audio: the effective play range
// and loop, frames read with the loop crossfade, preload buffers and slices.
//
// Threads: construction, edits and the loaded notification run on the message thread; the
// path is also applied on the sample-loading thread, and the preparation runs there too.
// The audio thread never reads a sound: it plays the zone as the instrument snapshot copied
// it (every change asks for a new snapshot). The preload buffers and the slice table are
// immutable blocks, built aside and replaced whole.
class QVSamplerSound : public juce::SynthesiserSound,
                       public juce::ValueTree::Listener,
                       public QVWaveCacheFile::Listener,
                       public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVSamplerSound>;

    // Told when the sound's audio has arrived or its range or loop changed (the sampler
    // then prepares it for playback).
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void samplerSoundLoaded (QVSamplerSound* sound) = 0;
    };

    // Thrown by setPreloadSize when its buffers cannot be had.
    struct LoadingError
    {
        juce::String sampleName;
        juce::String message;
    };

    // A controller range {low, high}, high exclusive.
    struct ControllerRange
    {
        int low = 0;
        int high = 128;
    };

    // Tag indexes of the instrument's tag list, of fixed capacity so that the audio
    // thread can read them while an edit rewrites them.
    struct TagList
    {
        static constexpr int capacity = 128;

        int indices[capacity] {};
        int count = 0;

        bool contains (int index) const noexcept;
    };

    // The audio a voice starts from without touching the disk, built aside and replaced
    // whole by setPreloadSize.
    using PreloadBlock = QVPreloadBlock;

    // Codes of the enumerated attributes.
    enum TriggerCode         { attackTrigger = 1, releaseTrigger = 2, ccTrigger = 3, firstTrigger = 4, legatoTrigger = 5, continuousTrigger = 6 };
    enum CrossfadeModeCode   { equalPowerCrossfade = 1, linearCrossfade = 2 };
    enum PlaybackModeCode    { autoPlayback = 0, memoryPlayback = 1 };
    enum SampleModeCode      { normalMode = 0, granularMode = 1, sliceStretchMode = 2 };

    static constexpr int numControllers = 128;
    static constexpr int numOutputs = 8;
    static constexpr int maxGrainIntervals = 16;

    // A range for each of the 128 controllers, nearly always all the default: the table is
    // made only once one differs, which keeps a zone small (a preset may hold tens of
    // thousands, and each kilobyte of theirs is memory to fill while it loads).
    class ControllerRanges
    {
    public:
        explicit ControllerRanges (ControllerRange defaultRange) noexcept : fallback (defaultRange) {}

        const ControllerRange& operator[] (int controller) const noexcept
        {
            return table != nullptr ? (*table)[(size_t) controller] : fallback;
        }

        void set (int controller, ControllerRange range);

    private:
        ControllerRange fallback;
        std::unique_ptr<std::array<ControllerRange, numControllers>> table;
    };

    QVSamplerSound (QVInstrumentOwner& processor, QVInstrument& instrument, QVGroup& group,
                    juce::ValueTree sample, juce::ValueTree& groupElement, juce::ValueTree* groupsElement);
    ~QVSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    // Reads one attribute into its member; with inherit, a value missing on the sample is
    // taken from the group and then from `groups`. Names that are no zone attribute do
    // nothing.
    void applyProperty (const juce::Identifier& name, bool inherit);

    // Applies every controller-range attribute present on the sample, its group or
    // `groups`.
    void syncCCProperties();

    // The nearest level that has the attribute wins: sample, then group (with fromGroup),
    // then `groups` (with fromGroups as well), then the default.
    juce::var getInheritedProperty (const juce::Identifier& name, bool fromGroup, bool fromGroups,
                                    const juce::var& defaultValue) const;

    // The same for an attribute read as a number: a level whose value is not a finite number
    // counts as not having the attribute (and the value is logged).
    juce::var getInheritedNumber (const juce::Identifier& name, bool fromGroup, bool fromGroups,
                                  const juce::var& defaultValue) const;

    // The same for a whole number within [low, high] (see QVNumbers::readWholeNumber).
    int getInheritedWholeNumber (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const;
    // ... and for a note, a name or a whole number (see QVNumbers::readNote).
    int getInheritedNote (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const;

    // The attribute's comma-separated items of every level added up, `groups` first, then
    // the group, then the sample.
    juce::StringArray getInheritedList (const juce::Identifier& name, bool fromGroups, bool fromGroup) const;

    // Heard for the sound's own sample; its group and `groups` are passed on by the group
    // and the instrument. Changes of other trees are ignored.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Property changes delivered to this sound, whether they concerned it or not; message
    // thread. Shows how far one write spreads.
    int treeChangesHeard = 0;

    // The file reports that its audio has loaded: schedules onWaveLoaded on the message
    // thread when it is this sound's file (through the thread's arrival collector when
    // one is set).
    void waveCacheFileLoaded (QVWaveCacheFile* file) override;

    // Takes the sounds whose audio arrived on a thread that loads many, so that the
    // message thread hears of them in a few messages rather than one per sound. Whoever
    // sets it runs each sound it took's handleAsyncUpdate on the message thread; a sound
    // it does not take (false) posts its own update.
    struct ArrivalCollector
    {
        virtual ~ArrivalCollector() = default;
        virtual bool audioArrived (QVSamplerSound& sound) = 0;
    };

    // The calling thread's collector: null (each sound posts its own update) unless the
    // thread set one.
    static ArrivalCollector*& arrivalCollectorOfThisThread() noexcept;

    // Runs onWaveLoaded: the message thread's work once the audio has arrived (facts written
    // to the model, loop defaults, slices, listeners told).
    void handleAsyncUpdate() override;

    // Leaves the wave-cache file's listener list. The sound keeps its reference to the file,
    // so voices still playing it read valid audio until they let go of the sound.
    void detachFromWaveCacheFile();

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }
    bool hasListener (Listener* listener) const  { return listeners.contains (listener); }

    // Tells every listener (the sampler) about this sound.
    void notifyListeners();

    // The wave-cache file of the zone's path (null until a path is applied); any thread.
    QVWaveCacheFile::Ptr getWaveCacheFile() const;

    // The range, loop, file and preload as they stand now, for a read of the zone's frames or
    // for the snapshot; any thread but the audio thread.
    QVZoneAudio getAudio() const;

    // The crossfade region's blended frames for a snapshot of the zone played from that
    // audio (null without a crossfade): built again only when the audio or the loop has
    // changed since the last call, so that compiling many zones stays cheap. Any thread but
    // the audio thread.
    std::shared_ptr<const QVLoopCrossfadeFrames> getLoopCrossfadeFrames (const QVZoneAudio& audio,
                                                                      const std::shared_ptr<const juce::AudioBuffer<float>>& memory) const;

    // Asks for a new snapshot of the instrument (the zone changed).
    void snapshotNeedsCompiling();

    // The file name of the zone's audio file; any thread.
    juce::String getSampleName() const;

    //==============================================================================
    // Audio access. Without loaded audio the effective values are the stored ones.

    // Frames that can be played: the file's length, and for a zone played from memory at
    // most the part kept in memory. -1 without loaded audio.
    int getPlayableLength() const noexcept;

    // True when the zone plays from memory: granular and slice modes, the memory playback
    // mode, and every zone the sampler prepared for memory (a preload size of 0).
    bool playsFromMemory() const noexcept;

    int getEffectiveEnd() const noexcept;
    int getEffectiveStart() const noexcept;

    // With the audio loaded, why the zone plays nothing ("it ends at frame 0, at or before
    // its start at frame 200"), or empty when it plays something. Loading thread or message
    // thread.
    juce::String whyItPlaysNothing() const;
    int getEffectiveLoopStart() const noexcept;
    int getEffectiveLoopEnd() const noexcept;
    int getEffectiveLoopCrossfade() const noexcept;
    int getLoopCrossfadeStart() const noexcept;

    // Reads of the zone's frames as QVZoneAudio reads them (see there), with the zone as it
    // stands now.
    void readFrames (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame,
                     int destinationOffset, bool applyLoopCrossfade);
    juce::int64 readFramesAcrossLoop (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame);

    // Builds and publishes the preload buffers for a preload of n frames (-1: the whole
    // playable range; 0: nothing, the zone plays from memory). Logs and leaves the zone
    // unprepared when its audio did not load; throws LoadingError when memory runs out.
    void setPreloadSize (int n);

    // The preload buffers last published; null before the first preparation.
    std::shared_ptr<const PreloadBlock> getPreloadBlock() const noexcept;

    // Rebuilds the slice table (slice-stretch mode with loaded audio only; else null).
    void rebuildSliceTable();

    // The slice table last published, or null.
    std::shared_ptr<const QVSliceTable> getSliceTable() const noexcept;

    //==============================================================================
    QVInstrumentOwner& processor;
    QVInstrument& instrument;

    // The zone's own number, unique in the process: the snapshot and its players name the
    // zone by it.
    const juce::uint32 zoneId;

    // Set when the zone leaves the preset, so that its sounding players stop; shared with
    // every snapshot of the zone.
    const std::shared_ptr<QVZoneLive> live = std::make_shared<QVZoneLive>();

    // The owning group; null once the zone has left its group or the group is gone.
    std::atomic<QVGroup*> group;

    // The shared `sample` element.
    juce::ValueTree sampleTree;

    // The group's element and the `groups` element; counted copies, so they stay valid
    // for as long as the sound lives, whatever happens to the group object.
    juce::ValueTree groupTree;
    juce::ValueTree groupsTree;

    // The file of the zone's path; null until the path is applied. Replaced under soundLock
    // (use getWaveCacheFile() from other threads).
    QVWaveCacheFile::Ptr waveCacheFile;

    // Guards the range and loop members' read-compare-write, the wave-cache file and the
    // sample name, and the whole of a preparation.
    juce::CriticalSection soundLock;

    // The audio has arrived once (never cleared); the preload buffers match the current
    // range and loop.
    std::atomic<bool> audioLoaded { false };
    std::atomic<bool> preparedForPlayback { false };

    // The preload size last asked for; -1 the whole sample, 0 playback from memory.
    std::atomic<int> requestedPreloadSize { -1 };

    // Zone tables.
    bool enabled = true;
    int rootNote = 48;
    juce::BigInteger midiNotes;                      // keys loNote..hiNote
    float loVel = 0.0f, hiVel = 1.0f;                // 0..1
    ControllerRanges ccRanges { { 0, 128 } };         // {0, 128}: every value accepted
    ControllerRanges ccTriggerRanges { { -1, -1 } };  // {-1, -1}: the controller does not trigger
    std::uint8_t previousNoteTable[128] {};
    TagList tags, silencedByTags;

    // Eight outputs: a bus code (QVAudioBusSetting::parseOutputTargetName) and a volume.
    int outputTarget[numOutputs] { 1, 0, 0, 0, 0, 0, 0, 0 };
    float outputVolume[numOutputs] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // Range and loop, in frames.
    std::atomic<int> start { 0 };
    std::atomic<int> end { -1 };                     // -1: up to the last frame
    std::atomic<int> loopStart { 0 };
    std::atomic<int> loopEnd { 0 };
    std::atomic<int> loopCrossfade { 0 };
    std::atomic<bool> loopEnabled { false };
    std::atomic<int> loopCrossfadeMode { equalPowerCrossfade };
    std::atomic<bool> loopDuringRelease { true };

    // Pitch, level and envelope.
    double tuning = 0.0;
    float volume = 1.0f;                             // linear, 0..16
    float pan = 0.0f;                                // -1..1
    float ampVelTrack = 1.0f;
    float pitchKeyTrack = 1.0f;
    bool tuningIgnoresKeyTrack = false;
    bool ampEnvEnabled = true;
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.5f;
    float attackCurve = -100.0f, decayCurve = 100.0f, releaseCurve = 100.0f;

    // Triggering.
    int trigger = attackTrigger;
    float releaseTriggerDecay = 0.0f;
    int legatoInterval = -99;                        // -99: any interval
    int seqMode = 0;
    int seqLength = 0;
    int seqPosition = 1;
    int silencingMode = 2;                           // 1 normal, 2 fast
    float silencingDecay = 0.0f;
    int glideMode = 1;                               // 0 off, 1 legato, 2 always
    float glideTime = 0.0f;
    float delay = 0.0f;
    int delayUnit = 0;                               // 0 seconds, 1 beats, 2 samples
    bool retriggerEnabled = false;
    float retriggerInterval = 4.0f;
    int retriggerIntervalUnit = 1;                   // 0 seconds, 1 beats, 2 samples

    // Playback modes.
    std::atomic<int> playbackMode { autoPlayback };
    std::atomic<int> sampleMode { normalMode };

    // Granular settings.
    float grainPosition = 0.0f, grainScan = 0.0f, grainSize = 80.0f, grainDensity = 30.0f;
    float grainPositionScatter = 0.0f, grainPitchScatter = 0.0f;
    float grainIntervals[maxGrainIntervals] { 12.0f, -12.0f };
    int numGrainIntervals = 2;
    float grainIntervalChance = 0.0f, grainPanScatter = 0.0f, grainReverse = 0.0f;
    int grainWindow = 1;                             // 0 rectangular, 1 hann, 2 gaussian, 3 trapezoid

    // Slice settings.
    std::vector<int> slices;                         // message thread only
    double beats = 0.0;
    double originalTempo = 0.0;
    double sliceGrid = 0.25;                         // beats per slice
    int sliceLoopMode = 1;                           // 0 off, 1 forward, 2 back and forth
    float sliceEnvelope = 100.0f;

private:
    // Reads the attribute from `groups`, the group and the zone in turn with the reader given.
    int readInherited (int (*read) (const juce::ValueTree&, const juce::Identifier&, int, int, int),
                       const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const;

    void onWaveLoaded();

    void applyPath (bool inherit);
    void applyNoteRange (bool inherit);
    void applyVelocityRange (bool inherit);
    void applyControllerRange (const juce::String& name, bool inherit);
    void applyTagList (const juce::Identifier& name, TagList& list, bool inherit);
    void applyPreviousNotes (const juce::Identifier& name, bool inherit);
    void applyRangeOrLoop (const juce::Identifier& name, bool inherit);

    // Stores a range or loop value; when it changed, the zone needs preparing again and,
    // once its audio is in, the listeners hear of it.
    void setRangeMember (std::atomic<int>& member, int value);
    void setRangeMember (std::atomic<bool>& member, bool value);
    void rangeMemberChanged();

    // Looks for the path's audio file next to the preset, in the folder where samples
    // were last found and beside the preset's own file, and opens the first that works.
    void openWaveCacheFile (QVWaveCacheFile& file);

    // Notes the facts of the current file (length, rate) that the effective values use.
    void updateFileFacts();

    // The range and loop against the playable length, without the file or preload.
    QVZoneRange getRange() const noexcept;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    juce::String sampleName;

    // Set while the sound stores its resolved path on its group or `groups`: the change
    // comes back to it through the group, and it is already applied.
    bool writingInheritedPath = false;

    // The zone's loading applies its path first; any later change of the path is an edit
    // (a file typed, picked or dropped, or a missing one pointed at anew), whose audio no
    // loading task gives to the sampler. Set by applyPath (any thread); onWaveLoaded takes
    // fileGivenByEdit.
    std::atomic<bool> pathApplied { false };
    std::atomic<bool> fileGivenByEdit { false };

    // Facts of the loaded file; -1 frames without one.
    std::atomic<int> fileLength { -1 };
    std::atomic<double> fileSampleRate { 0.0 };

    // Counts range and loop changes, so that a preparation overtaken by an edit does not
    // mark the zone prepared. Guarded by soundLock.
    std::uint32_t rangeGeneration = 0;

    // One preparation at a time; soundLock is held only to publish its result.
    juce::CriticalSection preparationLock;

    // Replaced whole under soundLock.
    std::shared_ptr<const PreloadBlock> preloadBlock;
    std::shared_ptr<const QVSliceTable> sliceTable;

    // What getLoopCrossfadeFrames built last, under its own lock.
    juce::CriticalSection crossfadeFramesLock;
    mutable std::shared_ptr<const QVLoopCrossfadeFrames> crossfadeFrames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSamplerSound)
};

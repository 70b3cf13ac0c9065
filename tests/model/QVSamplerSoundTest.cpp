/*
 * Checks how a sampler zone turns the attributes of its sample, group and groups elements into
 * playing settings, and how it loads, reads, preloads and slices its audio. Most tests build a
 * small preset from XML text through the fixture, take the zone out of the instrument and compare
 * its public fields with expected values. Audio tests first write a WAV whose frames encode their
 * own index, so a sample value tells which frame was read. Loading has a fixed order: the path is
 * applied first, then the pending message-thread update runs, and only after that does the zone
 * count as loaded. Preload blocks and slice tables are published as shared objects, so several
 * tests keep an old one and check that a later edit leaves it untouched.
 */
#include "model/QVSamplerSound.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "shared/TaskRunner.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"
#include "QVMessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace
{
    namespace id = QVIdentifiers;

    // Counts calls whichever sound they come from, so a test can assert the exact number of
    // notifications and not merely that one arrived. Tests that register one take it off again
    // before the local goes out of scope.
    struct CountingSoundListener : public QVSamplerSound::Listener
    {
        void samplerSoundLoaded (QVSamplerSound*) override  { ++calls; }
        int calls = 0;
    };

    // Adds files on disk to the instrument fixture. GoogleTest builds a new fixture object for
    // each test, so the folder and the counter below start afresh every time.
    class QVSamplerSoundTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            // Relative paths in the test presets resolve against the preset's folder, so this has
            // to be in place before a zone applies its path.
            processor->getFileManager().presetFolder = temp.get();
        }

        // A preset with one group holding one sample, with the attributes given.
        QVSamplerSound& loadSample (const juce::String& sampleAttributes, const juce::String& groupAttributes = {},
                                    const juce::String& groupsAttributes = {})
        {
            // The three strings are pasted into the XML as they stand, so each must be a run of
            // complete attributes with their quotes. An empty string leaves the element bare,
            // which is how the tests reach the defaults.
            load ("<Quorvantelisk><groups " + groupsAttributes + "><group " + groupAttributes + "><sample "
                  + sampleAttributes + "/></group></groups></Quorvantelisk>");
            return *instrument.groups[0]->sampleZones[0];
        }

        // What the sample loader does for a zone, then the message thread's part.
        static void loadAudio (QVSamplerSound& sound)
        {
            // Both steps are needed: the first finds and opens the file, the second runs the
            // queued update at once instead of waiting for the message loop. After the first
            // alone, audioLoaded is still false.
            sound.applyProperty (id::path, true);
            sound.handleUpdateNowIfNeeded();
        }

        // A zone playing an index-coded stereo WAV of that many frames at 1 kHz.
        QVSamplerSound& loadZoneWithAudio (int frames, const juce::String& attributes = {},
                                           const juce::StringPairArray& metadata = {})
        {
            // The counter keeps names apart when one test asks for several zones of equal length:
            // zone1000_1.wav, then zone1000_2.wav. Without it, a file with other loop metadata
            // would be written over the one an earlier zone opened.
            const auto name = "zone" + juce::String (frames) + "_" + juce::String (++fileCounter) + ".wav";
            // At 1000 frames a second one frame lasts a millisecond, so 4000 frames are exactly 4
            // seconds, which keeps the beat arithmetic in the slice tests simple.
            qvtest::writeIndexWav (temp / name, frames, 2, 1000.0, metadata);

            auto& sound = loadSample ("path=\"" + name + "\" " + attributes);
            loadAudio (sound);
            // An EXPECT and not an ASSERT, because the fatal assertions of GoogleTest return
            // without a value and so can't be used in a function that returns a reference.
            EXPECT_TRUE (sound.audioLoaded);
            return sound;
        }

        qvtest::TempFolder temp;
        int fileCounter = 0;
    };

    // Index of frame `position` of a loop from loopStart to loopEnd, reached by running on.
    juce::int64 wrapped (juce::int64 position, juce::int64 loopStart, juce::int64 loopEnd)
    {
        // The loop end is itself a frame of the loop, hence the strict comparison and the + 1 in
        // the length. For a loop of 200 to 299, position 299 stays, 300 becomes 200, and 579 goes
        // through 479 and 379 to 279. Positions ahead of the loop pass through unchanged.
        while (position > loopEnd)
            position -= loopEnd - loopStart + 1;

        return position;
    }
}

//==============================================================================
TEST_F (QVSamplerSoundTest, AnEmptySampleGetsTheDefaults)
{
    // An empty attribute string gives a bare sample element in bare parents, so each value below
    // comes from the defaults alone. No audio is loaded here either.
    auto& s = loadSample ({});

    EXPECT_TRUE (s.enabled);
    // Note names count C3 as 60, as the attribute table below shows, so the default root of 48
    // lies an octave under it.
    EXPECT_EQ (s.rootNote, 48);
    EXPECT_TRUE (s.appliesToNote (0));
    EXPECT_TRUE (s.appliesToNote (127));
    EXPECT_FALSE (s.appliesToNote (128));
    EXPECT_EQ (s.loVel, 0.0f);
    EXPECT_EQ (s.hiVel, 1.0f);
    // Controller ranges include their low bound and exclude their high one, so 0 to 128 lets every
    // controller value from 0 to 127 pass.
    EXPECT_EQ (s.ccRanges[5].low, 0);
    EXPECT_EQ (s.ccRanges[5].high, 128);
    // A pair of -1 means that this controller triggers nothing; 0 to 128 here would make any
    // movement of it a trigger.
    EXPECT_EQ (s.ccTriggerRanges[5].low, -1);
    EXPECT_EQ (s.ccTriggerRanges[5].high, -1);
    EXPECT_EQ (s.start.load(), 0);
    // Without audio the last frame is unknown, and -1 stands for that. Loading a file replaces it
    // with the file's length less one.
    EXPECT_EQ (s.end.load(), -1);
    EXPECT_EQ (s.loopStart.load(), 0);
    EXPECT_EQ (s.loopEnd.load(), 0);
    EXPECT_FALSE (s.loopEnabled);
    EXPECT_EQ (s.loopCrossfade.load(), 0);
    EXPECT_EQ (s.loopCrossfadeMode.load(), QVSamplerSound::equalPowerCrossfade);
    EXPECT_TRUE (s.loopDuringRelease);
    EXPECT_EQ (s.volume, 1.0f);
    EXPECT_EQ (s.pan, 0.0f);
    EXPECT_EQ (s.ampVelTrack, 1.0f);
    EXPECT_EQ (s.pitchKeyTrack, 1.0f);
    EXPECT_TRUE (s.ampEnvEnabled);
    EXPECT_EQ (s.attack, 0.0f);
    EXPECT_EQ (s.decay, 0.0f);
    EXPECT_EQ (s.sustain, 1.0f);
    EXPECT_EQ (s.release, 0.5f);
    EXPECT_EQ (s.attackCurve, -100.0f);
    EXPECT_EQ (s.decayCurve, 100.0f);
    EXPECT_EQ (s.releaseCurve, 100.0f);
    EXPECT_EQ (s.trigger, QVSamplerSound::attackTrigger);
    EXPECT_EQ (s.releaseTriggerDecay, 0.0f);
    EXPECT_EQ (s.legatoInterval, -99);
    EXPECT_EQ (s.seqMode, 0);
    EXPECT_EQ (s.seqLength, 0);
    EXPECT_EQ (s.seqPosition, 1);
    EXPECT_EQ (s.tags.count, 0);
    EXPECT_EQ (s.silencingMode, 2);
    EXPECT_EQ (s.glideMode, 1);
    EXPECT_EQ (s.delayUnit, 0);
    EXPECT_EQ (s.retriggerInterval, 4.0f);
    EXPECT_EQ (s.retriggerIntervalUnit, 1);
    EXPECT_EQ (s.playbackMode.load(), QVSamplerSound::autoPlayback);
    EXPECT_EQ (s.sampleMode.load(), QVSamplerSound::normalMode);
    EXPECT_EQ (s.grainSize, 80.0f);
    EXPECT_EQ (s.grainDensity, 30.0f);
    EXPECT_EQ (s.numGrainIntervals, 2);
    EXPECT_EQ (s.grainIntervals[0], 12.0f);
    EXPECT_EQ (s.grainIntervals[1], -12.0f);
    EXPECT_EQ (s.grainWindow, 1);
    EXPECT_TRUE (s.slices.empty());
    // The grid is held in quarter-note beats, so 0.25 is a sixteenth note.
    EXPECT_EQ (s.sliceGrid, 0.25);
    EXPECT_EQ (s.sliceLoopMode, 1);
    EXPECT_EQ (s.sliceEnvelope, 100.0f);
    // Only the first output has a target by default. Target 1 is what the name MAIN_OUTPUT reads
    // as, and 0 is no output.
    EXPECT_EQ (s.outputTarget[0], 1);
    EXPECT_EQ (s.outputTarget[7], 0);
    EXPECT_EQ (s.outputVolume[3], 1.0f);
    // The table holds one flag per note; counting the ones shows that no previous note is asked
    // for.
    EXPECT_EQ (std::count (std::begin (s.previousNoteTable), std::end (s.previousNoteTable), 1), 0);
    EXPECT_FALSE (s.audioLoaded);
    EXPECT_FALSE (s.preparedForPlayback);
    EXPECT_EQ (s.requestedPreloadSize.load(), -1);
    EXPECT_EQ (s.getWaveCacheFile(), nullptr);
}

// Each row loads a fresh zone with one attribute string and compares a single field, so limits,
// units and name codes can be checked side by side.
TEST_F (QVSamplerSoundTest, AttributesAreReadWithTheirLimitsAndCodes)
{
    using Read = std::function<double (const QVSamplerSound&)>;

    struct Case
    {
        const char* attributes;
        // Returning double lets one table hold ints, floats, bools and the loaded values of
        // atomics. Readers that serve several rows are named below; the others are written in
        // their row.
        Read read;
        double expected;
    };

    const Read rootNote = [] (auto& s) { return s.rootNote; };
    const Read loVel = [] (auto& s) { return s.loVel; };
    // A high velocity under the low one is raised to it: loVel 64 with hiVel 32 gives 64/127 for
    // both, so the range never turns upside down. Velocities are stored as fractions of 127.
    const Read hiVel = [] (auto& s) { return s.hiVel; };
    // Plain numbers are gains and text ending in dB is converted: -6dB gives 10^(-6/20) =
    // 0.501187. The gain is held to 16 at most, so 20 reads as 16.
    const Read volume = [] (auto& s) { return s.volume; };
    // Pan is written in percent and stored from -1 to 1: 50 becomes 0.5, and -300 is held at -1.
    const Read pan = [] (auto& s) { return s.pan; };
    // Trigger names are compared without regard to case, and an unknown name such as "sometimes"
    // falls back to 1, the attack trigger.
    const Read trigger = [] (auto& s) { return s.trigger; };
    // A decibel value is stored as the share lost, and its sign doesn't matter for 6 dB: 1 -
    // 10^(-6/20) = 0.498813 either way. A positive value stops at 24 dB, so 50dB gives 1 -
    // 10^(-1.2), about 0.937, while -120dB comes out at practically 1. A plain number loses its
    // sign and is kept, so -6 reads as 6.
    const Read decayOfRelease = [] (auto& s) { return s.releaseTriggerDecay; };
    const Read seqMode = [] (auto& s) { return s.seqMode; };
    // Held between 0 and 99, unlike seqPosition, which keeps a negative value as written.
    const Read seqLength = [] (auto& s) { return s.seqLength; };
    // This one compares case-sensitively: "always" gives 2, but "Always" is an unknown name and
    // gives the default 1.
    const Read glideMode = [] (auto& s) { return s.glideMode; };
    const Read delayUnit = [] (auto& s) { return s.delayUnit; };
    const Read retriggerUnit = [] (auto& s) { return s.retriggerIntervalUnit; };
    // Part of a name can be enough: "Gauss" gives 2. An unknown window such as "blackman" gives
    // the default 1.
    const Read grainWindow = [] (auto& s) { return s.grainWindow; };
    // The attribute is a fraction of a whole note and the field counts quarter-note beats, so the
    // value is multiplied by 4: 1/8 gives 0.5 and 3/4 gives 3. Zero, a zero denominator and plain
    // words fall back to 0.25, so a grid step is never zero.
    const Read sliceGrid = [] (auto& s) { return s.sliceGrid; };
    const Read sliceLoopMode = [] (auto& s) { return s.sliceLoopMode; };
    const Read sampleMode = [] (auto& s) { return s.sampleMode.load(); };

    // Most rows go past a limit on purpose, so the expected value is the limit and not the number
    // written. The start row is an exception: -5 is stored as it is, because positions are brought
    // inside the audio only when the effective ones are asked for.
    const Case cases[] {
        { R"(rootNote="C3")",                   rootNote, 60 },
        { R"(rootNote="62")",                   rootNote, 62 },
        { R"(loVel="64" hiVel="32")",           loVel, 64.0 / 127.0 },
        { R"(loVel="64" hiVel="32")",           hiVel, 64.0 / 127.0 },
        { R"(hiVel="100")",                     hiVel, 100.0 / 127.0 },
        { R"(volume="-6dB")",                   volume, 0.501187 },
        { R"(volume="20")",                     volume, 16.0 },
        { R"(volume="-200dB")",                 volume, 0.0 },
        { R"(volume="0.5")",                    volume, 0.5 },
        { R"(pan="50")",                        pan, 0.5 },
        { R"(pan="-300")",                      pan, -1.0 },
        { R"(ampVelTrack="2")",                 [] (auto& s) { return s.ampVelTrack; }, 1.0 },
        { R"(pitchKeyTrack="-1")",              [] (auto& s) { return s.pitchKeyTrack; }, 0.0 },
        { R"(sustain="1.5")",                   [] (auto& s) { return s.sustain; }, 1.0 },
        { R"(attack="0.25")",                   [] (auto& s) { return s.attack; }, 0.25 },
        { R"(releaseCurve="-40")",              [] (auto& s) { return s.releaseCurve; }, -40.0 },
        { R"(tuning="-1.5")",                   [] (auto& s) { return s.tuning; }, -1.5 },
        { R"(tuning="nan")",                    [] (auto& s) { return s.tuning; }, 0.0 },
        { R"(trigger="RELEASE")",               trigger, 2 },
        { R"(trigger="cc")",                    trigger, 3 },
        { R"(trigger="first")",                 trigger, 4 },
        { R"(trigger="Legato")",                trigger, 5 },
        { R"(trigger="continuous")",            trigger, 6 },
        { R"(trigger="sometimes")",             trigger, 1 },
        { R"(releaseTriggerDecay="6dB")",       decayOfRelease, 0.498813 },
        { R"(releaseTriggerDecay="-6dB")",      decayOfRelease, 0.498813 },
        { R"(releaseTriggerDecay="-6")",        decayOfRelease, 6.0 },
        { R"(releaseTriggerDecay="50dB")",      decayOfRelease, 1.0 - std::pow (10.0, -24.0 / 20.0) },
        { R"(releaseTriggerDecay="-120dB")",    decayOfRelease, 1.0 },
        { R"(legatoInterval="3")",              [] (auto& s) { return s.legatoInterval; }, 3 },
        { R"(seqMode="round_robin")",           seqMode, 1 },
        { R"(seqMode="random")",                seqMode, 3 },
        { R"(seqMode="sometimes")",             seqMode, 0 },
        { R"(seqLength="150")",                 seqLength, 99 },
        { R"(seqLength="-3")",                  seqLength, 0 },
        { R"(seqPosition="-4")",                [] (auto& s) { return s.seqPosition; }, -4 },
        { R"(silencingMode="NORMAL")",          [] (auto& s) { return s.silencingMode; }, 1 },
        { R"(silencingDecay="-1")",             [] (auto& s) { return s.silencingDecay; }, 0.0 },
        { R"(glideMode="off")",                 glideMode, 0 },
        { R"(glideMode="always")",              glideMode, 2 },
        { R"(glideMode="Always")",              glideMode, 1 },
        { R"(glideTime="12")",                  [] (auto& s) { return s.glideTime; }, 10.0 },
        { R"(delay="-2")",                      [] (auto& s) { return s.delay; }, 0.0 },
        { R"(delayUnit="Beats")",               delayUnit, 1 },
        { R"(delayUnit="samples")",             delayUnit, 2 },
        { R"(retriggerInterval="-1")",          [] (auto& s) { return s.retriggerInterval; }, 0.0 },
        { R"(retriggerIntervalUnit="Seconds")", retriggerUnit, 0 },
        { R"(retriggerIntervalUnit="samples")", retriggerUnit, 2 },
        { R"(playbackMode="Memory")",           [] (auto& s) { return s.playbackMode.load(); }, 1 },
        { R"(sampleMode="slice_stretch")",      sampleMode, 2 },
        { R"(sampleMode="GRANULAR")",           sampleMode, 1 },
        { R"(grainPosition="2")",               [] (auto& s) { return s.grainPosition; }, 1.0 },
        { R"(grainScan="-9")",                  [] (auto& s) { return s.grainScan; }, -4.0 },
        { R"(grainSize="0")",                   [] (auto& s) { return s.grainSize; }, 1.0 },
        { R"(grainDensity="900")",              [] (auto& s) { return s.grainDensity; }, 500.0 },
        { R"(grainPositionScatter="-1")",       [] (auto& s) { return s.grainPositionScatter; }, 0.0 },
        { R"(grainPitchScatter="60")",          [] (auto& s) { return s.grainPitchScatter; }, 48.0 },
        { R"(grainIntervalChance="3")",         [] (auto& s) { return s.grainIntervalChance; }, 1.0 },
        { R"(grainReverse="0.25")",             [] (auto& s) { return s.grainReverse; }, 0.25 },
        { R"(grainWindow="Gauss")",             grainWindow, 2 },
        { R"(grainWindow="rectangle")",         grainWindow, 0 },
        { R"(grainWindow="trapezoid")",         grainWindow, 3 },
        { R"(grainWindow="blackman")",          grainWindow, 1 },
        { R"(beats="-3")",                      [] (auto& s) { return s.beats; }, 0.0 },
        { R"(originalTempo="96")",              [] (auto& s) { return s.originalTempo; }, 96.0 },
        { R"(sliceGrid="1/8")",                 sliceGrid, 0.5 },
        { R"(sliceGrid="1")",                   sliceGrid, 4.0 },
        { R"(sliceGrid=" 3/4 ")",               sliceGrid, 3.0 },
        { R"(sliceGrid="0")",                   sliceGrid, 0.25 },
        { R"(sliceGrid="1/0")",                 sliceGrid, 0.25 },
        { R"(sliceGrid="quarter")",             sliceGrid, 0.25 },
        { R"(sliceLoopMode="OFF")",             sliceLoopMode, 0 },
        { R"(sliceLoopMode="back_and_forth")",  sliceLoopMode, 2 },
        { R"(sliceEnvelope="150")",             [] (auto& s) { return s.sliceEnvelope; }, 100.0 },
        { R"(loopCrossfadeMode="LINEAR")",      [] (auto& s) { return s.loopCrossfadeMode.load(); }, 2 },
        { R"(loopDuringRelease="0")",           [] (auto& s) { return s.loopDuringRelease.load(); }, 0 },
        { R"(output1Target="nowhere")",         [] (auto& s) { return s.outputTarget[0]; }, 0 },
        { R"(output2Target="bus_3")",           [] (auto& s) { return s.outputTarget[1]; }, 20 },
        { R"(output3Target="AUX_STEREO_OUTPUT_2")", [] (auto& s) { return s.outputTarget[2]; }, 3 },
        { R"(output4Volume="2.5")",             [] (auto& s) { return s.outputVolume[3]; }, 2.5 },
        { R"(enabled="0")",                     [] (auto& s) { return s.enabled; }, 0 },
        { R"(start="-5")",                      [] (auto& s) { return s.start.load(); }, -5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // Every pass loads a new preset, so no attribute of one row can leak into the next.
        const auto& sound = loadSample (c.attributes);
        // The tolerance covers float fields and expected values rounded to six decimals; for whole
        // numbers and codes it is as strict as equality.
        EXPECT_NEAR (c.read (sound), c.expected, 1.0e-5);
    }
}

TEST_F (QVSamplerSoundTest, TheNearestLevelWinsAndVolumeIsNeverInherited)
{
    // The levels disagree on purpose. Pan is 10, 20 and 30 from the outside in, and each zone
    // leaves out something different, so a value read from the wrong level shows up as a wrong
    // number.
    load (R"(
        <Quorvantelisk>
          <groups pan="10" attack="0.3" volume="0.9" loNote="40">
            <group pan="20" volume="0.5" hiNote="50"><sample attack="0.1"/><sample pan="30" volume="0.25" loNote="45"/></group>
            <group><sample/></group>
          </groups>
        </Quorvantelisk>)");

    const auto& first = *instrument.groups[0]->sampleZones[0];
    const auto& second = *instrument.groups[0]->sampleZones[1];
    const auto& other = *instrument.groups[1]->sampleZones[0];

    // The sample names no pan, so the group's 20 wins over the 10 of the groups element. Attack is
    // the sample's own 0.1, not the outer 0.3.
    EXPECT_FLOAT_EQ (first.pan, 0.2f);
    EXPECT_FLOAT_EQ (first.attack, 0.1f);
    // Both parents set a volume, 0.5 and 0.9, yet the zone keeps 1. A zone that inherited it would
    // apply a parent's gain as its own.
    EXPECT_FLOAT_EQ (first.volume, 1.0f);
    EXPECT_FLOAT_EQ (second.pan, 0.3f);
    EXPECT_FLOAT_EQ (second.attack, 0.3f);
    EXPECT_FLOAT_EQ (second.volume, 0.25f);
    EXPECT_FLOAT_EQ (other.pan, 0.1f);
    EXPECT_FLOAT_EQ (other.volume, 1.0f);

    // The two note bounds are inherited one by one: 40 comes from the groups element and 50 from
    // the group. The second zone replaces only the lower bound, and the zone in the other group
    // has no upper bound, so it reaches 127.
    EXPECT_EQ (first.midiNotes.findNextSetBit (0), 40);
    EXPECT_EQ (first.midiNotes.getHighestBit(), 50);
    EXPECT_EQ (second.midiNotes.findNextSetBit (0), 45);
    EXPECT_EQ (other.midiNotes.getHighestBit(), 127);
}

// Settings written as names go through the same search as numbers: the sample first, then its
// group, then the groups element.
TEST_F (QVSamplerSoundTest, NamedSettingsComeFromTheNearestLevelThatNamesThem)
{
    using Read = std::function<int (const QVSamplerSound&)>;

    struct Case
    {
        const char* sample;
        const char* group;
        const char* groups;
        // An int is enough here, as codes and flags are whole numbers; the one fractional setting
        // is scaled by its reader.
        Read read;
        int expected;
    };

    const Read trigger = [] (auto& s) { return s.trigger; };
    const Read firstOutput = [] (auto& s) { return s.outputTarget[0]; };
    const Read secondOutput = [] (auto& s) { return s.outputTarget[1]; };
    const Read playback = [] (auto& s) { return s.playbackMode.load(); };
    const Read crossfade = [] (auto& s) { return s.loopCrossfadeMode.load(); };
    const Read glide = [] (auto& s) { return s.glideMode; };
    // Beats times 4 make the grid a whole number: the group's 1/8 is half a beat and gives 2,
    // whereas the outer value of 1 would give 16.
    const Read gridInSixteenths = [] (auto& s) { return (int) std::lround (s.sliceGrid * 4.0); };

    // The blank columns matter as much as the filled ones. The rows with one name show that it is
    // found from any distance, and those with two or three show which one wins: with first, cc and
    // release given from the inside out, the result is 4, the code of first.
    const Case cases[] {
        { "",                      "",                          R"(trigger="Release")",            trigger, 2 },
        { "",                      R"(trigger="cc")",           R"(trigger="release")",            trigger, 3 },
        { R"(trigger="FIRST")",    R"(trigger="cc")",           R"(trigger="release")",            trigger, 4 },
        { "",                      "",                          R"(output1Target="NO_OUTPUT")",    firstOutput, 0 },
        { "",                      R"(output2Target="MAIN_OUTPUT")", "",                           secondOutput, 1 },
        { R"(output2Target="bus_3")", R"(output2Target="MAIN_OUTPUT")", "",                        secondOutput, 20 },
        { "",                      R"(playbackMode="MEMORY")",  "",                                playback, QVSamplerSound::memoryPlayback },
        { "",                      "",                          R"(loopCrossfadeMode="Linear")",   crossfade, QVSamplerSound::linearCrossfade },
        { R"(glideMode="always")", R"(glideMode="off")",        "",                                glide, 2 },
        { "",                      R"(glideMode="off")",        R"(glideMode="always")",           glide, 0 },
        { "",                      R"(sliceGrid="1/8")",        R"(sliceGrid="1")",                gridInSixteenths, 2 },
    };

    for (const auto& c : cases)
    {
        // The three levels are joined in the trace because a failing row can't be told from its
        // sample attributes alone: many are empty.
        SCOPED_TRACE (juce::String (c.sample) + " | " + c.group + " | " + c.groups);
        EXPECT_EQ (c.read (loadSample (c.sample, c.group, c.groups)), c.expected);
    }
}

// Unlike single settings, where the nearest level replaces the others, tag and previous-note lists
// collect the entries of all levels.
TEST_F (QVSamplerSoundTest, ListsAddUpOverTheLevels)
{
    load (R"(
        <Quorvantelisk>
          <groups previousNotes="70">
            <group tags="a,b" silencedByTags="x"><sample tags="c" previousNote="C3" previousNotes="62,E3,,99999"/></group>
          </groups>
        </Quorvantelisk>)");

    const auto& sound = *instrument.groups[0]->sampleZones[0];

    juce::StringArray tagNames;

    // A zone stores tags as indices into the instrument's list, so they are turned back into names
    // here. The indices themselves depend on the order in which tags were created.
    for (int i = 0; i < sound.tags.count; ++i)
        tagNames.add (instrument.tags[sound.tags.indices[i]]->name);

    // The order runs from the outside in: the group's a and b come before the sample's c.
    EXPECT_EQ (tagNames, (juce::StringArray { "a", "b", "c" }));
    ASSERT_EQ (sound.silencedByTags.count, 1);
    EXPECT_EQ (instrument.tags[sound.silencedByTags.indices[0]]->name, "x");

    juce::Array<int> flagged;

    // Walking the notes upwards gives a sorted list, whatever level or attribute set each flag.
    for (int note = 0; note < 128; ++note)
        if (sound.previousNoteTable[note] != 0)
            flagged.add (note);

    // 60 is the C3 of previousNote, 62 and E3 = 64 come from the sample's list, and 70 comes from
    // the groups element. The empty piece and 99999 set no flag, so an entry outside the table is
    // not written.
    EXPECT_EQ (flagged, (juce::Array<int> { 60, 62, 64, 70 }));
}

TEST_F (QVSamplerSoundTest, ControllerRangesAndTriggers)
{
    // The sample also carries loCC200 and loCCx, which name no controller from 0 to 127; loading
    // has to come through with them present.
    load (R"(
        <Quorvantelisk>
          <groups hiCC9="90">
            <group hiCC7="100" onLoCC20="5" onHiCC20="6">
              <sample loCC1="64" loCC2="20" hiCC2="10" onLoCC64="0" onLoCC65="0" onHiCC65="10" loCC200="5" loCCx="3" onHiCC20="8"/>
            </group>
          </groups>
        </Quorvantelisk>)");

    auto& sound = *instrument.groups[0]->sampleZones[0];

    // Turns a range into a pair, which GoogleTest can compare and print in one go. The upper
    // number is one past the written bound.
    const auto range = [] (const QVSamplerSound::ControllerRange& r) { return std::make_pair (r.low, r.high); };

    // Only the low bound is written, so the high one keeps its default of 128.
    EXPECT_EQ (range (sound.ccRanges[1]), std::make_pair (64, 128));
    EXPECT_EQ (range (sound.ccRanges[2]), std::make_pair (20, 20));     // upside down: empty
    EXPECT_EQ (range (sound.ccRanges[7]), std::make_pair (0, 101));     // from the group
    EXPECT_EQ (range (sound.ccRanges[9]), std::make_pair (0, 91));      // from `groups`
    EXPECT_EQ (range (sound.ccRanges[3]), std::make_pair (0, 128));
    // A low bound alone sets up no trigger. Controller 65 has both bounds, 0 and 10, and so
    // becomes 0 to 11.
    EXPECT_EQ (range (sound.ccTriggerRanges[64]), std::make_pair (-1, -1));
    EXPECT_EQ (range (sound.ccTriggerRanges[65]), std::make_pair (0, 11));
    // The pair is put together from two levels: 5 comes from the group, and the sample's 8
    // replaces the group's 6, which gives 5 to 9.
    EXPECT_EQ (range (sound.ccTriggerRanges[20]), std::make_pair (5, 9));

    // An edit of one bound reads the pair again.
    sound.sampleTree.setProperty (id::hiCC (1), 70, nullptr);
    EXPECT_EQ (range (sound.ccRanges[1]), std::make_pair (64, 71));
    sound.sampleTree.setProperty (id::onHiCC (64), 3, nullptr);
    // The missing bound arrives and completes the pair: the 0 from the preset and the new 3 make 0
    // to 4, so the controller now triggers.
    EXPECT_EQ (range (sound.ccTriggerRanges[64]), std::make_pair (0, 4));
}

TEST_F (QVSamplerSoundTest, ItemListsAreSplitAndLimited)
{
    // Commas and spaces both separate items, and empty pieces are dropped rather than read as 0.
    auto& sound = loadSample (R"(grainIntervals="7, -5,,3 100" slices="300, 100 200,,x")");

    EXPECT_EQ (sound.numGrainIntervals, 4);
    EXPECT_EQ (sound.grainIntervals[0], 7.0f);
    EXPECT_EQ (sound.grainIntervals[1], -5.0f);
    EXPECT_EQ (sound.grainIntervals[2], 3.0f);
    // The fourth interval was written as 100 and is held at 48 semitones.
    EXPECT_EQ (sound.grainIntervals[3], 48.0f);
    // Slices are stored in the order written, and a piece that isn't a number, here x, reads as 0.
    // Sorting and range checks wait until the slice table is built.
    EXPECT_EQ (sound.slices, (std::vector<int> { 300, 100, 200, 0 }));

    juce::StringArray many;

    for (int i = 0; i < 20; ++i)
        many.add (juce::String (i));

    sound.sampleTree.setProperty (id::grainIntervals, many.joinIntoString (","), nullptr);
    // The array has room for 16 intervals. Of the 20 written the first 16 are kept, so the last
    // one stored is 15.
    EXPECT_EQ (sound.numGrainIntervals, 16);
    EXPECT_EQ (sound.grainIntervals[15], 15.0f);
}

// A zone hears about edits all over the preset, and has to pick out those of its own three levels.
TEST_F (QVSamplerSoundTest, EditsOfOwnSampleGroupAndGroupsAreFollowedOthersIgnored)
{
    load (R"(
        <Quorvantelisk>
          <groups>
            <group><sample volume="0.5"/></group>
            <group><sample/></group>
          </groups>
        </Quorvantelisk>)");

    auto& sound = *instrument.groups[0]->sampleZones[0];
    // A ValueTree is a handle to shared data, so setting a property on this copy changes the
    // preset's own element and notifies the zone.
    auto groupTree = groupElement (0);
    auto otherSample = groupElement (1).getChild (0);

    groupTree.setProperty (id::decay, 0.7, nullptr);
    EXPECT_FLOAT_EQ (sound.decay, 0.7f);

    instrument.groupsTree.setProperty (id::glideTime, 2, nullptr);
    EXPECT_FLOAT_EQ (sound.glideTime, 2.0f);

    // The sample now names a decay of its own, which wins over the 0.7 just set on the group.
    sound.sampleTree.setProperty (id::decay, 0.2, nullptr);
    EXPECT_FLOAT_EQ (sound.decay, 0.2f);

    otherSample.setProperty (id::attack, 3.0, nullptr);
    groupElement (1).setProperty (id::release, 9.0, nullptr);
    // The edits of the second group and its sample must leave the first zone at its defaults, 0
    // for attack and 0.5 for release.
    EXPECT_FLOAT_EQ (sound.attack, 0.0f);
    EXPECT_FLOAT_EQ (sound.release, 0.5f);

    // The rule that volume isn't inherited holds for edits as well: the group's 0.1 arrives, and
    // the zone keeps the 0.5 of its own sample.
    groupTree.setProperty (id::volume, 0.1, nullptr);
    EXPECT_FLOAT_EQ (sound.volume, 0.5f);
    sound.sampleTree.setProperty (id::volume, "-6dB", nullptr);
    EXPECT_NEAR (sound.volume, 0.501187f, 1.0e-5f);
}

//==============================================================================
TEST_F (QVSamplerSoundTest, LoadedAudioBringsItsFactsLoopAndRelativePath)
{
    // The loop of 100 to 899 lies well inside the 1000 frames, so its bounds can't be mistaken for
    // the start or end of the file.
    auto metadata = qvtest::wavLoopMetadata (100, 899, 64);
    qvtest::addCuePoints (metadata, { 300, 100 });
    const auto wav = qvtest::writeIndexWav (temp / "Samples/Loop.wav", 1000, 2, 1000.0, metadata);

    // The path differs from the file on disk in letter case and in its separator, so finding the
    // file takes more than opening the string as written.
    auto& sound = loadSample (R"(path="samples\LOOP.wav")");
    CountingSoundListener listener;
    sound.addListener (&listener);

    sound.applyProperty (id::path, true);
    EXPECT_FALSE (sound.audioLoaded) << "the rest happens on the message thread";
    // The name comes from the file that was found, with its real spelling, and is available before
    // the message-thread part has run.
    EXPECT_EQ (sound.getSampleName(), "Loop.wav");
    sound.handleUpdateNowIfNeeded();

    EXPECT_TRUE (sound.audioLoaded);
    // The length, rate, loop and end all change in this update, but the sampler hears of them in a
    // single call.
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (sound.getWaveCacheFile()->getResolvedFile(), wav);
    EXPECT_EQ ((int) sound.sampleTree[id::_fileLength], 1000);
    EXPECT_EQ ((double) sound.sampleTree[id::_fileSampleRate], 1000.0);
    EXPECT_EQ ((int) sound.sampleTree[id::_fileLoopStart], 100);
    EXPECT_EQ ((int) sound.sampleTree[id::_fileLoopEnd], 899);
    // The zone set no end, so it becomes the last frame: 1000 frames end at 999.
    EXPECT_EQ (sound.end.load(), 999);
    EXPECT_EQ (sound.loopStart.load(), 100);
    EXPECT_EQ (sound.loopEnd.load(), 899);
    EXPECT_TRUE (sound.loopEnabled);

    // The path is stored as it resolves, relative to the preset's folder, and the folder
    // that worked is remembered outside the undo history.
    EXPECT_EQ (sound.sampleTree[id::path].toString(), "Samples/Loop.wav");
    EXPECT_EQ (processor->getFileManager().getSamplePath(), temp.get());
    EXPECT_EQ (processor->getPresetTree()[id::_samplePath].toString(), temp.get().getFullPathName());

    // Each real change of the range tells the sampler once.
    sound.sampleTree.setProperty (id::end, 500, nullptr);
    EXPECT_EQ (sound.end.load(), 500);
    EXPECT_EQ (listener.calls, 2);
    // The same end is set again, first as a number and then as text. Both read as 500, so the
    // range hasn't changed and the count must stay at 2.
    sound.sampleTree.setProperty (id::end, 500, nullptr);
    sound.sampleTree.setProperty (id::end, "500", nullptr);
    EXPECT_EQ (listener.calls, 2);
    // The crossfade length counts as part of the range, as it changes what the loop sounds like.
    sound.sampleTree.setProperty (id::loopCrossfade, 10, nullptr);
    EXPECT_EQ (listener.calls, 3);

    sound.removeListener (&listener);
}

TEST_F (QVSamplerSoundTest, LoopingFollowsTheFileUnlessTheZoneSaysOtherwise)
{
    const auto looped = qvtest::wavLoopMetadata (100, 899, 60);

    // The file has a loop, but an explicit false in the zone wins over it.
    EXPECT_FALSE (loadZoneWithAudio (1000, R"(loopEnabled="false")", looped).loopEnabled);
    // One bound can be replaced without the other having to be given: the zone's 50 takes the
    // place of the file's 100.
    EXPECT_EQ (loadZoneWithAudio (1000, R"(loopStart="50")", looped).loopStart.load(), 50);

    // Looping asked for without a loop end loops to the end of the sample.
    auto& toTheEnd = loadZoneWithAudio (1000, R"(loopEnabled="1" loopStart="200")");
    EXPECT_TRUE (toTheEnd.loopEnabled);
    EXPECT_EQ (toTheEnd.loopEnd.load(), 999);
    EXPECT_EQ (toTheEnd.getEffectiveLoopStart(), 200);

    // A loop end alone turns looping on.
    EXPECT_TRUE (loadZoneWithAudio (1000, R"(loopEnd="500")").loopEnabled);
    // With no loop in the file and none in the zone, looping stays off.
    EXPECT_FALSE (loadZoneWithAudio (1000).loopEnabled);
}

TEST_F (QVSamplerSoundTest, AMissingFileIsReportedForEachPlaceTriedAndFoundInTheSampleFolder)
{
    auto& fileManager = processor->getFileManager();

    auto& missing = loadSample (R"(path="nowhere.wav")");
    CountingSoundListener listener;
    missing.addListener (&listener);

    // The report goes to standard output, so it's captured around the load alone.
    testing::internal::CaptureStdout();
    loadAudio (missing);
    // One line for one place: only the preset's folder has been tried so far.
    EXPECT_EQ (testing::internal::GetCapturedStdout(),
               ("File " + (temp / "nowhere.wav").getFullPathName() + " does not exist!\n").toStdString());
    EXPECT_FALSE (missing.audioLoaded);
    // A failed load changes nothing that the sampler plays, so the listener must not be called.
    EXPECT_EQ (listener.calls, 0);
    missing.removeListener (&listener);

    // A file next to where samples were found before is found there.
    qvtest::TempFolder elsewhere;
    qvtest::writeIndexWav (elsewhere / "kick.wav", 64);
    // Registers the second folder by hand, the same memory that a successful load fills in by
    // itself.
    fileManager.rememberSampleFolder (elsewhere.get());

    auto& found = loadSample (R"(path="Kick.wav")");
    testing::internal::CaptureStdout();
    loadAudio (found);
    // The preset's folder is tried first and its miss is still reported, although the file then
    // turns up in the remembered folder.
    EXPECT_EQ (testing::internal::GetCapturedStdout(),
               ("File " + (temp / "Kick.wav").getFullPathName() + " does not exist!\n").toStdString());
    EXPECT_TRUE (found.audioLoaded);
    EXPECT_EQ (found.getSampleName(), "kick.wav");
}

TEST_F (QVSamplerSoundTest, ThePathIsAppliedOnTheLoadingThreadAndTheRestOnTheMessageThread)
{
    qvtest::writeIndexWav (temp / "a.wav", 300);
    auto& sound = loadSample (R"(path="a.wav")");
    // The counted pointer goes into the task by value, so the sound can't be deleted while the
    // loading thread is working on it.
    QVSamplerSound::Ptr held (&sound);

    TaskRunner loader ("Sample Loading Thread");
    // Atomic because the loading thread writes it while this thread polls it.
    std::atomic<bool> applied { false };
    loader.addTask ([held, &applied] { held->applyProperty (id::path, true); applied = true; });

    // The messages have to be pumped, since audioLoaded is set by an update that runs on this
    // thread; merely sleeping would never let it run. Both conditions are needed, because that
    // update may run before the task has got as far as setting its flag.
    qvtest::pumpUntil ([&] { return sound.audioLoaded && applied; });

    EXPECT_TRUE (applied);
    EXPECT_TRUE (sound.audioLoaded);
    EXPECT_EQ (sound.end.load(), 299);
}

//==============================================================================
TEST_F (QVSamplerSoundTest, EffectivePositionsStayInsideTheAudio)
{
    struct Case
    {
        const char* attributes;
        // All positions are frame numbers, and the ends belong to the range. The crossfade start
        // is loopEnd - crossfade + 1, so with no crossfade it lies one past the loop end.
        int start, end, loopStart, loopEnd, crossfade, crossfadeStart;
    };

    // A start past the end is pulled back to 999, and a negative end means the last frame. In the
    // row with a crossfade of 500, only 200 frames lie ahead of the loop start to fade in from, so
    // 200 remain and the fade starts at 700 - 200 + 1 = 501. In the last row the sample end of 300
    // also cuts the loop end from 800 to 300.
    const Case cases[] {
        { "",                                                    0, 999,   0,   0,   0,   1 },
        { R"(start="2000")",                                   999, 999,   0,   0,   0,   1 },
        { R"(start="100" end="400")",                          100, 400,   0,   0,   0,   1 },
        { R"(start="-10" end="-7")",                             0, 999,   0,   0,   0,   1 },
        { R"(end="5000")",                                       0, 999,   0,   0,   0,   1 },
        { R"(loopStart="600" loopEnd="500")",                    0, 999, 500, 500,   0, 501 },
        { R"(loopStart="200" loopEnd="700" loopCrossfade="500")", 0, 999, 200, 700, 200, 501 },
        { R"(loopStart="900" loopEnd="5000" loopCrossfade="20")", 0, 999, 900, 999,  20, 980 },
        { R"(loopStart="-20" loopEnd="50" loopCrossfade="-5")",  0, 999,   0,  50,   0,  51 },
        { R"(end="300" loopStart="250" loopEnd="800")",          0, 300, 250, 300,   0, 301 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto& s = loadZoneWithAudio (1000, c.attributes);

        // The playable length is that of the audio, so it stays at 1000 however narrow a row makes
        // the range.
        EXPECT_EQ (s.getPlayableLength(), 1000);
        EXPECT_EQ (s.getEffectiveStart(), c.start);
        EXPECT_EQ (s.getEffectiveEnd(), c.end);
        EXPECT_EQ (s.getEffectiveLoopStart(), c.loopStart);
        EXPECT_EQ (s.getEffectiveLoopEnd(), c.loopEnd);
        EXPECT_EQ (s.getEffectiveLoopCrossfade(), c.crossfade);
        EXPECT_EQ (s.getLoopCrossfadeStart(), c.crossfadeStart);
    }

    // Without audio the stored values are all there is.
    const auto& silent = loadSample (R"(start="5" loopStart="7" loopEnd="9")");
    // With no length to limit them to, the start passes through as 5 and the end stays at -1.
    EXPECT_EQ (silent.getPlayableLength(), -1);
    EXPECT_EQ (silent.getEffectiveEnd(), -1);
    EXPECT_EQ (silent.getEffectiveStart(), 5);
}

TEST_F (QVSamplerSoundTest, PlainReadsGiveTheFramesAndSilenceAroundThem)
{
    auto& sound = loadZoneWithAudio (1000);
    // A new JUCE buffer has undefined content, and the second read lands on the output of the
    // first. The zeros checked below must therefore be written by the read itself.
    juce::AudioBuffer<float> out (2, 10);

    // The arguments are the number of frames, the first frame, the offset in the buffer and the
    // crossfade flag. Frames 995 to 999 exist, so the first five samples carry audio and the last
    // five are silent.
    sound.readFrames (out, 10, 995, 0, false);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), i < 5 ? qvtest::leftValueOf (995 + i) : 0.0f) << i;
        EXPECT_EQ (out.getSample (1, i), i < 5 ? qvtest::rightValueOf (995 + i) : 0.0f) << i;
    }

    // Frames -3 to 2 go to samples 4 to 9: three silent ones, then frames 0, 1 and 2 from sample 7
    // on.
    sound.readFrames (out, 6, -3, 4, false);

    for (int i = 4; i < 10; ++i)
        EXPECT_EQ (out.getSample (0, i), i < 7 ? 0.0f : qvtest::leftValueOf (i - 7)) << i;
}

// The expected blend is worked out here on its own, frame by frame, so a mistake in the zone's
// gains can't hide in a shared helper.
TEST_F (QVSamplerSoundTest, CrossfadedReadsBlendTheLoopTailIntoTheLeadIn)
{
    for (const auto* mode : { "linear", "equal_power" })
    {
        SCOPED_TRACE (mode);
        auto& sound = loadZoneWithAudio (1000, juce::String (R"(loopStart="200" loopEnd="699" loopCrossfade="100" loopCrossfadeMode=")") + mode + "\"");
        const auto linear = juce::String (mode) == "linear";

        juce::AudioBuffer<float> out (2, 200);
        // Frames 550 to 749 cover the plain part ahead of the fade, the fade from 600 to 699, and
        // 50 frames past the loop end. Those last ones read straight on, as this call doesn't
        // wrap.
        sound.readFrames (out, 200, 550, 0, true);

        for (int i = 0; i < 200; ++i)
        {
            const auto frame = 550 + i;
            float expectedLeft = qvtest::leftValueOf (frame);

            if (frame >= 600 && frame <= 699)
            {
                // t runs from 0 at frame 600 to 0.99 at 699 and doesn't reach 1; the next frame
                // heard is the loop start itself. At frame 650 it's 0.5, so both gains are 0.5 in
                // linear mode and about 0.707 in equal-power mode.
                const auto t = (float) (frame - 600) / 100.0f;
                const auto tailGain = linear ? 1.0f - t : std::sqrt (1.0f - t);
                const auto leadGain = linear ? t : std::sqrt (t);
                // The loop is 500 frames long, so frame 600 blends with 100 and 699 with 199. The
                // lead-in thus ends right before frame 200, where the loop starts again.
                expectedLeft = qvtest::leftValueOf (frame) * tailGain + qvtest::leftValueOf (frame - 500) * leadGain;
            }

            EXPECT_NEAR (out.getSample (0, i), expectedLeft, 1.0e-6) << frame;
        }

        // Without the crossfade flag the same read is plain.
        sound.readFrames (out, 10, 650, 0, false);
        EXPECT_EQ (out.getSample (0, 0), qvtest::leftValueOf (650));
    }
}

TEST_F (QVSamplerSoundTest, ReadingAcrossTheLoopWrapsIntoIt)
{
    auto& sound = loadZoneWithAudio (1000, R"(loopStart="200" loopEnd="299")");

    juce::AudioBuffer<float> out (2, 330);
    // The return value is the frame to read next, which lets a caller go on without working out
    // the wrap. 50 frames reach 299; the other 280 are two full passes and 80 frames, so the next
    // is 280.
    const auto next = sound.readFramesAcrossLoop (out, 330, 250);

    // 250..299, then three passes from 200: the loop end is crossed three times.
    EXPECT_EQ (next, 280);

    for (int i = 0; i < 330; ++i)
        EXPECT_EQ (out.getSample (1, i), qvtest::rightValueOf (wrapped (250 + i, 200, 299))) << i;

    // A position already past the loop end is brought back into it first.
    EXPECT_EQ (sound.readFramesAcrossLoop (out, 10, 455), 265);
    EXPECT_EQ (out.getSample (0, 0), qvtest::leftValueOf (255));

    // Without a loop the read runs straight on.
    sound.sampleTree.setProperty (id::loopEnabled, false, nullptr);
    // Frames 295 to 304 pass the old loop end of 299 without a jump.
    EXPECT_EQ (sound.readFramesAcrossLoop (out, 10, 295), 305);
    EXPECT_EQ (out.getSample (0, 9), qvtest::leftValueOf (304));
}

//==============================================================================
TEST_F (QVSamplerSoundTest, PreloadHoldsTheRangeFromStart)
{
    auto& sound = loadZoneWithAudio (1000, R"(start="100")");

    // A size of -1 asks for everything from the start to the end of the range: frames 100 to 999,
    // which are 900 frames.
    sound.setPreloadSize (-1);
    EXPECT_TRUE (sound.preparedForPlayback);
    EXPECT_EQ (sound.requestedPreloadSize.load(), -1);

    auto block = sound.getPreloadBlock();
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->preloadStart, 100);
    EXPECT_EQ (block->preloadSize, 900);
    EXPECT_EQ (block->preloadBuffer.getNumChannels(), 2);
    EXPECT_EQ (block->preloadBuffer.getSample (0, 0), qvtest::leftValueOf (100));
    EXPECT_EQ (block->preloadBuffer.getSample (1, 899), qvtest::rightValueOf (999));
    // The stream takes over at the first frame that the preload doesn't hold, 100 + 900 = 1000
    // here and 100 + 50 = 150 for the smaller preload below.
    EXPECT_EQ (block->streamContinuePosition, 1000);
    // The looped buffer and the release tail are only of use to a looping zone, so both stay empty
    // here.
    EXPECT_FALSE (block->loopedPreloadValid);
    EXPECT_EQ (block->releaseTailBuffer.getNumSamples(), 0);

    // A smaller preload; the block a player took before stays as it was.
    sound.setPreloadSize (50);
    const auto smaller = sound.getPreloadBlock();
    EXPECT_EQ (smaller->preloadSize, 50);
    EXPECT_EQ (smaller->streamContinuePosition, 150);
    EXPECT_EQ (block->preloadSize, 900);

    // A change of the range leaves the zone to be prepared again.
    sound.sampleTree.setProperty (id::start, 10, nullptr);
    // The old block starts at frame 100, so playing from it after this edit would begin in the
    // wrong place.
    EXPECT_FALSE (sound.preparedForPlayback);
}

TEST_F (QVSamplerSoundTest, ZonesPlayingTheSameStretchOfAFileTheSameWayShareOnePreload)
{
    qvtest::writeIndexWav (temp / "shared.wav", 1000, 2, 1000.0);
    // The first two zones differ only in their notes, which have no bearing on the audio. The
    // third starts elsewhere, and the fourth starts at the same frame but loops.
    load (R"(<Quorvantelisk><groups><group>
               <sample path="shared.wav" start="100" loNote="0" hiNote="10"/>
               <sample path="shared.wav" start="100" loNote="11" hiNote="20"/>
               <sample path="shared.wav" start="200" loNote="21" hiNote="30"/>
               <sample path="shared.wav" start="100" loNote="31" hiNote="40" loopEnabled="true" loopStart="300" loopEnd="399"/>
             </group></groups></Quorvantelisk>)");

    auto& zones = instrument.groups[0]->sampleZones;
    ASSERT_EQ (zones.size(), 4);

    for (auto* zone : zones)
    {
        loadAudio (*zone);
        // Prepared one after the other, so the second zone finds the block of the first already
        // made.
        zone->setPreloadSize (-1);
    }

    // Compares the pointers, not the content: equal audio in two separate blocks would fail here.
    EXPECT_EQ (zones[0]->getPreloadBlock(), zones[1]->getPreloadBlock());
    EXPECT_NE (zones[0]->getPreloadBlock(), zones[2]->getPreloadBlock());
    EXPECT_NE (zones[0]->getPreloadBlock(), zones[3]->getPreloadBlock());
    EXPECT_EQ (zones[2]->getPreloadBlock()->preloadBuffer.getSample (0, 0), qvtest::leftValueOf (200));

    // An edit gives the edited zone a block of its own; the other keeps what it shared.
    const auto shared = zones[1]->getPreloadBlock();
    zones[0]->sampleTree.setProperty (id::start, 150, nullptr);
    // The edit has left the zone unprepared, so it must be prepared again before it has a block
    // that fits.
    zones[0]->setPreloadSize (-1);
    EXPECT_NE (zones[0]->getPreloadBlock(), shared);
    EXPECT_EQ (zones[0]->getPreloadBlock()->preloadBuffer.getSample (0, 0), qvtest::leftValueOf (150));
    EXPECT_EQ (zones[1]->getPreloadBlock(), shared);
    EXPECT_EQ (shared->preloadStart, 100);
    EXPECT_EQ (shared->preloadBuffer.getSample (1, 0), qvtest::rightValueOf (100));
}

TEST_F (QVSamplerSoundTest, ALoopShorterThanThePreloadIsPreloadedAsHeard)
{
    // From frame 100 to the loop end there are only 200 frames, half of the 400 asked for below,
    // so the preload has to wrap. Turning looping off during the release is what calls for the
    // release tail.
    auto& sound = loadZoneWithAudio (1000, R"(start="100" loopStart="200" loopEnd="299" loopCrossfade="20" loopDuringRelease="false")");

    sound.setPreloadSize (400);
    const auto block = sound.getPreloadBlock();
    ASSERT_TRUE (block->loopedPreloadValid);
    EXPECT_EQ (block->loopedPreloadBuffer.getNumSamples(), 400);

    juce::AudioBuffer<float> expected (2, 400);
    // The live reader gives the reference, from the zone's start and for the same length. Preload
    // and stream have to agree exactly, or the change from one to the other would be audible.
    const auto next = sound.readFramesAcrossLoop (expected, 400, 100);
    EXPECT_EQ (block->streamContinuePosition, next);

    // An ASSERT, so the first wrong sample ends the test instead of hundreds of them filling the
    // log.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ (block->loopedPreloadBuffer.getSample (0, i), expected.getSample (0, i)) << i;

    // The release tail: raw frames from the crossfade start (280) for the preload's length
    // at most, and no further than the sample's end.
    EXPECT_EQ (sound.getLoopCrossfadeStart(), 280);
    EXPECT_EQ (block->releaseTailBuffer.getNumSamples(), 400);
    EXPECT_EQ (block->releaseTailBuffer.getSample (0, 0), qvtest::leftValueOf (280));
    EXPECT_EQ (block->releaseTailBuffer.getSample (0, 399), qvtest::leftValueOf (679));

    sound.setPreloadSize (-1);
    // With the whole range preloaded, the sample's end is now the limit: frames 280 to 999 are
    // 720.
    EXPECT_EQ (sound.getPreloadBlock()->releaseTailBuffer.getNumSamples(), 720);
}

TEST_F (QVSamplerSoundTest, PreparingAZoneWithoutAudioIsLoggedAndLeavesItUnprepared)
{
    auto& sound = loadSample (R"(path="gone.wav")");

    // Swallows the line about the missing file, which another test checks.
    testing::internal::CaptureStdout();
    loadAudio (sound);
    testing::internal::GetCapturedStdout();

    // Created after the load, so the messages compared below are those of the preload call alone.
    qvtest::FreshLogger logger (QVLogger::warning);
    sound.setPreloadSize (1000);

    EXPECT_FALSE (sound.preparedForPlayback);
    // Callers have to be ready for a null block: a zone that couldn't be prepared has none.
    EXPECT_EQ (sound.getPreloadBlock(), nullptr);
    // The text is compared letter by letter, so the message and this line have to change together.
    EXPECT_EQ (logger.messages(),
               juce::StringArray ("Attempted to setPreloadSize() on a sample with a bad file. This hsould never happen."));
}

TEST_F (QVSamplerSoundTest, AZoneEditedAfterItsPreparationButBeforeItJoinsTheListPlaysAsItNowIs)
{
    // The loader prepares a zone, then the message thread applies the file's facts before
    // the sound list listens to the zone: the zone must not join the list stale (silent).
    auto& sound = loadZoneWithAudio (1000);
    // Streaming is chosen before the zone is prepared, as the last check expects the snapshot to
    // stream.
    sampler.sampleEngineMode = diskStreamingMode;
    sounds.prepareSoundForPlayback (sound);
    ASSERT_TRUE (sound.preparedForPlayback);

    sound.sampleTree.setProperty (id::start, 10, nullptr);
    ASSERT_FALSE (sound.preparedForPlayback);

    // Joining the list has to notice that the preparation was dropped and do it again; the block
    // then starts at 10 and not at 0.
    addToSampler (&sound);

    EXPECT_TRUE (sound.preparedForPlayback);
    EXPECT_EQ (sound.getPreloadBlock()->preloadStart, 10);
    EXPECT_TRUE (zoneSnapshot (sound).ready);
    EXPECT_TRUE (zoneSnapshot (sound).streams);
}

// At 100 frames a second the limit of a hundred seconds falls on 10000 frames, two thirds of this
// file.
TEST_F (QVSamplerSoundTest, FromMemoryNothingBeyondTheFirstHundredSecondsIsPlayed)
{
    // 150 seconds at 100 Hz.
    qvtest::writeIndexWav (temp / "long.wav", 15000, 1, 100.0);
    // The loop straddles the limit: its start at 9000 can be held in memory, its end at 12000
    // can't.
    auto& sound = loadSample (R"(path="long.wav" loopStart="9000" loopEnd="12000")");
    loadAudio (sound);

    // Streaming: the whole file.
    sound.setPreloadSize (-1);
    EXPECT_FALSE (sound.playsFromMemory());
    EXPECT_EQ (sound.getEffectiveEnd(), 14999);
    EXPECT_EQ (sound.getEffectiveLoopEnd(), 12000);

    // From memory: what memory holds.
    sound.setPreloadSize (0);
    // A preload of 0 means playing from memory. The zone still counts as prepared and still has a
    // block, only an empty one.
    EXPECT_TRUE (sound.playsFromMemory());
    EXPECT_TRUE (sound.preparedForPlayback);
    EXPECT_EQ (sound.getPreloadBlock()->preloadSize, 0);
    EXPECT_EQ (sound.getPlayableLength(), 10000);
    EXPECT_EQ (sound.getEffectiveEnd(), 9999);
    EXPECT_EQ (sound.getEffectiveLoopStart(), 9000);
    // The loop end is cut from 12000 to the last frame held, so the loop gets shorter rather than
    // running into missing audio.
    EXPECT_EQ (sound.getEffectiveLoopEnd(), 9999);

    auto file = sound.getWaveCacheFile();
    ASSERT_TRUE (file->loadIntoMemory());
    // Memory holds the playable frames 0 to 9999 and a few guard frames behind them. The two
    // limits must match, or the zone would play past what was loaded.
    EXPECT_EQ (file->getInMemoryAudio()->getNumSamples(), sound.getEffectiveEnd() + 1 + QVWaveCacheFile::inMemoryGuardFrames);

    sound.sampleTree.setProperty (id::loopEnabled, false, nullptr);
    juce::AudioBuffer<float> out (2, 20);
    // Asks for frames 9990 to 10009. The file has them all, but the last ten lie past the limit
    // and must be silent.
    sound.readFrames (out, 20, 9990, 0, false);

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (out.getSample (0, i), i < 10 ? qvtest::leftValueOf (9990 + i) : 0.0f) << i;

    // Granular and slice zones and the memory mode always play from memory.
    for (const auto* attributes : { R"(sampleMode="granular")", R"(sampleMode="slice_stretch")", R"(playbackMode="memory")" })
    {
        SCOPED_TRACE (attributes);
        auto& memoryZone = loadSample (juce::String (R"(path="long.wav" )") + attributes);
        loadAudio (memoryZone);
        // No preload size was set for this zone: its mode alone decides.
        EXPECT_TRUE (memoryZone.playsFromMemory());
        EXPECT_EQ (memoryZone.getEffectiveEnd(), 9999);
    }
}

//==============================================================================
TEST_F (QVSamplerSoundTest, SlicesComeFromTheZoneTheFileOrAGrid)
{
    struct Case
    {
        const char* attributes;
        int frames;
        // Either empty or exactly two positions, as the loop below passes on the first two.
        std::vector<int> cues;
        double lengthInBeats;
        // Only the beginning of the list is spelled out, since a grid gives up to 32 slices; the
        // full number is checked on its own.
        std::vector<int> firstSlices;
        size_t numSlices;
    };

    // The default grid of 0.25 beats cuts 8 beats into 32 slices: 4000 / 32 = 125 frames each, and
    // 93.75 for the shorter file, rounded to 94 and 188. At 90 BPM, 4 seconds are 6 beats, so a
    // step of 4 beats lands on 4000 * 4 / 6 = 2667. Written slices are sorted, stripped of
    // duplicates and kept inside the range. When none is left, as with 9000, the file's cue points
    // are used, with the start put in front. A grid longer than the sample leaves one slice.
    const Case cases[] {
        // 4 s and 3 s both come out at 8 beats (120 and 160 BPM); a sixteenth grid.
        { "",                                      4000, {},         8.0, { 0, 125, 250 },  32 },
        { "",                                      3000, {},         8.0, { 0, 94, 188 },   32 },
        { R"(beats="2" sliceGrid="1/4")",          4000, {},         2.0, { 0, 2000 },      2 },
        { R"(originalTempo="90" sliceGrid="1")",   4000, {},         6.0, { 0, 2667 },      2 },
        { R"(slices="0, 5000, 1000, 500, 1000")",  4000, {},         8.0, { 0, 500, 1000 }, 3 },
        { R"(slices="9000")",                      4000, { 300, 100 }, 8.0, { 0, 100, 300 },  3 },
        { R"(start="1000" end="2999" slices="1000, 1500, 2999, 3000")", 4000, {}, 4.0, { 1000, 1500, 2999 }, 3 },
        { R"(sliceGrid="32")",                     4000, {},         8.0, { 0 },            1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);

        juce::StringPairArray metadata;

        if (! c.cues.empty())
            qvtest::addCuePoints (metadata, { c.cues[0], c.cues[1] });

        auto& sound = loadZoneWithAudio (c.frames, juce::String (R"(sampleMode="slice_stretch" )") + c.attributes, metadata);
        const auto table = sound.getSliceTable();
        ASSERT_NE (table, nullptr);

        EXPECT_NEAR (table->lengthInBeats, c.lengthInBeats, 1.0e-9);
        // Has to stop the test on a mismatch, because the lines after it index into the list.
        ASSERT_EQ (table->slicePositions.size(), c.numSlices);
        EXPECT_EQ (std::vector<int> (table->slicePositions.begin(), table->slicePositions.begin() + (long) c.firstSlices.size()), c.firstSlices);
        EXPECT_EQ (table->startFrame, table->slicePositions[0]);
        EXPECT_EQ (table->sliceBeatPositions.size(), c.numSlices);
        EXPECT_EQ (table->sliceBeatPositions[0], 0.0);

        if (c.numSlices > 1)
        {
            // A slice's beat is its share of the range times the length in beats. On the default
            // grid that is 125 / 4000 * 8 = 0.25. The + 1 is there because the end frame belongs
            // to the range.
            EXPECT_NEAR (table->sliceBeatPositions[1],
                         (double) (table->slicePositions[1] - table->startFrame) / (table->endFrame - table->startFrame + 1) * table->lengthInBeats,
                         1.0e-9);
        }
    }
}

TEST_F (QVSamplerSoundTest, OnlySliceStretchZonesWithAudioHaveASliceTable)
{
    // The mode alone isn't enough: without audio there is no length to divide.
    EXPECT_EQ (loadSample (R"(sampleMode="slice_stretch")").getSliceTable(), nullptr);

    auto& sound = loadZoneWithAudio (4000);
    EXPECT_EQ (sound.getSliceTable(), nullptr);

    // Changing the mode builds the table from the audio already loaded, with no second load.
    sound.sampleTree.setProperty (id::sampleMode, "slice_stretch", nullptr);
    const auto table = sound.getSliceTable();
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->slicePositions.size(), 32u);

    // A new grid publishes a new table; the old one stays whole for whoever holds it.
    sound.sampleTree.setProperty (id::sliceGrid, "1/4", nullptr);
    // A quarter note is one beat, so the 8 beats of this file now give 8 slices instead of 32.
    EXPECT_EQ (sound.getSliceTable()->slicePositions.size(), 8u);
    EXPECT_EQ (table->slicePositions.size(), 32u);

    sound.sampleTree.setProperty (id::sampleMode, "normal", nullptr);
    // Leaving the mode takes the table away, so a null table also tells a reader that the zone
    // isn't sliced.
    EXPECT_EQ (sound.getSliceTable(), nullptr);
}

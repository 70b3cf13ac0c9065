/*
 * Tests how an oscillator zone turns its preset attributes, and the files they name, into the
 * parameters the engine plays. Most tests load a one-zone preset through the fixture, read the
 * zone's parameters, then edit the preset tree and look at the same zone again, so both the load
 * path and the change path are covered. Wavetable and snapshot files are written into a temporary
 * folder that also serves as the preset folder, which lets attributes name them by bare file name.
 * Edits reach the zone at once, but the compiled snapshot shows them only after it is compiled
 * again.
 */
#include "model/QVOscillatorSound.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"
#include "model/QVSnapshotFileTestHelpers.h"
#include "model/QVWavetableFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    namespace id = QVIdentifiers;

    class QVOscillatorSoundTest : public qvtest::InstrumentFixture
    {
    protected:
        // Relative names such as "chunk.wav" are resolved against the preset folder, so it has to
        // point at the temporary folder before a zone is loaded.
        void SetUp() override  { processor->getFileManager().presetFolder = temp.get(); }

        // One group holding one oscillator zone with these attributes (and the group's).
        QVOscillatorSound& loadZone (const juce::String& zoneAttributes, const juce::String& groupAttributes = {},
                                     const juce::String& groupsAttributes = {})
        {
            // Each call loads a whole new preset, so take the returned reference afresh after
            // every load instead of keeping one from an earlier call.
            load ("<Quorvantelisk><groups " + groupsAttributes + "><group " + groupAttributes + "><oscillator "
                  + zoneAttributes + "/></group></groups></Quorvantelisk>");
            return *instrument.groups[0]->oscillatorZones[0];
        }

        // A ValueTree is a handle to shared data, so setting a property on the returned copy edits
        // the loaded preset itself and notifies its listeners.
        juce::ValueTree zoneElement() const  { return groupElement (0).getChild (0); }

        qvtest::TempFolder temp;
    };

    // A mono 32-bit float WAV of those samples, with a "clm " chunk holding text when given.
    juce::File writeWavetable (const juce::File& file, const std::vector<float>& samples, const char* clmText = nullptr)
    {
        juce::AudioBuffer<float> audio (1, (int) samples.size());
        std::copy (samples.begin(), samples.end(), audio.getWritePointer (0));
        qvtest::writeAudioFile (juce::WavAudioFormat(), file, audio, 48000.0, 32);

        if (clmText != nullptr)
        {
            // The chunk is added to the finished file by hand: a four-byte id, a little-endian
            // length, then the text.
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            const auto length = (juce::uint32) std::strlen (clmText);
            bytes.append ("clm ", 4);
            const auto littleLength = juce::ByteOrder::swapIfBigEndian (length);
            bytes.append (&littleLength, 4);
            bytes.append (clmText, length);

            // RIFF chunks are padded to an even size, and the pad byte is not counted in the
            // chunk's length. "<!>2048 frames of a saw" has 23 characters, so the length field
            // says 23 while 24 bytes follow it.
            if (length % 2 != 0)
                bytes.append ("", 1);

            // The size at byte 4 counts everything after the first 8 bytes of the file. It still
            // holds the value from before the append, and a reader that trusts it would stop ahead
            // of the new chunk.
            const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
            bytes.copyFrom (&riffSize, 4, 4);
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        return file;
    }

    // frames × frameSize samples; frame f holds a sine of harmonic h plus, when given, a
    // quiet high harmonic that only the upper levels must lose.
    std::vector<float> sineFrames (int frames, int frameSize, int highHarmonic = 0)
    {
        // The frames are all alike: f only decides where a cycle is written, not what it contains.
        std::vector<float> samples ((size_t) (frames * frameSize));

        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < frameSize; ++i)
            {
                // x runs once round the circle per frame, so the main sine is harmonic 1 at
                // amplitude 0.5. With the extra harmonic the peak stays within 0.75, so nothing
                // clips when the samples become 16-bit.
                const auto x = juce::MathConstants<double>::twoPi * i / frameSize;
                samples[(size_t) (f * frameSize + i)] = (float) (0.5 * std::sin (x)
                                                                 + (highHarmonic > 0 ? 0.25 * std::sin (highHarmonic * x) : 0.0));
            }

        return samples;
    }
}

TEST_F (QVOscillatorSoundTest, AttributesAreReadConvertedAndClamped)
{
    struct Case
    {
        // The attributes go to a freshly loaded zone, so no value carries over from one row to the
        // next; read returns a double so that one table can hold gains, indices and flags.
        const char* attributes;
        std::function<double (const QVOscillatorSound&)> read;
        double expected;
    };

    using S = const QVOscillatorSound&;
    // Crossed velocities end up equal: loVel 100 with hiVel 50 gives 100 / 127 for both. Decibels
    // become gain, so 6dB is 10^(6/20) = 1.99526, while a plain 20 is capped at 16. Waveform names
    // are case-sensitive, so "Saw" falls back to 0 where "saw" gives 1, yet formant presets are
    // trimmed and lowercased before the lookup. Rows with no attributes check defaults.
    const Case cases[] {
        { R"(loVel="100" hiVel="50")",   [] (S s) { return s.parameters.loVel; },         100.0 / 127.0 },
        { R"(loVel="100" hiVel="50")",   [] (S s) { return s.parameters.hiVel; },         100.0 / 127.0 },
        { R"(volume="6dB")",             [] (S s) { return s.parameters.volume; },        1.99526 },
        { R"(volume="20")",              [] (S s) { return s.parameters.volume; },        16.0 },
        { R"(pan="150")",                [] (S s) { return s.parameters.pan; },           1.0 },
        { R"(pan="-50")",                [] (S s) { return s.parameters.pan; },           -0.5 },
        { R"(waveform="Saw")",           [] (S s) { return s.parameters.waveformType; },  0 },
        { R"(waveform="saw")",           [] (S s) { return s.parameters.waveformType; },  1 },
        { R"(waveform="noise")",         [] (S s) { return s.parameters.waveformType; },  4 },
        { R"(waveform="harmonic_snapshot")", [] (S s) { return s.parameters.waveformType; }, 9 },
        { R"(polyphony="0")",            [] (S s) { return s.parameters.polyphony; },     -1 },
        { R"(seqPosition="0")",          [] (S s) { return s.seqPosition; },              1 },
        { R"(rootNote="C4")",            [] (S s) { return s.parameters.rootNote; },      72 },
        { R"(glideTime="20")",           [] (S s) { return s.parameters.glideTime; },     10.0 },
        { R"(glideMode="always")",       [] (S s) { return s.parameters.glideMode; },     2 },
        { R"(output2Target="bus_3")",    [] (S s) { return s.parameters.outputTarget[1]; }, 20 },
        { R"(output3Volume="-6dB")",     [] (S s) { return s.parameters.outputVolume[2]; }, 0.501187 },
        { R"(formantPreset=" OH ")",     [] (S s) { return s.parameters.vowel; },         4 },
        { R"(formantPreset="ah")",       [] (S s) { return s.parameters.vowel; },         0 },
        { R"(formant1Freq="5")",         [] (S s) { return s.parameters.formantFreq[0]; }, 20.0 },
        { R"(formant2Bw="0")",           [] (S s) { return s.parameters.formantBw[1]; },  1.0 },
        { R"(numPartials="100")",        [] (S s) { return s.parameters.numPartials; },   64 },
        { "",                            [] (S s) { return s.parameters.partialLevels[0] + s.parameters.partialLevels[1]; }, 1.0 },
        { R"(harmonicPartial64Level="2")", [] (S s) { return s.parameters.partialLevels[63]; }, 1.0 },
        { R"(fmAlgorithm="40")",         [] (S s) { return s.parameters.fmAlgorithm; },   32 },
        { R"(fmAlgorithm="0")",          [] (S s) { return s.parameters.fmAlgorithm; },   1 },
        { "",                            [] (S s) { return s.parameters.fmOperators[3].ratio; }, 4.0 },
        { R"(fmOp2EgType=" DX7 ")",      [] (S s) { return s.parameters.fmOperators[1].dx7Envelope; }, 1 },
        { R"(fmOp3Mode="Fixed")",        [] (S s) { return s.parameters.fmOperators[2].fixedFrequency; }, 0 },
        { R"(fmOp1Detune="-9")",         [] (S s) { return s.parameters.fmOperators[0].detune; }, -7 },
        { R"(fmOp5EgRate3="120")",       [] (S s) { return s.parameters.fmOperators[4].rates[2]; }, 99 },
        { R"(fmOp6EgLevel4="-3")",       [] (S s) { return s.parameters.fmOperators[5].stageLevels[3]; }, 0 },
        { R"(wavetableFrameSize="-5")",  [] (S s) { return s.parameters.wavetableFrameSize; }, 2048 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        EXPECT_NEAR (c.read (loadZone (c.attributes)), c.expected, 1.0e-4);
    }
}

TEST_F (QVOscillatorSoundTest, TagsAreTrimmedAndReplacedOnEveryChange)
{
    // The blank entries after "pad" are dropped, leaving two. The zone stores tag indices, so
    // names are looked up through the instrument.
    auto& zone = loadZone (R"(tags="lead, pad ,,")");
    ASSERT_EQ (zone.tags.size(), 2);
    EXPECT_EQ (instrument.tags[zone.tags[0]]->name, "lead");
    EXPECT_EQ (instrument.tags[zone.tags[1]]->name, "pad");

    // One tag after this edit shows that the list is rebuilt; appending would have left three
    // entries.
    zoneElement().setProperty (id::tags, "pad", nullptr);
    ASSERT_EQ (zone.tags.size(), 1);
    EXPECT_EQ (instrument.tags[zone.tags[0]]->name, "pad");

    EXPECT_EQ (loadZone (R"(formantPreset=" OH ")").formantPreset, "oh");
}

TEST_F (QVOscillatorSoundTest, ChangesFollowTheInheritanceChain)
{
    // The group sets volume 2 and a snapshot file as well, so the zone's volume of 1 and its empty
    // file name show that these two were held back and not merely absent.
    auto& zone = loadZone ("", R"(waveform="square" volume="2" formant2Freq="900" snapshotFile="x.hsshot")");

    // The group's values reach a zone without its own; volume and the files never inherit.
    EXPECT_EQ (zone.parameters.waveformType, 2);
    EXPECT_FLOAT_EQ (zone.parameters.volume, 1.0f);
    EXPECT_FLOAT_EQ (zone.parameters.formantFreq[1], 900.0f);
    // A formant frequency taken from the group counts as an override too; formant 1, set nowhere,
    // keeps its flag clear.
    EXPECT_TRUE (zone.parameters.formantOverrides[1]);
    EXPECT_FALSE (zone.parameters.formantOverrides[0]);
    EXPECT_TRUE (zone.snapshotFile.isEmpty());

    groupElement (0).setProperty (id::waveform, "triangle", nullptr);
    EXPECT_EQ (zone.parameters.waveformType, 3);

    // Once the zone has its own waveform, the group's later change to square must not replace it:
    // the result stays 1 (saw), not 2.
    zoneElement().setProperty (id::waveform, "saw", nullptr);
    groupElement (0).setProperty (id::waveform, "square", nullptr);
    EXPECT_EQ (zone.parameters.waveformType, 1);

    // releaseTriggerDecay is read only when it changes.
    EXPECT_FLOAT_EQ (zone.parameters.releaseTriggerDecay, 0.0f);

    // The sign is ignored and decibels are turned into the share that is lost: 6dB either way
    // gives 1 - 10^(-6/20) = 0.49881, and -120dB comes out at practically 1. A plain -0.25 becomes
    // 0.25.
    for (const auto& [text, expected] : { std::pair { "-6dB", 0.49881f }, { "6dB", 0.49881f }, { "-120dB", 1.0f }, { "-0.25", 0.25f } })
    {
        zoneElement().setProperty (id::releaseTriggerDecay, text, nullptr);
        EXPECT_NEAR (zone.parameters.releaseTriggerDecay, expected, 1.0e-4f) << text;
    }

    // The engine plays the edit once the snapshot is compiled again.
    sounds.compileSnapshot();
    // The compiled zone is found by its id and has to be looked up after compiling, as an earlier
    // snapshot would still hold the old waveform.
    const auto* compiled = snapshot()->findOscillatorZone (zone.zoneId);
    ASSERT_NE (compiled, nullptr);
    EXPECT_EQ (compiled->parameters.waveformType, 1);
}

TEST_F (QVOscillatorSoundTest, FeedbackOfTheWholeOscillatorIsOverriddenAtLoadButWinsLater)
{
    // At load the operators' own feedback is applied over the common value, including the default
    // 0 of operators that set none, so the 0.5 survives nowhere.
    auto& zone = loadZone (R"(fmFeedback="0.5" fmOp3Feedback="0.25")");

    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (zone.parameters.fmOperators[k].feedback, k == 2 ? 0.25f : 0.0f) << k;

    // The loaded property is text from the XML, so setting the number 0.5 still counts as a change
    // and sends a notification, although both read the same. This time the common value overwrites
    // all six operators, the third one's 0.25 included.
    zoneElement().setProperty (id::fmFeedback, 0.5, nullptr);

    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (zone.parameters.fmOperators[k].feedback, 0.5f) << k;
}

TEST_F (QVOscillatorSoundTest, ModulationQueriesCombineTheFramesOutputs)
{
    auto& zone = loadZone (R"(tuning="0.5" volume="0.5")", R"(groupTuning="2" volume="2" modVolume="0.5")");
    instrument.setGlobalTuning (1.0f, false);

    // A null frame means no modulation, leaving the static values. For pitch these add up: 0.5
    // from the zone, 2 from the group and 1 from the global tuning make 3.5.
    EXPECT_NEAR (zone.getPitchModulation (nullptr), 3.5f, 1.0e-5f);
    EXPECT_NEAR (zone.getAmplitudeModulation (nullptr), 0.5f, 1.0e-5f);

    // The first output adds 1 to the pitch, taking 3.5 to 4.5. The second multiplies the amplitude
    // by 3, taking 0.5 to 1.5.
    QVModulationData data (1, 4);
    QVModulationOutput output;
    output.type = 1;
    output.level = 3;
    output.parameter = 55;
    output.behaviour = QVModulationOutput::add;
    output.value = 1.0;
    data.addOutput (0, output);

    // The same struct is filled again, so fields not set here, such as type, keep their values
    // from the first output.
    output.level = 2;
    output.parameter = 4;
    output.groupIndex = 0;
    output.behaviour = QVModulationOutput::multiply;
    output.value = 3.0;
    data.addOutput (0, output);

    // Apart from its group index this repeats the previous output. If it wrongly reached this
    // zone, the amplitude would be 0.5 * 3 * 3 = 4.5.
    output.groupIndex = 5;    // another group's
    data.addOutput (0, output);

    EXPECT_NEAR (zone.getPitchModulation (data.getFrame (0)), 4.5f, 1.0e-5f);
    EXPECT_NEAR (zone.getAmplitudeModulation (data.getFrame (0)), 1.5f, 1.0e-5f);
}

TEST_F (QVOscillatorSoundTest, AWavetableTakesItsFrameSizeFromItsChunkOrItsAttribute)
{
    writeWavetable (temp / "chunk.wav", sineFrames (4, 2048), "<!>2048 frames of a saw");
    writeWavetable (temp / "plain.wav", sineFrames (8, 1024));
    writeWavetable (temp / "loud.wav", { 1.5f, 1.0f, -1.0f, -1.5f, 0.5f, -0.25f });

    struct Case
    {
        const char* attributes;
        int frameSize, frames;
    };

    // Both files hold 8192 samples. In the first row the chunk's 2048 beats the attribute's 512,
    // giving 4 frames instead of 16. In the last row 8192 / 3000 leaves 2 whole frames, and the
    // remaining 2192 samples are dropped; the size need not be a power of two.
    const Case cases[] {
        { R"(wavetableFile="chunk.wav" wavetableFrameSize="512")", 2048, 4 },
        { R"(wavetableFile="plain.wav" wavetableFrameSize="1024")", 1024, 8 },
        { R"(wavetableFile="plain.wav" wavetableFrameSize="3000")", 3000, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto& zone = loadZone (c.attributes);
        ASSERT_NE (zone.parameters.levels, nullptr);
        EXPECT_EQ (zone.parameters.wavetableFrameSize, c.frameSize);
        EXPECT_EQ (zone.parameters.levels->getNumFrames(), c.frames);
        // Each level halves the frame length, rounding down, so level 3 has 256, 128 and 375
        // samples for the three rows.
        EXPECT_EQ (zone.parameters.levels->levels[3].frameLength, c.frameSize >> 3);
    }

    // Samples beyond full scale are clamped to 1 before scaling by 32767, which is why 1.5 and 1.0
    // end up equal and -32768 does not occur. The fraction is cut towards zero: 0.5 gives 16383.5
    // and becomes 16383, and -0.25 gives -8191.75 and becomes -8191.
    const auto& loud = loadZone (R"(wavetableFile="loud.wav" wavetableFrameSize="3")");
    ASSERT_NE (loud.parameters.levels, nullptr);
    const auto& samples = loud.parameters.levels->levels[0].samples;
    EXPECT_EQ (std::vector<juce::int16> (samples.begin(), samples.end()),
               (std::vector<juce::int16> { 32767, 32767, -32767, -32767, 16383, -8191 }));
}

TEST_F (QVOscillatorSoundTest, UpperLevelsKeepOnlyTheBinsTheirFramesCanHold)
{
    // Frame size 2048: level 8 has frames of 8 samples holding bins 0 to 4, so harmonic 1
    // survives and harmonic 300 is gone; level 0 keeps both.
    writeWavetable (temp / "rich.wav", sineFrames (2, 2048, 300));
    const auto& zone = loadZone (R"(wavetableFile="rich.wav")");
    ASSERT_NE (zone.parameters.levels, nullptr);

    const auto& top = zone.parameters.levels->levels[8];
    ASSERT_EQ (top.frameLength, 8);
    // Two frames of 8 samples lie end to end, so the index below is taken modulo 8 to compare both
    // with the same cycle.
    ASSERT_EQ (top.totalLength, 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (top.samples[(size_t) i] / 32767.0, 0.5 * std::sin (juce::MathConstants<double>::twoPi * (i % 8) / 8.0), 2.0e-3) << i;

    const auto& first = zone.parameters.levels->levels[0];
    const auto quarterWithHigh = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1 / 2048.0)
                               + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 300 / 2048.0);
    // The high harmonic supplies nearly all of this sample, about 0.199 of 0.2005, so losing it at
    // level 0 would be plain to see. The tolerance is roughly three 16-bit steps.
    EXPECT_NEAR (first.samples[1] / 32767.0, quarterWithHigh, 1.0e-4);
}

TEST_F (QVOscillatorSoundTest, WavetableProblemsAreLoggedAndKeepTheLoadedTables)
{
    writeWavetable (temp / "good.wav", sineFrames (2, 2048));
    writeWavetable (temp / "short.wav", std::vector<float> (1000, 0.1f));
    (temp / "empty.wav").create();

    const auto missing = (temp / "missing.wav").getFullPathName();
    const auto empty = (temp / "empty.wav").getFullPathName();
    const auto shortFile = (temp / "short.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::String message;
    };

    // short.wav is measured against 2048 because the zone sets no frame size of its own.
    const Case cases[] {
        { "missing.wav", "Wavetable file not found: " + missing },
        { "empty.wav",   "Wavetable file is empty (0 bytes), so it cannot be loaded: " + empty
                           + " -- if it lives in a cloud-synced folder, it may not have been downloaded yet." },
        { "short.wav",   "Wavetable file is shorter than one frame (1000 samples, frame size 2048): " + shortFile },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qvtest::FreshLogger logger (200);
        auto& zone = loadZone (R"(wavetableFile="good.wav")");
        // Remembered before the edit, so that the check afterwards can tell the very same tables
        // from an equal set loaded again.
        const auto loaded = zone.parameters.levels;
        ASSERT_NE (loaded, nullptr);

        zoneElement().setProperty (id::wavetableFile, c.name, nullptr);
        EXPECT_EQ (zone.parameters.levels, loaded);
        EXPECT_TRUE (logger.messages().contains (c.message)) << logger.messages().joinIntoString ("\n");
    }

    (temp / "text.wav").replaceWithText ("not audio at all");
    // Calling the loader directly returns the reason in the result. The file has to contain
    // something, or the empty-file check would answer first.
    EXPECT_EQ (QVWavetableFile::load (temp / "text.wav", 16).error,
               "Wavetable file is not readable as audio: " + (temp / "text.wav").getFullPathName());
}

TEST_F (QVOscillatorSoundTest, SnapshotFilesLoadOrGiveTheirReason)
{
    std::vector<float> twoFrames (2 * 64);
    std::vector<float> stereo (2 * 2 * 64);

    // Each value equals its position in the body, so a value read back tells where in the file it
    // came from.
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = (float) i;

    struct Case
    {
        const char* name;
        const char* magic;
        int frames, bins, channels;
        // The bodies are held by reference, so the vectors have to outlive the table.
        const std::vector<float>& body;
        juce::String error;
    };

    const std::vector<float> none;
    // A channel count of 0 is accepted and read as mono, while a frame count of -1 is reported as
    // zero frames. The cut file promises 3 frames but holds 2, and that is no error; so the huge
    // file is refused for its count, not for its missing body.
    const Case cases[] {
        { "magic.hsshot",    "SSHOT002", 2, 64, 1, twoFrames, "Not a valid .hsshot file (bad magic bytes)" },
        { "bins.hsshot",     "SSHOT001", 2, 32, 1, twoFrames, "Unsupported bin count: 32 (expected 64)" },
        { "zero.hsshot",     "SSHOT001", -1, 64, 1, twoFrames, "Snapshot file contains zero frames" },
        { "channels.hsshot", "SSHOT001", 2, 64, 3, twoFrames, "Unsupported channel count: 3 (expected 1 or 2)" },
        { "huge.hsshot",     "SSHOT001", 262145, 64, 1, none, "Unsupported frame count: 262145" },
        { "mono.hsshot",     "SSHOT001", 2, 64, 0, twoFrames, {} },
        { "stereo.hsshot",   "SSHOT001", 2, 64, 2, stereo, {} },
        { "cut.hsshot",      "SSHOT001", 3, 64, 1, twoFrames, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The files stay in the temporary folder after the loop, and the checks below read several
        // of them again.
        const auto result = QVOscillatorSound::readSnapshotFile (qvtest::writeSnapshotFile (temp / c.name, c.magic, c.frames, c.bins, c.channels, c.body));
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.data == nullptr, c.error.isNotEmpty());
    }

    EXPECT_EQ (QVOscillatorSound::readSnapshotFile (temp / "absent.hsshot").error,
               "Cannot open: " + (temp / "absent.hsshot").getFullPathName() + " (the file does not exist)");

    // Channel 0 and channel 1 alternate frame by frame; a file cut short reads zeros.
    const auto both = QVOscillatorSound::readSnapshotFile (temp / "stereo.hsshot").data;
    ASSERT_NE (both, nullptr);
    EXPECT_EQ (both->channelCount, 2);
    // Indices run channel, frame, partial. With 64 values per frame, the file holds channel 0's
    // first frame at 0 to 63, channel 1's first at 64 and channel 0's second at 128.
    EXPECT_EQ (both->frames[1][0][0], 64.0f);
    EXPECT_EQ (both->frames[0][1][0], 128.0f);
    EXPECT_EQ (both->loopStartFrame, 20);

    const auto cut = QVOscillatorSound::readSnapshotFile (temp / "cut.hsshot").data;
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (cut->frames[0].size(), 3u);
    // A mono file leaves the second channel without any frames, so code that reads channel 1 must
    // look at the channel count first.
    EXPECT_TRUE (cut->frames[1].empty());
    EXPECT_EQ (cut->frames[0][2][63], 0.0f);

    // The zone loads its own file; a bad one leaves it without data.
    EXPECT_NE (loadZone (R"(snapshotFile="mono.hsshot")").parameters.snapshotData, nullptr);
    EXPECT_EQ (loadZone (R"(snapshotFile="bins.hsshot")").parameters.snapshotData, nullptr);
}

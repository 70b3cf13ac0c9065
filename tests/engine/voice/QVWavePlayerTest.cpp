#include "engine/voice/QVWavePlayer.h"

#include "engine/voice/QVWavePlayerTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    // The step of sample j of the player's last render, from the ramps it played.
    float stepAt (const QVWavePlayer& player, int j)
    {
        const auto* segments = player.getRampSegments();

        for (int i = 0; i < player.getNumRampSegments(); ++i)
            if (const auto& s = segments[i]; j >= s.start && j < s.start + s.length)
                return s.stepStart + s.stepIncrement * (float) (s.firstK + j - s.start + 1);

        return -1.0f;
    }

    constexpr int grainDensityCode = 345;
    constexpr int groupBindingLevel = 2;
    constexpr int ampType = 1;

    using QVWavePlayerTest = qvtest::WavePlayerFixture;

    float centreGain()  { return 0.5f * std::sin (juce::MathConstants<float>::pi / 4.0f); }

    // A file whose every frame holds the same value.
    juce::File writeConstantWav (const juce::File& file, int frames, double fileRate, float value)
    {
        juce::AudioBuffer<float> audio (2, frames);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (audio.getWritePointer (channel), value, frames);

        return qvtest::writeAudioFile (juce::WavAudioFormat(), file, audio, fileRate, 32);
    }

    // The largest difference between neighbouring samples from `from` on.
    float largestJump (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
    {
        auto largest = 0.0f;

        for (int i = juce::jmax (1, from); i < to; ++i)
            largest = juce::jmax (largest, std::abs (audio.getSample (channel, i) - audio.getSample (channel, i - 1)));

        return largest;
    }

    void waitForLoader (QVWavePlayer& player)
    {
        for (int i = 0; i < 5000 && player.sampleLoader.isRefillQueued(); ++i)
            juce::Thread::sleep (1);
    }
}

//==============================================================================
TEST_F (QVWavePlayerTest, PitchIsExactAtEveryNoteAndOutputRate)
{
    struct Case { double fileRate, outputRate; int note; double tuning; };
    const Case cases[] = {
        { 44100.0, 44100.0, 60, 0.0 },
        { 44100.0, 48000.0, 60, 0.0 },
        { 48000.0, 44100.0, 67, 0.0 },
        { 22050.0, 48000.0, 55, 0.0 },
        { 44100.0, 96000.0, 72, 0.0 },
        { 44100.0, 48000.0, 61, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz file at " + juce::String (c.outputRate) + " Hz, note "
                      + juce::String (c.note) + ", tuning " + juce::String (c.tuning));

        const auto name = "sine" + juce::String ((int) c.fileRate) + ".wav";
        qvtest::writeAudioFile (juce::WavAudioFormat(), temp / name,
                                qvtest::makeSine (2, (int) (3.0 * c.fileRate), c.fileRate, 441.0), c.fileRate, 16);

        auto& sound = loadZone (name, "rootNote=\"60\" tuning=\"" + juce::String (c.tuning) + "\"");
        prepareZone (sound, false);

        auto& player = makePlayer (c.outputRate, 256);
        startPlayer (player, sound, c.note, false);
        const auto audio = render (player, (int) c.outputRate, 256);

        const auto expected = 441.0 * std::exp2 (((double) (c.note - 60) + c.tuning) / 12.0);
        const auto measured = qvtest::measureFrequency (audio.getReadPointer (0) + 512, audio.getNumSamples() - 512,
                                                        c.outputRate);
        EXPECT_NEAR (1200.0 * std::log2 (measured / expected), 0.0, 0.1);
    }
}

TEST_F (QVWavePlayerTest, StepIsThePitchRatioTimesTheRateRatioAndAtMost1024)
{
    struct Case { double fileRate, outputRate; const char* root; int note; float step; };
    const Case cases[] = {
        { 48000.0, 48000.0, "60", 60, 1.0f },
        { 44100.0, 48000.0, "60", 60, 0.91875f },
        { 48000.0, 48000.0, "60", 72, 2.0f },
        { 96000.0, 8000.0, "0", 127, 1024.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " -> " + juce::String (c.outputRate) + ", note " + juce::String (c.note));
        const auto name = "steps" + juce::String ((int) c.fileRate) + ".wav";
        writeConstantWav (temp / name, 4000, c.fileRate, 0.5f);
        auto& sound = loadZone (name, juce::String ("rootNote=\"") + c.root + "\"");
        prepareZone (sound, false);

        auto& player = makePlayer (c.outputRate, 128);
        startPlayer (player, sound, c.note, false);
        render (player, 128, 128);

        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ (stepAt (player, i), c.step) << "sample " << i;
    }
}

TEST_F (QVWavePlayerTest, OutputLevelFollowsPanVolumeAndNoteGain)
{
    struct Case { float pan, volume, noteGain, left, right; };
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f, 0.5f * centreGain(), 0.5f * centreGain() },
        { -1.0f, 1.0f, 1.0f, 0.25f, 0.0f },
        { 1.0f, 1.0f, 1.0f, 0.0f, 0.25f },
        { 0.0f, 2.0f, 0.5f, 0.5f * centreGain(), 0.5f * centreGain() },
        { 0.0f, 0.25f, 1.0f, 0.125f * centreGain(), 0.125f * centreGain() },
    };

    writeConstantWav (temp / "level.wav", 48000, 48000.0, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pan " + juce::String (c.pan) + ", volume " + juce::String (c.volume) + ", gain " + juce::String (c.noteGain));
        auto& sound = loadZone ("level.wav", "rootNote=\"60\"");
        sound.pan = c.pan;
        sound.volume = c.volume;
        prepareZone (sound, false);

        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, 60, false);
        player.leftGain = player.rightGain = c.noteGain;
        const auto audio = render (player, 1024, 256);

        for (int i = 128; i < 1024; ++i)
        {
            ASSERT_NEAR (audio.getSample (0, i), c.left, 1.0e-6f) << i;
            ASSERT_NEAR (audio.getSample (1, i), c.right, 1.0e-6f) << i;
        }
    }
}

TEST_F (QVWavePlayerTest, ANoteFadesInOverItsFirstFrameWithTheStepAtItsTarget)
{
    writeConstantWav (temp / "ramp.wav", 8000, 44100.0, 0.5f);
    auto& sound = loadZone ("ramp.wav", "rootNote=\"60\"");
    prepareZone (sound, false);

    auto& player = makePlayer (48000.0, 64);
    startPlayer (player, sound, 60, false);
    const auto audio = render (player, 128, 64);
    const auto full = 0.5f * centreGain();

    // The note's gains ramp from 0 over the frame, and so does the group gain after note
    // start; the pitch does not.
    for (int k = 0; k < 64; ++k)
    {
        EXPECT_NEAR (audio.getSample (0, k), full * (float) (k + 1) / 64.0f * (float) k / 64.0f, 1.0e-6f) << k;
        EXPECT_FLOAT_EQ (stepAt (player, k), 0.91875f);
    }

    for (int k = 64; k < 128; ++k)
        EXPECT_NEAR (audio.getSample (0, k), full, 1.0e-6f) << k;
}

TEST_F (QVWavePlayerTest, PitchBendChangesTheStepAtTheNextFrameWithALinearRamp)
{
    writeConstantWav (temp / "bend.wav", 48000, 48000.0, 0.5f);
    auto& sound = loadZone ("bend.wav", "rootNote=\"60\"");
    prepareZone (sound, false);

    auto& player = makePlayer (48000.0, 256);
    startPlayer (player, sound, 60, false);
    render (player, 256, 256);

    player.pitchBend = 2.0;
    render (player, 256, 256);

    const auto target = (float) std::exp2 (2.0 / 12.0);

    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR (stepAt (player, k), 1.0f + (target - 1.0f) * (float) (k + 1) / 64.0f, 1.0e-6f) << k;

    for (int k = 64; k < 256; ++k)
        EXPECT_FLOAT_EQ (stepAt (player, k), target) << k;
}

TEST_F (QVWavePlayerTest, AOneShotEndsAfterTheSampleThatPassesItsEndFromMemoryAndStream)
{
    qvtest::writeIndexWav (temp / "shot.wav", 1000, 2, 48000.0);

    for (const auto streaming : { false, true })
    {
        SCOPED_TRACE (streaming ? "streaming" : "memory");
        auto& sound = loadZone ("shot.wav", "rootNote=\"60\"");
        sound.ampEnvEnabled = false;
        prepareZone (sound, streaming);

        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, 60, streaming, 256);
        player.groupGainSmoother.setCurrentAndTargetValue (1.0f);

        juce::AudioBuffer<float> audio (2, 1280);

        for (int done = 0; done < 1280; done += 256)
        {
            waitForLoader (player);
            player.outputBuffer.clear();
            player.render (0, 256);
            audio.copyFrom (0, done, player.outputBuffer, 0, 0, 256);
        }

        // Frame 999 is the last one heard (its partner is itself), then silence.
        EXPECT_NEAR (audio.getSample (0, 999), qvtest::leftValueOf (999) * centreGain(), 1.0e-7f);
        EXPECT_NEAR (audio.getSample (0, 998), qvtest::leftValueOf (998) * centreGain(), 1.0e-7f);
        EXPECT_EQ (audio.getMagnitude (0, 1000, 280), 0.0f);

        // The block after the end hands the player back to its pool.
        EXPECT_EQ (player.note, -1);
        EXPECT_EQ (player.getZone(), nullptr);
        EXPECT_EQ (player.sampleLoader.getLateFrameCount(), 0);
    }
}

TEST_F (QVWavePlayerTest, ALoopWithCrossfadePlaysThroughALongHoldWithoutClicks)
{
    // A 441 Hz sine whose loop points lie at far-apart phases: without the crossfade every
    // pass would jump.
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "loop.wav", qvtest::makeSine (2, 44100, 44100.0, 441.0),
                            44100.0, 16);

    struct Case { const char* attributes; bool streaming; bool expectClicks; };
    const Case cases[] = {
        { R"(loopCrossfade="2000")", false, false },
        { R"(loopCrossfade="2000" loopCrossfadeMode="linear")", false, false },
        { R"(loopCrossfade="2000")", true, false },
        { R"(loopCrossfade="0")", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attributes) + (c.streaming ? " streaming" : " memory"));
        auto& sound = loadZone ("loop.wav", juce::String (R"(rootNote="60" loopEnabled="true" loopStart="10062" loopEnd="30011" )")
                                                + c.attributes);
        sound.ampEnvEnabled = false;
        prepareZone (sound, c.streaming);

        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, 60, c.streaming, 8192);

        const auto total = 48000 * 10;
        juce::AudioBuffer<float> audio (2, total);

        for (int done = 0; done < total; done += 256)
        {
            if (c.streaming)
                waitForLoader (player);

            player.outputBuffer.clear();
            player.render (0, 256);
            audio.copyFrom (0, done, player.outputBuffer, 0, 0, 256);
        }

        // The steepest a clean 441 Hz sine of this level gets from sample to sample at 48 kHz,
        // with room for the crossfade's blend of two phases.
        const auto level = 0.5f * centreGain();
        const auto cleanSlope = level * 2.0f * juce::MathConstants<float>::pi * 441.0f / 48000.0f;
        const auto jump = largestJump (audio, 0, 256, total);

        if (c.expectClicks)
            EXPECT_GT (jump, 2.0f * cleanSlope);
        else
            EXPECT_LT (jump, 1.6f * cleanSlope);

        EXPECT_GT (audio.getMagnitude (0, total - 4800, 4800), 0.5f * level);
        EXPECT_EQ (player.note, 60);
        EXPECT_EQ (player.sampleLoader.getLateFrameCount(), 0);
    }
}

TEST_F (QVWavePlayerTest, AnOverlongCrossfadeIsLimitedToTheFramesBeforeTheLoop)
{
    writeConstantWav (temp / "fade.wav", 4000, 48000.0, 0.5f);
    auto& sound = loadZone ("fade.wav", R"(loopEnabled="true" loopStart="500" loopEnd="1499" loopCrossfade="2000")");
    prepareZone (sound, false);

    auto& player = makePlayer (48000.0, 256);
    startPlayer (player, sound, 60, false);
    render (player, 256, 256);

    EXPECT_TRUE (player.crossfadeActive);
    EXPECT_EQ (player.crossfadeLength, 500);
    EXPECT_EQ (player.crossfadeSourceStart, 0);
    EXPECT_EQ (player.crossfadeRegionStart, 1000);

    // Half-way through the region both sides weigh 0.7071 (equal power) or 0.5 (linear).
    juce::HeapBlock<float> data (2000, true);
    data[1250] = 1.0f;
    data[250] = 1.0f;
    EXPECT_NEAR (player.crossfadedSample (data, 1250, zoneSnapshot (sound)), 2.0f * std::sqrt (0.5f), 1.0e-6f);

    sound.sampleTree.setProperty (QVIdentifiers::loopCrossfadeMode, "linear", nullptr);
    sounds.compileSnapshot();
    EXPECT_NEAR (player.crossfadedSample (data, 1250, zoneSnapshot (sound)), 1.0f, 1.0e-6f);
    EXPECT_EQ (player.crossfadedSample (data, 999, zoneSnapshot (sound)), 0.0f);
}

// A zone played from memory carries its crossfade region blended beforehand (that it plays
// the same as blending while playing is held by the comparison of memory and stream): the
// frames follow every edit of the loop and are built again only then.
TEST_F (QVWavePlayerTest, TheCrossfadeBlendedBeforehandFollowsTheLoop)
{
    writeConstantWav (temp / "fade.wav", 4000, 48000.0, 0.5f);
    auto& sound = loadZone ("fade.wav", R"(loopEnabled="true" loopStart="500" loopEnd="1499" loopCrossfade="200")");
    prepareZone (sound, false);

    const auto first = zoneSnapshot (sound).loopCrossfadeFrames;
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->regionStart, 1300);
    EXPECT_EQ (first->length, 200);
    EXPECT_FALSE (first->linear);
    EXPECT_EQ (first->frames.getSample (1, 0), 0.5f);
    EXPECT_NEAR (first->frames.getSample (0, 100), 0.5f * 2.0f * std::sqrt (0.5f), 1.0e-6f);

    sounds.compileSnapshot();
    EXPECT_EQ (zoneSnapshot (sound).loopCrossfadeFrames, first);

    struct Edit { juce::Identifier property; juce::var value; juce::int64 regionStart, length; bool linear; };
    const Edit edits[] = {
        { QVIdentifiers::loopEnd, 1799, 1600, 200, false },
        { QVIdentifiers::loopCrossfadeMode, "linear", 1600, 200, true },
        { QVIdentifiers::loopCrossfade, 900, 1300, 500, true },
        { QVIdentifiers::loopStart, 600, 1200, 600, true },
        { QVIdentifiers::loopCrossfade, 0, -1, 0, true },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.property.toString() + " " + edit.value.toString());
        sound.sampleTree.setProperty (edit.property, edit.value, nullptr);
        sounds.compileSnapshot();
        const auto frames = zoneSnapshot (sound).loopCrossfadeFrames;

        if (edit.regionStart < 0)
        {
            EXPECT_EQ (frames, nullptr);
            continue;
        }

        ASSERT_NE (frames, nullptr);
        EXPECT_EQ (frames->regionStart, edit.regionStart);
        EXPECT_EQ (frames->length, edit.length);
        EXPECT_EQ (frames->linear, edit.linear);
        EXPECT_EQ (frames->frames.getNumSamples(), (int) edit.length);
    }
}

TEST_F (QVWavePlayerTest, ReleaseRunsTheEnvelopeTailThenFreesThePlayer)
{
    writeConstantWav (temp / "release.wav", 48000 * 4, 48000.0, 0.5f);

    struct Case { float decaySeconds; double tailSeconds; };
    const Case cases[] = { { 0.0f, 0.1 }, { 0.02f, 0.02 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("decay " + juce::String (c.decaySeconds));
        auto& sound = loadZone ("release.wav", R"(rootNote="60" attack="0" decay="0" sustain="1" release="0.1")");
        sound.attack = 0.0f;
        sound.decay = 0.0f;
        sound.sustain = 1.0f;
        sound.release = 0.1f;
        sound.releaseCurve = 0.0f;
        prepareZone (sound, false);

        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, 60, false);
        render (player, 4800, 256);

        player.stop (true, c.decaySeconds);
        const auto audio = render (player, 48000 / 2, 256);

        auto lastSound = -1;

        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (0, i) != 0.0f)
                lastSound = i;

        const auto expected = (int) (c.tailSeconds * 48000.0);
        EXPECT_GT (lastSound, expected - 128);
        EXPECT_LT (lastSound, expected + 256);

        // The tail falls, and the player is back in its pool once it has ended.
        EXPECT_LT (audio.getSample (0, expected / 2), audio.getSample (0, 10));
        EXPECT_EQ (player.note, -1);
    }
}

TEST_F (QVWavePlayerTest, ReleasingALoopWithoutLoopDuringReleasePlaysIntoTheRestOfTheSample)
{
    qvtest::writeIndexWav (temp / "tail.wav", 5000, 2, 48000.0);

    for (const auto streaming : { false, true })
    {
        SCOPED_TRACE (streaming ? "streaming" : "memory");
        auto& sound = loadZone ("tail.wav", R"(rootNote="60" loopEnabled="true" loopStart="1000" loopEnd="1999" loopDuringRelease="false")");
        sound.ampEnvEnabled = false;
        prepareZone (sound, streaming);

        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, 60, streaming, 512);
        player.groupGainSmoother.setCurrentAndTargetValue (1.0f);

        auto frameHeard = [&] (const juce::AudioBuffer<float>& audio, int i)
        {
            return (int) std::lround (audio.getSample (0, i) / centreGain() * 65536.0f);
        };

        juce::AudioBuffer<float> held (2, 2560);

        for (int done = 0; done < 2560; done += 256)
        {
            waitForLoader (player);
            player.outputBuffer.clear();
            player.render (0, 256);
            held.copyFrom (0, done, player.outputBuffer, 0, 0, 256);
        }

        EXPECT_EQ (frameHeard (held, 2559), 1559);   // 2559 wrapped once into the loop

        player.stop (true, 0.0f);
        juce::AudioBuffer<float> released (2, 4096);

        for (int done = 0; done < 4096; done += 256)
        {
            waitForLoader (player);
            player.outputBuffer.clear();
            player.render (0, 256);
            released.copyFrom (0, done, player.outputBuffer, 0, 0, 256);
        }

        // The frames run on from the loop's current pass through its end into the tail,
        // without a gap, and stop after the last frame.
        auto previous = 1559;
        auto i = 0;

        for (; i < 4096 && previous < 4999; ++i)
        {
            const auto frame = frameHeard (released, i);
            ASSERT_EQ (frame, previous + 1) << "sample " << i;
            previous = frame;
        }

        EXPECT_EQ (previous, 4999);
        EXPECT_EQ (released.getMagnitude (0, i, 4096 - i), 0.0f);
        EXPECT_EQ (player.note, -1);
        EXPECT_EQ (player.sampleLoader.getLateFrameCount(), 0);
    }
}

TEST_F (QVWavePlayerTest, PlaybackFromMemoryAndFromTheStreamIsTheSame)
{
    // 16-bit stereo at 44.1 kHz, rendered at 48 kHz; the channels differ.
    auto audio = qvtest::makeSine (2, 44100 * 3, 44100.0, 311.0, 0.6f);
    const auto other = qvtest::makeSine (1, 44100 * 3, 44100.0, 97.0, 0.3f);
    audio.addFrom (1, 0, other, 0, 0, other.getNumSamples());
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "same.wav", audio, 44100.0, 16);
    // The same at the output rate: the root note then steps exactly one frame per sample, so
    // that loop ends, crossfade starts and sample ends fall exactly where a frame of 64
    // samples starts or ends (loop 1024-2559 is 24 frames long, its crossfade starts at 2048).
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "same48.wav", audio, 48000.0, 16);

    // bend: the pitch bend moves every block, so that steps ramp through loop ends and crossfades.
    // The ring holds two chunks: a small one is wrapped every few blocks, so that many reads
    // interpolate across its end. A note may start beyond its preload (the frames before are
    // skipped), which only an offline render, waiting for the refills, plays without a hole.
    struct Case
    {
        const char* file;
        const char* attributes;
        int note;
        bool release;
        bool bend = false;
        int chunk = 4096;
        int startOffset = 0;
        bool offline = false;
    };

    const auto loop = R"(loopEnabled="true" loopStart="20011" loopEnd="27777" loopCrossfade="3000")";
    const auto loopWithTail = R"(loopEnabled="true" loopStart="20011" loopEnd="27777" loopCrossfade="3000" loopDuringRelease="false" release="0.5")";
    const Case cases[] = {
        { "same.wav", "", 60, false },
        { "same.wav", "", 67, false },
        { "same.wav", loop, 58, false },
        { "same.wav", R"(loopEnabled="true" loopStart="20011" loopEnd="27777" loopCrossfade="3000" loopCrossfadeMode="linear")", 64, false },
        { "same.wav", loopWithTail, 62, true },
        { "same48.wav", R"(loopEnabled="true" loopStart="1024" loopEnd="2559")", 60, false },
        { "same48.wav", R"(loopEnabled="true" loopStart="1024" loopEnd="2560")", 60, false },
        { "same48.wav", R"(loopEnabled="true" loopStart="1024" loopEnd="2559" loopCrossfade="512")", 60, false },
        { "same48.wav", R"(loopEnabled="true" loopStart="1024" loopEnd="2559" loopCrossfade="512")", 84, false },
        { "same48.wav", R"(end="3000")", 60, false },
        { "same48.wav", R"(end="30001")", 91, false },
        { "same48.wav", R"(loopEnabled="true" loopStart="9000" loopEnd="21000" loopCrossfade="2000")", 96, false },
        { "same.wav", R"(loopEnabled="true" loopStart="20011" loopEnd="27777" loopCrossfade="3000")", 65, false, true },
        { "same48.wav", R"(loopEnabled="true" loopStart="1024" loopEnd="2559" loopCrossfade="512")", 60, false, true },
        { "same.wav", "", 60, false, false, 300 },
        { "same.wav", loop, 58, false, false, 300 },
        { "same.wav", loopWithTail, 62, true, false, 300 },
        { "same48.wav", R"(loopEnabled="true" loopStart="1024" loopEnd="2559" loopCrossfade="512")", 60, false, true, 256 },
        { "same.wav", loop, 108, false },
        { "same.wav", loop, 113, false, false, 300, 0, true },
        { "same.wav", "", 60, false, false, 4096, 30000, true },
        { "same.wav", loopWithTail, 55, true, false, 500, 25000, true },
    };

    sampler.diskStreamingPreloadBufferSize = 4096;
    sampler.diskStreamingReadBufferSize = 4096;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file) + " " + c.attributes + " note " + juce::String (c.note) + (c.bend ? " bent" : "")
                      + " chunk " + juce::String (c.chunk) + " from " + juce::String (c.startOffset) + (c.offline ? " offline" : ""));
        juce::AudioBuffer<float> results[2];
        sampler.getStreamingThread()->setWaitsForRefills (c.offline);

        for (const auto streaming : { false, true })
        {
            auto& sound = loadZone (c.file, juce::String (R"(rootNote="60" )") + c.attributes);
            prepareZone (sound, streaming);

            auto& player = makePlayer (48000.0, 256);
            startPlayer (player, sound, c.note, streaming, c.chunk);
            player.position += c.startOffset;

            auto& result = results[streaming ? 1 : 0];
            const auto total = 48000 * 4;
            result.setSize (2, total);
            result.clear();

            for (int done = 0; done < total && player.note >= 0; done += 256)
            {
                if (c.release && done == 48000 * 2 + 256 * 3)
                    player.stop (true, 0.0f);

                if (c.bend)
                    player.pitchBend = 0.7 * std::sin (0.03 * (double) (done / 256));

                if (streaming)
                    waitForLoader (player);

                player.outputBuffer.clear();
                player.render (0, 256);

                for (int channel = 0; channel < 2; ++channel)
                    result.copyFrom (channel, done, player.outputBuffer, channel, 0, 256);
            }

            EXPECT_EQ (player.sampleLoader.getLateFrameCount(), 0);
        }

        auto largest = 0.0f;
        auto where = 0;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < results[0].getNumSamples(); ++i)
            {
                const auto difference = std::abs (results[0].getSample (channel, i) - results[1].getSample (channel, i));

                if (difference > largest)
                {
                    largest = difference;
                    where = i;
                }
            }

        EXPECT_EQ (largest, 0.0f) << "at sample " << where;
        EXPECT_GT (results[0].getMagnitude (0, 0, 48000), 0.1f);
    }

    sampler.getStreamingThread()->setWaitsForRefills (false);
}

// Rendered much faster than real time, as an offline render is, a stream whose refills come
// slowly plays late frames as silence unless the reader waits for them; waiting, it plays
// exactly what memory plays, without a hole.
TEST_F (QVWavePlayerTest, OfflineStreamingWaitsForSlowRefillsAndHoldsNoSilentHole)
{
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "slow.wav", qvtest::makeSine (2, 48000 * 2, 48000.0, 440.0, 0.5f),
                            48000.0, 16);

    sampler.diskStreamingPreloadBufferSize = 4096;
    sampler.diskStreamingReadBufferSize = 4096;

    const auto total = 48000 + 24000;
    juce::AudioBuffer<float> fromMemory;

    {
        auto& sound = loadZone ("slow.wav", R"(rootNote="60")");
        prepareZone (sound, false);
        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, 60, false);
        fromMemory = render (player, total, 256);
    }

    for (const auto waits : { false, true })
    {
        SCOPED_TRACE (waits ? "waiting" : "not waiting");

        // A disk that takes 3 ms for every chunk of 4096 frames.
        auto slowDisk = std::make_shared<QVStreamingThread> (true, std::chrono::microseconds (3000));
        slowDisk->setWaitsForRefills (waits);

        auto& sound = loadZone ("slow.wav", R"(rootNote="60")");
        prepareZone (sound, true);

        auto* player = new QVWavePlayer (sampler, sampler.getTuningManager(), sampler.getTempoManager(), slowDisk,
                                         players.size() + 1);
        players.add (player);
        player->sampleRate = 48000.0;
        player->prepareBuffers (256);
        startPlayer (*player, sound, 60, true, 4096);

        const auto streamed = render (*player, total, 256);

        auto largest = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < total; ++i)
                largest = juce::jmax (largest, std::abs (streamed.getSample (channel, i) - fromMemory.getSample (channel, i)));

        if (waits)
        {
            EXPECT_EQ (player->sampleLoader.getLateFrameCount(), 0);
            EXPECT_EQ (slowDisk->getLateFrameCount(), 0);
            EXPECT_LE (largest, 1.0e-6f);
        }
        else
        {
            // The slow disk really leaves holes when nobody waits, and they are counted.
            EXPECT_GT (player->sampleLoader.getLateFrameCount(), 0);
            EXPECT_EQ (slowDisk->getLateFrameCount(), player->sampleLoader.getLateFrameCount());
            EXPECT_GT (largest, 0.1f);
        }

        player->clearPlaybackState();
        waitForLoader (*player);
    }

    EXPECT_GT (fromMemory.getMagnitude (0, 0, total), 0.1f);
}

// A player told to play from memory a zone whose audio is not in memory (released, or
// never there) ends in that render and goes back to its pool instead of holding its place
// in silence.
TEST_F (QVWavePlayerTest, AMemoryPlayerWithoutItsAudioEndsAndFreesItsPlace)
{
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "gone.wav", qvtest::makeSine (2, 48000, 48000.0, 440.0, 0.5f),
                            48000.0, 16);

    // Prepared for streaming, the zone keeps no audio in memory.
    auto& sound = loadZone ("gone.wav", R"(rootNote="60")");
    prepareZone (sound, true);
    ASSERT_EQ (zoneSnapshot (sound).memoryAudio, nullptr);

    auto& player = makePlayer (48000.0, 256);
    startPlayer (player, sound, 60, false);
    ASSERT_TRUE (player.isPlaying());

    const auto rendered = render (player, 256, 256);

    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getZone(), nullptr);
    EXPECT_EQ (rendered.getMagnitude (0, 0, 256), 0.0f);
}

// A streamed note pitched far above what streaming is sized for (32 source frames per
// output sample) moves at most that fast, and its loader's ring keeps its size.
TEST_F (QVWavePlayerTest, TheStreamingStepIsClampedToWhatItsReadBufferHolds)
{
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "fast.wav", qvtest::makeSine (2, 48000 * 4, 48000.0, 20.0, 0.5f),
                            48000.0, 16);

    struct Case
    {
        int note;
        double expectedStep;
    };

    // Root note 0: note 48 is 16 times the rate, note 72 64 times (clamped to 32), note 127
    // far beyond.
    const Case cases[] = { { 48, 16.0 }, { 72, 32.0 }, { 127, 32.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note " + juce::String (c.note));

        auto& sound = loadZone ("fast.wav", R"(rootNote="0")");
        prepareZone (sound, true);

        auto& player = makePlayer (48000.0, 256);
        startPlayer (player, sound, c.note, true, 4096);
        const auto start = player.position;

        waitForLoader (player);
        render (player, 256, 256);

        EXPECT_EQ (player.sampleLoader.getRingSize(), 2 * 4096);
        EXPECT_NEAR (player.position - start, c.expectedStep * 256.0, 1.0e-3 * c.expectedStep * 256.0);
    }
}

//==============================================================================
TEST_F (QVWavePlayerTest, GroupValueModulationAppliesMatchingTargetsInOrder)
{
    auto output = [] (int behaviour, double value, int groupIndex, std::initializer_list<int> tags = {})
    {
        QVModulationOutput o;
        o.level = groupBindingLevel;
        o.type = ampType;
        o.parameter = grainDensityCode;
        o.groupIndex = groupIndex;
        o.behaviour = behaviour;
        o.value = value;

        for (const auto tag : tags)
            o.tags[o.tagCount++] = tag;

        return o;
    };

    struct Case { std::vector<QVModulationOutput> outputs; int groupIndex; std::vector<int> tags; float expected; };
    const Case cases[] = {
        { { output (QVModulationOutput::multiply, 0.5, 0) }, 0, {}, 0.4f },
        { { output (QVModulationOutput::add, 0.1, 0), output (QVModulationOutput::modulate, 0.1, 0) }, 0, {}, 1.0f },
        { { output (QVModulationOutput::replace, 0.2, 3) }, 0, {}, 0.8f },                 // another group
        { { output (QVModulationOutput::replace, 0.2, 3, { 7 }) }, 0, { 7 }, 0.2f },       // a shared tag
        { { output (QVModulationOutput::replace, 0.2, 3) }, -1, {}, 0.2f },                // no scope at all
    };

    for (const auto& c : cases)
    {
        QVModulationData data (1, 4);

        for (const auto& o : c.outputs)
            data.addOutput (0, o);

        EXPECT_FLOAT_EQ (QVWavePlayer::modulatedGroupValue (0.8f, data.getFrame (0), c.groupIndex, c.tags.data(),
                                                            (int) c.tags.size(), grainDensityCode),
                         c.expected);
    }
}

TEST_F (QVWavePlayerTest, CubicInterpolationHitsTheSamplesAndStaysInRange)
{
    const float data[] = { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };

    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (QVWavePlayer::cubicInterpolate ((double) i, data, 4), data[i]);

    EXPECT_FLOAT_EQ (QVWavePlayer::cubicInterpolate (-3.0, data, 4), 1.0f);
    EXPECT_FLOAT_EQ (QVWavePlayer::cubicInterpolate (9.5, data, 4), 16.0f);
    EXPECT_FLOAT_EQ (QVWavePlayer::cubicInterpolate (3.5, data, 3), 8.0f);   // never reads index 4
    EXPECT_FLOAT_EQ (QVWavePlayer::cubicInterpolate (1.5, data, 4), 2.8125f);
}

TEST_F (QVWavePlayerTest, SliceSamplesFollowTheirEnvelopeAndFadeOutAtTheEnd)
{
    std::vector<float> ones (2000, 1.0f);

    struct Case { float envelope; bool looping; int endFrame; std::function<float (int)> expected; };
    const Case cases[] = {
        { 100.0f, true, 2000, [] (int) { return 1.0f; } },
        { 0.0f, true, 2000, [] (int age) { return juce::jmax (0.0f, 1.0f - (float) std::pow (age / 1000.0, 0.2)); } },
        // Without a loop it ends at its end frame, fading over the last 2 ms (96 samples).
        { 100.0f, false, 1000, [] (int age) { return age >= 1000 ? 0.0f : juce::jmin (1.0f, (float) (1000 - age) / 96.0f); } },
    };

    for (const auto& c : cases)
    {
        QVWavePlayer::SliceVoice voice;
        voice.active = true;
        voice.endFrame = c.endFrame;
        voice.loopStart = 500.0;
        voice.loopEnd = 900.0;
        voice.looping = c.looping;
        voice.duration = 1000.0;

        QVWavePlayer::SliceParameters parameters;
        parameters.envelope = c.envelope;
        parameters.loopMode = 1;
        parameters.sampleRate = 48000.0;

        for (int age = 0; age < 1100; ++age)
        {
            auto left = 0.0f, right = 0.0f;
            QVWavePlayer::renderSliceSample (voice, parameters, ones.data(), nullptr, 2000, 1.0, left, right);
            ASSERT_NEAR (left, c.expected (age), 1.0e-5f) << "age " << age;
            ASSERT_EQ (left, right);
        }

        EXPECT_EQ (voice.active, c.looping);
    }
}

TEST_F (QVWavePlayerTest, SlicesFollowTheTempoAndStartAgainAfterTheTable)
{
    // Four slices of one beat: at 120 BPM one every half second, the table every 2 seconds.
    writeConstantWav (temp / "slices.wav", 16000, 8000.0, 0.5f);
    auto& sound = loadZone ("slices.wav", R"(rootNote="60" sampleMode="slice_stretch" beats="4" sliceGrid="1/4")");
    prepareZone (sound, false);
    sound.rebuildSliceTable();
    ASSERT_NE (sound.getSliceTable(), nullptr);
    ASSERT_EQ (sound.getSliceTable()->slicePositions.size(), 4u);

    auto& player = makePlayer (8000.0, 1);
    startPlayer (player, sound, 60, false);

    std::vector<int> starts;
    auto previousIndex = player.sliceIndex;

    for (int i = 0; i < 8000 * 5; ++i)
    {
        player.outputBuffer.clear();
        player.render (0, 1);

        if (player.sliceIndex != previousIndex && player.sliceIndex != 0)
            starts.push_back (i);

        previousIndex = player.sliceIndex;
    }

    const std::vector<int> expected { 0, 4000, 8000, 12000, 16000, 20000, 24000, 28000, 32000, 36000 };
    ASSERT_EQ (starts.size(), expected.size());

    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (starts[k], expected[k], 1) << "slice start " << k;

    EXPECT_EQ (player.note, 60);
}

TEST_F (QVWavePlayerTest, GrainDensityIsLimitedAndGrainsWaitForAFreeSlot)
{
    writeConstantWav (temp / "grains.wav", 8000 * 4, 8000.0, 0.5f);

    // Each grain that started within the last block is young; count those.
    auto countStarts = [] (QVWavePlayer& player, int blockSize)
    {
        auto started = 0;

        for (auto& grain : player.grains)
            if (grain.active && grain.age <= blockSize)
                ++started;

        return started;
    };

    {
        // A density modulated down to 0.05 per second still starts one every 10 seconds.
        auto& sound = loadZone ("grains.wav", R"(rootNote="60" sampleMode="granular" grainSize="80")");
        prepareZone (sound, false);
        auto& player = makePlayer (8000.0, 64);
        startPlayer (player, sound, 60, false);

        auto modulation = std::make_shared<QVModulationData> (1, 2);
        QVModulationOutput slow;
        slow.level = groupBindingLevel;
        slow.type = ampType;
        slow.parameter = grainDensityCode;
        slow.groupIndex = 0;
        slow.behaviour = QVModulationOutput::replace;
        slow.value = 0.05;

        std::vector<int> startBlocks;

        for (int block = 0; block < 8000 * 25 / 64; ++block)
        {
            modulation->resetForBlock();
            modulation->addOutput (0, slow);
            player.outputBuffer.clear();
            player.render (0, 64, modulation);

            for (int k = countStarts (player, 64); k > 0; --k)
                startBlocks.push_back (block);
        }

        ASSERT_EQ (startBlocks.size(), 3u);
        EXPECT_EQ (startBlocks[0], 0);
        EXPECT_NEAR (startBlocks[1] * 64, 80000, 64);
        EXPECT_NEAR (startBlocks[2] * 64, 160000, 64);
    }

    {
        // 500 grains a second of 2 seconds each: the 32 slots fill within 64 ms and no grain
        // starts until the first one ends.
        auto& sound = loadZone ("grains.wav", R"(rootNote="60" sampleMode="granular" grainSize="2000" grainDensity="500")");
        prepareZone (sound, false);
        auto& player = makePlayer (8000.0, 16);
        startPlayer (player, sound, 60, false);

        auto started = 0, startedAfterFull = 0;

        for (int block = 0; block < 8000 * 2 / 16 + 8; ++block)
        {
            player.outputBuffer.clear();
            player.render (0, 16);
            const auto now = countStarts (player, 16);
            started += now;

            if (block * 16 > 600 && block * 16 < 15990)
                startedAfterFull += now;

            ASSERT_LE (player.grainsInUse, QVWavePlayer::numGrainSlots);
        }

        EXPECT_EQ (startedAfterFull, 0);
        EXPECT_GT (started, 32);
        EXPECT_GE (player.grainsInUse, QVWavePlayer::numGrainSlots - 1);
        EXPECT_GT (player.outputBuffer.getMagnitude (0, 0, 16), 0.0f);
    }
}

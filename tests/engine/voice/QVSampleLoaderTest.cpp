#include "engine/voice/QVSampleLoader.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    namespace id = QVIdentifiers;

    class QVSampleLoaderTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            processor->getFileManager().presetFolder = temp.get();
        }

        void TearDown() override
        {
            streaming->serviceQueue();
        }

        // A zone playing an index-coded stereo WAV of that many frames, prepared with the
        // preload given, as the engine's snapshot holds it for the loader.
        const QVZoneAudio& loadZone (int frames, int preload, const juce::String& attributes = {})
        {
            const auto name = "stream" + juce::String (++fileCounter) + ".wav";
            qvtest::writeIndexWav (temp / name, frames, 2, 1000.0);

            load ("<Quorvantelisk><groups><group><sample path=\"" + name + "\" " + attributes
                  + "/></group></groups></Quorvantelisk>");
            auto& sound = *instrument.groups[0]->sampleZones[0];
            sound.applyProperty (id::path, true);
            sound.handleUpdateNowIfNeeded();
            EXPECT_TRUE (sound.audioLoaded);
            sound.setPreloadSize (preload);
            audio.push_back (std::make_unique<QVZoneAudio> (sound.getAudio()));
            return *audio.back();
        }

        // Runs the refills asked for so far (no thread runs them on its own here).
        void waitForRefill (QVSampleLoader& loader)
        {
            streaming->serviceQueue();
            ASSERT_FALSE (loader.isRefillQueued());
        }

        // Reads `total` frames from `first` in blocks, letting every refill finish in between,
        // and compares them with what `expectedFrame` says each player frame should hold
        // (-1: silence).
        template <typename Expected>
        void readAndCompare (QVSampleLoader& loader, juce::int64 first, int total, int block, Expected expectedFrame)
        {
            juce::AudioBuffer<float> out (2, block + 3);

            for (int done = 0; done < total; done += block)
            {
                waitForRefill (loader);
                const auto n = juce::jmin (block, total - done);
                out.clear();
                loader.readSamples (out, 3, n, first + done);

                for (int i = 0; i < n; ++i)
                {
                    const auto frame = expectedFrame (first + done + i);
                    const auto left = frame < 0 ? 0.0f : qvtest::leftValueOf (frame);
                    const auto right = frame < 0 ? 0.0f : qvtest::rightValueOf (frame);
                    ASSERT_EQ (out.getSample (0, 3 + i), left) << "player frame " << first + done + i;
                    ASSERT_EQ (out.getSample (1, 3 + i), right) << "player frame " << first + done + i;
                }

                ASSERT_EQ (out.getSample (0, 0), 0.0f) << "wrote before destIndex";
            }
        }

        qvtest::TempFolder temp;
        int fileCounter = 0;
        std::vector<std::unique_ptr<QVZoneAudio>> audio;
        std::shared_ptr<QVStreamingThread> streaming = std::make_shared<QVStreamingThread> (false);
    };
}

TEST_F (QVSampleLoaderTest, StreamsAheadOfTheReadPositionFromPreloadThroughItsRing)
{
    auto& sound = loadZone (5000, 100);
    QVSampleLoader loader (streaming);
    loader.setPreloadSize (256);
    loader.startSound (&sound);

    readAndCompare (loader, 0, 3000, 64, [] (juce::int64 f) { return f; });
    EXPECT_EQ (loader.getLateFrameCount(), 0);

    // Blocks of another size that straddle buffer boundaries.
    readAndCompare (loader, 3000, 1500, 77, [] (juce::int64 f) { return f; });
    EXPECT_EQ (loader.getLateFrameCount(), 0);
    EXPECT_GE (loader.getMaxLoad(), 0.0);
}

TEST_F (QVSampleLoaderTest, WrapsAtTheLoopAndEndsInSilence)
{
    {
        auto& sound = loadZone (1000, 50, R"(loopStart="200" loopEnd="299")");
        QVSampleLoader loader (streaming);
        loader.setPreloadSize (128);
        loader.startSound (&sound);

        readAndCompare (loader, 0, 1200, 32, [] (juce::int64 f)
        {
            while (f > 299)
                f -= 100;

            return f;
        });
        EXPECT_EQ (loader.getLateFrameCount(), 0);
    }

    {
        // A one-shot: past its end the frames are silence, and that is not lateness.
        auto& sound = loadZone (600, 40);
        QVSampleLoader loader (streaming);
        loader.setPreloadSize (128);
        loader.startSound (&sound);

        readAndCompare (loader, 0, 900, 32, [] (juce::int64 f) { return f < 600 ? f : -1; });
        EXPECT_EQ (loader.getLateFrameCount(), 0);
    }

    {
        // Linear reading (the loop exit) runs on past the loop end to the sound's end.
        auto& sound = loadZone (700, 40, R"(loopStart="200" loopEnd="299")");
        QVSampleLoader loader (streaming);
        loader.setPreloadSize (128);
        loader.startSound (&sound);
        waitForRefill (loader);
        loader.setLinearRead (true);

        // The preload and the first refill were read through the loop (frames 0..295, all
        // before the loop end); the refills asked for from here on read plainly.
        readAndCompare (loader, 0, 168, 56, [] (juce::int64 f) { return f; });
        waitForRefill (loader);
        juce::AudioBuffer<float> out (2, 600);
        loader.readSamples (out, 0, 128, 168);
        EXPECT_EQ (out.getSample (0, 0), qvtest::leftValueOf (168));
        EXPECT_EQ (out.getSample (0, 127), qvtest::leftValueOf (295));

        waitForRefill (loader);
        loader.readSamples (out, 0, 128, 296);
        EXPECT_EQ (out.getSample (0, 10), qvtest::leftValueOf (306));
        EXPECT_EQ (loader.getLateFrameCount(), 0);
    }
}

TEST_F (QVSampleLoaderTest, LateRefillPlaysSilenceAndStreamingResumesAfterIt)
{
    auto& sound = loadZone (5000, 100);
    QVSampleLoader loader (streaming);
    loader.setPreloadSize (256);
    loader.startSound (&sound);
    juce::AudioBuffer<float> out (2, 64);

    // The preload plays; the refill after it has not run.
    loader.readSamples (out, 0, 64, 0);
    EXPECT_EQ (out.getSample (0, 63), qvtest::leftValueOf (63));
    loader.readSamples (out, 0, 36, 64);
    loader.readSamples (out, 0, 64, 100);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (loader.getLateFrameCount(), 64);

    // Still late while the refill waits; never stale audio.
    for (juce::int64 f = 164; f < 600; f += 64)
        loader.readSamples (out, 0, 64, f);

    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (loader.getLateFrameCount(), 64 * 8);

    waitForRefill (loader);

    // That refill holds frames the player has passed: the read is late once more and the
    // loader starts again right after it.
    const auto lateBefore = loader.getLateFrameCount();
    loader.readSamples (out, 0, 64, 612);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (loader.getLateFrameCount(), lateBefore + 64);

    readAndCompare (loader, 676, 1000, 64, [] (juce::int64 f) { return f; });
    EXPECT_EQ (loader.getLateFrameCount(), lateBefore + 64);
}

TEST_F (QVSampleLoaderTest, ReArmingNeverPlaysABufferFilledForTheEarlierNote)
{
    // Two zones whose frames differ: the second one's file has its channels swapped.
    qvtest::writeIndexWav (temp / "first.wav", 3000, 2, 1000.0);
    auto swapped = qvtest::makeIndexSignal (2, 3000);
    for (int i = 0; i < 3000; ++i)
    {
        swapped.setSample (0, i, qvtest::rightValueOf (i));
        swapped.setSample (1, i, qvtest::leftValueOf (i));
    }
    qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "second.wav", swapped, 1000.0, 32);

    load (R"(<Quorvantelisk><groups><group><sample path="first.wav"/><sample path="second.wav"/></group></groups></Quorvantelisk>)");
    auto& first = *instrument.groups[0]->sampleZones[0];
    auto& second = *instrument.groups[0]->sampleZones[1];

    for (auto* s : { &first, &second })
    {
        s->applyProperty (id::path, true);
        s->handleUpdateNowIfNeeded();
        ASSERT_TRUE (s->audioLoaded);
        s->setPreloadSize (100);
    }

    const auto firstAudio = first.getAudio();
    const auto secondAudio = second.getAudio();
    QVSampleLoader loader (streaming);
    loader.setPreloadSize (256);

    // The next note on this player comes while the first one's refill is still queued: its
    // own refill waits for that one, which fills for the first note.
    loader.startSound (&firstAudio);
    loader.startSound (&secondAudio);
    waitForRefill (loader);

    juce::AudioBuffer<float> out (2, 100);
    loader.readSamples (out, 0, 100, 0);
    EXPECT_EQ (out.getSample (0, 99), qvtest::rightValueOf (99));

    // The refill made for the first note holds its frames 100..611 and must not play now.
    loader.readSamples (out, 0, 64, 100);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (loader.getLateFrameCount(), 64);

    waitForRefill (loader);

    // The refill for the second note plays from here on.
    loader.readSamples (out, 0, 100, 164);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out.getSample (0, i), qvtest::rightValueOf (164 + i)) << i;
}

TEST_F (QVSampleLoaderTest, WithoutBuffersOnlyThePreloadPlays)
{
    auto& sound = loadZone (1000, 100);
    QVSampleLoader loader (streaming);
    loader.startSound (&sound);

    juce::AudioBuffer<float> out (2, 64);
    loader.readSamples (out, 0, 64, 40);
    EXPECT_EQ (out.getSample (1, 59), qvtest::rightValueOf (99));
    EXPECT_EQ (out.getSample (1, 60), 0.0f);

    // Reset: the loader plays nothing and leaves the destination alone.
    loader.reset();
    out.applyGain (0.0f);
    out.setSample (0, 0, 0.25f);
    loader.readSamples (out, 0, 64, 0);
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_FALSE (loader.isArmed());
}

TEST_F (QVSampleLoaderTest, DestroyingALoaderLeavesNoRefillOfItQueued)
{
    auto& sound = loadZone (2000, 100);

    auto loader = std::make_unique<QVSampleLoader> (streaming);
    loader->setPreloadSize (256);
    loader->startSound (&sound);
    ASSERT_TRUE (loader->isRefillQueued());

    // Under the address sanitizer a refill left queued would be run on freed memory here.
    loader.reset();
    EXPECT_EQ (streaming->serviceQueue(), 0);
}

TEST_F (QVSampleLoaderTest, RefillsOnTheStreamingThreadKeepAReaderAheadWithoutWaiting)
{
    auto& sound = loadZone (48000, 100, R"(loopStart="1000" loopEnd="46999")");
    const auto thread = std::make_shared<QVStreamingThread>();
    ASSERT_TRUE (thread->isRunning());

    QVSampleLoader loader (thread);
    loader.setPendingPreloadSize (4096);
    loader.startSound (&sound);

    // The first refill comes after a preload that is too short for a block.
    for (int i = 0; i < 5000 && loader.isRefillQueued(); ++i)
        juce::Thread::sleep (1);

    // Blocks as a device asks for them, the streaming thread given its turn after each: a
    // refill asked for then (never waited for by the reader) is done before the next block,
    // however busy the machine, so a frame played late means one asked for too late.
    juce::AudioBuffer<float> out (2, 256);
    juce::int64 frame = 0;

    for (; frame < 40000; frame += 256)
    {
        loader.readSamples (out, 0, 256, frame);

        for (int i = 0; i < 5000 && loader.isRefillQueued(); ++i)
            juce::Thread::sleep (1);
    }

    EXPECT_EQ (loader.getChunkSize(), 4096);
    EXPECT_EQ (loader.getLateFrameCount(), 0);
    EXPECT_EQ (out.getSample (0, 255), qvtest::leftValueOf (frame - 1));
}

TEST_F (QVSampleLoaderTest, APendingBufferSizeIsAppliedAtTheNextNote)
{
    auto& sound = loadZone (3000, 100);
    QVSampleLoader loader (streaming);
    loader.setPreloadSize (256);
    loader.startSound (&sound);
    waitForRefill (loader);

    loader.setPendingPreloadSize (512);
    EXPECT_EQ (loader.getChunkSize(), 256);

    loader.startSound (&sound);
    EXPECT_EQ (loader.getChunkSize(), 512);
    readAndCompare (loader, 0, 2000, 100, [] (juce::int64 f) { return f; });
    EXPECT_EQ (loader.getLateFrameCount(), 0);
}

TEST_F (QVSampleLoaderTest, ReadingFasterThanTheRefillsGivesSilenceOrTheRightFramesNeverOthers)
{
    auto& sound = loadZone (40000, 100);
    QVSampleLoader loader (streaming);
    loader.setPreloadSize (512);
    loader.startSound (&sound);

    juce::AudioBuffer<float> out (2, 64);
    juce::int64 frame = 0;

    for (; frame < 30000; frame += 64)
    {
        out.clear();
        loader.readSamples (out, 0, 64, frame);

        for (int i = 0; i < 64; ++i)
        {
            const auto left = out.getSample (0, i);
            const auto right = out.getSample (1, i);
            const auto silent = left == 0.0f && right == 0.0f;
            ASSERT_TRUE (silent || (left == qvtest::leftValueOf (frame + i) && right == qvtest::rightValueOf (frame + i)))
                << "player frame " << frame + i;
        }
    }

    // Given time between blocks, the loader catches up and stays ahead.
    waitForRefill (loader);
    out.clear();
    loader.readSamples (out, 0, 64, frame);
    frame += 64;
    const auto lateBefore = loader.getLateFrameCount();
    readAndCompare (loader, frame, 4000, 64, [] (juce::int64 f) { return f; });
    EXPECT_EQ (loader.getLateFrameCount(), lateBefore);
}

// The player reads the ring in place: a run of frames that reaches the ring's end goes on
// through the guard frames into the next lap, and every frame of a run is the right one,
// whether the refills keep ahead or one of them comes late (the frames it should have
// brought are then not held at all, and the reader's next refill starts where it is).
TEST_F (QVSampleLoaderTest, RunsReadAcrossTheRingsEndThroughItsGuardFramesAndALateRefillLeavesAHoleNeverOtherFrames)
{
    struct Case
    {
        const char* name;
        int chunk;              // the ring holds two
        int preload;
        int block;              // frames read per block
        juce::int64 lateFrom;   // from this frame on the refills are held back ...
        int lateBlocks;         // ... for this many blocks
        const char* attributes;
    };

    const Case cases[] = {
        { "refills in time", 100, 40, 37, -1, 0, "" },
        { "block longer than the guard", 128, 40, 150, -1, 0, "" },
        { "late at the ring's end", 100, 40, 23, 230, 12, "" },
        { "late for many laps", 64, 10, 30, 300, 20, "" },
        { "through a loop", 100, 40, 41, 500, 8, R"(loopStart="200" loopEnd="299")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& sound = loadZone (4000, c.preload, c.attributes);
        QVSampleLoader loader (streaming);
        loader.setPreloadSize (c.chunk);
        loader.startSound (&sound);
        streaming->serviceQueue();

        const auto ring = 2 * c.chunk;
        const auto loopEnd = juce::String (c.attributes).isEmpty() ? (juce::int64) 1 << 40 : (juce::int64) 299;
        const auto expected = [loopEnd] (juce::int64 f)
        {
            while (f > loopEnd)
                f -= 100;

            return f;
        };

        auto wraps = 0, heldBack = 0, blocksSinceLate = 1000;
        juce::int64 missing = 0;

        juce::int64 frame = 0;

        for (; frame < 3000; frame += c.block)
        {
            const auto late = c.lateFrom >= 0 && frame >= c.lateFrom && heldBack < c.lateBlocks;

            if (late)
            {
                ++heldBack;
                blocksSinceLate = 0;
            }
            else
            {
                ++blocksSinceLate;
                streaming->serviceQueue();
            }

            // A block's frames in place, run after run, as the player reads them: each run
            // holds the right frames for as far as it reaches.
            for (auto f = frame; f < frame + c.block;)
            {
                const auto run = loader.framesFrom (f);

                if (run.isEmpty())
                {
                    // The refill that comes first after a late spell may hold only frames the
                    // reader has passed; the one it asks for then starts where it is.
                    ASSERT_LE (blocksSinceLate, 2) << "frame " << f << " not held while the refills keep up";
                    ++missing;
                    ++f;
                    continue;
                }

                ASSERT_EQ (run.first, f);

                for (auto g = f; g <= run.last; ++g)
                {
                    ASSERT_EQ (run.left[g - f], qvtest::leftValueOf (expected (g))) << "frame " << g;
                    ASSERT_EQ (run.right[g - f], qvtest::rightValueOf (expected (g))) << "frame " << g;
                }

                // A run that starts in the ring's last lap frames and reads on past its end.
                const auto streamed = f - (c.preload);

                if (streamed >= 0 && run.last - c.preload >= (streamed / ring + 1) * ring)
                    ++wraps;

                f = run.last + 1;
            }

            loader.releaseBefore (frame + c.block);
        }

        EXPECT_GT (wraps, 0) << "no run read across the ring's end";
        EXPECT_EQ (missing > 0, c.lateFrom >= 0);

        // With the refills coming again, the frames from where the reader is are held.
        streaming->serviceQueue();
        loader.releaseBefore (frame);
        streaming->serviceQueue();
        const auto run = loader.framesFrom (frame);
        ASSERT_FALSE (run.isEmpty());
        EXPECT_EQ (run.left[0], qvtest::leftValueOf (expected (frame)));
    }
}

#include "engine/effects/MultiThreadedFFTConvolver.h"
#include "engine/effects/QVConvolutionTailThreads.h"
#include "engine/effects/QVTwoStageFFTConvolver.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    std::vector<float> decayingNoise (int length, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> samples ((size_t) length);

        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-3.0f * (float) i / (float) length);

        return samples;
    }

    // One output sample of the direct convolution.
    double directAt (const std::vector<float>& input, const std::vector<float>& response, int n)
    {
        double sum = 0.0;

        for (int k = 0; k <= n && k < (int) response.size(); ++k)
            sum += (double) input[(size_t) (n - k)] * (double) response[(size_t) k];

        return sum;
    }

    // Runs the input through in calls whose lengths cycle through `calls`.
    template <typename Convolver>
    std::vector<float> run (Convolver& convolver, const std::vector<float>& input, std::initializer_list<int> calls)
    {
        std::vector<float> output (input.size());
        size_t done = 0;

        for (auto call = calls.begin(); done < input.size(); call = (call + 1 == calls.end() ? calls.begin() : call + 1))
        {
            const auto n = std::min ((size_t) *call, input.size() - done);
            convolver.process (input.data() + done, output.data() + done, n);
            done += n;
        }

        return output;
    }

    // Counts the hooks the convolver calls; the job due at tail block `lateAt` (counted
    // from 1) is still running when it is due.
    class CountingConvolver : public fftconvolver::TwoStageFFTConvolver
    {
    public:
        int started = 0, waited = 0, lateAt = -1;

    protected:
        void startBackgroundProcessing() override  { ++started; TwoStageFFTConvolver::startBackgroundProcessing(); }
        bool waitForBackgroundProcessing() override { return ++waited != lateAt; }
    };

    // A convolver on the tail threads whose caller can wait until no handed-over job is
    // queued or running, as a device whose tail threads always get their time.
    class SettlingConvolver : public MultiThreadedFFTConvolver
    {
    public:
        bool settlesWithin (std::chrono::seconds deadline) const
        {
            const auto until = std::chrono::steady_clock::now() + deadline;

            for (;;)
            {
                const auto state = jobState.load (std::memory_order_acquire);

                if (state != jobQueued && state != jobRunning)
                    return true;

                if (std::chrono::steady_clock::now() > until)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
    };
}

TEST (QVTwoStageFFTConvolverTest, BlockSizesArePowersOfTwoWithTheSmallerAtTheHead)
{
    const auto response = decayingNoise (20000, 1);

    struct Case
    {
        size_t head, tail;
        size_t expectedHead, expectedTail;
        bool background;
    };

    const Case cases[] {
        { 512, 8192, 512, 8192, true },
        { 8192, 512, 512, 8192, true },
        { 300, 5000, 512, 8192, true },
        { 64, 16384, 64, 16384, false },    // the audio thread covers 32768 samples
        { 1, 1, 1, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.head);
        fftconvolver::TwoStageFFTConvolver convolver;
        EXPECT_TRUE (convolver.init (c.head, c.tail, response.data(), response.size()));
        EXPECT_EQ (convolver.getHeadBlockSize(), c.expectedHead);
        EXPECT_EQ (convolver.getTailBlockSize(), c.expectedTail);
        EXPECT_EQ (convolver.hasBackgroundStage(), c.background);
    }

    // A block size of 0 is refused, and the convolver is silent.
    fftconvolver::TwoStageFFTConvolver refused;
    EXPECT_FALSE (refused.init (0, 512, response.data(), response.size()));
    EXPECT_FALSE (refused.init (512, 0, response.data(), response.size()));
    std::vector<float> input (100, 1.0f), output (100, 5.0f);
    refused.process (input.data(), output.data(), 100);
    EXPECT_EQ (output, std::vector<float> (100, 0.0f));
}

TEST (QVTwoStageFFTConvolverTest, OutputIsTheDirectConvolutionWithoutLatencyForAnyCallLengths)
{
    const auto response = decayingNoise (20000, 2);
    const auto input = decayingNoise (14000, 3);

    struct Case
    {
        size_t head, tail;
        std::initializer_list<int> calls;
    };

    const Case cases[] {
        { 64, 1024, { 64 } },
        { 64, 1024, { 1, 63, 200, 7, 1000, 33 } },
        { 128, 128, { 100 } },
        { 256, 4096, { 5000, 3 } },
        { 16, 16, { 16 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.head << "/" << c.tail << ", first call " << *c.calls.begin());
        fftconvolver::TwoStageFFTConvolver convolver;
        convolver.init (c.head, c.tail, response.data(), response.size());
        const auto output = run (convolver, input, c.calls);

        // Every sample from the first on, and a spread across the rest.
        for (int n = 0; n < (int) input.size(); n += (n < 300 ? 1 : 97))
            ASSERT_NEAR (output[(size_t) n], directAt (input, response, n), 1.0e-4) << n;
    }
}

TEST (QVTwoStageFFTConvolverTest, TrailingNearSilenceIsLeftOutAndAShortResponseNeedsNoBackground)
{
    std::vector<float> response { 0.5f, -0.25f, 0.125f };
    response.resize (50000, 0.0000009f);     // below 0.000001: left out

    fftconvolver::TwoStageFFTConvolver convolver;
    convolver.init (64, 1024, response.data(), response.size());
    EXPECT_FALSE (convolver.hasBackgroundStage());

    std::vector<float> input (5000, 0.0f), output (5000);
    input[10] = 1.0f;
    convolver.process (input.data(), output.data(), input.size());

    for (int n = 0; n < 5000; ++n)
        ASSERT_NEAR (output[(size_t) n], n >= 10 && n < 13 ? response[(size_t) n - 10] : 0.0f, 1.0e-6) << n;
}

TEST (QVTwoStageFFTConvolverTest, TheBackgroundHooksRunOncePerTailBlock)
{
    const auto response = decayingNoise (30000, 4);
    const auto input = decayingNoise (10 * 1024 + 500, 5);

    CountingConvolver counting;
    counting.init (128, 1024, response.data(), response.size());
    const auto synchronous = run (counting, input, { 300 });
    EXPECT_EQ (counting.started, 10);
    EXPECT_EQ (counting.waited, 10);

    // Done on the tail threads (each call waits until the job handed over is finished, so
    // that how busy the machine is cannot make one late), the job gives the very same output.
    SettlingConvolver threaded;
    threaded.init (128, 1024, response.data(), response.size());
    std::vector<float> paced (input.size());

    for (size_t done = 0; done < input.size(); done += 300)
    {
        const auto n = std::min ((size_t) 300, input.size() - done);
        threaded.process (input.data() + done, paced.data() + done, n);
        ASSERT_TRUE (threaded.settlesWithin (std::chrono::seconds (10)));
    }

    EXPECT_EQ (threaded.getLateJobs(), 0);
    EXPECT_EQ (threaded.getJobsDoneInPlace(), 0);
    EXPECT_EQ (paced, synchronous);

    // Rendering offline no job is handed over: each is done when due (the last one handed
    // out is not due yet), with the same output.
    {
        const QVConvolutionTailThreads::OfflineScope offline (true);
        MultiThreadedFFTConvolver offlineOne;
        offlineOne.init (128, 1024, response.data(), response.size());
        EXPECT_EQ (run (offlineOne, input, { 300 }), synchronous);
        EXPECT_EQ (offlineOne.getJobsDoneInPlace(), 9);
    }

    // A response without a background stage never calls them.
    CountingConvolver shortOne;
    shortOne.init (128, 1024, response.data(), 2048);
    run (shortOne, input, { 128 });
    EXPECT_EQ (shortOne.started, 0);
    EXPECT_EQ (shortOne.waited, 0);
}

TEST (QVTwoStageFFTConvolverTest, ALateJobCostsTheTailForAWhileButNeverTheHeadAndIsNeverWaitedFor)
{
    // Head 64, tail 256: the background stage starts at sample 512 of the response.
    const auto response = decayingNoise (3000, 6);
    const auto input = decayingNoise (8000, 7);
    const std::vector<float> head (response.begin(), response.begin() + 512);

    CountingConvolver convolver;
    convolver.lateAt = 4;
    convolver.init (64, 256, response.data(), response.size());
    const auto output = run (convolver, input, { 64 });
    EXPECT_EQ (convolver.getLateJobs(), 1);

    // The tail block after the late one (samples 1024 to 1279) has only the head stage.
    for (int n = 1024; n < 1280; n += 7)
        ASSERT_NEAR (output[(size_t) n], directAt (input, head, n), 1.0e-4) << n;

    // Once what came before the late block has left the response, all is whole again; the
    // head was whole throughout.
    for (int n = 1280 + 256 + (int) response.size(); n < (int) input.size(); n += 13)
        ASSERT_NEAR (output[(size_t) n], directAt (input, response, n), 1.0e-4) << n;

    for (int n = 0; n < 1024; ++n)
        ASSERT_NEAR (output[(size_t) n], directAt (input, response, n), 1.0e-4) << n;
}

TEST (QVTwoStageFFTConvolverTest, ConvolversBoundToOneSharedResponseEachKeepTheirOwnStream)
{
    const auto response = decayingNoise (6000, 8);
    const fftconvolver::TwoStageFFTConvolver::Response shared (64, 512, response.data(), response.size());
    ASSERT_TRUE (shared.hasBackgroundStage());

    // Room for a larger response serves a smaller one too.
    const auto larger = decayingNoise (9000, 9);
    const fftconvolver::TwoStageFFTConvolver::Response large (64, 512, larger.data(), larger.size());
    auto room = fftconvolver::TwoStageFFTConvolver::Capacity::of (large);
    EXPECT_TRUE (room.holds (fftconvolver::TwoStageFFTConvolver::Capacity::of (shared)));

    const auto first = decayingNoise (5000, 10);
    const auto second = decayingNoise (5000, 11);

    // Offline, so that no tail job depends on another thread's timing.
    const QVConvolutionTailThreads::OfflineScope offline (true);

    MultiThreadedFFTConvolver a, b;
    a.allocate (room);
    b.allocate (room);
    a.bind (&shared);
    b.bind (&shared);

    // Interleaved, as two voices play in one block.
    std::vector<float> outA (first.size()), outB (second.size());

    for (size_t done = 0; done < first.size(); done += 100)
    {
        const auto n = std::min ((size_t) 100, first.size() - done);
        a.process (first.data() + done, outA.data() + done, n);
        b.process (second.data() + done, outB.data() + done, n);
    }

    for (int n = 0; n < (int) first.size(); n += 11)
    {
        ASSERT_NEAR (outA[(size_t) n], directAt (first, response, n), 1.0e-4) << n;
        ASSERT_NEAR (outB[(size_t) n], directAt (second, response, n), 1.0e-4) << n;
    }

    // Started again, a convolver hears nothing of its earlier stream; one whose room is too
    // small for a response stays silent rather than overrun it.
    a.reset();
    const auto fresh = run (a, second, { 100 });

    for (int n = 0; n < (int) second.size(); n += 11)
        ASSERT_NEAR (fresh[(size_t) n], directAt (second, response, n), 1.0e-4) << n;

    MultiThreadedFFTConvolver tooSmall;
    tooSmall.allocate (fftconvolver::TwoStageFFTConvolver::Capacity::of (shared));
    tooSmall.bind (&large);
    EXPECT_EQ (run (tooSmall, first, { 64 }), std::vector<float> (first.size(), 0.0f));
}

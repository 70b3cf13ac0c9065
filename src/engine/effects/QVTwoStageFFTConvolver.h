#pragma once

#include "engine/effects/QVPartitionedConvolver.h"

#include <cstddef>
#include <vector>

namespace fftconvolver
{
    // Convolves a stream with a long response in two stages, without latency. The first two
    // tail blocks of the response are convolved in partitions of the head size as the input
    // arrives; the rest, in partitions of the tail size, once per tail block of collected
    // input, by a background job whose result is needed only one tail block later. The job
    // runs through two hooks, synchronous here: a subclass moves it to another thread.
    class TwoStageFFTConvolver
    {
    public:
        TwoStageFFTConvolver();
        virtual ~TwoStageFFTConvolver();

        // Discards the earlier response and stream. False (and silence) when a block size is
        // 0. Trailing samples below 0.000001 in magnitude are left out; both sizes are
        // rounded up to powers of two, the smaller becoming the head size. Allocates.
        bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen);

        // Writes (not adds) the convolution of the continuing input stream into output. Each
        // time a whole tail block of input has been collected it waits for the background job,
        // takes its result and hands it the collected block.
        void process (const float* input, float* output, size_t len);

        size_t getHeadBlockSize() const noexcept  { return headBlockSize; }
        size_t getTailBlockSize() const noexcept  { return tailBlockSize; }
        bool hasBackgroundStage() const noexcept  { return backgroundStageUsed; }

    protected:
        // Called with a new job's input in place; the default does the job at once.
        virtual void startBackgroundProcessing();

        // Called before the job's result is taken; the default has nothing to wait for.
        virtual void waitForBackgroundProcessing();

        // The job: the collected block through the background stage.
        void doBackgroundProcessing();

    private:
        size_t headBlockSize = 0, tailBlockSize = 0;
        QVPartitionedConvolver headStage, backgroundStage;
        bool backgroundStageUsed = false;

        std::vector<float> tailInput;         // the tail block being collected
        std::vector<float> tailOutput;        // the background stage's output being played
        std::vector<float> backgroundInput;   // the job's input; the job's thread's while it runs
        std::vector<float> backgroundOutput;  // the job's result; likewise
        size_t tailFill = 0;
    };
}

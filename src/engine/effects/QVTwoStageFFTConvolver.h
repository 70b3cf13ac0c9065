#pragma once

#include "engine/effects/QVPartitionedConvolver.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace fftconvolver
{
    // Convolves a stream with a long response in two stages, without latency. The first two
    // tail blocks of the response are convolved in partitions of the head size as the input
    // arrives; the rest, in partitions of the tail size, once per tail block of collected
    // input, by a background job whose result is needed only one tail block later. The job
    // runs through two hooks, synchronous here: a subclass moves it to another thread.
    //
    // The response (Response) is cut once and shared by any number of convolvers; each
    // convolver holds only its stream, in room made beforehand (allocate), so that a
    // convolver is bound to a response and started again on the audio thread without
    // allocating.
    class TwoStageFFTConvolver
    {
    public:
        // A response cut for the two stages. Made off the audio thread; never changed.
        class Response
        {
        public:
            // Both block sizes are rounded up to powers of two, the smaller becoming the head
            // size; trailing samples below 0.000001 in magnitude are left out. A block size
            // of 0 makes a response that convolves to silence (isValid() false). Allocates.
            Response (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen);

            bool isValid() const noexcept                 { return headBlockSize > 0; }
            size_t getHeadBlockSize() const noexcept      { return headBlockSize; }
            size_t getTailBlockSize() const noexcept      { return tailBlockSize; }
            bool hasBackgroundStage() const noexcept      { return background != nullptr; }

            // Over the first two tail blocks, in head-size partitions; beyond them, in
            // tail-size partitions (null when the response is no longer).
            const QVPartitionedResponse* getHead() const noexcept        { return head.get(); }
            const QVPartitionedResponse* getBackground() const noexcept  { return background.get(); }

        private:
            size_t headBlockSize = 0, tailBlockSize = 0;
            std::unique_ptr<QVPartitionedResponse> head, background;
        };

        // The room a convolver makes for its stream; responses that fit it can be bound.
        struct Capacity
        {
            size_t headBlockSize = 0, tailBlockSize = 0;
            int headPartitions = 0, backgroundPartitions = 0;

            static Capacity of (const Response& response) noexcept;

            // Room for both.
            Capacity& include (const Capacity& other) noexcept;
            bool holds (const Capacity& other) const noexcept;
            bool operator== (const Capacity& other) const noexcept;
        };

        TwoStageFFTConvolver();
        virtual ~TwoStageFFTConvolver();

        // Discards the earlier response and stream and convolves with a response of its own
        // from now on. False (and silence) when a block size is 0. Allocates.
        bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen);

        // Makes room for responses that fit this capacity; unbinds. Allocates, after a
        // background job in progress has finished.
        void allocate (const Capacity& capacity);

        // Convolves with this response from now on (null or one that does not fit the room:
        // silence), the stream starting again. The response must stay alive while bound and
        // while a background job on it may run. No allocation: the audio thread may bind.
        void bind (const Response* response) noexcept;

        // Writes (not adds) the convolution of the continuing input stream into output. Each
        // time a whole tail block of input has been collected it asks whether the last
        // background job has finished, takes its result, and hands a new job the collected
        // block.
        void process (const float* input, float* output, size_t len) noexcept;

        // The stream starts again; the response stays. A background job in progress is
        // dropped (its result is never taken).
        void reset() noexcept;

        const Response* getResponse() const noexcept  { return response; }
        size_t getHeadBlockSize() const noexcept      { return response != nullptr ? response->getHeadBlockSize() : 0; }
        size_t getTailBlockSize() const noexcept      { return response != nullptr ? response->getTailBlockSize() : 0; }
        bool hasBackgroundStage() const noexcept      { return response != nullptr && response->hasBackgroundStage(); }

        // How many tail blocks played without the background stage because its job was
        // still running when it was due (only a threaded job can be late).
        int getLateJobs() const noexcept  { return lateJobs; }

    protected:
        // The background job's states. The job's input is written only while it is idle or
        // done; whoever moves it from queued to running does it and makes it done.
        enum JobState { jobIdle = 0, jobQueued = 1, jobRunning = 2, jobDone = 3 };

        // Called with a new job's input in place, before it is queued: what the job needs
        // held while it runs.
        virtual void holdForBackgroundProcessing() noexcept;

        // Called with a new job queued; the default does the job at once.
        virtual void startBackgroundProcessing();

        // Called once per tail block, before a job's result is taken: whether no job is
        // running any more (a queued one may be done here and now). The default has nothing
        // to wait for.
        virtual bool waitForBackgroundProcessing();

        // Does the queued job, if it is still queued; true when this call did it. Any thread.
        bool runQueuedJob() noexcept;

        // Called by whoever ends a job (done, or taken back before it ran), before the job
        // is handed back: what was held for it may go.
        virtual void backgroundJobFinished() noexcept;

        std::atomic<int> jobState { jobIdle };

    private:
        void clearStream() noexcept;
        void finishTailBlock() noexcept;

        // The job: the collected block (after the one before it) through the background
        // stage, overlap-save; writes only the job's own output and spectrum, reads the kept
        // spectra, which nothing changes while it runs.
        void doBackgroundProcessing() noexcept;

        const Response* response = nullptr;
        std::unique_ptr<Response> ownResponse;
        Capacity room;

        QVPartitionedConvolver headStage;

        std::vector<float> previousBlock, tailInput;   // the last whole tail block, the one being collected
        std::vector<float> tailOutput;                 // the background stage's output being played
        size_t tailFill = 0;

        // Spectra of the background stage's input, the last ones since the stream started,
        // a ring (real and imaginary parts interleaved per bin).
        std::vector<std::vector<float>> kept;
        int newestKept = 0, numKept = 0;

        // The job, written before it is queued and read back once it is done.
        struct Job
        {
            const Response* response = nullptr;
            std::vector<float> transform;          // its input (the previous and the collected tail block), then its workspace
            std::vector<float> output;             // one tail block
            std::vector<float> spectrum;           // the input's spectrum, to keep once taken
            int numKept = 0, newestKept = 0;       // the kept spectra it reads
        };

        Job job;
        bool jobOutstanding = false;               // the job handed out last has a result to take
        int lateJobs = 0;
    };
}

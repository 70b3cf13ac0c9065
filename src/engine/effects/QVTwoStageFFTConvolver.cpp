/*
 * Convolves a stream with a long impulse response in two parts: the head stage computes the early
 * part within the call, and a job computes the rest one tail block at a time. allocate makes the
 * buffers, bind attaches a response that fits them, and process then collects input and adds the
 * job's earlier result. At each full tail block, finishTailBlock takes over the finished job and
 * hands out the next. The atomic job state says who may touch the job's data; as defined here,
 * startBackgroundProcessing runs the job on the calling thread.
 */
#include "engine/effects/QVTwoStageFFTConvolver.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace fftconvolver
{
    namespace
    {
        // Gives 512 for 300, leaves an exact power as it is, and gives 1 for 0.
        size_t nextPowerOfTwo (size_t n)
        {
            size_t p = 1;

            while (p < n)
                p <<= 1;

            return p;
        }
    }

    //==============================================================================
    TwoStageFFTConvolver::Response::Response (size_t headSize, size_t tailSize, const float* ir, size_t irLen)
    {
        if (headSize == 0 || tailSize == 0)
            return;

        // Near-silent samples at the end would cost partitions without being heard. A response
        // that is silent throughout shrinks to length zero.
        while (irLen > 0 && std::abs (ir[irLen - 1]) < 0.000001f)
            --irLen;

        headSize = nextPowerOfTwo (headSize);
        tailSize = nextPowerOfTwo (tailSize);

        // Sizes given the wrong way round are accepted: 1024 and 256 become a head of 256 and a
        // tail of 1024.
        if (headSize > tailSize)
            std::swap (headSize, tailSize);

        headBlockSize = headSize;
        tailBlockSize = tailSize;

        // The head and the first tail stage: the part of the response whose share of the
        // output is due before a background job could deliver it.
        const size_t audioLength = std::min (irLen, 2 * tailSize);
        // A job can start once its tail block is complete and its result is used one block later,
        // which makes two tail blocks. With a tail of 1024 the head therefore covers the first
        // 2048 samples.
        head = std::make_unique<QVPartitionedResponse> ((int) headSize, ir, (int) audioLength);

        if (irLen > audioLength)
            background = std::make_unique<QVPartitionedResponse> ((int) tailSize, ir + audioLength, (int) (irLen - audioLength));
    }

    //==============================================================================
    TwoStageFFTConvolver::Capacity TwoStageFFTConvolver::Capacity::of (const Response& response) noexcept
    {
        Capacity capacity;

        if (! response.isValid())
            return capacity;

        capacity.headBlockSize = response.getHeadBlockSize();
        capacity.headPartitions = response.getHead()->getNumPartitions();

        // The tail size counts only when a background stage exists, so a short response asks for
        // no tail buffers.
        if (const auto* background = response.getBackground())
        {
            capacity.tailBlockSize = response.getTailBlockSize();
            capacity.backgroundPartitions = background->getNumPartitions();
        }

        return capacity;
    }

    TwoStageFFTConvolver::Capacity& TwoStageFFTConvolver::Capacity::include (const Capacity& other) noexcept
    {
        // Each field grows on its own, so the result has room for both capacities even if it
        // matches neither.
        headBlockSize = std::max (headBlockSize, other.headBlockSize);
        tailBlockSize = std::max (tailBlockSize, other.tailBlockSize);
        headPartitions = std::max (headPartitions, other.headPartitions);
        backgroundPartitions = std::max (backgroundPartitions, other.backgroundPartitions);
        return *this;
    }

    bool TwoStageFFTConvolver::Capacity::holds (const Capacity& other) const noexcept
    {
        // The fields are compared one by one, not by total length: room for 4 head partitions of
        // 512 does not hold 8 of 256.
        return other.headBlockSize <= headBlockSize && other.tailBlockSize <= tailBlockSize
            && other.headPartitions <= headPartitions && other.backgroundPartitions <= backgroundPartitions;
    }

    bool TwoStageFFTConvolver::Capacity::operator== (const Capacity& other) const noexcept
    {
        return headBlockSize == other.headBlockSize && tailBlockSize == other.tailBlockSize
            && headPartitions == other.headPartitions && backgroundPartitions == other.backgroundPartitions;
    }

    //==============================================================================
    TwoStageFFTConvolver::TwoStageFFTConvolver() = default;
    TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

    bool TwoStageFFTConvolver::init (size_t headSize, size_t tailSize, const float* ir, size_t irLen)
    {
        auto made = std::make_unique<Response> (headSize, tailSize, ir, irLen);
        // allocate comes before the old response is replaced, because it waits for a running job
        // that may still be reading that response. Swapping these steps could free it under the
        // job.
        allocate (Capacity::of (*made));
        ownResponse = std::move (made);
        bind (ownResponse.get());
        return ownResponse->isValid();
    }

    void TwoStageFFTConvolver::allocate (const Capacity& capacity)
    {
        // Nothing of the old room may be in a job's hands.
        reset();

        // reset can take back a queued job but not a running one, which still uses the buffers
        // about to be reassigned. This wait and the allocations below make the method unfit for
        // the audio thread.
        while (jobState.load (std::memory_order_acquire) == jobRunning)
            std::this_thread::yield();

        // process writes silence from here until bind attaches a response.
        response = nullptr;
        room = capacity;

        headStage.allocate ((int) std::max ((size_t) 1, capacity.headBlockSize), capacity.headPartitions);

        const auto tail = capacity.backgroundPartitions > 0 ? capacity.tailBlockSize : 0;
        // A real transform of 2 * tail samples has tail + 1 bins, stored as real parts followed by
        // imaginary parts: 2050 floats for a tail of 1024.
        const auto spectrum = 2 * (tail + 1);
        previousBlock.assign (tail, 0.0f);
        tailInput.assign (tail, 0.0f);
        tailOutput.assign (tail, 0.0f);
        // Buffers that are later swapped with each other get equal sizes here: kept spectra with
        // the job's spectrum, tail output with the job's output, and the previous block with the
        // tail input.
        kept.assign ((size_t) capacity.backgroundPartitions, std::vector<float> (tail > 0 ? spectrum : 0, 0.0f));
        job.transform.assign (2 * tail + 2, 0.0f);
        job.output.assign (tail, 0.0f);
        job.spectrum.assign (tail > 0 ? spectrum : 0, 0.0f);
        clearStream();
    }

    void TwoStageFFTConvolver::bind (const Response* newResponse) noexcept
    {
        // A response that is null, invalid or too large for the room leaves nothing bound, and the
        // output is then silent. The pointer is not owned: the response must outlive its binding
        // and any job started with it.
        const auto fits = newResponse != nullptr && newResponse->isValid() && room.holds (Capacity::of (*newResponse));
        response = fits ? newResponse : nullptr;
        headStage.bind (response != nullptr ? response->getHead() : nullptr);
        reset();
    }

    void TwoStageFFTConvolver::reset() noexcept
    {
        headStage.reset();

        // A job still queued is taken back; one running finishes unheard.
        if (int queued = jobQueued; jobState.compare_exchange_strong (queued, jobIdle))
            backgroundJobFinished();

        clearStream();
    }

    // Leaves the kept spectra and the job's buffers untouched, since a job still running may be
    // reading them. Setting numKept to zero is enough to put the old spectra out of use, and
    // tailInput is overwritten before it is read.
    void TwoStageFFTConvolver::clearStream() noexcept
    {
        std::fill (previousBlock.begin(), previousBlock.end(), 0.0f);
        std::fill (tailOutput.begin(), tailOutput.end(), 0.0f);
        tailFill = 0;
        numKept = 0;
        newestKept = 0;
        // A job that finishes after this point is no longer expected, so finishTailBlock ignores
        // its result.
        jobOutstanding = false;
    }

    void TwoStageFFTConvolver::process (const float* input, float* output, size_t len) noexcept
    {
        if (response == nullptr)
        {
            std::fill (output, output + len, 0.0f);
            return;
        }

        if (! response->hasBackgroundStage())
        {
            headStage.process (input, output, (int) len);
            return;
        }

        const auto tailBlockSize = response->getTailBlockSize();

        for (size_t done = 0; done < len;)
        {
            // A piece ends at the tail boundary at the latest: with a tail of 1024 already filled
            // to 1000, a call of 512 is split into 24 and 488.
            const size_t n = std::min (len - done, tailBlockSize - tailFill);

            // Collected before the head stage may write over the input.
            std::copy (input + done, input + done + n, tailInput.begin() + (std::ptrdiff_t) tailFill);
            headStage.process (input + done, output + done, (int) n);

            // The tail output is indexed by the fill position, which keeps it aligned with the
            // tail block whatever the call sizes are.
            for (size_t i = 0; i < n; ++i)
                output[done + i] += tailOutput[tailFill + i];

            tailFill += n;
            done += n;

            if (tailFill == tailBlockSize)
                finishTailBlock();
        }
    }

    // Input completed at the end of tail block k goes out in a job here, is collected at the end
    // of block k + 1 and is heard during block k + 2. That matches the two tail blocks of response
    // that the head stage covers.
    void TwoStageFFTConvolver::finishTailBlock() noexcept
    {
        const auto tail = response->getTailBlockSize();
        const auto numPartitions = response->getBackground()->getNumPartitions();
        const bool finished = waitForBackgroundProcessing();

        // The job handed out one tail block ago holds the background stage's output for
        // the tail block that starts now.
        if (jobOutstanding && finished && jobState.load (std::memory_order_acquire) == jobDone)
        {
            // Swapping costs the same whatever the block size and allocates nothing; the job
            // overwrites the buffer it gets back.
            std::swap (job.output, tailOutput);
            newestKept = newestKept + 1 < numPartitions ? newestKept + 1 : 0;
            std::swap (kept[(size_t) newestKept], job.spectrum);
            // A kept spectrum's place in the ring stands for its age, so the counted ones must
            // come from consecutive tail blocks. A missed block therefore sets the count back to
            // zero.
            numKept = std::min (numKept + 1, numPartitions);
        }
        else
        {
            std::fill (tailOutput.begin(), tailOutput.end(), 0.0f);

            // Still running: this tail block goes without the background stage, which
            // starts again from what comes next.
            if (jobOutstanding)
            {
                ++lateJobs;
                numKept = 0;
            }
        }

        jobOutstanding = false;

        if (finished)
        {
            // The older block goes first: the transform needs two successive tail blocks in time
            // order.
            std::copy (previousBlock.begin(), previousBlock.begin() + (std::ptrdiff_t) tail, job.transform.begin());
            std::copy (tailInput.begin(), tailInput.begin() + (std::ptrdiff_t) tail, job.transform.begin() + (std::ptrdiff_t) tail);
            job.response = response;
            // The job gets its own copies, because these counters may change on a reset while it
            // runs.
            job.numKept = numKept;
            job.newestKept = newestKept;
            jobOutstanding = true;
            // Called before the job is published: once queued, it could be run and finished by
            // another thread at once, and the matching backgroundJobFinished would come first.
            holdForBackgroundProcessing();
            // The release store makes the fields written above visible to the thread that takes
            // the job with an acquiring exchange.
            jobState.store (jobQueued, std::memory_order_release);
            startBackgroundProcessing();
        }
        else
        {
            // The block is lost to the background stage: it starts again after it.
            numKept = 0;
        }

        // Done for a lost block too, so the next job's window still starts with the block directly
        // before it.
        std::swap (previousBlock, tailInput);
        tailFill = 0;
    }

    void TwoStageFFTConvolver::holdForBackgroundProcessing() noexcept
    {
    }

    void TwoStageFFTConvolver::startBackgroundProcessing()
    {
        runQueuedJob();
    }

    bool TwoStageFFTConvolver::waitForBackgroundProcessing()
    {
        // Does not block: it just reports whether the job's buffers are free of a running job.
        return jobState.load (std::memory_order_acquire) != jobRunning;
    }

    void TwoStageFFTConvolver::backgroundJobFinished() noexcept
    {
    }

    bool TwoStageFFTConvolver::runQueuedJob() noexcept
    {
        int queued = jobQueued;

        // The exchange lets a single caller take the job. It fails if nothing is queued, if
        // another thread was faster or if reset took the job back.
        if (! jobState.compare_exchange_strong (queued, jobRunning, std::memory_order_acq_rel))
            return false;

        doBackgroundProcessing();
        backgroundJobFinished();
        // Stored last, so that whoever sees jobDone finds the output and spectrum complete.
        jobState.store (jobDone, std::memory_order_release);
        return true;
    }

    void TwoStageFFTConvolver::doBackgroundProcessing() noexcept
    {
        const auto& stage = *job.response->getBackground();
        const int tail = stage.getBlockSize();
        const int bins = stage.getNumBins();
        const int partitions = stage.getNumPartitions();
        auto* transform = job.transform.data();

        // The spectrum of the last two tail blocks of input, which the transform holds.
        stage.getFFT().forward (transform);

        // The spectrum is copied out because the transform is overwritten with products below,
        // while later jobs still need the spectrum of this input.
        auto* re = job.spectrum.data();
        auto* im = re + bins;
        QVPartitionedResponse::split (transform, re, im, bins);

        // Its share through the first partition and the kept spectra's through the others,
        // summed in the transform's own layout.
        const auto* firstRe = stage.getReal (0);
        const auto* firstIm = stage.getImaginary (0);

        for (int i = 0; i < bins; ++i)
        {
            // A complex product per bin: 1 + 2i times 3 + 4i gives -5 + 10i.
            transform[2 * i] = re[i] * firstRe[i] - im[i] * firstIm[i];
            transform[2 * i + 1] = re[i] * firstIm[i] + im[i] * firstRe[i];
        }

        // Early in a stream, or after a miss, fewer spectra are kept than there are partitions;
        // the absent ones contribute nothing, as silence would.
        for (int p = 1; p < partitions && p <= job.numKept; ++p)
        {
            // Partition 1 takes the newest kept spectrum and each further one goes a block back.
            // With 4 partitions and the newest at 0, p = 2 gives -1, which wraps to 3.
            int index = job.newestKept - (p - 1);
            index += index < 0 ? partitions : 0;

            const auto* keptRe = kept[(size_t) index].data();
            const auto* keptIm = keptRe + bins;
            const auto* partRe = stage.getReal (p);
            const auto* partIm = stage.getImaginary (p);

            for (int i = 0; i < bins; ++i)
            {
                transform[2 * i] += keptRe[i] * partRe[i] - keptIm[i] * partIm[i];
                transform[2 * i + 1] += keptRe[i] * partIm[i] + keptIm[i] * partRe[i];
            }
        }

        // One inverse transform serves the whole sum, so each extra partition costs just its
        // multiplications.
        stage.getFFT().inverse (transform);

        // Overlap-save: the second half is the collected block's output, without wrap.
        std::copy (transform + tail, transform + 2 * tail, job.output.begin());
    }
}

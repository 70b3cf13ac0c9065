#include "engine/effects/QVTwoStageFFTConvolver.h"

#include <algorithm>
#include <cmath>

namespace fftconvolver
{
    namespace
    {
        size_t nextPowerOfTwo (size_t n)
        {
            size_t p = 1;

            while (p < n)
                p <<= 1;

            return p;
        }
    }

    TwoStageFFTConvolver::TwoStageFFTConvolver() = default;
    TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

    bool TwoStageFFTConvolver::init (size_t headSize, size_t tailSize, const float* ir, size_t irLen)
    {
        headBlockSize = tailBlockSize = 0;
        backgroundStageUsed = false;
        tailFill = 0;
        headStage.init (1, nullptr, 0);
        backgroundStage.init (1, nullptr, 0);
        tailInput.clear();
        tailOutput.clear();
        backgroundInput.clear();
        backgroundOutput.clear();

        if (headSize == 0 || tailSize == 0)
            return false;

        while (irLen > 0 && std::abs (ir[irLen - 1]) < 0.000001f)
            --irLen;

        headSize = nextPowerOfTwo (headSize);
        tailSize = nextPowerOfTwo (tailSize);

        if (headSize > tailSize)
            std::swap (headSize, tailSize);

        headBlockSize = headSize;
        tailBlockSize = tailSize;

        // The head and the first tail stage: the part of the response whose share of the
        // output is due before a background job could deliver it.
        const size_t audioLength = std::min (irLen, 2 * tailSize);
        headStage.init ((int) headSize, ir, (int) audioLength);

        if (irLen > audioLength)
        {
            backgroundStage.init ((int) tailSize, ir + audioLength, (int) (irLen - audioLength));
            backgroundStageUsed = true;
            tailInput.assign (tailSize, 0.0f);
            tailOutput.assign (tailSize, 0.0f);
            backgroundInput.assign (tailSize, 0.0f);
            backgroundOutput.assign (tailSize, 0.0f);
        }

        return true;
    }

    void TwoStageFFTConvolver::process (const float* input, float* output, size_t len)
    {
        if (headBlockSize == 0)
        {
            std::fill (output, output + len, 0.0f);
            return;
        }

        if (! backgroundStageUsed)
        {
            headStage.process (input, output, (int) len);
            return;
        }

        for (size_t done = 0; done < len;)
        {
            const size_t n = std::min (len - done, tailBlockSize - tailFill);

            // Collected before the head stage may write over the input.
            std::copy (input + done, input + done + n, tailInput.begin() + (std::ptrdiff_t) tailFill);
            headStage.process (input + done, output + done, (int) n);

            for (size_t i = 0; i < n; ++i)
                output[done + i] += tailOutput[tailFill + i];

            tailFill += n;
            done += n;

            if (tailFill == tailBlockSize)
            {
                // The job started one tail block ago holds the background stage's output for
                // the tail block that starts now.
                waitForBackgroundProcessing();
                std::swap (tailOutput, backgroundOutput);
                std::swap (tailInput, backgroundInput);
                tailFill = 0;
                startBackgroundProcessing();
            }
        }
    }

    void TwoStageFFTConvolver::startBackgroundProcessing()
    {
        doBackgroundProcessing();
    }

    void TwoStageFFTConvolver::waitForBackgroundProcessing()
    {
    }

    void TwoStageFFTConvolver::doBackgroundProcessing()
    {
        backgroundStage.process (backgroundInput.data(), backgroundOutput.data(), (int) tailBlockSize);
    }
}

#include "engine/effects/QVConvolutionProcessor.h"

#include "engine/effects/QVParameterLimits.h"
#include "snapshot/QVImpulseResponse.h"

#include <cmath>

namespace
{
    int nextPowerOfTwo (int n) noexcept
    {
        int p = 1;

        while (p < n)
            p <<= 1;

        return p;
    }

    // The response at the engine's rate: a copy at the file's own rate, else resampled with
    // Lagrange interpolation to ceil(length / ratio) samples and scaled by the ratio, so that
    // the response keeps its energy per second.
    std::shared_ptr<const juce::AudioBuffer<float>> makeWorkingResponse (const QVImpulseResponse& response, int rate)
    {
        const auto& samples = response.samples;

        if (response.fileRate == rate)
            return std::make_shared<const juce::AudioBuffer<float>> (samples);

        const float ratio = (float) response.fileRate / (float) rate;
        const int length = (int) std::ceil ((double) samples.getNumSamples() / (double) ratio);
        auto working = std::make_shared<juce::AudioBuffer<float>> (samples.getNumChannels(), length);

        // Each channel from the same starting point, so that the channels stay aligned; past
        // the end the interpolator reads zeros.
        juce::LagrangeInterpolator interpolator;

        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        {
            interpolator.reset();
            interpolator.process ((double) ratio, samples.getReadPointer (ch), working->getWritePointer (ch),
                                  length, samples.getNumSamples(), 0);
        }

        working->applyGain (ratio);
        return working;
    }
}

QVConvolutionProcessor::QVConvolutionProcessor()
{
    rebuilder->add (*this);
}

QVConvolutionProcessor::~QVConvolutionProcessor()
{
    rebuilder->remove (*this);
    playing.release();

    for (auto& request : requestQueue)
        request.release();
}

const juce::String QVConvolutionProcessor::getName() const
{
    static const juce::String name ("Convolution");
    return name;
}

void QVConvolutionProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (buildLock);

    if ((double) preparedRate == newSampleRate && maximumBlockSize == preparedBlockSize)
        return;

    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    silence.prepare (sampleRate);

    if (const auto* settings = getValues())
        impulseResponse = settings->impulseResponse;

    askedFor = impulseResponse != nullptr ? impulseResponse->serial : 0;
    rebuildConvolvers ((int) newSampleRate, maximumBlockSize, false);
    preparedRate = (int) newSampleRate;
    preparedBlockSize = maximumBlockSize;
}

void QVConvolutionProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // A share past 0..1 scales the dry signal up without bound.
    mix = QVParameterLimits::limit (0.0f, 1.0f, settings->mix, 0.5f);

    // No response: what plays keeps playing.
    const auto* response = settings->impulseResponse.get();

    if (response == nullptr || response->serial == askedFor)
        return;

    askedFor = response->serial;

    if (preparedBlockSize > 0)
        requestWaiting = ! requestRebuild();
}

bool QVConvolutionProcessor::requestRebuild() noexcept
{
    if (setting == nullptr)
        return true;

    const auto scope = requests.write (1);

    if (scope.blockSize1 < 1)
        return false;

    requestQueue[scope.startIndex1] = setting->pin();
    pendingRebuilds.fetch_add (1);
    rebuilder->wake();
    return true;
}

void QVConvolutionProcessor::serviceRebuildRequests()
{
    QVEffectParameters::Pin newest;
    int taken = 0;

    while (requests.getNumReady() > 0)
    {
        const auto scope = requests.read (1);
        newest = std::move (requestQueue[scope.startIndex1]);
        ++taken;
    }

    {
        const juce::ScopedLock sl (buildLock);

        if (newest)
        {
            const auto latest = published.getLatest();

            if (newest->impulseResponse != nullptr && (latest == nullptr || latest->response != newest->impulseResponse))
            {
                impulseResponse = newest->impulseResponse;
                rebuildConvolvers (preparedRate, preparedBlockSize, true);
            }
        }

        newest.release();
        published.reclaim();
    }

    pendingRebuilds.fetch_sub (taken);
}

void QVConvolutionProcessor::rebuildConvolvers (int rate, int newBlockSize, bool force)
{
    const juce::ScopedLock sl (buildLock);

    if (impulseResponse == nullptr || impulseResponse->samples.getNumSamples() == 0
         || impulseResponse->samples.getNumChannels() == 0 || rate <= 0 || newBlockSize < 1)
        return;

    const auto previous = published.getLatest();
    auto convolvers = std::make_shared<Convolvers>();
    convolvers->response = impulseResponse;
    convolvers->workingRate = rate;
    convolvers->blockSize = newBlockSize;

    if (! force && previous != nullptr && previous->response == impulseResponse && previous->workingRate == rate)
        convolvers->working = previous->working;
    else
        convolvers->working = makeWorkingResponse (*impulseResponse, rate);

    const auto& working = *convolvers->working;
    const int length = working.getNumSamples();
    const int head = nextPowerOfTwo (newBlockSize);
    const int tail = juce::jmax (head, juce::jmin (maxTailSize, nextPowerOfTwo (length - head)));

    convolvers->left = std::make_unique<MultiThreadedFFTConvolver>();
    convolvers->right = std::make_unique<MultiThreadedFFTConvolver>();
    convolvers->left->init ((size_t) head, (size_t) tail, working.getReadPointer (0), (size_t) length);
    convolvers->right->init ((size_t) head, (size_t) tail, working.getReadPointer (working.getNumChannels() > 1 ? 1 : 0), (size_t) length);
    convolvers->wet.setSize (2, newBlockSize);

    published.publish (std::move (convolvers));
}

std::shared_ptr<const QVConvolutionProcessor::Convolvers> QVConvolutionProcessor::getLatestConvolvers() const
{
    const juce::ScopedLock sl (buildLock);
    return published.getLatest();
}

void QVConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    if (requestWaiting)
        requestWaiting = ! requestRebuild();

    published.refresh (playing);

    if (! playing)
        return;

    if (disableWhenNotInUse && mix < 0.00001f)
        return;

    if (silence.skipsInput (buffer, startSample, numSamples))
        return;

    auto& convolvers = *playing;
    const float dryShare = 1.0f - mix;
    const float wetShare = wetScale * mix;
    const int channels = juce::jmin (2, buffer.getNumChannels());

    for (int done = 0; done < numSamples; done += convolvers.blockSize)
    {
        const int n = juce::jmin (convolvers.blockSize, numSamples - done);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, startSample + done);
            auto* wet = convolvers.wet.getWritePointer (ch);
            (ch == 0 ? convolvers.left : convolvers.right)->process (samples, wet, (size_t) n);

            for (int i = 0; i < n; ++i)
                samples[i] = dryShare * samples[i] + wetShare * wet[i];
        }
    }

    silence.checkOutput (buffer, startSample, numSamples);
}

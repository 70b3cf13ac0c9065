#include "engine/effects/QVConvolutionProcessor.h"

#include "engine/effects/QVParameterLimits.h"
#include "snapshot/QVImpulseResponse.h"

QVConvolutionProcessor::QVConvolutionProcessor()
{
    wet.setSize (2, 512);
}

QVConvolutionProcessor::~QVConvolutionProcessor()
{
    releaseVoice();
    playing.release();
    candidate.release();
}

const juce::String QVConvolutionProcessor::getName() const
{
    static const juce::String name ("Convolution");
    return name;
}

void QVConvolutionProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    silence.prepare (sampleRate);
    preparedRate = (int) newSampleRate;
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    wet.setSize (2, preparedBlockSize, false, false, true);

    if (const auto* settings = getValues(); settings != nullptr && settings->impulseResponse != nullptr)
        QVConvolutionResponse::prepare (*settings->impulseResponse, preparedRate, preparedBlockSize, true, nullptr);
}

void QVConvolutionProcessor::reset()
{
    if (voice != nullptr)
    {
        voice->left.reset();
        voice->right.reset();
    }

    silence.reset();
}

void QVConvolutionProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
    {
        wanted = nullptr;

        // A voice's note is over: its stream serves the next voice. A bus keeps playing.
        if (voicePool != nullptr)
        {
            releaseVoice();
            playing.release();
            candidate.release();
        }

        return;
    }

    // A share past 0..1 scales the dry signal up without bound.
    mix = QVParameterLimits::limit (0.0f, 1.0f, settings->mix, 0.5f);

    // No response named: what plays keeps playing.
    wanted = settings->impulseResponse.get();
}

void QVConvolutionProcessor::processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                    std::shared_ptr<QVModulationData>& data,
                                                    int level, int groupIndex, int effectIndex,
                                                    const int* tags, int tagCount, int firstSample)
{
    playsForVoice = level == 2;
    QVModulatableProcessorBase::processWithModulation (buffer, midi, data, level, groupIndex, effectIndex, tags, tagCount, firstSample);
}

void QVConvolutionProcessor::followResponse() noexcept
{
    if (wanted == nullptr || (playing && wanted->prepared.isCurrent (playing)))
        return;

    wanted->prepared.refresh (candidate);

    if (isPlayable (candidate))
    {
        if (! candidate.isSameAs (playing))
            play (candidate);

        return;
    }

    // Not ready yet (an edit just read it): what plays goes on, and an effect that plays
    // nothing yet (a voice starting) plays the response that was ready before it.
    if (voice != nullptr)
        return;

    if (const auto standIn = wanted->standIn.pin())
    {
        standIn->prepared.refresh (candidate);

        if (isPlayable (candidate))
            play (candidate);
    }
}

bool QVConvolutionProcessor::isPlayable (const QVPublished<QVConvolutionResponse>::Pin& response) const noexcept
{
    // Made for another rate or block size, it waits for one made for these.
    return response && response->getRate() == preparedRate && response->getBlockSize() == preparedBlockSize;
}

void QVConvolutionProcessor::play (const QVPublished<QVConvolutionResponse>::Pin& next) noexcept
{
    auto& response = *next;

    // A bus's own stream published again for the same sizes carries on where it is.
    auto* own = response.getOwnVoice();
    const auto carriesOn = own != nullptr && ! playsForVoice && own->left.getResponse() == &response.getLeft()
                            && own->right.getResponse() == &response.getRight();

    QVConvolutionVoice* stream = nullptr;
    QVConvolutionVoicePool* from = nullptr;

    const auto takeFromPool = [&]
    {
        if (auto* pool = response.getPool(); pool != nullptr && stream == nullptr)
            if ((stream = pool->acquire()) != nullptr)
                from = pool;
    };

    if (carriesOn)
    {
        stream = own;
    }
    else
    {
        if (playsForVoice)
            takeFromPool();

        if (stream == nullptr && own != nullptr && ! playsForVoice)
            stream = own;

        takeFromPool();
    }

    // No stream free (more voices than the pool was made for): what plays goes on.
    if (stream == nullptr)
        return;

    if (stream != voice)
        releaseVoice();

    playing = next;
    stream->left.bind (&response.getLeft(), playing.keepAliveSource());
    stream->right.bind (&response.getRight(), playing.keepAliveSource());

    if (! carriesOn)
    {
        stream->left.reset();
        stream->right.reset();
        silence.reset();
    }

    voice = stream;
    voicePool = from;
}

void QVConvolutionProcessor::releaseVoice() noexcept
{
    if (voice == nullptr)
        return;

    if (voicePool != nullptr)
    {
        // Nothing of this voice's response may stay held by a stream lying in the pool.
        voice->left.bind (nullptr, {});
        voice->right.bind (nullptr, {});
        voicePool->release (voice);
    }

    voice = nullptr;
    voicePool = nullptr;
}

void QVConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    followResponse();

    if (voice == nullptr)
        return;

    if (disableWhenNotInUse && mix < 0.00001f)
        return;

    if (silence.skipsInput (buffer, startSample, numSamples))
        return;

    const float dryShare = 1.0f - mix;
    const float wetShare = wetScale * mix;
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int chunk = wet.getNumSamples();

    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - done);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, startSample + done);
            auto* out = wet.getWritePointer (ch);
            (ch == 0 ? voice->left : voice->right).process (samples, out, (size_t) n);

            for (int i = 0; i < n; ++i)
                samples[i] = dryShare * samples[i] + wetShare * out[i];
        }
    }

    silence.checkOutput (buffer, startSample, numSamples);
}

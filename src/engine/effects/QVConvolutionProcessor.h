#pragma once

#include "engine/effects/MultiThreadedFFTConvolver.h"
#include "engine/effects/QVConvolutionRebuilder.h"
#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/effects/QVSilenceHold.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct QVImpulseResponse;

// The "convolution" effect: convolves channel 0 and channel 1 with the impulse response its
// setting has read (a mono response serves both), resampled to the engine's rate, and mixes
// the result, 12 dB down, with the dry signal: (1 - mix) * dry + 0.25 * mix * wet. Stops
// after a second of silence in and out. Nothing is modulatable.
//
// The convolvers the audio thread plays are built off it and handed over through a
// publication: by prepareToPlay, and, when the setting brings a new response while the
// effect plays, by the shared rebuild thread, which the audio thread only asks. Until the
// new convolvers arrive the old ones play on; a response that went missing leaves them too.
// Until a response has been read and the effect prepared, blocks pass unchanged.
class QVConvolutionProcessor : public QVModulatableProcessorBase
{
public:
    // The longest tail partition, in samples.
    static constexpr int maxTailSize = 8192;

    // The level of the convolved signal in the output, before the mix.
    static constexpr float wetScale = 0.25f;

    QVConvolutionProcessor();
    ~QVConvolutionProcessor() override;

    const juce::String getName() const override;

    // Any thread but the audio thread. Nothing for the rate and block size of the last
    // prepare (a rate with a fraction is never the same); otherwise the hold ends and the
    // convolvers are built for the rate's integer part and the block size, the working
    // response resampled again only when the rate changed.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Nothing: the convolvers keep their stream.
    void reset() override {}

    // Takes the mix. A response other than the one last asked for is asked of the rebuild
    // thread once the effect is prepared (the prepare builds it otherwise).
    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>&, int, int, int, const int*, int) const override  { return false; }
    void applyModulationFrame (const QVModulationData::Frame*, int, int, int, const int*, int) override {}

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // Any thread but the audio thread: builds both convolvers for the response last taken,
    // for that rate and block size (head = the block size rounded up to a power of two, tail
    // = the part of the response after the head rounded likewise, between the head and
    // 8192), and publishes them. Forced, the working response is resampled even for an
    // unchanged rate. Without a response, or one of no samples, nothing changes.
    void rebuildConvolvers (int rate, int blockSize, bool force);

    // What the last rebuild published: the response it came from, the working response and
    // its rate, and the convolvers' sizes. Null before the first. Any thread but the audio
    // thread.
    struct Convolvers
    {
        std::shared_ptr<const QVImpulseResponse> response;
        std::shared_ptr<const juce::AudioBuffer<float>> working;
        int workingRate = 0;
        int blockSize = 0;
        std::unique_ptr<MultiThreadedFFTConvolver> left, right;

        // The convolvers' output for one block; written by the audio thread only.
        juce::AudioBuffer<float> wet;
    };

    std::shared_ptr<const Convolvers> getLatestConvolvers() const;

    // Whether a response asked of the rebuild thread has not been published yet.
    bool hasPendingRebuild() const noexcept  { return pendingRebuilds.load() > 0; }

    bool isHolding() const noexcept  { return silence.isHolding(); }
    float getMix() const noexcept    { return mix; }

private:
    friend class QVConvolutionRebuilder;

    // The rebuild thread: builds for the newest response asked for, and frees convolvers the
    // audio thread no longer plays.
    void serviceRebuildRequests();

    // Queues the setting's newest values for the rebuild thread; false when the queue is full.
    bool requestRebuild() noexcept;

    juce::SharedResourcePointer<QVConvolutionRebuilder> rebuilder;

    // Guards the building side: the response to build from, the prepared sizes and the
    // publishing of convolvers. Never taken by the audio thread.
    juce::CriticalSection buildLock;
    std::shared_ptr<const QVImpulseResponse> impulseResponse;
    int preparedRate = 0;
    int preparedBlockSize = 0;
    QVPublished<Convolvers> published;

    // Audio thread: the convolvers in play.
    QVPublished<Convolvers>::Pin playing;

    // Requests for the rebuild thread: the setting's values, pinned, through a lock-free
    // queue from the thread that applies the settings to the rebuild thread.
    static constexpr int requestSlots = 4;
    juce::AbstractFifo requests { requestSlots };
    QVEffectParameters::Pin requestQueue[requestSlots];
    std::atomic<int> pendingRebuilds { 0 };
    std::uint64_t askedFor = 0;       // serial of the response last asked for or built
    bool requestWaiting = false;

    float mix = 0.5f;
    double sampleRate = 44100.0;
    QVSilenceHold silence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConvolutionProcessor)
};

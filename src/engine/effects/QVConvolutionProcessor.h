#pragma once

#include "engine/effects/QVConvolutionResponse.h"
#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/effects/QVSilenceHold.h"
#include "snapshot/QVPublished.h"

#include <memory>

struct QVImpulseResponse;

// The "convolution" effect: convolves channel 0 and channel 1 with the impulse response its
// setting has read (a mono response serves both), resampled to the engine's rate, and mixes
// the result, 12 dB down, with the dry signal: (1 - mix) * dry + 0.25 * mix * wet. Stops
// after a second of silence in and out. Nothing is modulatable.
//
// The response is made ready to play (resampled, cut into partitions, streams made) on the
// message thread, when the snapshot that names it is compiled (QVConvolutionPreparer) or
// when the effect is prepared; the effect only picks the newest such response of its
// setting when it processes, and plays it from that block on: a bus with the response's own
// stream, a group's voice with a stream taken from the group convolutions' pool and given
// back when the voice lets go of the setting. Until a response of the setting has been made
// ready for the effect's rate and block size, the one that played before plays on (a file
// that went missing leaves it too); with none, blocks pass unchanged. The long tail is
// computed on the process's tail threads, never waited for (MultiThreadedFFTConvolver).
class QVConvolutionProcessor : public QVModulatableProcessorBase
{
public:
    // The longest tail partition, in samples.
    static constexpr int maxTailSize = QVConvolutionResponse::maxTailSize;

    // The level of the convolved signal in the output, before the mix.
    static constexpr float wetScale = 0.25f;

    QVConvolutionProcessor();
    ~QVConvolutionProcessor() override;

    const juce::String getName() const override;

    // Off the audio thread, while nothing processes the effect: takes the rate's integer part
    // and the block size, and makes the response of the values it holds ready for them
    // unless it is already (with a stream of its own, as a bus plays it). A new rate or block
    // size plays from the next block with a response made for it.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // The stream starts again (a voice starting its note, a chain clearing a fault).
    void reset() override;

    // Takes the mix and the response to follow. Without values (the voice let go of its
    // group's setting) the stream taken from the pool goes back.
    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>&, int, int, int, const int*, int) const override  { return false; }
    void applyModulationFrame (const QVModulationData::Frame*, int, int, int, const int*, int) override {}

    // Notes whether a group chain (a voice) or a bus chain plays the effect.
    void processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                std::shared_ptr<QVModulationData>& data,
                                int level, int groupIndex, int effectIndex,
                                const int* tags, int tagCount, int firstSample = 0) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // The response playing: null before the first block that found one ready. The thread
    // that processes (or any thread while none does).
    const QVConvolutionResponse* getPlaying() const noexcept  { return playing.get(); }

    // The stream playing it; null likewise.
    const QVConvolutionVoice* getVoice() const noexcept  { return voice; }

    bool isHolding() const noexcept  { return silence.isHolding(); }
    float getMix() const noexcept    { return mix; }

private:
    // Audio thread: plays the newest response of the setting from now on, when it was made
    // for this rate and block size and a stream for it is free; until then what plays goes
    // on, or, with nothing playing, the response's stand-in.
    void followResponse() noexcept;
    bool isPlayable (const QVPublished<QVConvolutionResponse>::Pin& response) const noexcept;
    void play (const QVPublished<QVConvolutionResponse>::Pin& response) noexcept;

    // Gives the stream back to the pool it came from (a bus's own stream is only left).
    void releaseVoice() noexcept;

    // The setting's response, valid while the values it came from are held; null when they
    // name none.
    const QVImpulseResponse* wanted = nullptr;

    QVPublished<QVConvolutionResponse>::Pin candidate;   // the newest seen of the wanted response
    QVPublished<QVConvolutionResponse>::Pin playing;
    QVConvolutionVoice* voice = nullptr;
    QVConvolutionVoicePool* voicePool = nullptr;         // where voice goes back to; null for a bus's own
    bool playsForVoice = false;                          // a group chain's effect

    int preparedRate = 0;
    int preparedBlockSize = 0;
    juce::AudioBuffer<float> wet;                        // the convolvers' output, one block at most

    float mix = 0.5f;
    double sampleRate = 44100.0;
    QVSilenceHold silence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConvolutionProcessor)
};

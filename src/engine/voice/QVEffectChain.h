#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

class QVEffectSetting;
class QVModulationData;
class QVTempoManager;

// An ordered list of at most 16 effect processors run in place on one buffer. Every output
// bus owns one (group index -1), and every wave and oscillator player owns one for the
// effects of the group whose sound it plays. The chain fills its slots from effect
// settings itself (updateFromSettings), keeping processors whose kind still fits.
//
// The lock guards the slots while they are filled, prepared, processed and destroyed; the
// audio thread takes it for every block that has effects to run.
class QVEffectChain
{
public:
    static constexpr int maxEffects = 16;

    explicit QVEffectChain (QVTempoManager& tempoManager, int groupIndex = -1);
    ~QVEffectChain();

    // The group whose effects the chain runs: its index and its tag list, which must stay
    // valid while the chain may process. A negative index makes a bus chain.
    void setGroup (int groupIndex, const int* tags, int tagCount) noexcept;

    // Prepares every processor for this rate and block size with 2 channels. Without force
    // nothing happens when rate, block size and channel count are those of the last call.
    void prepare (int blockSize, int numChannels, bool force, double sampleRate);

    // Runs every processor in slot order with the block's modulation data: level 3 and the
    // chain's group index for a bus chain, level 2 for a group chain, the slot index as the
    // effect index and the group's tags. Nothing happens while the chain has no processor
    // or was never prepared.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                  std::shared_ptr<QVModulationData>& data);

    // Brings every processor to its setting's newest values and resets it. Takes no lock:
    // the caller makes sure nothing renders.
    void resetProcessors();

    // Brings the slots in line with the settings, slot i for setting i (at most 16): a
    // processor of the right kind is kept and given its setting again, any other is
    // replaced by a new one (prepared when the chain is) or, for an empty setting, a type
    // that makes no effect or a kind this build does not make, removed. Whatever the
    // setting list, processor i always stands for setting i, so the effect index that
    // bindings give reaches the right effect.
    void updateFromSettings (const juce::Array<std::shared_ptr<QVEffectSetting>>& settings);

    // Stores the engine setting and copies it into every processor.
    void setDisableWhenNotInUse (bool shouldDisable);

    int getNumSlots() const noexcept                            { return slots.size(); }
    QVModulatableProcessorBase* getProcessor (int slot) const noexcept  { return slots[slot]; }
    int getActiveCount() const noexcept                         { return activeCount.load(); }
    bool isPrepared() const noexcept                            { return prepared.load(); }
    double getSampleRate() const noexcept                       { return sampleRate; }
    int getBlockSize() const noexcept                           { return blockSize; }
    int getNumChannels() const noexcept                         { return numChannels; }
    int getGroupIndex() const noexcept                          { return groupIndex; }
    bool getDisableWhenNotInUse() const noexcept                { return disableWhenNotInUse; }
    QVTempoManager& getTempoManager() const noexcept            { return tempoManager; }
    const juce::CriticalSection& getLock() const noexcept       { return lock; }

private:
    // Puts a processor (or nothing) into slot i, growing the slot list with empty slots.
    void placeInSlot (int slot, QVModulatableProcessorBase* processor);

    QVTempoManager& tempoManager;
    int groupIndex = -1;
    const int* groupTags = nullptr;
    int groupTagCount = 0;

    juce::OwnedArray<QVModulatableProcessorBase> slots;
    std::atomic<bool> prepared { false };
    std::atomic<int> activeCount { 0 };
    double sampleRate = 0.0;
    int blockSize = 0;
    bool disableWhenNotInUse = false;
    int numChannels = 2;

    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectChain)
};

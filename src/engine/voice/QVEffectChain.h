#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class QVModulationData;
class QVTempoManager;

// An ordered list of at most 16 effect processors run in place on one buffer. Every output
// bus has one (group index -1), and so does every wave and oscillator player while it plays
// a zone of a group with effects. The chain fills its slots itself, from effect settings
// (updateFromSettings, keeping processors whose kind still fits) or from a layout of
// processor kinds (setLayout).
//
// Threads: filling and preparing happen on the message thread before the audio thread can
// reach the chain (see QVEffectChainBank); the audio thread processes, selects the group
// whose settings a player's chain follows, and resets. Processing takes no lock.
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
    // firstSample is the buffer's first sample on the frame grid of the modulation data, so
    // that a sub-block after a MIDI event changes the effects' modulation where the whole
    // block would.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                  std::shared_ptr<QVModulationData>& data, int firstSample = 0);

    // Brings every processor to its setting's newest values, resets it and brings it to
    // where a processor newly prepared for those values starts (QVProcessorBase::
    // snapToSettings): a note that takes the chain up starts from its settings, not from
    // what the chain played before.
    void resetProcessors();

    // The settings a chain is made from: slot i for setting i, null for an empty slot.
    using Settings = std::vector<std::shared_ptr<QVEffectParameters>>;

    // Brings the slots in line with the first 16 settings, in their order: a processor of
    // the right kind is kept and given its setting again, any other is replaced by a new one
    // (prepared when the chain is). A setting of a type that makes no effect (an unknown
    // type, or a kind this build does not make) takes no slot, so the effects after it move
    // up and the effect index bindings give counts the effects the chain plays; an empty
    // setting keeps its slot, empty; slots beyond the settings are emptied. Message thread
    // (it reads the settings' types).
    void updateFromSettings (const Settings& settings);

    // Fills the slots with new processors of these kinds (QVEffectFactory::getProcessorKind),
    // attached to no setting yet. Message thread.
    void setLayout (const std::vector<int>& kinds);

    // Points the processors at a group's settings (slot i at setting i, of the kinds the
    // chain was laid out for) and takes the group: its index and its tags, which must stay
    // valid while the chain plays them. Audio thread, at note start; allocates nothing.
    void select (const Settings& settings, int groupIndex, const int* tags, int tagCount) noexcept;

    // Lets go of the settings select gave (before the player lets go of what owns them).
    void deselect() noexcept;

    // Stores the engine setting and copies it into every processor.
    void setDisableWhenNotInUse (bool shouldDisable);

    // Fills a new bus chain for the settings, prepared for this rate and block size with
    // the engine setting. From the chain of the same bus that a previous state made for the
    // same rate, block size and engine setting it takes over every processor that plays the
    // same setting: that processor goes on with its state (a reverb's or a delay's tail) and
    // is not touched here, as the audio thread may still be running it in the previous
    // chain, which it stops doing before it runs this one. Message thread, before the audio
    // thread can reach this chain.
    void fillFrom (const Settings& settings, const QVEffectChain* previous, int blockSize, double sampleRate,
                   bool disableEffectsWhenNotInUse);

    int getNumSlots() const noexcept                            { return (int) slots.size(); }
    QVModulatableProcessorBase* getProcessor (int slot) const noexcept
    {
        return juce::isPositiveAndBelow (slot, (int) slots.size()) ? slots[(size_t) slot].get() : nullptr;
    }
    int getActiveCount() const noexcept                         { return activeCount.load(); }
    bool isPrepared() const noexcept                            { return prepared.load(); }
    double getSampleRate() const noexcept                       { return sampleRate; }
    int getBlockSize() const noexcept                           { return blockSize; }
    int getNumChannels() const noexcept                         { return numChannels; }
    int getGroupIndex() const noexcept                          { return groupIndex; }
    bool getDisableWhenNotInUse() const noexcept                { return disableWhenNotInUse; }
    QVTempoManager& getTempoManager() const noexcept            { return tempoManager; }

private:
    // Puts a processor (or nothing) into slot i, growing the slot list with empty slots.
    void placeInSlot (int slot, std::shared_ptr<QVModulatableProcessorBase> processor);

    // A new processor for the setting, of its type's kind, given the setting and the
    // chain's engine setting, and prepared when the chain is. Null for a type that makes none.
    std::shared_ptr<QVModulatableProcessorBase> makeProcessor (const std::shared_ptr<QVEffectParameters>& setting, int typeCode);
    void countActiveSlots();

    QVTempoManager& tempoManager;
    int groupIndex = -1;
    const int* groupTags = nullptr;
    int groupTagCount = 0;

    // Shared only between the chains of one bus in successive states (fillFrom).
    std::vector<std::shared_ptr<QVModulatableProcessorBase>> slots;
    std::atomic<bool> prepared { false };
    std::atomic<int> activeCount { 0 };
    double sampleRate = 0.0;
    int blockSize = 0;
    bool disableWhenNotInUse = false;
    int numChannels = 2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectChain)
};

#pragma once

#include "model/QVEffectSetting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QVModulationData;

// The common protocol of every effect in an effect chain. An effect mirrors one
// QVEffectSetting of the instrument model and re-reads it whenever it changes; the chain
// processes it once per block, in place, with the block's modulation data. Effects are
// juce::AudioProcessor objects only by inheritance: they are never hosted, have no editor,
// no programs and no saved state.
class QVProcessorBase : public juce::AudioProcessor,
                        public QVEffectSetting::Listener
{
public:
    QVProcessorBase();
    ~QVProcessorBase() override;

    //==============================================================================
    const juce::String getName() const override                     { return {}; }
    void prepareToPlay (double, int) override                       {}
    void releaseResources() override                                {}
    void memoryWarningReceived() override                           {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override  {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override                    { return 0.0; }
    bool acceptsMidi() const override                               { return false; }
    bool producesMidi() const override                              { return false; }
    bool supportsMPE() const override                               { return false; }
    bool isMidiEffect() const override                              { return false; }
    bool hasEditor() const override                                 { return false; }
    juce::AudioProcessorEditor* createEditor() override             { return nullptr; }
    void reset() override                                           {}
    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return {}; }
    void changeProgramName (int, const juce::String&) override      {}
    void getStateInformation (juce::MemoryBlock&) override          {}
    void setStateInformation (const void*, int) override            {}

    //==============================================================================
    // Processes one block for the chain: level is 3 for a bus chain (group index negative)
    // and 2 for a group chain, effectIndex the processor's position in its chain, the tags
    // those of the chain's group. Here it just processes the block; the modulatable base
    // processes in 64-sample chunks while the effect is modulated.
    virtual void processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                        std::shared_ptr<QVModulationData>& data,
                                        int level, int groupIndex, int effectIndex,
                                        const int* tags, int tagCount);

    // Reads the current values of the setting into the processor.
    virtual void applySettings() = 0;

    // Whether the effect could be skipped while its input is silent. Informational.
    virtual bool canSkipWhenIdle() const = 0;

    // Copies the enabled flag and applies the settings when the notifying setting is this
    // processor's own; any other setting is ignored.
    void effectSettingChanged (QVEffectSetting& changedSetting) override;

    // Attaches the processor to a setting (listening to it, at most once) and applies it.
    // The setting already held is applied again without registering a second time.
    void setEffectSetting (std::shared_ptr<QVEffectSetting> newSetting);

    // Stops listening to the setting; each effect's destructor calls it first, so that no
    // notification reaches a half-destroyed effect.
    void detachFromSetting();

    const std::shared_ptr<QVEffectSetting>& getEffectSetting() const noexcept  { return setting; }

    //==============================================================================
    bool enabled = true;

    // The engine setting disableEffectsWhenNotInUse, copied in by the chain and the sampler.
    bool disableWhenNotInUse = false;

    // The number of channels the effect handles; the chain's prepare sets it to 2.
    int numChannels = 2;

protected:
    std::shared_ptr<QVEffectSetting> setting;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVProcessorBase)
};

#pragma once

#include "snapshot/QVEffectParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QVModulationData;

// The common protocol of every effect in an effect chain. An effect follows the values the
// model publishes for one `effect` element (QVEffectParameters) and applies a newer
// publication before it processes; the chain processes it once per block, in place, with
// the block's modulation data. Effects are juce::AudioProcessor objects only by
// inheritance: they are never hosted, have no editor, no programs and no saved state.
//
// Nothing here registers anywhere: the audio thread only looks at the publication.
class QVProcessorBase : public juce::AudioProcessor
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
    // those of the chain's group, firstSample the buffer's first sample on the data's frame
    // grid. Here it just processes the block; the modulatable base processes in chunks of
    // the 64-sample frames while the effect is modulated.
    virtual void processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                        std::shared_ptr<QVModulationData>& data,
                                        int level, int groupIndex, int effectIndex,
                                        const int* tags, int tagCount, int firstSample = 0);

    // Reads the values last taken (getValues()) into the processor; without values, nothing.
    virtual void applySettings() = 0;

    // Whether the effect could be skipped while its input is silent. Informational.
    virtual bool canSkipWhenIdle() const = 0;

    // Attaches the processor to an effect's publication and applies its current values,
    // also when it is the publication already attached.
    void setEffectSetting (std::shared_ptr<QVEffectParameters> newSetting);

    // Applies the publication's newest values when they changed since they were last
    // taken: the enabled flag, then applySettings. Processing does it first; any thread
    // that processes the effect.
    void refreshSettings() noexcept;

    const std::shared_ptr<QVEffectParameters>& getEffectSetting() const noexcept  { return setting; }

    // Brings the processor, after reset(), to what a new processor prepared for its settings
    // would be: every parameter at the value the settings give, no ramp under way, nothing
    // left over from modulation or from the note it played before. A chain does it when a
    // note takes it up, so that a note's first sample sounds as the settings say, whatever
    // the chain played before. Here every registered ramp arrives at its target; effects
    // with more to bring back do that first. Audio thread; allocates nothing.
    virtual void snapToSettings() noexcept;

    // The values last taken; null before any.
    const QVEffectValues* getValues() const noexcept  { return values.get(); }

    //==============================================================================
    bool enabled = true;

    // The engine setting disableEffectsWhenNotInUse, copied in by the chain and the sampler.
    bool disableWhenNotInUse = false;

    // The number of channels the effect handles; the chain's prepare sets it to 2.
    int numChannels = 2;

protected:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // A ramp that snapToSettings brings to its target; constructors register theirs.
    void addRamp (Ramp& ramp) noexcept;

    std::shared_ptr<QVEffectParameters> setting;

private:
    QVEffectParameters::Pin values;

    static constexpr int maxRamps = 8;
    std::array<Ramp*, maxRamps> ramps {};
    int numRamps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVProcessorBase)
};

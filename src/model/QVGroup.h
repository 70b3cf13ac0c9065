#pragma once

#include "model/QVOscillatorSound.h"
#include "model/QVSamplerSound.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class QVInstrumentOwner;
class QVMPESampler;
class QVInstrument;
class QVEffectSetting;

// One `group` element: its sample and oscillator zones, its own effect chain and its
// group-wide gain, pan, tuning and tags. Zones added to or removed from a live group
// reach the sampler at once.
class QVGroup : public juce::ValueTree::Listener
{
public:
    static constexpr int maxTags = 128;

    QVGroup (QVInstrumentOwner& processor, QVInstrument& instrument,
             juce::ValueTree group, juce::ValueTree* groupsElement, int groupIndex);
    ~QVGroup() override;

    // Re-reads one group attribute; other names are ignored.
    void readProperty (const juce::Identifier& name);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    // Hands a change of the group's element or of `groups` to every zone of the group: the
    // zones listen to their own elements only, so that a zone's write reaches one sound.
    void passOnToZones (juce::ValueTree& tree, const juce::Identifier& property);

    // Takes every sample zone out of the engine as removing its element would: used when
    // the group's own element is removed from a live preset, so its zones stop sounding.
    void removeAllSampleZones();
    void removeAllOscillatorZones();

    QVInstrumentOwner* processor;
    QVInstrument* instrument;
    juce::ValueTree* groupsElement;

    // Fixed at construction; bindings and modulators address the group by it.
    int groupIndex;

    juce::ValueTree groupTree;
    juce::ValueTree groupEffectsTree;

    // Read by the audio thread through the snapshots that share them: linear gains 0 to 16,
    // pan -1 to 1, tuning -36 to 36 semitones.
    const std::shared_ptr<QVGroupLive> live = std::make_shared<QVGroupLive>();
    std::atomic<float>& volume = live->volume;
    std::atomic<float>& modVolume = live->modVolume;
    std::atomic<float>& pan = live->pan;
    std::atomic<float>& tuning = live->tuning;

    // The group's tags in the order written, at most 128.
    int tagIndices[maxTags] {};
    int tagCount = 0;

    // In the order of the `sample` children.
    juce::ReferenceCountedArray<QVSamplerSound> sampleZones;

    // Guards oscillatorZones, which are in the order of the `oscillator` children.
    juce::CriticalSection oscillatorLock;
    juce::ReferenceCountedArray<QVOscillatorSound> oscillatorZones;

    // One per `effect` inside the group's `effects` children.
    juce::Array<std::shared_ptr<QVEffectSetting>> effectSettings;

private:
    void addOscillatorZone (juce::ValueTree& oscillator);
    std::shared_ptr<QVEffectSetting> makeEffectSetting (const juce::ValueTree& effect);

    // Reads the group's chain again from its `effects` children, after an `effect` or an
    // `effects` element came, went or moved, and has a new snapshot play it.
    void followEffectChain();
    bool isOwnEffectsElement (const juce::ValueTree& tree) const;
    void readTags();
    void removeSampleZone (int position);
    void removeOscillatorZone (const juce::ValueTree& oscillator);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVGroup)
};

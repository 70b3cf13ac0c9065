#pragma once

#include "snapshot/QVInstrumentSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class QVPresetContext;
class QVEffectSetting;

// The settings of one internal output bus, read from a `bus` element of `buses`: its
// volume, its eight output routes and its effect chain's settings.
class QVAudioBusSetting : public juce::ValueTree::Listener
{
public:
    static constexpr int numOutputs = 8;

    // The largest gain (either sign) a bus volume or route is held to: +24 dB.
    static constexpr float maximumGain = 16.0f;

    // Output target codes: 0 none, 1 the main bus, 2 to 17 the auxiliary outputs 1 to 16,
    // 18 to 33 the internal buses 1 to 16 (only where buses are allowed).
    static int parseOutputTargetName (const juce::String& text, bool allowBuses);

    // Takes the bus element's `effects` child, creating it through the undo manager.
    QVAudioBusSetting (QVPresetContext& fileManager, juce::UndoManager* undoManager, juce::ValueTree bus);
    ~QVAudioBusSetting() override;

    // Stores one bus attribute; other names are ignored.
    void readProperty (const juce::Identifier& name, const juce::var& value);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    QVPresetContext& fileManager;
    juce::ValueTree busTree;
    juce::ValueTree effectsTree;

    // Linear gains and target codes, read by the audio thread through the snapshots that
    // share them.
    const std::shared_ptr<QVBusLive> live = std::make_shared<QVBusLive>();
    std::atomic<float>& busVolume = live->busVolume;
    std::atomic<int> (&outputTarget)[numOutputs] = live->outputTarget;
    std::atomic<float> (&outputVolume)[numOutputs] = live->outputVolume;

    // The settings of the bus's effect chain, one per `effect` of `effectsTree`.
    juce::Array<std::shared_ptr<QVEffectSetting>> effects;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioBusSetting)
};

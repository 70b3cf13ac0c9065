#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/modulation/QVModulatorSet.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

class QVModulationModel;
class QVMPESampler;

// The voice-scope modulators of every voice for one state of the preset, made on the
// message thread from the `modulators` element, each with the modulation data its voice
// writes into (room for the set's bindings and the global outputs). A voice owns one slot;
// at note start it takes its slot's set and starts it, so a note start builds nothing.
class QVVoiceModulationBank
{
public:
    // What the sets are made for; a bank made for the same shape can be kept, with the
    // modulators' running state.
    struct Shape
    {
        int numSlots = 0;
        int sampleRate = 44100;
        int numFrames = 0;
        int globalOutputs = 0;
        juce::uint32 modulatorsGeneration = 0;   // bumped by every structural edit of `modulators`

        bool operator== (const Shape&) const noexcept = default;
    };

    // Message thread.
    QVVoiceModulationBank (QVModulationModel& instrument, QVMPESampler& sampler, const juce::ValueTree& modulators, Shape shape);
    ~QVVoiceModulationBank();

    const Shape& getShape() const noexcept  { return shape; }

    // The set and the data of a voice's slot; null for a slot the bank has not.
    QVModulatorSet* getSet (int slot) noexcept;
    std::shared_ptr<QVModulationData>* getData (int slot) noexcept;

private:
    struct Slot
    {
        std::unique_ptr<QVModulatorSet> set;
        std::shared_ptr<QVModulationData> data;
    };

    Shape shape;
    std::vector<Slot> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVoiceModulationBank)
};

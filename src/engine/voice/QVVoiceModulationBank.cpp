/*
 * Builds one modulator set and one block of modulation data per slot in the constructor, then
 * hands them out by slot index. The vector is not resized afterwards, so pointers into it hold as
 * long as the bank does.
 */
#include "engine/voice/QVVoiceModulationBank.h"

#include "engine/voice/QVMPESampler.h"

QVVoiceModulationBank::QVVoiceModulationBank (QVModulationModel& instrument, QVMPESampler& sampler,
                                              const juce::ValueTree& modulators, Shape shapeToMake)
    : shape (shapeToMake)
{
    // A negative slot count gives an empty bank, whose getters return null for each index.
    slots.resize ((size_t) juce::jmax (0, shape.numSlots));

    for (auto& slot : slots)
    {
        slot.set = std::make_unique<QVModulatorSet> (instrument, &sampler);
        slot.set->setLastReceivedControllerValues (sampler.channelCcValues);
        slot.set->createFromValueTree (modulators, QVModulatorSet::voiceScope, (double) shape.sampleRate);
        slot.data = std::make_shared<QVModulationData> (shape.numFrames, slot.set->getTotalNumBindings() + shape.globalOutputs);
    }
}

QVVoiceModulationBank::~QVVoiceModulationBank() = default;

QVModulatorSet* QVVoiceModulationBank::getSet (int slot) noexcept
{
    return juce::isPositiveAndBelow (slot, (int) slots.size()) ? slots[(size_t) slot].set.get() : nullptr;
}

std::shared_ptr<QVModulationData>* QVVoiceModulationBank::getData (int slot) noexcept
{
    return juce::isPositiveAndBelow (slot, (int) slots.size()) ? &slots[(size_t) slot].data : nullptr;
}

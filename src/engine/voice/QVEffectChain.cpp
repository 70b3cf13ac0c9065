#include "engine/voice/QVEffectChain.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVFiniteAudio.h"
#include "engine/modulation/QVModulationData.h"

QVEffectChain::QVEffectChain (QVTempoManager& tempoManagerToUse, int groupIndexToUse)
    : tempoManager (tempoManagerToUse),
      groupIndex (groupIndexToUse)
{
}

QVEffectChain::~QVEffectChain()
{
    slots.clear (true);
}

void QVEffectChain::setGroup (int newGroupIndex, const int* tags, int tagCount) noexcept
{
    groupIndex = newGroupIndex;
    groupTags = tags;
    groupTagCount = tags != nullptr ? juce::jmax (0, tagCount) : 0;
}

void QVEffectChain::prepare (int newBlockSize, int channels, bool force, double newSampleRate)
{
    if (! force && newSampleRate == sampleRate && newBlockSize == blockSize && channels == numChannels)
        return;

    blockSize = newBlockSize;
    numChannels = 2;
    sampleRate = newSampleRate;
    prepared = true;

    for (auto* processor : slots)
    {
        if (processor == nullptr)
            continue;

        processor->numChannels = 2;
        processor->refreshSettings();
        processor->prepareToPlay (sampleRate, blockSize);
    }
}

void QVEffectChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                             std::shared_ptr<QVModulationData>& data, int firstSample)
{
    if (activeCount.load() == 0 || ! prepared.load())
        return;

    const int level = groupIndex < 0 ? 3 : 2;
    int channelsFilled = numChannels;

    for (int slot = 0; slot < slots.size(); ++slot)
    {
        auto* processor = slots.getUnchecked (slot);

        if (processor == nullptr)
            continue;

        if (processor->numChannels > channelsFilled)
        {
            // A processor that handles more channels than the chain carries gets the first
            // channel copied into the others.
            if (! buffer.hasBeenCleared())
                for (int ch = channelsFilled; ch < juce::jmin (processor->numChannels, buffer.getNumChannels()); ++ch)
                    buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());

            channelsFilled = processor->numChannels;
        }

        processor->processWithModulation (buffer, midi, data, level, groupIndex, slot, groupTags, groupTagCount, firstSample);
    }

    // A NaN or an infinity left in an effect's state would stay there for good: the chain
    // starts again from cleared state, and this block is silence.
    if (QVFiniteAudio::containsNonFinite (buffer, buffer.getNumChannels(), 0, buffer.getNumSamples()))
    {
        resetProcessors();
        buffer.clear();
    }
}

void QVEffectChain::resetProcessors()
{
    for (auto* processor : slots)
    {
        if (processor != nullptr)
        {
            processor->refreshSettings();
            processor->reset();
        }
    }
}

void QVEffectChain::placeInSlot (int slot, QVModulatableProcessorBase* processor)
{
    if (slot < slots.size())
    {
        slots.set (slot, processor, true);
        return;
    }

    if (processor == nullptr)
        return;

    while (slots.size() < slot)
        slots.add (nullptr);

    slots.add (processor);
}

void QVEffectChain::updateFromSettings (const Settings& settings)
{
    for (int i = 0; i < maxEffects; ++i)
    {
        auto setting = i < (int) settings.size() ? settings[(size_t) i] : nullptr;
        auto* existing = slots[i];
        const auto values = setting != nullptr ? setting->getLatest() : nullptr;
        const auto typeCode = values != nullptr ? values->typeCode : 0;
        const char* name = QVEffectFactory::getProcessorName (typeCode);

        if (name == nullptr)
        {
            placeInSlot (i, nullptr);
            continue;
        }

        if (existing != nullptr && existing->getName() == name)
        {
            existing->setEffectSetting (setting);
            existing->disableWhenNotInUse = disableWhenNotInUse;
            continue;
        }

        auto processor = QVEffectFactory::createProcessor (typeCode, tempoManager);

        if (processor != nullptr)
        {
            processor->setEffectSetting (setting);

            if (prepared.load())
                processor->prepareToPlay (sampleRate, blockSize);

            processor->disableWhenNotInUse = disableWhenNotInUse;
        }

        placeInSlot (i, processor.release());
    }

    countActiveSlots();
}

void QVEffectChain::countActiveSlots()
{
    int count = 0;

    for (auto* processor : slots)
        if (processor != nullptr)
            ++count;

    activeCount = count;
}

void QVEffectChain::setLayout (const std::vector<int>& kinds)
{
    slots.clear (true);

    for (int i = 0; i < juce::jmin ((int) kinds.size(), maxEffects); ++i)
    {
        auto processor = kinds[(size_t) i] != 0 ? QVEffectFactory::createProcessor (kinds[(size_t) i], tempoManager) : nullptr;

        if (processor != nullptr)
        {
            if (prepared.load())
                processor->prepareToPlay (sampleRate, blockSize);

            processor->disableWhenNotInUse = disableWhenNotInUse;
        }

        placeInSlot (i, processor.release());
    }

    countActiveSlots();
}

void QVEffectChain::select (const Settings& settings, int newGroupIndex, const int* tags, int tagCount) noexcept
{
    setGroup (newGroupIndex, tags, tagCount);

    for (int i = 0; i < slots.size(); ++i)
        if (auto* processor = slots.getUnchecked (i))
            processor->setEffectSetting (i < (int) settings.size() ? settings[(size_t) i] : nullptr);
}

void QVEffectChain::deselect() noexcept
{
    for (auto* processor : slots)
        if (processor != nullptr)
            processor->setEffectSetting (nullptr);

    setGroup (-1, nullptr, 0);
}

void QVEffectChain::setDisableWhenNotInUse (bool shouldDisable)
{
    disableWhenNotInUse = shouldDisable;

    for (auto* processor : slots)
        if (processor != nullptr)
            processor->disableWhenNotInUse = shouldDisable;
}

/*
 * Runs a row of effect processors in place on one audio buffer and keeps that row in step with
 * effect settings. The slots are filled in one of three ways: updateFromSettings edits them in
 * place, fillFrom builds a bus chain that may share processors with an earlier one, and setLayout
 * makes processors by kind, which select later points at a group's settings. All three store
 * through placeInSlot and end in countActiveSlots, whose total lets process leave an empty chain
 * at once. Processors made while the chain is unprepared are prepared later by prepare.
 */
#include "engine/voice/QVEffectChain.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVFiniteAudio.h"
#include "engine/modulation/QVModulationData.h"

#include <array>

QVEffectChain::QVEffectChain (QVTempoManager& tempoManagerToUse, int groupIndexToUse)
    : tempoManager (tempoManagerToUse),
      groupIndex (groupIndexToUse)
{
    // Room for the full maximum from the start, so that filling slots one after another does not
    // move the list.
    slots.reserve ((size_t) maxEffects);
}

QVEffectChain::~QVEffectChain()
{
    slots.clear();
}

void QVEffectChain::setGroup (int newGroupIndex, const int* tags, int tagCount) noexcept
{
    groupIndex = newGroupIndex;
    groupTags = tags;
    // A null list forces the count to 0, so a count never stands for tags that are not there; a
    // negative count becomes 0 as well.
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

    for (auto& processor : slots)
    {
        if (processor == nullptr)
            continue;

        processor->numChannels = 2;
        // The newest settings are fetched before prepareToPlay, so that preparing works from them.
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
    // Counts the leading channels that hold audio so far. Starting at 2, a processor of 4 channels
    // gets channels 2 and 3 copied from channel 0 and the count becomes 4; a second one of 4
    // channels then receives the first one's output untouched.
    int channelsFilled = numChannels;

    for (int slot = 0; slot < (int) slots.size(); ++slot)
    {
        auto* processor = slots[(size_t) slot].get();

        if (processor == nullptr)
            continue;

        if (processor->numChannels > channelsFilled)
        {
            // A processor that handles more channels than the chain carries gets the first
            // channel copied into the others.
            if (! buffer.hasBeenCleared())
                for (int ch = channelsFilled; ch < juce::jmin (processor->numChannels, buffer.getNumChannels()); ++ch)
                    buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());

            // Raised even when the copy was skipped for a cleared buffer: its channels are all
            // silent already, so they count as filled.
            channelsFilled = processor->numChannels;
        }

        // The slot number is passed, not a running count of processors played: with slot 0 empty,
        // the first processor to run is still effect 1.
        processor->processWithModulation (buffer, midi, data, level, groupIndex, slot, groupTags, groupTagCount, firstSample);
    }

    // A NaN or an infinity left in an effect's state would stay there for good: the chain
    // starts again from cleared state, and this block is silence.
    if (QVFiniteAudio::containsNonFinite (buffer, buffer.getNumChannels(), 0, buffer.getNumSamples()))
    {
        // The scan comes once, after the last slot, so it cannot tell which effect went wrong;
        // hence all of them are reset.
        resetProcessors();
        buffer.clear();
    }
}

void QVEffectChain::resetProcessors()
{
    for (auto& processor : slots)
    {
        if (processor != nullptr)
        {
            processor->refreshSettings();
            processor->reset();
            processor->snapToSettings();
        }
    }
}

void QVEffectChain::placeInSlot (int slot, std::shared_ptr<QVModulatableProcessorBase> processor)
{
    if (slot < (int) slots.size())
    {
        slots[(size_t) slot] = std::move (processor);
        return;
    }

    // An empty slot past the end is not stored. getProcessor answers null for it all the same.
    if (processor == nullptr)
        return;

    // With one slot in the list and slot 3 asked for, the resize adds empty slots 1 and 2 and the
    // push lands at index 3.
    slots.resize ((size_t) slot);
    slots.push_back (std::move (processor));
}

std::shared_ptr<QVModulatableProcessorBase> QVEffectChain::makeProcessor (const std::shared_ptr<QVEffectParameters>& setting,
                                                                          int typeCode)
{
    std::shared_ptr<QVModulatableProcessorBase> processor = QVEffectFactory::createProcessor (typeCode, tempoManager);

    if (processor != nullptr)
    {
        processor->setEffectSetting (setting);

        // In a chain not yet prepared the processor waits for prepare, which goes through all
        // slots.
        if (prepared.load())
            processor->prepareToPlay (sampleRate, blockSize);

        processor->disableWhenNotInUse = disableWhenNotInUse;
    }

    return processor;
}

namespace
{
    // The type code of a setting's newest values; 0 for none.
    int typeCodeOf (const std::shared_ptr<QVEffectParameters>& setting)
    {
        const auto values = setting != nullptr ? setting->getLatest() : nullptr;
        return values != nullptr ? values->typeCode : 0;
    }

    // Of the first 16 settings, one of a type that makes no effect takes no slot: the
    // effects after it move up, so that the effect index bindings give counts the effects
    // the chain plays. An empty setting keeps its place, empty.
    bool takesSlot (const std::shared_ptr<QVEffectParameters>& setting, int typeCode) noexcept
    {
        // An empty setting passes whatever its type. For the others, passing means the type has a
        // name, which the name comparisons in updateFromSettings and fillFrom go on to use.
        return setting == nullptr
            || (QVEffectFactory::getProcessorName (typeCode) != nullptr && QVEffectFactory::getProcessorKind (typeCode) != 0);
    }
}

void QVEffectChain::updateFromSettings (const Settings& settings)
{
    int slot = 0;

    // i walks the settings while slot walks the chain: for an effect, an unknown type and another
    // effect, the two effects land in slots 0 and 1. The limit applies to settings read, so a 17th
    // does not fill in for a skipped one.
    for (int i = 0; i < juce::jmin (maxEffects, (int) settings.size()); ++i)
    {
        const auto& setting = settings[(size_t) i];
        const auto typeCode = typeCodeOf (setting);

        if (! takesSlot (setting, typeCode))
            continue;

        if (setting == nullptr)
        {
            placeInSlot (slot++, nullptr);
            continue;
        }

        // Only the processor already in this very slot is considered. When the first of two
        // different effects goes, the second is made anew in slot 0 and loses its state; fillFrom,
        // by contrast, searches all slots.
        if (auto* existing = getProcessor (slot); existing != nullptr && existing->getName() == QVEffectFactory::getProcessorName (typeCode))
        {
            existing->setEffectSetting (setting);
            existing->disableWhenNotInUse = disableWhenNotInUse;
            ++slot;
            continue;
        }

        placeInSlot (slot++, makeProcessor (setting, typeCode));
    }

    // Emptied rather than cut off, so getNumSlots keeps its former size.
    for (size_t i = (size_t) slot; i < slots.size(); ++i)
        slots[i] = nullptr;

    countActiveSlots();
}

void QVEffectChain::fillFrom (const Settings& settings, const QVEffectChain* previous, int newBlockSize,
                              double newSampleRate, bool disableEffectsWhenNotInUse)
{
    slots.clear();
    blockSize = newBlockSize;
    sampleRate = newSampleRate;
    numChannels = 2;
    disableWhenNotInUse = disableEffectsWhenNotInUse;
    // Set before the loop, so that makeProcessor prepares each new processor on the spot.
    prepared = true;

    // A processor taken over is neither prepared again nor given the engine setting, so all of
    // these must match beforehand.
    const auto canTakeOver = previous != nullptr && previous->prepared.load() && previous->sampleRate == newSampleRate
                             && previous->blockSize == newBlockSize && previous->disableWhenNotInUse == disableEffectsWhenNotInUse;
    // Marks processors already claimed. If one setting appears twice, the second search passes
    // over the first match; otherwise one processor would sit in two slots and run twice per
    // block.
    std::array<bool, maxEffects> takenOver {};
    int slot = 0;

    for (int i = 0; i < juce::jmin (maxEffects, (int) settings.size()); ++i)
    {
        const auto& setting = settings[(size_t) i];
        const auto typeCode = typeCodeOf (setting);

        if (! takesSlot (setting, typeCode))
            continue;

        std::shared_ptr<QVModulatableProcessorBase> processor;

        if (canTakeOver && setting != nullptr)
        {
            // A bus chain's processors keep the setting they were made with (only player
            // chains change theirs, on the audio thread), so reading it here is safe.
            for (int j = 0; j < juce::jmin (maxEffects, (int) previous->slots.size()); ++j)
            {
                const auto& candidate = previous->slots[(size_t) j];

                // The setting must be the same object, not one with equal values. The name is
                // tested too, because the type inside that object may have changed since the
                // processor was made.
                if (! takenOver[(size_t) j] && candidate != nullptr && candidate->getEffectSetting() == setting
                    && candidate->getName() == QVEffectFactory::getProcessorName (typeCode))
                {
                    takenOver[(size_t) j] = true;
                    processor = candidate;
                    break;
                }
            }
        }

        if (processor == nullptr && setting != nullptr)
        {
            processor = makeProcessor (setting, typeCode);

            if (processor != nullptr)
                processor->numChannels = 2;
        }

        placeInSlot (slot++, std::move (processor));
    }

    countActiveSlots();
}

// Has to follow any change in which slots are filled, since process returns at once on a count of
// 0.
void QVEffectChain::countActiveSlots()
{
    int count = 0;

    for (auto& processor : slots)
        if (processor != nullptr)
            ++count;

    activeCount = count;
}

void QVEffectChain::setLayout (const std::vector<int>& kinds)
{
    slots.clear();

    // Here slot i is kind i: a kind that makes nothing leaves a gap instead of moving later ones
    // up, because select pairs slot i with setting i.
    for (int i = 0; i < juce::jmin ((int) kinds.size(), maxEffects); ++i)
    {
        std::shared_ptr<QVModulatableProcessorBase> processor;

        if (kinds[(size_t) i] != 0)
            processor = QVEffectFactory::createProcessor (kinds[(size_t) i], tempoManager);

        if (processor != nullptr)
        {
            if (prepared.load())
                processor->prepareToPlay (sampleRate, blockSize);

            processor->disableWhenNotInUse = disableWhenNotInUse;
        }

        placeInSlot (i, std::move (processor));
    }

    countActiveSlots();
}

void QVEffectChain::select (const Settings& settings, int newGroupIndex, const int* tags, int tagCount) noexcept
{
    setGroup (newGroupIndex, tags, tagCount);

    // Slots beyond the settings get null, so none keeps a setting of the group played before. The
    // processors' sound state is left alone; clearing it takes a call to resetProcessors.
    for (size_t i = 0; i < slots.size(); ++i)
        if (auto* processor = slots[i].get())
            processor->setEffectSetting (i < settings.size() ? settings[i] : nullptr);
}

void QVEffectChain::deselect() noexcept
{
    for (auto& processor : slots)
        if (processor != nullptr)
            processor->setEffectSetting (nullptr);

    // The tag list belongs to someone else, so the pointer goes along with the settings.
    setGroup (-1, nullptr, 0);
}

void QVEffectChain::setDisableWhenNotInUse (bool shouldDisable)
{
    // Kept as well as copied, for the processors that makeProcessor and setLayout create later.
    disableWhenNotInUse = shouldDisable;

    for (auto& processor : slots)
        if (processor != nullptr)
            processor->disableWhenNotInUse = shouldDisable;
}

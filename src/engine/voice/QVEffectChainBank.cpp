/*
 * Builds the effect chains for one state of the preset, reusing what it can from the bank before
 * it. The constructor first settles whether the older bank is compatible at all, then fills the
 * bus chains and after them the player chains, sharing a chain where its settings or layout are
 * unchanged. Afterwards the chains are just looked up.
 */
#include "engine/voice/QVEffectChainBank.h"

#include <algorithm>
#include <iterator>

// Bus settings compare as pointers: another object with equal values makes a different shape,
// while new values inside the same object do not.
bool QVEffectChainBank::Shape::operator== (const Shape& other) const noexcept
{
    return layouts == other.layouts && busSettings == other.busSettings && numPlayers == other.numPlayers
        && sampleRate == other.sampleRate && blockSize == other.blockSize
        && disableWhenNotInUse == other.disableWhenNotInUse;
}

QVEffectChainBank::QVEffectChainBank (QVTempoManager& tempoManager, Shape shapeToMake, const QVEffectChainBank* previous)
    : shape (std::move (shapeToMake))
{
    // Chains of the previous bank run at the same rate and block size with the same engine
    // setting, or nothing of them is taken over.
    const auto* older = previous != nullptr && previous->shape.sampleRate == shape.sampleRate
                                            && previous->shape.blockSize == shape.blockSize
                                            && previous->shape.disableWhenNotInUse == shape.disableWhenNotInUse
                            ? previous : nullptr;

    for (int bus = 0; bus < numBuses; ++bus)
    {
        auto& chain = busChains[(size_t) bus];
        const auto& settings = shape.busSettings[(size_t) bus];

        // With the very same settings the whole chain is shared. Otherwise fillFrom still looks
        // for single processors to keep.
        if (older != nullptr && older->shape.busSettings[(size_t) bus] == settings)
        {
            chain = older->busChains[(size_t) bus];
            continue;
        }

        chain = std::make_shared<QVEffectChain> (tempoManager, -1);
        chain->fillFrom (settings, older != nullptr ? older->busChains[(size_t) bus].get() : nullptr,
                         shape.blockSize, shape.sampleRate, shape.disableWhenNotInUse);
    }

    playerChains.resize (shape.layouts.size());

    for (size_t layout = 0; layout < shape.layouts.size(); ++layout)
    {
        // The chains of a layout are taken over as one list with an entry per player, so the
        // player counts must agree.
        if (older != nullptr && older->shape.numPlayers == shape.numPlayers)
        {
            const auto& kinds = shape.layouts[layout];
            const auto& olderLayouts = older->shape.layouts;

            if (const auto same = std::find (olderLayouts.begin(), olderLayouts.end(), kinds); same != olderLayouts.end())
            {
                // A layout may have changed its position: if the older bank had layouts A and B
                // and this one has just B, entry 1 there becomes entry 0 here.
                playerChains[layout] = older->playerChains[(size_t) std::distance (olderLayouts.begin(), same)];
                continue;
            }
        }

        for (int slot = 0; slot < shape.numPlayers; ++slot)
        {
            auto chain = std::make_shared<QVEffectChain> (tempoManager);
            chain->setLayout (shape.layouts[layout]);
            chain->setDisableWhenNotInUse (shape.disableWhenNotInUse);
            // Comes after setLayout, which finds the chain unprepared and leaves the processors
            // alone, so they are prepared once.
            chain->prepare (shape.blockSize, 2, true, shape.sampleRate);
            playerChains[layout].push_back (std::move (chain));
        }
    }
}

QVEffectChain* QVEffectChainBank::getPlayerChain (int layout, int playerSlot) noexcept
{
    if (! juce::isPositiveAndBelow (layout, (int) playerChains.size())
        || ! juce::isPositiveAndBelow (playerSlot, (int) playerChains[(size_t) layout].size()))
        return nullptr;

    return playerChains[(size_t) layout][(size_t) playerSlot].get();
}

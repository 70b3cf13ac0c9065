#include "engine/voice/QVEffectChainBank.h"

bool QVEffectChainBank::Shape::operator== (const Shape& other) const noexcept
{
    return layouts == other.layouts && busSettings == other.busSettings && numPlayers == other.numPlayers
        && sampleRate == other.sampleRate && blockSize == other.blockSize
        && disableWhenNotInUse == other.disableWhenNotInUse;
}

QVEffectChainBank::QVEffectChainBank (QVTempoManager& tempoManager, Shape shapeToMake)
    : shape (std::move (shapeToMake))
{
    const auto prepareChain = [this] (QVEffectChain& chain)
    {
        chain.setDisableWhenNotInUse (shape.disableWhenNotInUse);
        chain.prepare (shape.blockSize, 2, true, shape.sampleRate);
    };

    for (int bus = 0; bus < numBuses; ++bus)
    {
        auto& chain = busChains[(size_t) bus];
        chain = std::make_unique<QVEffectChain> (tempoManager, -1);
        chain->updateFromSettings (shape.busSettings[(size_t) bus]);
        prepareChain (*chain);
    }

    playerChains.resize (shape.layouts.size());

    for (size_t layout = 0; layout < shape.layouts.size(); ++layout)
    {
        for (int slot = 0; slot < shape.numPlayers; ++slot)
        {
            auto chain = std::make_unique<QVEffectChain> (tempoManager);
            chain->setLayout (shape.layouts[layout]);
            prepareChain (*chain);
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

#pragma once

#include "engine/voice/QVEffectChain.h"

#include <array>
#include <memory>
#include <vector>

class QVTempoManager;

// Every effect chain the audio thread runs for one state of the preset, made and prepared on
// the message thread before the audio thread can reach them: one chain per output bus, and
// for each layout of group effects one chain per player. At note start a player takes the
// chain of its own slot for its group's layout, points it at the group's settings and
// resets it (QVEffectChain::select), so note start builds nothing.
class QVEffectChainBank
{
public:
    static constexpr int numBuses = 17;

    // What the chains are made for; a bank that was made for the same shape can be kept.
    struct Shape
    {
        std::vector<std::vector<int>> layouts;                      // processor kinds per slot
        std::array<QVEffectChain::Settings, numBuses> busSettings;  // 0 the main bus
        int numPlayers = 0;
        double sampleRate = 44100.0;
        int blockSize = 512;
        bool disableWhenNotInUse = false;

        bool operator== (const Shape& other) const noexcept;
    };

    QVEffectChainBank (QVTempoManager& tempoManager, Shape shape);

    const Shape& getShape() const noexcept  { return shape; }

    QVEffectChain& getBusChain (int bus) noexcept  { return *busChains[(size_t) bus]; }

    // The chain of a player slot for a layout; null for a layout or slot the bank has not.
    QVEffectChain* getPlayerChain (int layout, int playerSlot) noexcept;

private:
    Shape shape;
    std::array<std::unique_ptr<QVEffectChain>, numBuses> busChains;
    std::vector<std::vector<std::unique_ptr<QVEffectChain>>> playerChains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectChainBank)
};

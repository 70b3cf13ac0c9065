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
//
// A bank made for a new state takes over from the bank of the previous one what still fits,
// so that an edit does not cut the effects' tails: a bus chain whose settings did not change
// whole, the processors of a changed bus chain that play the same settings as before, and a
// layout's player chains when the same layout is still there. What is taken over is shared
// between the two banks; the audio thread runs a bus chain only through the state of its
// block and a player chain only for the player's one note, so never through both at once.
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

    // previous: the bank of the state this one replaces (or null); nothing of it is changed.
    QVEffectChainBank (QVTempoManager& tempoManager, Shape shape, const QVEffectChainBank* previous = nullptr);

    const Shape& getShape() const noexcept  { return shape; }

    QVEffectChain& getBusChain (int bus) noexcept  { return *busChains[(size_t) bus]; }

    // The chain of a player slot for a layout; null for a layout or slot the bank has not.
    QVEffectChain* getPlayerChain (int layout, int playerSlot) noexcept;

private:
    Shape shape;
    std::array<std::shared_ptr<QVEffectChain>, numBuses> busChains;
    std::vector<std::vector<std::shared_ptr<QVEffectChain>>> playerChains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectChainBank)
};

#pragma once

#include <cstdint>

// The four-stage rate/level envelope of one FM operator. Rates and levels run 0..99; the
// level lives in a log2 domain (2^24 per doubling of amplitude), rises with a step that
// shrinks as it nears full level and falls in a straight line, and a stage that would not
// move the level waits a time taken from the rate instead. The fourth stage waits for the
// key to come up. Evaluated once per 64 samples on the audio thread; the gain holds between
// evaluations. Integer arithmetic throughout, so the same rates sound the same at any
// sample rate.
class QVFMOperatorEnvelope
{
public:
    static constexpr int numStages = 4;
    static constexpr int finishedStage = 4;
    static constexpr int samplesPerEvaluation = 64;

    // Level 99: gain 1.
    static constexpr std::int64_t fullLevel = 192937984;

    // Note start: copies the rates and levels, starts from level 0 with the key down and
    // the tick counter at 63, so the operator's first sample evaluates.
    void start (const int (&rates)[numStages], const int (&levels)[numStages], double sampleRate) noexcept;

    // Key up: the fourth stage begins from wherever the level is. Only once per note.
    void release() noexcept;

    // One evaluation: waits, moves or changes stage, and returns the new gain.
    float evaluate() noexcept;

    // Finished and silent: level 0, stage 4, key up.
    void reset() noexcept;

    // Finished with a silent last level: nothing more will sound.
    bool hasEnded() const noexcept    { return stage >= finishedStage && stageLevels[3] == 0; }

    float getGain() const noexcept    { return gain; }
    int getStage() const noexcept     { return stage; }
    std::int64_t getLevel() const noexcept { return level; }
    std::int64_t getHold() const noexcept  { return hold; }
    std::int64_t getRateMultiplier() const noexcept { return rateMultiplier; }
    bool isKeyDown() const noexcept   { return keyDown; }

    // Counts the operator's samples between evaluations: 0..63.
    int tickCounter = 0;

    static float gainForLevel (std::int64_t level) noexcept;

private:
    void advance (int newStage) noexcept;

    int rates[numStages] {};
    int stageLevels[numStages] {};
    std::int64_t rateMultiplier = 1 << 24;
    std::int64_t level = 0;
    std::int64_t target = 0;
    bool rising = false;
    int stage = finishedStage;
    std::int64_t increment = 0;
    bool keyDown = false;
    std::int64_t hold = 0;
    float gain = 0.0f;
};

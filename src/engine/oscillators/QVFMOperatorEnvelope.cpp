/*
 * Moves an operator's level in integer steps and converts it to a gain. start and release choose a
 * stage through advance, which works out its target, direction, step and any wait; evaluate then
 * spends the wait or moves the level, and calls advance itself when a stage is done. The level
 * must be current before advance runs, because direction and wait come from comparing it with the
 * target.
 */
#include "engine/oscillators/QVFMOperatorEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Output levels 0..19 in the log domain; 20 and above are level + 28.
    constexpr int levelTable[20] { 0, 5, 9, 13, 17, 20, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 42, 43, 45, 46 };

    // How long a stage that leaves the level where it is waits, in samples at 44.1 kHz, for
    // rates 0..76; faster rates wait 20 × (99 - rate).
    constexpr int holdTable[77] {
        1764000, 1764000, 1411200, 1411200, 1190700, 1014300, 992250, 882000, 705600, 705600, 584325,
        507150, 502740, 441000, 418950, 352800, 308700, 286650, 253575, 220500, 220500, 176400, 145530,
        145530, 125685, 110250, 110250, 88200, 88200, 74970, 61740, 61740, 55125, 48510, 44100, 37485,
        31311, 30870, 27562, 27562, 22050, 18522, 17640, 15435, 14112, 13230, 11025, 9261, 9261, 7717,
        6615, 6615, 5512, 5512, 4410, 3969, 3969, 3439, 2866, 2690, 2249, 1984, 1896, 1808, 1411, 1367,
        1234, 1146, 926, 837, 837, 705, 573, 573, 529, 441, 441
    };

    constexpr std::int64_t unity = std::int64_t (1) << 24;
    constexpr std::int64_t attackFloor = std::int64_t (1716) << 16;
    constexpr std::int64_t attackCeiling = std::int64_t (17) << 24;
}

float QVFMOperatorEnvelope::gainForLevel (std::int64_t levelToConvert) noexcept
{
    return std::exp2f ((float) (levelToConvert - fullLevel) / (float) unity);
}

void QVFMOperatorEnvelope::start (const int (&newRates)[numStages], const int (&newLevels)[numStages], double sampleRate) noexcept
{
    const auto wholeRate = (std::int64_t) sampleRate;
    // At 88200 Hz this is half of unity, so an evaluation, which then spans half the time, moves
    // the level half as far. A rate below 1 counts as 44100.
    rateMultiplier = wholeRate > 0 ? std::max<std::int64_t> (1, 44100 * unity / wholeRate) : unity;

    for (int s = 0; s < numStages; ++s)
    {
        rates[s] = std::clamp (newRates[s], 0, 99);
        stageLevels[s] = std::clamp (newLevels[s], 0, 99);
    }

    level = 0;
    keyDown = true;
    tickCounter = samplesPerEvaluation - 1;
    advance (0);
    gain = gainForLevel (level);
}

void QVFMOperatorEnvelope::release() noexcept
{
    if (! keyDown)
        return;

    keyDown = false;
    advance (3);
}

void QVFMOperatorEnvelope::reset() noexcept
{
    level = 0;
    target = 0;
    rising = false;
    stage = finishedStage;
    keyDown = false;
    hold = 0;
    tickCounter = 0;
    // Set directly, because even level 0 converts to a gain just above zero.
    gain = 0.0f;
}

void QVFMOperatorEnvelope::advance (int newStage) noexcept
{
    stage = newStage;

    if (stage > 3)
        return;

    const auto l = stageLevels[stage];
    const auto scaled = l >= 20 ? l + 28 : levelTable[l];
    // Level 99 becomes 127, then 63 * 64 - 1088 = 2944, and shifted by 16 that is fullLevel. Low
    // levels stop at 16, so the target is above 0 and the first stage starts out rising.
    const auto a = std::max ((scaled >> 1) * 64 - 1088, 16);
    target = (std::int64_t) a << 16;
    rising = level < target;

    const auto q = std::min ((rates[stage] * 41) >> 6, 63);

    // A stage that does not move the level (and a silent first level, which delays the
    // note) waits instead.
    const auto delaysStart = stage == 0 && stageLevels[0] == 0;

    if (level == target || delaysStart)
    {
        const auto r = rates[stage];
        // Rate 90 gives 180 samples, which at 44100 Hz run out on the third evaluation: 116, 52,
        // then below zero.
        std::int64_t count = r > 99 ? 0 : r <= 76 ? holdTable[r] : 20 * (99 - r);

        if (delaysStart && r <= 76)
            count /= 20;

        hold = (count * rateMultiplier) >> 24;
    }
    else
    {
        hold = 0;
    }

    // Four steps of q double the speed: rate 50 gives q 32 and 4 << 16, which is 1/64 of a
    // doubling per evaluation at 44100 Hz.
    increment = (((std::int64_t) (4 + (q & 3)) << ((q >> 2) + 8)) * rateMultiplier) >> 24;
}

float QVFMOperatorEnvelope::evaluate() noexcept
{
    auto moves = true;

    if (hold != 0)
    {
        hold -= samplesPerEvaluation;

        if (hold > 0)
        {
            moves = false;
        }
        else
        {
            hold = 0;
            // The same evaluation goes on to move the new stage, unless advance has set another
            // wait.
            advance (stage + 1);
        }
    }

    // The finished stage passes neither test, so its level stays where it is.
    if (moves && hold == 0 && (stage <= 2 || (stage == 3 && ! keyDown)))
    {
        if (rising)
        {
            if (level < attackFloor)
                level = attackFloor;

            // From attackFloor the factor is 10 and near full level 5, so a rise slows as it goes.
            const auto slowing = (attackCeiling - level) >> 24;
            level += increment * slowing;

            if (level >= target)
            {
                level = target;
                advance (stage + 1);
            }
        }
        else
        {
            level -= increment;

            if (level <= target)
            {
                level = target;
                advance (stage + 1);
            }
        }
    }

    gain = gainForLevel (level);
    return gain;
}

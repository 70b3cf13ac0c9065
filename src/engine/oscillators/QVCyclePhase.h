#pragma once

#include <cmath>
#include <cstdint>

// A place in one cycle of a table, kept as a 32-bit fraction of the cycle. A step is one
// integer addition whose overflow is the wrap at the cycle's end, so the phase never leaves
// the table whatever the step or the skip; a table of another length reads the same place
// in the cycle; and the next step does not wait on floating-point arithmetic, which is what
// bounds an oscillator that the player asks for one sample at a time.
namespace QVCyclePhase
{
    constexpr double cycle = 4294967296.0;    // 2^32: one whole cycle

    // The step of `cycles` cycles per sample: whole cycles drop out, a negative step runs
    // backwards, anything not finite stands still.
    inline std::uint32_t stepFor (double cycles) noexcept
    {
        if (! std::isfinite (cycles))
            return 0;

        const auto fraction = cycles - std::floor (cycles);
        return (std::uint32_t) (std::uint64_t) (fraction * cycle);
    }

    // What `samples` steps add up to (taken as unsigned), in one multiplication.
    inline std::uint32_t stepsOf (std::uint32_t step, int samples) noexcept
    {
        return (std::uint32_t) ((std::uint64_t) step * (unsigned) samples);
    }

    // The point of a table of `length` points at or before the phase, and the fraction of
    // the way to the next point.
    struct Place
    {
        int index;
        float fraction;
    };

    inline Place placeIn (std::uint32_t phase, int length) noexcept
    {
        const auto position = (std::uint64_t) phase * (std::uint32_t) length;
        return { (int) (position >> 32), (float) (std::uint32_t) position * 0x1p-32f };
    }

    // The phase in table points, always below the length.
    inline float toPoints (std::uint32_t phase, int length) noexcept
    {
        const auto points = (float) ((double) phase * (double) length / cycle);
        return points < (float) length ? points : std::nextafter ((float) length, 0.0f);
    }

    // A position in table points (any value: whole cycles drop out) as a phase.
    inline std::uint32_t fromPoints (float points, int length) noexcept
    {
        return length > 0 ? stepFor ((double) points / (double) length) : 0;
    }
}

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// A stack blur: a tent-shaped approximation of a Gaussian blur whose cost per pixel does not
// depend on the radius. One horizontal and one vertical pass, integer sums, and a multiply
// and shift from these tables in place of a division by the stack's weight (r + 1)^2.
namespace QVStackBlurTables
{
    constexpr int numRadii = 255;

    // floor (log2 (512 (r + 1)^2)): enough bits that the multiplier's rounding stays below 1/256.
    constexpr std::uint8_t shiftFor (int r)
    {
        const auto weight = (std::uint64_t) 512 * (std::uint64_t) (r + 1) * (std::uint64_t) (r + 1);
        std::uint8_t shift = 0;

        while (((std::uint64_t) 1 << (shift + 1)) <= weight)
            ++shift;

        return shift;
    }

    // ceil (2^shift / (r + 1)^2)
    constexpr std::uint16_t multiplierFor (int r)
    {
        const auto weight = (std::uint64_t) (r + 1) * (std::uint64_t) (r + 1);
        return (std::uint16_t) ((((std::uint64_t) 1 << shiftFor (r)) + weight - 1) / weight);
    }

    template <typename T, T (*rule) (int)>
    constexpr std::array<T, numRadii> makeTable()
    {
        std::array<T, numRadii> table {};

        for (int r = 0; r < numRadii; ++r)
            table[(size_t) r] = rule (r);

        return table;
    }

    inline constexpr auto stackBlurShift = makeTable<std::uint8_t, shiftFor>();
    inline constexpr auto stackBlurMultiplier = makeTable<std::uint16_t, multiplierFor>();
}

// Blurs the image in place, every channel alike (ARGB alpha included, in its premultiplied
// form). The radius is limited to 2..254. A null image is left alone; the caller makes the
// pixel data unshared first when other images share it.
void stackBlur (juce::Image& image, unsigned int radius);

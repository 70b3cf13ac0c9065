#pragma once

// Holds the parameters an effect computes with to the range its algorithm is safe in, before
// the audio thread uses them. juce::jlimit lets a NaN through (every comparison with it is
// false), and one NaN in a filter's coefficients, a read position or a gain ramp stays in the
// effect's state for good; here it becomes the fallback instead. Infinities are held to the
// range like any other value. Safe on the audio thread.
namespace QVParameterLimits
{
    // value within [low, high]; fallback (held to the range too) for a NaN.
    template <typename Type>
    constexpr Type limit (Type low, Type high, Type value, Type fallback) noexcept
    {
        if (value != value)
            value = fallback;

        if (value != value || value < low)
            return low;

        return high < value ? high : value;
    }

    // value within [low, high]; low for a NaN.
    template <typename Type>
    constexpr Type limit (Type low, Type high, Type value) noexcept
    {
        return limit (low, high, value, low);
    }
}

#pragma once

// The value of a single-cycle table at a fractional phase, interpolated linearly towards the
// next point; the table's guard sample makes the last step read its first point again.
inline float readTableAt (const float* table, float phase) noexcept
{
    const auto i = (int) phase;
    const auto a = table[i];
    return a + (table[i + 1] - a) * (phase - (float) i);
}

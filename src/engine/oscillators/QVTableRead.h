#pragma once

#include "engine/oscillators/QVCyclePhase.h"

// The value of a single-cycle table at a place, interpolated linearly towards the next
// point; the table's guard sample makes the last step read its first point again.
inline float readTableAt (const float* table, QVCyclePhase::Place place) noexcept
{
    const auto a = table[place.index];
    return a + (table[place.index + 1] - a) * place.fraction;
}

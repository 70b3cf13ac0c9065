#pragma once

#include <cmath>

// Helpers of the oscillators that run their partials as rotating phasors.
namespace QVPhasors
{
    // Four floats handled as one vector: phasor arrays are laid out four to a vector.
    using Float4 = float __attribute__ ((vector_size (16), may_alias));

    // Rotation by rotation, rounding lets a phasor's length drift; dividing each by its
    // length from time to time keeps the partials at their level.
    inline void renormalize (float* sines, float* cosines, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const auto length = std::sqrt (sines[k] * sines[k] + cosines[k] * cosines[k]);

            if (length > 0.0f)
            {
                sines[k] /= length;
                cosines[k] /= length;
            }
        }
    }
}

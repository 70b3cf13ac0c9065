#include "engine/voice/QVVelocityPreprocessor.h"

#include <cmath>

QVVelocityPreprocessor::QVVelocityPreprocessor()
{
    positiveCompand.initialise ([] (float x)
                                {
                                    return x > 0.5f ? 0.5f + std::pow (std::abs (x - 0.5f), 0.2f) / 1.74f
                                                    : 0.5f - std::pow (0.5f - x, 0.2f) / 1.74f;
                                },
                                0.0f, 1.0f, 1024);

    negativeCompand.initialise ([] (float x) { return std::pow ((x - 0.5f) * 1.74f, 5.0f) + 0.5f; },
                                0.0f, 1.0f, 1024);
}

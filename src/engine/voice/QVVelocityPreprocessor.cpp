/*
 * Shapes one note-on velocity at a time: it is scaled to 0..1, bent by drive, bent by compression,
 * mapped onto the output range, varied at random and turned back into an integer. The constructor
 * fills the two compression tables once, and processVelocity looks the curves up there.
 */
#include "engine/voice/QVVelocityPreprocessor.h"

#include "shared/QVIdentifiers.h"

#include <cmath>

juce::Random& QVVelocityPreprocessor::threadRandom() noexcept
{
    thread_local juce::Random random;   // default construction seeds it randomly
    return random;
}

QVVelocityPreprocessor::QVVelocityPreprocessor()
{
    // 0.5 to the power 0.2 is about 0.87, and dividing by 1.74 makes it about 0.5, so the curve
    // runs from about 0 through 0.5 to about 1.
    positiveCompand.initialise ([] (float x)
                                {
                                    return x > 0.5f ? 0.5f + std::pow (std::abs (x - 0.5f), 0.2f) / 1.74f
                                                    : 0.5f - std::pow (0.5f - x, 0.2f) / 1.74f;
                                },
                                0.0f, 1.0f, 1024);

    negativeCompand.initialise ([] (float x) { return std::pow ((x - 0.5f) * 1.74f, 5.0f) + 0.5f; },
                                0.0f, 1.0f, 1024);
}

int QVVelocityPreprocessor::processVelocity (int velocity) const noexcept
{
    return processVelocity (velocity, threadRandom());
}

int QVVelocityPreprocessor::processVelocity (int velocity, juce::Random& randomSource) const noexcept
{
    // The fields may change under us (the message thread writes them while notes start):
    // read each once, so that one velocity is shaped by one value of each.
    const float d = drive.load();
    const float c = compression.load();
    const int low = outLow.load();
    const int high = outHigh.load();
    const int r = random.load();

    float x = (float) juce::jlimit (0, 127, velocity) / 127.0f;

    if (d > 0.0f)
    {
        x = x * (1.0f - d) + d * QVIdentifiers::tanhTable (5.0f * x);
    }
    else if (d < 0.0f)
    {
        // The input stays short of 1, where atanh is infinite. As d is negative, -d is the share
        // of the curve: at -0.25 the result is 0.75 x plus 0.25 a.
        const float a = juce::jlimit (0.0f, 1.0f, QVIdentifiers::atanhTable (juce::jlimit (0.001f, 0.999f, x)) / 5.0f);
        x = x * (1.0f + d) - d * a;
    }

    if (c > 0.0f)
        x = x * (1.0f - c) + c * positiveCompand (juce::jlimit (0.0f, 1.0f, x));
    else if (c < 0.0f)
        x = x * (1.0f + c) - c * negativeCompand (juce::jlimit (0.0f, 1.0f, x));

    float y = x * (float) (high - low) / 127.0f + (float) low / 127.0f;

    if (r > 0)
    {
        y += (randomSource.nextFloat() - 0.5f) * 2.0f * (float) r / 127.0f;

        if (y < 0.0f)
            return 0;

        if (y > 1.0f)
            return 127;
    }

    const float scaled = y * 127.0f;

    if (scaled < 0.0f)
        return 0;

    if (scaled > 127.0f)
        return 127;

    return (int) scaled;
}

/*
 * Smooths a pushed expression value with separate times for rising and falling. pushInput sets the
 * target of two ramps, and each sample moves the output along the one that matches its direction
 * while the other is held at the same value. Smoothing times and amount travel from the element
 * through the exchange to takeSettings. Ramp lengths are counted in samples, so a new time or
 * sample rate means setting them again.
 */
#include "engine/modulation/QVMPEExpressionModulator.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

QVMPEExpressionModulator::QVMPEExpressionModulator (QVModulatorSet& owner, const juce::Identifier& kind,
                                                    const juce::ValueTree& newElement)
    : QVModulator (owner, kind)
{
    QVMPEExpressionModulator::setValueTree (newElement);
    getNextValue();
}

QVMPEExpressionModulator::~QVMPEExpressionModulator()
{
    element.removeListener (this);
}

void QVMPEExpressionModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    readProperty (QVIdentifiers::fallingSmoothingTime);
    readProperty (QVIdentifiers::modAmount);
    readProperty (QVIdentifiers::risingSmoothingTime);

    auto next = settings;
    exchange.take (next);
    // Sets both ramp lengths even when the times equal those in effect. This touches audio-thread
    // state, so no block may run meanwhile.
    apply (next, true);

    readBindings (element, 0.0, 1.0);
    element.addListener (this);
}

void QVMPEExpressionModulator::setRampLength (Ramp& ramp, float seconds) noexcept
{
    // Rate and time are both single precision, and so is their product.
    const float steps = std::floor (sampleRate * seconds);
    // At 48 kHz, 0.25 s gives 12,000 steps; zero or negative times give 0. The cap is compared in
    // double because a float cannot hold the largest int exactly and would round it up past the
    // range.
    ramp.reset (steps > 0.0f ? (int) std::min ((double) steps, (double) std::numeric_limits<int>::max()) : 0);
}

void QVMPEExpressionModulator::readProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::risingSmoothingTime)
        edited.risingTime = QVNumbers::readFloat (element, name, 0.0f) / 1000.0f;
    else if (name == QVIdentifiers::fallingSmoothingTime)
        edited.fallingTime = QVNumbers::readFloat (element, name, 0.0f) / 1000.0f;
    else if (name == QVIdentifiers::modAmount)
        edited.modAmount = readModAmount (element);
    else
    {
        if (name == QVIdentifiers::enabled)
            readEnabled (element);

        return;
    }

    exchange.publish (edited);
}

void QVMPEExpressionModulator::takeSettings() noexcept
{
    auto next = settings;

    if (exchange.take (next))
        apply (next, false);
}

void QVMPEExpressionModulator::apply (const Settings& next, bool all) noexcept
{
    // Both comparisons need the old settings, so they are made before the assignment. A ramp whose
    // time is unchanged is left alone, so an edit of the amount does not disturb a glide in
    // progress.
    const auto risingChanged = all || next.risingTime != settings.risingTime;
    const auto fallingChanged = all || next.fallingTime != settings.fallingTime;
    settings = next;

    if (risingChanged)
        setRampLength (risingRamp, settings.risingTime);

    if (fallingChanged)
        setRampLength (fallingRamp, settings.fallingTime);
}

void QVMPEExpressionModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == element)
        readProperty (name);
}

void QVMPEExpressionModulator::setSampleRate (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    setRampLength (risingRamp, settings.risingTime);
    setRampLength (fallingRamp, settings.fallingTime);
}

void QVMPEExpressionModulator::pushInput (float value)
{
    input = value;

    // The first value has nothing to glide from: both ramps are placed on it, and the next sample
    // takes the output straight there. Later values only move the targets.
    if (! hasInput)
    {
        risingRamp.setCurrentAndTargetValue (value);
        fallingRamp.setCurrentAndTargetValue (value);
        hasInput = true;
        return;
    }

    risingRamp.setTargetValue (value);
    fallingRamp.setTargetValue (value);
}

namespace
{
    // One sample of the asymmetric smoothing from a towards the input b: a rise follows the
    // rising ramp, a fall the falling ramp, and the ramp not in use waits at the value.
    template <typename Ramp>
    inline float smoothOneSample (float a, float b, Ramp& rising, Ramp& falling) noexcept
    {
        if (a < b)
        {
            a = rising.getNextValue();
            // Held where the rise has got to, so that when pushInput next sets a lower target, the
            // fall starts from the present output and not from an older value.
            falling.setCurrentAndTargetValue (a);
        }

        if (b < a)
        {
            a = falling.getNextValue();
            rising.setCurrentAndTargetValue (a);
        }

        // On arrival both ramps are pinned to the value, which is what lets skipSamples stop
        // early.
        if (a == b)
        {
            rising.setCurrentAndTargetValue (a);
            falling.setCurrentAndTargetValue (a);
        }

        return a;
    }
}

float QVMPEExpressionModulator::getNextValue()
{
    output = smoothOneSample (output, input, risingRamp, fallingRamp);
    return output;
}

void QVMPEExpressionModulator::skipSamples (int numSamples)
{
    // Stepped on local copies, which stay in registers; once the output has reached the
    // input nothing moves any more, so the remaining samples change nothing.
    auto rising = risingRamp;
    auto falling = fallingRamp;
    float a = output;

    for (int i = 0; i < numSamples; ++i)
    {
        a = smoothOneSample (a, input, rising, falling);

        if (a == input)
            break;
    }

    // Ramps and output go back together; the next sample has to continue from one consistent
    // position.
    risingRamp = rising;
    fallingRamp = falling;
    output = a;
}

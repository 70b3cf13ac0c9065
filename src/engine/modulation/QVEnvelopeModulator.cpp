#include "engine/modulation/QVEnvelopeModulator.h"

#include "model/QVIdentifiers.h"

#include <algorithm>
#include <cmath>

QVEnvelopeModulator::QVEnvelopeModulator (QVModulatorSet& owner, const juce::ValueTree& newElement)
    : QVModulator (owner, QVIdentifiers::envelope)
{
    QVEnvelopeModulator::setValueTree (newElement);
    output = envelope.getNextSample();
}

QVEnvelopeModulator::~QVEnvelopeModulator()
{
    element.removeListener (this);
}

void QVEnvelopeModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    for (const auto* name : { &QVIdentifiers::attack, &QVIdentifiers::attackCurve, &QVIdentifiers::decay,
                              &QVIdentifiers::decayCurve, &QVIdentifiers::modAmount, &QVIdentifiers::sustain,
                              &QVIdentifiers::release, &QVIdentifiers::releaseCurve })
        readProperty (*name);

    readBindings (element, 0.0, 1.0);
    element.addListener (this);
}

std::uint64_t QVEnvelopeModulator::stageLength (float seconds) const noexcept
{
    const float ms = std::max (0.0f, seconds * 1000.0f);
    const double count = std::min (std::floor ((double) ms * (envelope.sampleRate / 1000.0)), 1.0e18);
    return std::max<std::uint64_t> (1, count > 0.0 ? (std::uint64_t) count : 0);
}

void QVEnvelopeModulator::readProperty (const juce::Identifier& name)
{
    const auto read = [this, &name] (float fallback) { return (float) element.getProperty (name, fallback); };

    if (name == QVIdentifiers::attack)
    {
        envelope.attack = read (0.0f);
        envelope.attackSamples = stageLength (envelope.attack);
    }
    else if (name == QVIdentifiers::decay)
    {
        envelope.decay = read (0.0f);
        envelope.decaySamples = stageLength (envelope.decay);
    }
    else if (name == QVIdentifiers::release)
    {
        envelope.release = read (0.5f);
        envelope.releaseSamples = stageLength (envelope.release);
    }
    else if (name == QVIdentifiers::attackCurve)
    {
        envelope.attackCurve = envelope.activeAttackCurve = read (-100.0f);
    }
    else if (name == QVIdentifiers::decayCurve)
    {
        envelope.decayCurve = envelope.activeDecayCurve = read (100.0f);
    }
    else if (name == QVIdentifiers::releaseCurve)
    {
        envelope.releaseCurve = envelope.activeReleaseCurve = read (100.0f);
    }
    else if (name == QVIdentifiers::sustain)
    {
        envelope.sustain = envelope.sustainTarget = juce::jlimit (0.0f, 1.0f, read (1.0f));
    }
    else if (name == QVIdentifiers::modAmount)
    {
        modAmount = readModAmount (element);
    }
    else if (name == QVIdentifiers::enabled)
    {
        readEnabled (element);
    }
}

void QVEnvelopeModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == element)
        readProperty (name);
}

void QVEnvelopeModulator::setSampleRate (double sampleRate)
{
    envelope.setSampleRate (sampleRate);
}

void QVEnvelopeModulator::noteStarted()
{
    envelope.noteOn();
}

void QVEnvelopeModulator::noteReleased()
{
    envelope.noteOff();
}

void QVEnvelopeModulator::reset()
{
    envelope.reset();
    getNextValue();
}

float QVEnvelopeModulator::getNextValue()
{
    output = envelope.getNextSample();
    return output;
}

void QVEnvelopeModulator::skipSamples (int numSamples)
{
    envelope.skipSamples (numSamples);
}

/*
 * Feeds an ADSR envelope from the properties of a value tree element and steps it sample by
 * sample. A property change is read into the edited settings, which are published whole through
 * the exchange; takeSettings fetches them on the audio side and apply writes the differences into
 * the envelope. The modulation amount never enters the envelope: it only scales the output when
 * that is asked for.
 */
#include "engine/modulation/QVEnvelopeModulator.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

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

// Also writes the settings in effect and the envelope, which belong to the audio thread, so no
// block may run meanwhile. The listener is attached last, once values and bindings match the new
// element.
void QVEnvelopeModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    for (const auto* name : { &QVIdentifiers::attack, &QVIdentifiers::attackCurve, &QVIdentifiers::decay,
                              &QVIdentifiers::decayCurve, &QVIdentifiers::modAmount, &QVIdentifiers::sustain,
                              &QVIdentifiers::release, &QVIdentifiers::releaseCurve })
        readProperty (*name);

    // Every value goes into the envelope, as it would for a new modulator.
    auto next = settings;
    exchange.take (next);
    apply (next, true);

    readBindings (element, 0.0, 1.0);
    element.addListener (this);
}

// Half a second at 48 kHz gives 500 ms times 48, or 24,000 samples. Zero and negative times give
// 1, so a stage length is never 0, and the cap keeps the conversion to an integer within range.
std::uint64_t QVEnvelopeModulator::stageLength (float seconds) const noexcept
{
    const float ms = std::max (0.0f, seconds * 1000.0f);
    const double count = std::min (std::floor ((double) ms * (envelope.sampleRate / 1000.0)), 1.0e18);
    return std::max<std::uint64_t> (1, count > 0.0 ? (std::uint64_t) count : 0);
}

void QVEnvelopeModulator::readProperty (const juce::Identifier& name)
{
    const auto read = [this, &name] (float fallback) { return QVNumbers::readFloat (element, name, fallback); };

    if (name == QVIdentifiers::attack)            edited.attack = read (0.0f);
    else if (name == QVIdentifiers::decay)        edited.decay = read (0.0f);
    else if (name == QVIdentifiers::release)      edited.release = read (0.5f);
    else if (name == QVIdentifiers::attackCurve)  edited.attackCurve = read (-100.0f);
    else if (name == QVIdentifiers::decayCurve)   edited.decayCurve = read (100.0f);
    else if (name == QVIdentifiers::releaseCurve) edited.releaseCurve = read (100.0f);
    else if (name == QVIdentifiers::sustain)      edited.sustain = juce::jlimit (0.0f, 1.0f, read (1.0f));
    else if (name == QVIdentifiers::modAmount)    edited.modAmount = readModAmount (element);
    else
    {
        // The enabled flag bypasses the exchange, and a name not handled here publishes nothing.
        if (name == QVIdentifiers::enabled)
            readEnabled (element);

        return;
    }

    exchange.publish (edited);
}

void QVEnvelopeModulator::takeSettings() noexcept
{
    auto next = settings;

    if (exchange.take (next))
        apply (next, false);
}

// Compares against the settings in effect, so those may be replaced only at the end.
void QVEnvelopeModulator::apply (const Settings& next, bool all) noexcept
{
    // Only what changed: a curve rewritten while a stage runs would bend the running stage.
    if (all || next.attack != settings.attack)
    {
        envelope.attack = next.attack;
        envelope.attackSamples = stageLength (next.attack);
    }

    if (all || next.decay != settings.decay)
    {
        envelope.decay = next.decay;
        envelope.decaySamples = stageLength (next.decay);
    }

    if (all || next.release != settings.release)
    {
        envelope.release = next.release;
        envelope.releaseSamples = stageLength (next.release);
    }

    // The active curve is written along with the configured one, so a changed curve also reaches a
    // stage already running.
    if (all || next.attackCurve != settings.attackCurve)
        envelope.attackCurve = envelope.activeAttackCurve = next.attackCurve;

    if (all || next.decayCurve != settings.decayCurve)
        envelope.decayCurve = envelope.activeDecayCurve = next.decayCurve;

    if (all || next.releaseCurve != settings.releaseCurve)
        envelope.releaseCurve = envelope.activeReleaseCurve = next.releaseCurve;

    if (all || next.sustain != settings.sustain)
        envelope.sustain = envelope.sustainTarget = next.sustain;

    settings = next;
}

void QVEnvelopeModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    // A tree's listener also hears changes in its children, whose properties are not this
    // modulator's.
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
    // Draws a sample at once so that the output no longer holds a value from before the reset.
    getNextValue();
}

float QVEnvelopeModulator::getNextValue()
{
    output = envelope.getNextSample();
    return output;
}

// Moves the envelope only; the output keeps its last value until getNextValue runs.
void QVEnvelopeModulator::skipSamples (int numSamples)
{
    envelope.skipSamples (numSamples);
}

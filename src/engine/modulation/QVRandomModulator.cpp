/*
 * Produces random values, held between draws, from a generator that can be seeded. An edit goes
 * from the element through readProperty into `edited` and the exchange, and takeSettings hands it
 * to apply, which puts it in effect for the audio thread. In periodic mode `counter` counts
 * samples up to `period`; in note-on mode only noteStarted draws.
 */
#include "engine/modulation/QVRandomModulator.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

#include <limits>

QVRandomModulator::QVRandomModulator (QVModulatorSet& owner, const juce::ValueTree& newElement)
    : QVModulator (owner, QVIdentifiers::random)
{
    QVRandomModulator::setValueTree (newElement);

    // Only counts one sample at ordinary rates: at 10 Hz and 44100 the counter goes to 1 of 4410,
    // and the output stays 0 until a draw.
    if (settings.mode == periodicMode)
        getNextValue();
}

QVRandomModulator::~QVRandomModulator()
{
    element.removeListener (this);
}

void QVRandomModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    readProperty (QVIdentifiers::frequency);
    readProperty (QVIdentifiers::modAmount);
    readProperty (QVIdentifiers::mode);
    readProperty (QVIdentifiers::seed);
    readProperty (QVIdentifiers::trigger);

    // Takes back what the readings above just published, so the values hold at once rather than
    // from the next block.
    auto next = settings;
    exchange.take (next);
    apply (next, true);

    readBindings (element, -1.0, 1.0);
    element.addListener (this);
}

void QVRandomModulator::updatePeriod() noexcept
{
    // 44100 / 10 Hz gives 4410 samples. A frequency of 0 or less would give no usable period, so a
    // fixed one stands in.
    period = (settings.frequency <= 0.0f || sampleRate <= 0.0) ? 44100.0f : (float) sampleRate / settings.frequency;
}

void QVRandomModulator::readProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::frequency)
    {
        edited.frequency = QVNumbers::readFloat (element, name, 10.0f);
    }
    else if (name == QVIdentifiers::modAmount)
    {
        edited.modAmount = readModAmount (element);
    }
    else if (name == QVIdentifiers::mode)
    {
        edited.mode = element.getProperty (name).toString() == "periodic" ? periodicMode : noteOnMode;
    }
    else if (name == QVIdentifiers::seed)
    {
        // A seed that is no finite number counts as no seed.
        const auto seed = QVNumbers::getProperty (element, name, {});
        edited.seedGiven = ! seed.isVoid();
        // The limits keep a large double inside the 64-bit range, where the conversion is defined.
        edited.storedSeed = ! edited.seedGiven ? defaultSeed
                          : seed.isDouble() ? (juce::int64) juce::jlimit (-9.0e18, 9.0e18, (double) seed)
                                            : (juce::int64) seed;
    }
    else
    {
        if (name == QVIdentifiers::trigger)
            trigger.store (element.getProperty (name).toString() == "attack" ? 1 : 0);
        else if (name == QVIdentifiers::enabled)
            readEnabled (element);

        // These live in atomics of the base class, so there is nothing to publish.
        return;
    }

    exchange.publish (edited);
}

void QVRandomModulator::takeSettings() noexcept
{
    auto next = settings;

    if (exchange.take (next))
        apply (next, false);
}

void QVRandomModulator::apply (const Settings& next, bool all) noexcept
{
    // Compared before settings is overwritten. A new frequency alone leaves the random sequence
    // running; removing a seed returns the generator to defaultSeed.
    const auto seedChanged = next.seedGiven != settings.seedGiven || next.storedSeed != settings.storedSeed;

    if (next.seedGiven ? (all || seedChanged) : settings.seedGiven)
        generator.setSeed (next.storedSeed);

    settings = next;
    updatePeriod();
}

void QVRandomModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    // Changes in child elements, such as bindings, are reported here too and must not be read as
    // the modulator's own.
    if (tree == element)
        readProperty (name);
}

void QVRandomModulator::setSampleRate (double newSampleRate)
{
    if (newSampleRate == sampleRate)
        return;

    sampleRate = newSampleRate;
    updatePeriod();
}

void QVRandomModulator::noteStarted()
{
    if (settings.mode == noteOnMode)
    {
        output = drawValue();
        counter = 0;
    }
    else if (trigger != 0)
    {
        reset();
    }
}

void QVRandomModulator::reset()
{
    generator.setSeed (settings.storedSeed);
    // Puts the counter ahead: at 44100 it becomes 44101, past a period of 4410, so the
    // getNextValue that follows a start draws at once.
    counter = (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max() - 1.0, sampleRate + 1.0);
}

float QVRandomModulator::getNextValue()
{
    if (settings.mode != periodicMode)
        return output;

    if (counter < std::numeric_limits<int>::max())
        ++counter;

    if ((float) counter >= period)
    {
        output = drawValue();
        counter = 0;
    }

    return output;
}

void QVRandomModulator::skipSamples (int numSamples)
{
    if (settings.mode != periodicMode || numSamples <= 0)
        return;

    // With a seed, each period passed must use up its draw, or the sequence would depend on how
    // samples are skipped. Without one the counter just jumps: 4400 plus 63 gives 4463, and the
    // next getNextValue draws once.
    if (settings.seedGiven)
    {
        for (int i = 0; i < numSamples; ++i)
            getNextValue();
    }
    else
    {
        counter = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) counter + numSamples);
    }
}

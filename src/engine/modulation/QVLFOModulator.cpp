/*
 * Plays one of four table oscillators at a rate taken from the element's settings, and from the
 * tempo when they ask for musical time. Property changes are collected in the edited settings and
 * published; takeSettings adopts them, resets a newly chosen oscillator and recomputes delay and
 * rate. A restart rewinds the current oscillator and arms the delay, during which the output is 0
 * and the oscillator stands still. Only the current oscillator is ever given a rate, so a change
 * of shape has to be followed by updateFrequency.
 */
#include "engine/modulation/QVLFOModulator.h"

#include "engine/modulation/QVModulatorSet.h"
#include "engine/oscillators/QVWaveformTables.h"
#include "engine/voice/QVMPESampler.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

namespace
{
    // An hour: the delay's sample count stays within an int at every rate the engine runs at.
    constexpr float lfoMaximumDelaySeconds = 3600.0f;
}

QVLFOModulator::QVLFOModulator (QVModulatorSet& owner, const juce::ValueTree& newElement)
    : QVModulator (owner, QVIdentifiers::lfo),
      tempoManager (owner.sampler != nullptr ? &owner.sampler->getTempoManager() : nullptr)
{
    const auto& tables = QVWaveformTables::getShared();
    sine.setTable (tables.sine);
    square.setTables (tables.square);
    saw.setTables (tables.saw);
    triangle.setTables (tables.triangle);

    // Set before the settings are taken, so the first musical-time rate already follows the
    // sampler's tempo.
    if (tempoManager != nullptr)
        tempo = tempoManager->getBpm();

    element = newElement;

    for (const auto* name : { &QVIdentifiers::shape, &QVIdentifiers::frequencyFormat, &QVIdentifiers::frequency,
                              &QVIdentifiers::trigger, &QVIdentifiers::modAmount, &QVIdentifiers::delayTime })
        readProperty (*name);

    takeSettings();
    readBindings (element, -1.0, 1.0);

    // The first output is the waveform's start: no delay runs before the first restart.
    output = current().getNextSample();

    element.addListener (this);
}

QVLFOModulator::~QVLFOModulator()
{
    element.removeListener (this);
}

// Neither restarts the LFO nor draws a sample: with the shape unchanged, the waveform carries on
// from its present phase.
void QVLFOModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    for (const auto* name : { &QVIdentifiers::shape, &QVIdentifiers::frequencyFormat, &QVIdentifiers::frequency,
                              &QVIdentifiers::trigger, &QVIdentifiers::modAmount, &QVIdentifiers::delayTime })
        readProperty (*name);

    takeSettings();
    readBindings (element, -1.0, 1.0);
    element.addListener (this);
}

QVOscillator& QVLFOModulator::oscillatorFor (int shapeCode) noexcept
{
    switch (shapeCode)
    {
        case squareShape:   return square;
        case sawShape:      return saw;
        case triangleShape: return triangle;
        default:            return sine;
    }
}

void QVLFOModulator::readProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::shape)
    {
        const auto text = element.getProperty (name, "sine").toString();
        // Missing or unknown text gives a sine, so noShape is left only as the state before the
        // first settings arrive.
        edited.shape = text == "saw" ? sawShape : text == "square" ? squareShape : text == "triangle" ? triangleShape : sineShape;
    }
    else if (name == QVIdentifiers::frequencyFormat)
    {
        edited.frequencyFormat = element.getProperty (name, "hz").toString() == "musical_time" ? musicalTime : hertz;
    }
    else if (name == QVIdentifiers::frequency)
    {
        edited.frequency = QVNumbers::readFloat (element, name, 10.0f);
    }
    else if (name == QVIdentifiers::modAmount)
    {
        edited.modAmount = readModAmount (element);
    }
    else if (name == QVIdentifiers::trigger)
    {
        // Stored directly instead of through the exchange, so it takes effect without waiting for
        // takeSettings.
        trigger.store (element.getProperty (name).toString() == "attack" ? 1 : 0);
        return;
    }
    else if (name == QVIdentifiers::delayTime)
    {
        edited.delayTime = juce::jlimit (0.0f, lfoMaximumDelaySeconds, QVNumbers::readFloat (element, name, 0.0f));
    }
    else
    {
        if (name == QVIdentifiers::enabled)
            readEnabled (element);

        return;
    }

    exchange.publish (edited);
}

void QVLFOModulator::takeSettings() noexcept
{
    // The tempo manager's value is an atomic the audio thread updates at the block's start.
    if (tempoManager != nullptr)
        setTempo (tempoManager->getBpm());

    auto next = settings;

    if (! exchange.take (next))
        return;

    // The same shape keeps its phase; another starts its cycle from the beginning.
    if (next.shape != settings.shape)
        oscillatorFor (next.shape).reset();

    settings = next;
    // The hour's limit set in readProperty keeps this within an int: at 192 kHz it is 691,200,000
    // samples. A delay already running keeps its count and ends at the new length; one that is not
    // running waits for the next restart.
    delayLength = (int) (settings.delayTime * sampleRate);
    updateFrequency();
}

void QVLFOModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == element)
        readProperty (name);
}

double QVLFOModulator::divisionBeats (int index) noexcept
{
    static constexpr double beats[] { 1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 3.0 / 32.0, 1.0 / 8.0, 1.0 / 6.0, 3.0 / 16.0,
                                      1.0 / 4.0, 1.0 / 3.0, 3.0 / 8.0, 1.0 / 2.0, 2.0 / 3.0, 3.0 / 4.0, 1.0, 4.0 / 3.0,
                                      3.0 / 2.0, 2.0, 8.0 / 3.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 20.0 };

    // The table ascends from 1/24 of a beat to 20 beats and has 25 entries; index 13 is one beat.
    return index < 0 ? beats[0] : beats[juce::jmin (index, (int) std::size (beats) - 1)];
}

void QVLFOModulator::updateFrequency() noexcept
{
    constexpr float slowest = 0.0001f;
    auto hz = settings.frequency;

    if (settings.frequencyFormat == musicalTime)
    {
        const auto secondsPerBeat = tempo > 0.0f ? 60.0 / (double) tempo : 0.5;
        // In musical time the frequency setting is a division index, limited before the cast and
        // then truncated. At 120 BPM a beat lasts 0.5 s, so index 19, four beats, gives a 2 s
        // cycle or 0.5 Hz. A tempo of 0 or less counts as 120 BPM.
        hz = (float) (1.0 / (secondsPerBeat * divisionBeats ((int) juce::jlimit (-1.0f, 24.0f, settings.frequency))));
    }

    // Zero and negative rates end up at the slowest one, a cycle of 10,000 seconds.
    frequencyHz = hz > slowest ? hz : slowest;

    if (settings.shape != noShape)
        current().setFrequency (frequencyHz, (float) sampleRate);
}

void QVLFOModulator::setSampleRate (double newSampleRate)
{
    if (newSampleRate == sampleRate)
        return;

    sampleRate = newSampleRate;
    delayLength = (int) (sampleRate * settings.delayTime);
    updateFrequency();
}

void QVLFOModulator::setTempo (float bpm) noexcept
{
    if (bpm == tempo)
        return;

    tempo = bpm;

    // In hertz the tempo is only remembered, ready for a later switch to musical time.
    if (settings.frequencyFormat == musicalTime)
        updateFrequency();
}

// Leaves the output as it was; the next getNextValue replaces it with 0 or the waveform's first
// sample.
void QVLFOModulator::restart() noexcept
{
    current().reset();
    delayCounter = 0;
    delayActive = delayLength > 0;
}

void QVLFOModulator::reset()        { restart(); }
void QVLFOModulator::noteStarted()  { restart(); }

float QVLFOModulator::getNextValue()
{
    if (delayActive)
    {
        // A delay of 3 samples gives three zeros; the fourth call clears the flag and falls
        // through to the waveform's first sample.
        if (delayCounter < delayLength)
        {
            ++delayCounter;
            output = 0.0f;
            return output;
        }

        delayActive = false;
    }

    output = current().getNextSample();
    return output;
}

void QVLFOModulator::skipSamples (int numSamples)
{
    if (numSamples <= 0)
        return;

    auto rest = numSamples;

    if (delayActive)
    {
        const auto remaining = delayLength - delayCounter;

        // The skip ends inside the delay, so the oscillator must not move.
        if (rest < remaining)
        {
            delayCounter += rest;
            return;
        }

        delayCounter = delayLength;
        delayActive = false;
        // With a delay of 100 samples and 40 counted, a skip of 100 spends 60 on the delay and
        // passes 40 to the oscillator.
        rest -= remaining;
    }

    if (rest > 0)
        current().skipSamples (rest);
}

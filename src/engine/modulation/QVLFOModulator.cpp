#include "engine/modulation/QVLFOModulator.h"

#include "engine/modulation/QVModulatorSet.h"
#include "engine/oscillators/QVWaveformTables.h"
#include "engine/voice/QVMPESampler.h"
#include "model/QVIdentifiers.h"

QVLFOModulator::QVLFOModulator (QVModulatorSet& owner, const juce::ValueTree& newElement)
    : QVModulator (owner, QVIdentifiers::lfo),
      tempoManager (owner.sampler != nullptr ? &owner.sampler->getTempoManager() : nullptr)
{
    const auto& tables = QVWaveformTables::getShared();
    sine.setTable (tables.sine);
    square.setTables (tables.square);
    saw.setTables (tables.saw);
    triangle.setTables (tables.triangle);

    if (tempoManager != nullptr)
        tempo = tempoManager->getBpm();

    element = newElement;

    for (const auto* name : { &QVIdentifiers::shape, &QVIdentifiers::frequencyFormat, &QVIdentifiers::frequency,
                              &QVIdentifiers::trigger, &QVIdentifiers::modAmount, &QVIdentifiers::delayTime })
        readProperty (*name);

    readBindings (element, -1.0, 1.0);

    // The first output is the waveform's start: no delay runs before the first restart.
    output = current().getNextSample();

    element.addListener (this);

    if (tempoManager != nullptr)
        tempoManager->addListener (this);
}

QVLFOModulator::~QVLFOModulator()
{
    element.removeListener (this);

    if (tempoManager != nullptr)
        tempoManager->removeListener (this);
}

void QVLFOModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    for (const auto* name : { &QVIdentifiers::shape, &QVIdentifiers::frequencyFormat, &QVIdentifiers::frequency,
                              &QVIdentifiers::trigger, &QVIdentifiers::modAmount, &QVIdentifiers::delayTime })
        readProperty (*name);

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
        const auto newShape = text == "saw" ? sawShape : text == "square" ? squareShape : text == "triangle" ? triangleShape : sineShape;

        // The same shape keeps its phase; another starts its cycle from the beginning.
        if (newShape != shape.load())
        {
            auto& next = oscillatorFor (newShape);
            next.reset();
            next.setFrequency (frequencyHz, (float) sampleRate);
            shape.store (newShape, std::memory_order_release);
        }

        updateFrequency();
    }
    else if (name == QVIdentifiers::frequencyFormat)
    {
        frequencyFormat = element.getProperty (name, "hz").toString() == "musical_time" ? musicalTime : hertz;
        updateFrequency();
    }
    else if (name == QVIdentifiers::frequency)
    {
        frequency = (float) element.getProperty (name, 10.0f);
        updateFrequency();
    }
    else if (name == QVIdentifiers::modAmount)
    {
        modAmount = readModAmount (element);
    }
    else if (name == QVIdentifiers::trigger)
    {
        trigger = element.getProperty (name).toString() == "attack" ? 1 : 0;
    }
    else if (name == QVIdentifiers::delayTime)
    {
        delayTime = juce::jmax (0.0f, (float) element.getProperty (name, 0.0f));
        delayLength = (int) (delayTime * sampleRate);
    }
    else if (name == QVIdentifiers::enabled)
    {
        readEnabled (element);
    }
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

    return index < 0 ? beats[0] : beats[juce::jmin (index, (int) std::size (beats) - 1)];
}

void QVLFOModulator::updateFrequency()
{
    constexpr float slowest = 0.0001f;
    auto hz = frequency;

    if (frequencyFormat == musicalTime)
    {
        const auto secondsPerBeat = tempo > 0.0f ? 60.0 / (double) tempo : 0.5;
        hz = (float) (1.0 / (secondsPerBeat * divisionBeats ((int) frequency)));
    }

    frequencyHz = hz > slowest ? hz : slowest;

    if (shape.load() != noShape)
        current().setFrequency (frequencyHz, (float) sampleRate);
}

void QVLFOModulator::setSampleRate (double newSampleRate)
{
    if (newSampleRate == sampleRate)
        return;

    sampleRate = newSampleRate;
    delayLength = (int) (sampleRate * delayTime);
    updateFrequency();
}

void QVLFOModulator::tempoChanged (float bpm, float)
{
    if (bpm == tempo)
        return;

    tempo = bpm;

    if (frequencyFormat == musicalTime)
        updateFrequency();
}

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

        if (rest < remaining)
        {
            delayCounter += rest;
            return;
        }

        delayCounter = delayLength;
        delayActive = false;
        rest -= remaining;
    }

    if (rest > 0)
        current().skipSamples (rest);
}

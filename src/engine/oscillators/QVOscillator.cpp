/*
 * Supplies the defaults for a mono oscillator that ignores notes, zone updates and modulation.
 */
#include "engine/oscillators/QVOscillator.h"

int QVOscillator::getNumChannels() const                         { return 1; }
void QVOscillator::skipSamples (int)                             {}
void QVOscillator::noteStarted (float)                           {}
void QVOscillator::noteReleased()                                {}
void QVOscillator::updateFromZone (const QVOscillatorParameters&) {}
QVModulatableOscillator* QVOscillator::asModulatable() noexcept  { return nullptr; }

void QVOscillator::getNextStereoSample (float& left, float& right)
{
    // Only one sample is drawn, so the oscillator advances once per pair.
    left = right = getNextSample();
}

void QVOscillator::deleteInstance (QVOscillator* oscillator)
{
    // The virtual destructor makes this right for every derived kind.
    delete oscillator;
}

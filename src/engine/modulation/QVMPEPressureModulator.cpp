/*
 * Sets up the shared expression modulator under the `mpePressure` kind; the base does the ramping.
 */
#include "engine/modulation/QVMPEPressureModulator.h"

#include "shared/QVIdentifiers.h"

QVMPEPressureModulator::QVMPEPressureModulator (QVModulatorSet& owner, const juce::ValueTree& tree)
    : QVMPEExpressionModulator (owner, QVIdentifiers::mpePressure, tree)
{
}

/*
 * Sets up the shared expression modulator under the `mpeTimbre` kind; the base does the ramping.
 */
#include "engine/modulation/QVMPETimbreModulator.h"

#include "shared/QVIdentifiers.h"

QVMPETimbreModulator::QVMPETimbreModulator (QVModulatorSet& owner, const juce::ValueTree& tree)
    : QVMPEExpressionModulator (owner, QVIdentifiers::mpeTimbre, tree)
{
}

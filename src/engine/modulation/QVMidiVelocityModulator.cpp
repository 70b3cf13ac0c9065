/*
 * Passes the set's velocity through unchanged and scales it by the modulation amount in
 * getCurrentOutput. The amount is a single number, so an atomic carries it from the message
 * thread, and takeSettings copies it so that the output keeps one amount until the next call.
 */
#include "engine/modulation/QVMidiVelocityModulator.h"

#include "engine/modulation/QVModulatorSet.h"
#include "shared/QVIdentifiers.h"

QVMidiVelocityModulator::QVMidiVelocityModulator (QVModulatorSet& owner, const juce::ValueTree& newElement)
    : QVModulator (owner, QVIdentifiers::midiVelocity)
{
    QVMidiVelocityModulator::setValueTree (newElement);
}

QVMidiVelocityModulator::~QVMidiVelocityModulator()
{
    element.removeListener (this);
}

void QVMidiVelocityModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    readProperty (QVIdentifiers::modAmount);
    takeSettings();

    readBindings (element, 0.0, 1.0);
    element.addListener (this);
}

void QVMidiVelocityModulator::readProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::modAmount)
        editedModAmount.store (readModAmount (element));
    else if (name == QVIdentifiers::enabled)
        readEnabled (element);
}

void QVMidiVelocityModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    // A ValueTree listener also hears of changes in child elements, such as the bindings; those
    // must not be read as this element's own properties.
    if (tree == element)
        readProperty (name);
}

void QVMidiVelocityModulator::takeSettings() noexcept
{
    modAmount = editedModAmount.load();
}

void QVMidiVelocityModulator::pushInput()
{
    value = set.velocity;
}

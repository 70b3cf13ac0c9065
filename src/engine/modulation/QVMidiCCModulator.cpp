/*
 * Turns a controller number and a channel choice, read from the element on the message thread,
 * into a value looked up in the set's controller table. readProperty fills `edited` and publishes
 * it whole; takeSettings brings it over as `settings`, the copy that pushInput reads. An edit
 * therefore has no effect on the output until takeSettings has run.
 */
#include "engine/modulation/QVMidiCCModulator.h"

#include "engine/modulation/QVModulatorSet.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

QVMidiCCModulator::QVMidiCCModulator (QVModulatorSet& owner, const juce::ValueTree& newElement)
    : QVModulator (owner, QVIdentifiers::midiCC)
{
    // Has to come before the lookup below: it ends in takeSettings, which fills the `settings`
    // that the lookup reads.
    QVMidiCCModulator::setValueTree (newElement);

    // Start from the controller's last received value rather than from 0.
    if (juce::isPositiveAndBelow (settings.number, QVModulatorSet::numControllers))
        value = (float) set.getLastReceivedControllerValue (settings.ownChannel != 0 ? settings.channel : 1, settings.number) / 127.0f;
}

QVMidiCCModulator::~QVMidiCCModulator()
{
    element.removeListener (this);
}

void QVMidiCCModulator::setValueTree (const juce::ValueTree& newElement)
{
    element.removeListener (this);
    element = newElement;

    readProperty (QVIdentifiers::number);
    readProperty (QVIdentifiers::modAmount);
    readProperty (QVIdentifiers::channel);
    takeSettings();

    readBindings (element, 0.0, 1.0);
    element.addListener (this);
}

void QVMidiCCModulator::readProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::number)
    {
        edited.number = QVNumbers::readInt (element, name, 0);
    }
    else if (name == QVIdentifiers::channel)
    {
        // A missing channel reads as "voice". Only plain digits can select a channel: "10" gives
        // channel 10, while "voice", "-1", "0" or an empty text fall back to the set's channel.
        const auto text = element.getProperty (name, "voice").toString().trim();
        const int given = text.getIntValue();

        if (text.containsOnly ("0123456789") && given >= 1 && given <= QVModulatorSet::numChannels)
        {
            edited.ownChannel = 1;
            edited.channel = given;
        }
        else
        {
            edited.ownChannel = 0;
        }
    }
    else if (name == QVIdentifiers::modAmount)
    {
        edited.modAmount = readModAmount (element);
    }
    else
    {
        if (name == QVIdentifiers::enabled)
            readEnabled (element);

        return;
    }

    exchange.publish (edited);
}

void QVMidiCCModulator::takeSettings() noexcept
{
    exchange.take (settings);
}

void QVMidiCCModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == element)
        readProperty (name);
}

void QVMidiCCModulator::pushInput()
{
    if (! juce::isPositiveAndBelow (settings.number, QVModulatorSet::numControllers))
        return;

    // Channels count from 1 and rows from 0, so channel 1 reads row 0; the limit also keeps a
    // channel of 0 on row 0 instead of row -1.
    const int row = juce::jlimit (0, QVModulatorSet::numChannels - 1, (settings.ownChannel != 0 ? settings.channel : set.channel) - 1);
    value = set.controllerValues[row][settings.number];
}

#include "engine/modulation/QVModulator.h"

#include "engine/modulation/QVModulatorSet.h"
#include "model/QVIdentifiers.h"

QVModulator::QVModulator (QVModulatorSet& owner, const juce::Identifier& kind)
    : type (kind),
      set (owner),
      bindings (std::make_shared<BindingList>())
{
}

QVModulator::~QVModulator() = default;

void QVModulator::setSampleRate (double)                  {}
void QVModulator::noteStarted()                           {}
void QVModulator::noteReleased()                          {}
void QVModulator::reset()                                 {}
float QVModulator::getNextValue()                         { return 0.0f; }
float QVModulator::getCurrentOutput() const               { return 1.0f; }
void QVModulator::setValueTree (const juce::ValueTree&)   {}
void QVModulator::skipSamples (int)                       {}
void QVModulator::readProperty (const juce::Identifier&)  {}
void QVModulator::takeSettings() noexcept                 {}

void QVModulator::readEnabled (const juce::ValueTree& element)
{
    enabled.store ((bool) element.getProperty (QVIdentifiers::enabled, true));
}

void QVModulator::readBindings (const juce::ValueTree& element, double inputMin, double inputMax)
{
    auto newBindings = std::make_shared<BindingList>();

    for (const auto& child : element)
    {
        if (! child.hasType (QVIdentifiers::binding))
            continue;

        auto* binding = newBindings->add (new QVBinding (set.instrument));
        binding->setValueTree (child);
        binding->inputMin = inputMin;
        binding->inputMax = inputMax;
    }

    bindings = std::move (newBindings);
}

float QVModulator::readModAmount (const juce::ValueTree& element)
{
    return juce::jlimit (0.0f, 1.0f, (float) element.getProperty (QVIdentifiers::modAmount, 1.0f));
}

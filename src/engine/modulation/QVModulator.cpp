/*
 * Keeps a modulator's bindings together with the plain descriptors compiled from them, entry i of
 * one list belonging to entry i of the other. readBindings replaces both lists and must not run
 * during a block. Later edits are compiled into a descriptor's exchange, and takeBindings moves
 * them into `active`. The virtual methods have neutral defaults, so a subclass overrides just
 * those it needs.
 */
#include "engine/modulation/QVModulator.h"

#include "engine/modulation/QVModulationModel.h"
#include "engine/modulation/QVModulatorSet.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

QVModulator::QVModulator (QVModulatorSet& owner, const juce::Identifier& kind)
    : type (kind),
      set (owner),
      bindings (std::make_shared<BindingList>())
{
}

QVModulator::~QVModulator()
{
    detachBindings();
}

void QVModulator::detachBindings() noexcept
{
    // A holder of the old list may keep its bindings listening after this modulator has
    // moved on or gone.
    if (bindings != nullptr)
        for (auto* binding : *bindings)
            binding->setReadCallback (nullptr);
}

void QVModulator::takeBindings() noexcept
{
    for (int i = 0; i < numCompiledBindings; ++i)
        compiledBindings[(size_t) i].exchange.take (compiledBindings[(size_t) i].active);
}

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

        newBindings->add (set.instrument.createModulatorBinding (child, inputMin, inputMax).release());
    }

    // No block runs: the new descriptors are in effect at once.
    auto newCompiled = std::make_unique<CompiledBinding[]> ((size_t) newBindings->size());

    // Each callback holds a reference into newCompiled. Moving the unique_ptr below leaves the
    // array where it is, so these references stay valid for as long as the array is kept.
    for (int i = 0; i < newBindings->size(); ++i)
    {
        auto* binding = newBindings->getUnchecked (i);
        auto& compiled = newCompiled[(size_t) i];
        compiled.active = binding->compile();

        // Every later reading of the binding's element is compiled and published whole; the
        // audio thread takes it at its next block's start.
        binding->setReadCallback ([binding, &compiled] { compiled.exchange.publish (binding->compile()); });
    }

    // Has to come before the two moves: the old callbacks refer to the old descriptor array, which
    // is freed when compiledBindings is assigned.
    detachBindings();
    bindings = std::move (newBindings);
    compiledBindings = std::move (newCompiled);
    numCompiledBindings = bindings->size();
}

float QVModulator::readModAmount (const juce::ValueTree& element)
{
    // A missing amount counts as 1, and values outside the range are limited: 1.5 acts as 1 and
    // -0.2 as 0.
    return juce::jlimit (0.0f, 1.0f, QVNumbers::readFloat (element, QVIdentifiers::modAmount, 1.0f));
}

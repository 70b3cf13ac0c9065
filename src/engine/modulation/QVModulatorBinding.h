#pragma once

#include "engine/modulation/QVBindingDescriptor.h"

#include <functional>

// One `binding` child of a modulator, as the modulator holds it. The instrument model, above
// the engine, reads the element and re-reads it on every change (QVModulationModel builds
// it); the modulator only compiles it into the descriptor the audio thread reads.
// Message thread.
class QVModulatorBinding
{
public:
    virtual ~QVModulatorBinding() = default;

    // The binding as the audio thread uses it: its target, behaviour, translation and input
    // range in plain fields.
    virtual QVBindingDescriptor compile() const noexcept = 0;

    // Called after every later reading of the element (null: nothing is called), so that the
    // modulator can hand the audio thread what it compiles from the new reading.
    virtual void setReadCallback (std::function<void()> callback) = 0;
};

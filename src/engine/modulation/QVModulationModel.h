#pragma once

#include "engine/modulation/QVModulatorBinding.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// What the sampler and its modulator sets need of the instrument model, which sits above the
// engine: the preset's `modulators` element and the bindings its modulators carry. The
// instrument implements it. Message thread only: the audio thread reads nothing but the
// descriptors the bindings compile.
class QVModulationModel
{
public:
    virtual ~QVModulationModel() = default;

    // The instrument's `modulators` element.
    virtual juce::ValueTree getModulatorsElement() const = 0;

    // A new binding of the instrument reading the `binding` element and kept in step with
    // it, for a source whose values run from inputMin to inputMax.
    virtual std::unique_ptr<QVModulatorBinding> createModulatorBinding (const juce::ValueTree& element,
                                                                        double inputMin, double inputMax) = 0;
};

#pragma once

#include "engine/oscillators/QVModulatableOscillator.h"

#include <initializer_list>
#include <memory>

namespace qvtest
{
    // One output of a frame for an oscillator of group 0, at the group level.
    struct FrameOutput
    {
        int parameter;
        int behaviour;
        double value;
    };

    // Modulation data of one frame holding these general outputs in this order.
    inline std::unique_ptr<QVModulationData> oscillatorFrame (std::initializer_list<FrameOutput> outputs)
    {
        auto data = std::make_unique<QVModulationData> (1, (int) outputs.size());

        for (const auto& o : outputs)
        {
            QVModulationOutput output;
            output.type = QVModulatableOscillator::generalType;
            output.level = 2;
            output.parameter = o.parameter;
            output.groupIndex = 0;
            output.behaviour = o.behaviour;
            output.value = o.value;
            data->addOutput (0, output);
        }

        return data;
    }
}

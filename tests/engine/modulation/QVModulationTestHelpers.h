#pragma once

#include "engine/modulation/QVModulationData.h"

#include <initializer_list>
#include <memory>

namespace qvtest
{
    // Binding codes the tests write outputs with.
    constexpr int groupLevel = 2;
    constexpr int instrumentLevel = 3;
    constexpr int effectType = 5;
    constexpr int levelParameter = 59;   // LEVEL

    inline QVModulationOutput makeOutput (int level, int type, int parameter, int groupIndex, int effectIndex,
                                          int behaviour, double value, std::initializer_list<int> tags = {})
    {
        QVModulationOutput output;
        output.level = level;
        output.type = type;
        output.parameter = parameter;
        output.groupIndex = groupIndex;
        output.effectIndex = effectIndex;
        output.behaviour = behaviour;
        output.value = value;

        for (const int tag : tags)
            output.tags[output.tagCount++] = tag;

        return output;
    }

    // An effect output for the parameter at the instrument level (bus chains), any group.
    inline QVModulationOutput effectOutput (int parameter, int effectIndex, int behaviour, double value)
    {
        return makeOutput (instrumentLevel, effectType, parameter, -1, effectIndex, behaviour, value);
    }

    // Data whose first `frames` frames each hold the output, with the frame's index added to
    // its value when `step` is set.
    inline std::shared_ptr<QVModulationData> dataWithFrames (int frames, const QVModulationOutput& output, double step = 0.0)
    {
        auto data = std::make_shared<QVModulationData> (frames, 4);

        for (int h = 0; h < frames; ++h)
        {
            auto o = output;
            o.value += step * h;
            data->addOutput (h, o);
        }

        return data;
    }
}

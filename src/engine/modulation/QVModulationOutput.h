#pragma once

#include "engine/modulation/QVModulationTarget.h"

// One value that a modulator's binding hands to its target for one frame.
struct QVModulationOutput : QVModulationTarget
{
    enum Behaviour
    {
        replace  = 0,   // the binding names no known behaviour
        add      = 1,   // "add"
        multiply = 2,   // "multiply"
        modulate = 3    // "modulate": added, measured from the binding's neutral point
    };

    int behaviour = replace;
    double value = 0.0;

    // The running value after this output: replaced, added to or multiplied, in double
    // precision.
    double applyTo (double runningValue) const noexcept
    {
        switch (behaviour)
        {
            case add:
            case modulate:  return runningValue + value;
            case multiply:  return runningValue * value;
            default:        return value;
        }
    }
};

#pragma once

#include "engine/modulation/QVModulationTarget.h"

#include <algorithm>
#include <cmath>

// One binding as the audio thread uses it: its resolved target, how a modulator's output
// combines with the target and how a source value is translated, in plain fields and fixed
// arrays. The message thread compiles it from the binding whenever the binding is read and
// hands it over whole, so the audio thread never reads a binding the model may be
// rewriting, and copying one never allocates.
struct QVBindingDescriptor : QVModulationTarget
{
    // The translation kinds, with the codes the model's bindings use.
    enum TranslationKind
    {
        translationFixedValue = 0,
        translationNone       = 1,
        translationLinear     = 2,
        translationTable      = 4
    };

    // Behaviour codes, as in QVModulationOutput.
    enum Behaviour
    {
        replace  = 0,
        add      = 1,
        multiply = 2,
        modulate = 3
    };

    struct Point
    {
        float x = 0.0f, y = 0.0f;
    };

    // Points of a translation table beyond this many are dropped when it is compiled.
    static constexpr int maxPoints = 64;

    int behaviour = replace;
    int translationKind = translationNone;
    float factor = 1.0f;                 // input multiplier
    bool reversed = false;
    double outputMin = 0.0;              // the linear translation's output range
    double outputMax = 1.0;
    double fixedValue = 0.0;             // the fixed translation's value, as a number
    double inputMin = 0.0;               // the range of the source's values
    double inputMax = 1.0;
    int numPoints = 0;
    Point points[maxPoints] {};

    // The translated value of a source value in the range min..max; always finite.
    double translate (double value, double min, double max) const noexcept
    {
        if (translationKind == translationFixedValue)
            return fixedValue;

        return translateThrough (translationKind, factor, reversed, outputMin, outputMax, points, numPoints, value, min, max);
    }

    // translate of the value minus translate of the neutral point (0 when it lies in
    // inputMin..inputMax, else inputMin), both over inputMin..inputMax.
    double translateRelativeToNeutral (double value) const noexcept
    {
        const auto neutral = (inputMin <= 0.0 && 0.0 <= inputMax) ? 0.0 : inputMin;
        const auto result = translate (value, inputMin, inputMax) - translate (neutral, inputMin, inputMax);
        return std::isfinite (result) ? result : 0.0;
    }

    // What the binding hands its target for a modulator output: measured from the neutral
    // point for "modulate", else translated over the input range.
    double translateOutput (float modulatorOutput) const noexcept
    {
        if (behaviour == modulate)
            return translateRelativeToNeutral ((double) modulatorOutput);

        return translate ((double) modulatorOutput, inputMin, inputMax);
    }

    // The translation of every kind but the fixed value, over any list of points with x and
    // y members, shared by the model's bindings and the descriptors so that both translate
    // alike to the last bit.
    template <typename PointType>
    static double translateThrough (int kind, float factor, bool reversed, double outputMin, double outputMax,
                                    const PointType* points, int numPoints, double value, double min, double max) noexcept
    {
        auto v = value * (double) factor;

        if (reversed)
            v = max - (v - min);

        if (kind == translationLinear)
        {
            // An empty input range has no slope: it gives the start of the output range.
            v = max == min ? outputMin
                           : (v - min) * ((outputMax - outputMin) / (max - min)) + outputMin;
        }
        else if (kind == translationTable && numPoints >= 2)
        {
            // The earliest point with the smallest x, and the earliest with the largest.
            int lowest = 0, highest = 0;

            for (int i = 1; i < numPoints; ++i)
            {
                if (points[i].x < points[lowest].x)   lowest = i;
                if (points[i].x > points[highest].x)  highest = i;
            }

            const auto xLow = (double) points[lowest].x;
            const auto xHigh = (double) points[highest].x;

            // A source range other than the table's is mapped onto it; a value already inside
            // the table, or a scaled one, is looked up as it stands.
            if (factor == 1.0f && (v < xLow || v > xHigh) && max > min && xHigh > xLow)
                v = (v - min) * ((xHigh - xLow) / (max - min)) + xLow;

            auto found = false;

            for (int i = 0; i + 1 < numPoints && ! found; ++i)
            {
                const auto x0 = (double) points[i].x,     y0 = (double) points[i].y;
                const auto x1 = (double) points[i + 1].x, y1 = (double) points[i + 1].y;
                const auto isLast = i + 2 == numPoints;

                // A segment of no width takes nothing (its slope would be undefined).
                if (x1 > x0 && x0 <= v && (v < x1 || (isLast && v == x1)))
                {
                    v = (v - x0) * ((y1 - y0) / (x1 - x0)) + y0;
                    found = true;
                }
            }

            if (! found)
                v = v <= xLow ? (double) points[lowest].y : (double) points[highest].y;
        }

        // Nothing non-finite ever reaches a target.
        if (! std::isfinite (v))
            v = kind == translationLinear ? outputMin : 0.0;

        return v;
    }
};

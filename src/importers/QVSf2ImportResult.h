#pragma once

#include "importers/QVSf2Region.h"

#include <juce_core/juce_core.h>

#include <vector>

// One SF2 preset resolved into regions: in preset-zone order and, within a preset zone,
// in instrument-zone order.
struct QVSf2ImportResult
{
    juce::String presetName;
    std::vector<QVSf2Region> regions;
};

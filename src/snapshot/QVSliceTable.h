#pragma once

#include <vector>

// Where the slices of a zone in slice-stretch mode begin, in frames and in beats. A table is
// built whole and never changed once published; players keep the one they started with.
struct QVSliceTable
{
    // Ascending slice start frames; the first is the zone's effective start.
    std::vector<int> slicePositions;

    // Each slice start in beats from the effective start.
    std::vector<double> sliceBeatPositions;

    int startFrame = 0;              // the effective start
    int endFrame = 0;                // the effective end, not below the start
    double lengthInBeats = 4.0;      // never below 0.001
};

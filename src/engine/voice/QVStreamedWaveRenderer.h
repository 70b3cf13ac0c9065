#pragma once

#include <memory>

class QVWavePlayer;
class QVModulationData;

// The normal-mode render of a wave player whose zone is streamed from disk. It plays the
// player's ramp segments as the memory path does, reading the frames in place where the
// player's loader holds them (its preload, or its ring through the guard frames): runs of
// samples that read only frames of one run are branch-free fixed-point spans; the samples
// at the loop exit, the sound's end, the end of a run and frames not streamed in time are
// played one by one. Frames not streamed in time play as silence and are counted; offline
// they are waited for. Audio thread: no lock, no allocation, no disk access.
class QVStreamedWaveRenderer
{
public:
    static void render (QVWavePlayer& player, int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
};

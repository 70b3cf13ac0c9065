#pragma once

#include <atomic>

// What the audio thread measures for the performance view: the output's peak levels and
// clip counts per block, and the sampler's voice counts. The audio thread writes, the
// message thread reads; every field stands alone, so relaxed atomics suffice.
struct QVLevelStatistics
{
    std::atomic<float> peakLeft { 0.0f }, peakRight { 0.0f };
    std::atomic<int> clipCountLeft { 0 }, clipCountRight { 0 };

    // Filled by QVMPESampler::updateVoiceCounts.
    std::atomic<int> activeVoices { 0 };
    std::atomic<int> activeControllerVoices { 0 };
    std::atomic<bool> continuousVoiceActive { false };
    std::atomic<int> wavePlayersInUse { 0 };
    std::atomic<int> oscillatorPlayersInUse { 0 };

    // Streamed frames played as silence because their refill came late, since the sampler
    // was made; written at the end of each block.
    std::atomic<long long> lateFrames { 0 };

    // The rate the oscilloscope view shows its rings at.
    std::atomic<int> oscilloscopeSampleRate { 44100 };
};

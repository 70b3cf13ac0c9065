#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

// The work of Extend Range Upward once the message thread has prepared it: the notes above
// the highest samples, rendered from each sample at that root, keeping a percussive
// sample's own attack unshifted and finding new loops in what was rendered.
namespace QVExtendedNotes
{
    struct Source
    {
        juce::ValueTree zone;
        std::shared_ptr<juce::AudioBuffer<float>> audio;   // a private copy of the whole file
        double sampleRate = 0.0;
        juce::String stem;
        bool hasSeqPosition = false;
        int seqPosition = 0;
        bool hasSeqMode = false;
        juce::String seqMode;
        bool percussive = false;
        bool loopEnabled = false;
    };

    struct Target
    {
        int note = 0;
        int source = 0;
        double shift = 0.0;
    };

    struct ExtendedNote
    {
        juce::String path;
        int note = 0;
        bool hasSeqPosition = false;
        int seqPosition = 0;
        bool hasSeqMode = false;
        juce::String seqMode;
        bool loopFound = false;
        int loopStart = 0, loopEnd = 0;
    };

    struct Outcome
    {
        int runNumber = 0;
        juce::Array<ExtendedNote> notes;
        bool cancelled = false;
        int failed = 0;
    };

    struct Job
    {
        int runNumber = 0;
        juce::Array<Target> targets;
        juce::Array<Source> sources;
        std::shared_ptr<std::atomic<bool>> cancelFlag;
        juce::File outputFolder;

        // Called on the worker after each note and once at the end; they post onwards.
        std::function<void (int done, int total)> onProgress;
        std::function<void (Outcome)> onFinished;

        // Called on the worker once a note's file is written, before the note is recorded;
        // tests throw from it as a failed allocation would. Usually empty.
        std::function<void (int note)> onNoteWritten;
    };

    // Whether the audio starts with an attack within its first 100 ms.
    bool hasEarlyAttack (const juce::AudioBuffer<float>& audio, double sampleRate);

    // How many leading frames of a percussive sound stay unshifted: from its onset through
    // its loudest 10 ms window (within 150 ms) until the level has fallen 12 dB (within
    // 500 ms). Pure: any thread.
    int findTransientHead (const juce::AudioBuffer<float>& audio, double sampleRate);

    // One note's audio: the head unshifted, crossfaded over at most 8 ms into the shifted
    // body; the loop found in the body, moved to where the body sits. False when the body
    // cannot be rendered.
    bool renderTarget (const Source& source, double shift, juce::AudioBuffer<float>& audio,
                       bool& loopFound, int& loopStart, int& loopEnd);

    // Renders, writes and reports every target in order, stopping before a note once the
    // cancel flag is raised. Worker thread.
    void renderExtendedNotes (Job job);
}

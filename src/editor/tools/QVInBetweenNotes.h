#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

// The work of Generate In-Between Notes once the message thread has prepared it: which
// notes to make from which loaded samples, and the worker that renders and writes them.
namespace QVInBetweenNotes
{
    // A loaded sample a note can be rendered from; its audio is a private copy.
    struct Source
    {
        juce::ValueTree zone;
        int rootNote = 48;
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        double sampleRate = 0.0;
        bool loopEnabled = false;
        int loopStart = 0, loopEnd = 0;
        juce::String stem;
    };

    // One note to make: from the primary source shifted by `shift` semitones, blended with
    // a second source (weight = its share) when secondSource is not -1.
    struct Target
    {
        int note = 0;
        int source = 0;
        double shift = 0.0;
        int secondSource = -1;
        double secondShift = 0.0;
        float weight = 0.0f;
    };

    struct Plan
    {
        juce::Array<Target> targets;
        int skipped = 0;   // notes no source may be shifted to within the limit
    };

    // The notes between neighbouring roots (ascending, at least two roots, all different)
    // at the given spacing: behavior 0 nearest, 1 above, 2 below, 3 blend; a limit of -1
    // lets any source shift any distance. Pure.
    Plan planTargets (const juce::Array<int>& roots, int behavior, int spacing, int maxShiftDistance);

    struct GeneratedNote
    {
        juce::String path;
        int note = 0;
        bool loopEnabled = false;
        int loopStart = 0, loopEnd = 0;
    };

    struct Outcome
    {
        int runNumber = 0;
        juce::Array<GeneratedNote> generated;
        bool cancelled = false;
        int skipped = 0;   // beyond the limit, plus notes that could not be rendered or written
    };

    // Everything the worker touches; it reads neither the preset nor the wave cache.
    struct Job
    {
        int runNumber = 0;
        juce::Array<Target> targets;
        juce::Array<Source> sources;
        std::shared_ptr<std::atomic<bool>> cancelFlag;
        juce::File outputFolder;
        int skippedCount = 0;

        // Called on the worker after each note and once at the end; they post onwards.
        std::function<void (int done, int total)> onProgress;
        std::function<void (Outcome)> onFinished;

        // Called on the worker once a note's file is written, before the note is recorded;
        // tests throw from it as a failed allocation would. Usually empty.
        std::function<void (int note)> onNoteWritten;
    };

    // The audio of one target (the blend of both renders when it has a second source) and
    // the loop it keeps, limited to that audio. False when the primary render fails.
    bool renderTarget (const Job& job, const Target& target, juce::AudioBuffer<float>& audio,
                       bool& loopEnabled, int& loopStart, int& loopEnd);

    // Renders, writes and reports every target in order, stopping before a note once the
    // cancel flag is raised. Worker thread.
    void renderInBetweenNotes (Job job);
}

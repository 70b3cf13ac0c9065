#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

// A loop of a generated note, in frames from the start of its file, played start..end.
struct QVToolSampleLoop
{
    int start = 0;
    int end = 0;
};

// Writes a note the editor's tools generated as a new 24-bit WAV file in the folder (made
// when missing): "<stem><suffix>.wav", or with "_2", "_3", ... after the name while that is
// taken, so nothing is ever overwritten. A looping note's file carries one forward loop with
// the note as its unity note; a note without a loop carries no loop chunk. Returns the file,
// or an empty juce::File, with nothing left behind, when it could not be written completely.
// Any thread; takes no lock.
juce::File writeToolSample (const juce::File& folder, const juce::String& stem, const juce::String& suffix,
                            const juce::AudioBuffer<float>& audio, double sampleRate,
                            std::optional<QVToolSampleLoop> loop, int unityNote);

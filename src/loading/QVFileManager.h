#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <deque>

class QVAudioProcessor;

// True when the entry is a folder holding a "QVLibraryInfo.xml" file, or when its name
// ends in ".qvlibrary" or ".qvbundle" (any case), whether it is a folder or a file.
bool isSampleLibraryFolder (const juce::File& file);

// One problem found while a preset loaded, or one per-sample result line.
struct QVPresetIssue
{
    juce::String text;
    std::uint8_t severity = 0;   // 0 a note or warning, 1 an error
};

class QVFileManager
{
public:
    // The loading state that the sample-loading dialog watches.
    struct LoadState
    {
        // Lines not yet shown, oldest first.
        std::deque<QVPresetIssue> messages;
        juce::CriticalSection messagesLock;

        void addMessage (const juce::String& text, bool isError);
    };

    // A file manager on its own, not attached to a processor.
    QVFileManager();

    explicit QVFileManager (QVAudioProcessor& processor);

    // The sample library that holds a file: walks up from the file's folder (the file
    // itself when it is a folder), ten folders at most, and returns the first folder that
    // is a sample library. The walk never goes past the sample-library folder, a missing
    // folder or the file-system root. Returns the starting folder when none is found.
    juce::File findSampleLibraryRoot (const juce::File& file) const;

    // Starts loading the samples of the instrument's sounds: logs the start and takes a
    // copy of the sound list under the instrument's lock. Any thread may call it.
    void loadSamplesAsNeeded();

    // Records a problem of the current preset: in the loading state's message queue and in
    // presetIssues, each under its own lock (never both at once). Severity 0 is a warning,
    // 1 an error. Any thread may call it.
    void addPresetIssue (juce::String text, int severity);

    // The issues recorded for the current preset, copied under their lock.
    juce::Array<QVPresetIssue> getPresetIssues() const;

    LoadState loadState;

    // Folder of the current preset, where relative paths are tried first. Starts as the
    // working directory.
    juce::File presetFolder;

    // The folder that holds the installed sample libraries.
    juce::File sampleLibraryDirectory;

private:
    QVAudioProcessor* processor = nullptr;

    juce::Array<QVPresetIssue> presetIssues;
    mutable juce::CriticalSection presetIssuesLock;

    JUCE_DECLARE_NON_COPYABLE (QVFileManager)
};

#pragma once

#include "importers/QVSf2Bank.h"
#include "importers/QVImportProgress.h"
#include "importers/QVSf2ImportResult.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Reads the SF2 file, writes its samples into the folder as WAV files (those missing or
// not matching) and resolves the preset of that index (lowered to the last preset) into
// regions. False, with the reason, when the file cannot be used or the preset yields no
// region: "Unable to read SF2 file from disk." (and why), "Invalid SF2 file header.", "SF2 is missing
// required pdta/sdta chunks.", "SF2 file has no usable presets/instruments/samples.", "No
// usable sample audio could be extracted from SF2.", "SF2 parsed, but no playable regions
// were produced.".
bool readSf2Preset (const juce::File& file, int presetIndex, const juce::File& samplesFolder,
                    QVSf2ImportResult& result, juce::String& reason);

// The preset headers held in the data of "phdr" chunks, the terminal record dropped.
std::vector<QVSf2Bank::PresetHeader> readSf2PresetHeaders (const void* phdrData, size_t size);

// The preset file names (without ".qvpreset") a bundle import gives the presets, in order:
// the legal form of each name, "Preset_<n>" (counted from 1) when nothing is left, and
// "_2", "_3" ... appended to a name already given.
juce::StringArray sf2PresetFileNames (const std::vector<QVSf2Bank::PresetHeader>& presets);

// What a bundle import tells and asks the user, and how it opens the finished bundle. The
// question's answer may come after importSf2ToBundle has returned, and the rest of the
// import then runs from the answer: the functions must not refer to anything that may be
// gone by then.
struct QVSf2BundleImportCallbacks
{
    std::function<void (const juce::String& message, int width, int height)> showMessage;
    std::function<void (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                        std::function<void (bool)> answer)> askYesNo;
    std::function<void (const juce::String& name)> loadingStarted;
    std::function<void()> loadingFinished;
    std::function<void (const juce::File& bundleFolder)> openBundle;

    // Runs the writing off the calling thread behind the loading dialog (named after the
    // SF2 file), with progress, and then what is left on the message thread. Empty: the
    // bundle is written on the calling thread between loadingStarted and loadingFinished.
    std::function<void (const juce::String& name, QVImportWork work)> runInBackground;
};

// Converts every preset of the SF2 file into the bundle folder: one ".qvpreset" file per
// preset, the samples in its "Samples" folder, its library information file; then opens
// the bundle. The file is read once for the whole bank.
//
// When preset files of the same names already exist in the bundle, nothing is written
// until the user agrees to replace them; a "no" ends the import quietly.
//
// Returns true when the bundle was written and opened before this call returned; false
// when the import failed (the user has been told), was declined, waits for the answer or
// runs in the background. A background import stopped half-way removes a bundle folder it
// made; presets it replaced are each whole, old or new.
bool importSf2ToBundle (const juce::File& sf2File, const juce::File& bundleFolder,
                        const QVSf2BundleImportCallbacks& callbacks);

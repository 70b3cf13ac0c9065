#pragma once

#include "importers/QVImportedPreset.h"

#include <juce_core/juce_core.h>

#include <functional>

// Each converts one instrument file into a preset document whose remaining relative
// sample paths are relative to the instrument file's folder, which the loader must use as
// the preset folder. Diagnostics go to the standard output and error, one line each.

// An SFZ instrument. No document, with the reason, when the file cannot be read (it must
// be a regular file of at most 16 MB) or none of its regions names a sample.
QVImportedPreset importSfzFile (const juce::File& sfzFile);

// An EXS instrument in either byte order; the samples are looked for beside it, in the
// folder named after it and in "Samples", and their loop crossfades turned into samples.
// A damaged file gives a document with whatever was read before the damage. No document,
// with the reason, when the file cannot be read, is no EXS file, or has no zone that names
// a sample.
QVImportedPreset importExsFile (const juce::File& exsFile);

// Where the samples of an SF2 bank opened to play are written: beside it, in
// "Samples/<file name without extension>_sf2", when that folder is the user's own (owned
// and writable by the user; for root, inside its home); otherwise in the program's cache
// folder, "~/.cache/Quorvantelisk/SoundFonts/<name>_<stamp of its path>_sf2". Empty when
// the cache folder cannot be made.
juce::File sf2SamplesFolderFor (const juce::File& sf2File);

// The preset an SF2 bank opens with (the lowest bank, then program), with only the samples
// it plays written as WAV files into sf2SamplesFolderFor; samples an earlier open wrote from
// the same bank are reused. Progress (0 to 1) is told on the calling thread, which may be
// any. Asked between samples, stopRequested ends the import early (as a failure). On
// failure there is no document and the message reads "SF2 import failed: " and the reason.
QVImportedPreset importSf2File (const juce::File& sf2File, const std::function<void (double)>& progress = {},
                                const std::function<bool()>& stopRequested = {});

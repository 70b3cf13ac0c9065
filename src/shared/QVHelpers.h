#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <utility>

//==============================================================================
// Folders

// "Quorvantelisk" in the user's application-data folder, created when missing. It holds
// the log files, the database, the templates and, by default, the sample libraries.
// Checks that it can write there and logs a warning when it cannot; the folder is
// returned either way.
juce::File getSettingsDirectory();

// "Sample Libraries" inside the settings folder; not created here.
juce::File getDefaultSampleLibraryDirectory();

// The named folder inside "~/.cache/Quorvantelisk", created when missing. Logs an
// error and returns an empty juce::File when it cannot be created.
juce::File getCacheDirectory (const juce::String& name);

// "Quorvantelisk" inside the system's temporary folder, private to the current user
// (mode 0700). An existing entry of that name is only used when it is a real folder
// (not a link) owned by this user with exactly that mode; otherwise, or when it cannot
// be created, the system's temporary folder itself is returned.
juce::File getTemporaryDirectory();

// A freshly created, private (mode 0700) folder "temp_<random hex>" inside the
// temporary folder. The folder is made in the same step that picks its name, so two
// callers can never be handed the same folder; calling createDirectory() on it again is
// harmless. Returns an empty juce::File when no folder can be created.
juce::File getUniqueTempFolder();

//==============================================================================
// Files and searches

// The children of a folder matching any of the wildcards in a list separated by ",", ";"
// or "|" (a part in double quotes may hold those characters), pattern by pattern.
// whatToLookFor is juce::File::TypesOfFileToFind (1 folders, 2 files, 3 both). Names
// beginning with "." are never returned. When depth is above 0 the search goes on, with
// one level less, in every subfolder whose name does not begin with ".". Letter case is
// ignored. A file matched by two patterns is listed twice. Names that are not valid UTF-8
// are never returned.
juce::Array<juce::File> findFilesWithPatterns (const juce::File& folder, int depth, int whatToLookFor, const juce::String& patterns);

// The same, for the folder itself only.
juce::Array<juce::File> findFilesWithPatterns (const juce::File& folder, int whatToLookFor, const juce::String& patterns);

// True when the text's bytes are valid UTF-8. A file name on disk or inside an archive
// may be any bytes, and JUCE's text functions read past the end of a truncated sequence;
// this check reads only up to the terminating zero.
bool isValidUtf8 (const juce::String& text);

// The folder's only subfolder when it holds exactly one (files do not count, hidden
// folders do); otherwise the folder itself.
juce::File descendIntoSingleSubfolder (const juce::File& folder);

// Writes the data to a temporary sibling and moves it into place, so readers never see
// a partly written target. A target that already exists when the write is complete is
// kept as it is (several tasks may write the same cache file). Returns true when a
// complete target is in place; false when the parent folder is missing or the write
// failed. Leaves no temporary file behind.
bool writeNewFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

// Writes the data to a temporary sibling ("<name>.<uuid>.tmp") and moves it over the
// target, replacing what was there. True on success; on failure the target is unchanged
// and no temporary file is left.
bool replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

// Writes the audio as a new WAV file beside the source, named after the source with the
// suffix ("Kick.wav" + "_trimmed" -> "Kick_trimmed.wav", then "Kick_trimmed2.wav", ...).
// Uses the source's sample rate and bit depth when it reads as WAV, else the fallback rate
// and 24 bits. Returns the new file, or an empty juce::File (and no file) on failure.
juce::File writeProcessedCopyOfSample (const juce::File& sourceSample,
                                       const juce::AudioBuffer<float>& audio,
                                       const juce::String& nameSuffix,
                                       double fallbackSampleRate);

// The file that a preset's path names, relative to the base folder. Backslashes count as
// "/"; paths starting with "/" or "~" are absolute. When the exact path does not exist,
// each piece is matched against the folder's entries ignoring case; when a piece matches
// nothing, the unresolved path below the base folder is returned.
juce::File resolvePathIgnoringCase (const juce::File& baseFolder, const juce::String& path);

// Whether the relative path names an existing file when case is ignored and, if so, the
// path as spelled on disk ("." and empty pieces dropped, ".." kept).
std::pair<bool, juce::String> resolvePathCapitalization (const juce::File& baseFolder, const juce::String& relativePath);

// The file name of a path (either slash) without its extension.
juce::String fileNameWithoutExtension (const juce::String& path);

// The URL's decoded text from its last "." on, without trailing "/" (".qvbundle" for
// ".../Piano.qvbundle/"); the whole text when there is no ".".
juce::String getFileExtensionFromUrl (const juce::URL& url);

//==============================================================================
// Model trees

// The position of the child among the parent's children of that type; -1 when absent.
int indexOfChildOfType (const juce::Identifier& type, const juce::ValueTree& parent, const juce::ValueTree& child);

// The parent's child of that type at that position among the children of the type, or
// an invalid tree.
juce::ValueTree getChildOfType (const juce::ValueTree& parent, const juce::Identifier& type, int index);

//==============================================================================
// Values written as text in presets

// An ARGB colour from "#RRGGBB" (opaque), hexadecimal "AARRGGBB" or a colour name.
juce::uint32 parseColourString (const juce::String& text);

// Justification flags from a vertical ("top", "bottom") and a horizontal ("left",
// "right") text, compared case-sensitively; anything else means centred.
juce::Justification justificationFromStrings (const juce::String& vertical, const juce::String& horizontal);

// A MIDI note from a note name ("C3" = 60) or, for text without a letter a to g, a number.
// -1 for an unknown name; the result is not limited to 0..127.
int parseNoteValue (const juce::String& text);

// True when the whole text (spaces around it aside) is written as a number: a sign, digits,
// a fraction, an exponent ("1e38" is a number, not a note name).
bool isWrittenAsNumber (const juce::String& text);

// Whether the text is acceptable as a note: a known note name or a number.
bool isValidNoteValue (const juce::String& text);

// "always" 0, "round_robin" 1, "true_random" 2, "random" 3, anything else -1.
int parseSequenceMode (const juce::String& text);

// A level in decibels: text with "dB" is read in decibels and clamped to [-100, 24];
// other text is a linear multiplier, converted (and never below -100).
double parseDecibelValue (const juce::String& text);

// A linear gain: text with "dB" is converted from decibels (0 at -100 dB and below, at
// most +24 dB); other text is returned as the plain multiplier it is.
double parseGainValue (const juce::String& text);

// "6 dB" gives the share of the level a release-triggered zone loses, 1 - 10^(-|d|/20)
// with d at most 24 and -100 or less meaning everything; a plain number is taken as it is,
// without its sign.
float parseReleaseTriggerDecay (const juce::String& text);

// An 11-character identifier of letters and digits that starts with a letter.
juce::String generateRandomIdentifier();

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The files a preset names (samples, impulse responses, images), the copying of them into a
// bundle folder, the search for decibel values written with the wrong unit, and the
// rewriting of sample-library paths that come from another computer.

// One file reference met in a preset: the element it stands on (as the rules record it),
// the attribute and the attribute's value as written.
struct QVPresetFileReference
{
    juce::String element;
    juce::String attribute;
    juce::String value;
};

// Appends the element's file references and then those of its descendants, in document
// order. Which attributes are references, tried in this order on every element (tag names
// ignoring case, attribute names exactly): `path` on `sample`, `irFile` on `effect`, `path`
// on `image`, `bgImage` on `ui` (each recorded under that lower-case element name), and
// `file` on any element (recorded under the element's own tag name). A null element adds
// nothing.
void collectPresetFileReferences (const juce::XmlElement* element, juce::Array<QVPresetFileReference>& references);

// The same walk, appending only the values.
void collectReferencedPaths (const juce::XmlElement* element, juce::StringArray& paths);

// How a bundle's copy of a file is made: true when the target was written. Left empty, the
// file is copied with juce::File::copyFileTo; tests hand in one that fails.
using QVBundleFileCopier = std::function<bool (const juce::File& source, const juce::File& target)>;

// Copies a file into one subfolder of a bundle and returns its path inside the bundle
// ("Samples/kick.wav"), or an empty string when the source is not an existing file or the
// copy failed (the failure is logged, and a partly written copy removed).
//
// copiedPaths lists what this bundle save has already placed in the subfolder. A file
// placed there already with the same content is not copied again; its path is returned.
// A name that is taken (by an older file, or by a different file of this save) gets
// "_1", "_2", ... before its extension. A source that already lies in the subfolder (a
// bundle saved over itself) stays where it is and is not copied.
juce::String copyFileToBundleFolder (const juce::File& source,
                                     const juce::File& destinationFolder,
                                     juce::StringArray& copiedPaths,
                                     const juce::String& subfolderName,
                                     const QVBundleFileCopier& copyFile = {});

// What one bundle save works with: where the preset lives, the bundle's three subfolders
// with the paths copied into each so far, how a relative path finds its file, and what to
// do with each child element (normally: bundle it too).
struct QVBundleContext
{
    juce::File presetFolder;
    juce::File samplesFolder;   // "Samples"
    juce::File irFolder;        // "IR"
    juce::File imagesFolder;    // "Images"

    juce::StringArray copiedSamples;
    juce::StringArray copiedIRs;
    juce::StringArray copiedImages;

    // The existing file a relative path names, or an empty juce::File. When not set, the
    // path is looked up below presetFolder (backslashes read as "/").
    std::function<juce::File (const juce::String&)> resolveRelativePath;

    // Called for each child element of every element that gets bundled.
    std::function<void (juce::XmlElement*)> visitElement;

    // How the copies are made (see copyFileToBundleFolder).
    QVBundleFileCopier copyFile;
};

// Copies every file that one element names into the bundle and points the attribute at the
// copy: `path` into "Samples", `irFile` into "IR", the image attributes (`bgImage`,
// `mainImage`, `hoverImage`, `clickImage`, `image`, `backgroundImage`, `skinImage`, and a
// `translationValue` that looks like an image) into "Images". An attribute whose file does
// not exist, or could not be copied, keeps its value. Then hands each child element to the
// context's visitor, in order.
void bundleReferencedFiles (QVBundleContext& context, juce::XmlElement* element);

// The element's attributes in order, read in one pass (an attribute written "base64:name"
// comes back decoded as binary data under its bare name).
juce::NamedValueSet attributesOf (const juce::XmlElement& element);

// Appends, once each, a finding "tag attribute="value"" for every attribute of the element
// and its descendants whose value is a number followed by "db" in any capitalisation other
// than "dB" (such values are read as plain multipliers, not decibels).
void findMiswrittenDecibelValues (const juce::XmlElement* element, juce::StringArray& findings);

// The preset problem that reports the findings (at most six named, the rest counted), or an
// empty string when there are none.
juce::String describeMiswrittenDecibelValues (const juce::StringArray& findings);

// A sample-library path saved on another computer (a Windows, macOS or other Linux
// account's default library folder), rewritten into the local library folder; any other
// path, a path already inside the local folder, and every path while no local folder is
// set, come back unchanged.
juce::String remapForeignSampleLibraryPath (const juce::File& sampleLibraryDirectory, const juce::String& path);

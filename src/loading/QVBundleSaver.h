#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

// Saves a preset as a self-contained bundle folder (".qvbundle"): the preset file named
// after the folder, and the sub-folders "Samples", "IR" and "Images" holding copies of
// every file the preset references, with the references rewritten to the copies.
//
// Each source file (told apart by its full path) gets its own copy: a file referenced many
// times is copied once, and two different files of the same name become "a.wav" and
// "a_1.wav". A name already taken in the sub-folder (by an earlier save) is never
// overwritten; a file that already lies in the bundle's sub-folder is used where it is.
// Message thread; the copies are made synchronously.
class QVBundleSaver
{
public:
    // Finds the existing file a preset reference names, or returns an empty juce::File.
    using ReferenceResolver = std::function<juce::File (const juce::String& path)>;

    // resolver: how references are looked up (the file manager's search over its preset
    // folders). Without one, an absolute path is taken as it is and a relative one is
    // looked for below presetFolder, forgiving letter case.
    QVBundleSaver (const juce::File& bundleFolder, const juce::File& presetFolder, ReferenceResolver resolver = {});

    // Creates the bundle folder and its three sub-folders, copies what the document
    // references (rewriting the document) and writes the preset file ("\r\n" line ends,
    // lines wrapped at 20000). True when the preset file was written; on failure the
    // copies already made stay.
    bool save (juce::XmlElement& presetDocument);

    // Copies the files the element names into the bundle and rewrites the attributes, then
    // does the same for every child, depth first in document order. On each element:
    // `path` into "Samples", `irFile` into "IR", then `bgImage`, `mainImage`, `hoverImage`,
    // `clickImage`, `image`, `backgroundImage` and `skinImage` into "Images", then a
    // `translationValue` that names an image (contains "image", or ends in ".jpg", ".png",
    // ".jpeg", ".bmp" or ".gif", any case). A reference that cannot be found or copied
    // keeps its text.
    void bundleReferencedFiles (juce::XmlElement& element);

    // "<folder name without extension>.qvpreset" inside the bundle folder.
    juce::File getPresetFile() const;

    // The file copier, replaceable so that tests can make copies fail.
    std::function<bool (const juce::File& source, const juce::File& target)> copyFile;

private:
    struct SubFolder
    {
        juce::String name;
        juce::File folder;
        juce::StringArray usedNames;                          // relative names produced by this save
        std::map<juce::String, juce::String> copies;          // source full path -> relative name
    };

    // The relative name of the source's copy in the sub-folder, copying it when this save
    // has not done so yet; empty when it cannot be copied.
    juce::String copyIntoBundle (const juce::File& source, SubFolder& subFolder);
    void bundleAttribute (juce::XmlElement& element, const juce::String& attribute, SubFolder& subFolder);
    juce::File resolveReference (const juce::String& path) const;

    juce::File bundleFolder, presetFolder;
    ReferenceResolver resolver;
    SubFolder samples, impulseResponses, images;
};

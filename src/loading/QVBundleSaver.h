#pragma once

#include "model/QVPresetFileReferences.h"

#include <juce_core/juce_core.h>

#include <functional>

// Saves a preset as a self-contained bundle folder (".qvbundle"): the preset file named
// after the folder, and the sub-folders "Samples", "IR" and "Images" holding copies of
// every file the preset references, with the references rewritten to the copies.
//
// The copies follow copyFileToBundleFolder: a file referenced many times is copied once,
// two different files of the same name become "a.wav" and "a_1.wav", a name already taken
// in the sub-folder (by an earlier save) is never overwritten, and a file that already lies
// in the bundle's sub-folder is used where it is. Message thread; the copies are made
// synchronously.
class QVBundleSaver
{
public:
    // Finds the existing file a relative preset reference names, or returns an empty
    // juce::File.
    using ReferenceResolver = std::function<juce::File (const juce::String& path)>;

    // resolver: how relative references are looked up (the file manager's search over its
    // preset folders). Without one they are looked for below presetFolder, forgiving
    // letter case. An absolute reference is taken as it is.
    QVBundleSaver (const juce::File& bundleFolder, const juce::File& presetFolder, ReferenceResolver resolver = {});

    // Creates the bundle folder and its three sub-folders, copies what the document
    // references (rewriting the document) and writes the preset file ("\r\n" line ends,
    // lines wrapped at 20000). True when the preset file was written; on failure the
    // copies already made stay.
    bool save (juce::XmlElement& presetDocument);

    // Copies the files the element and its descendants name into the bundle and rewrites
    // the attributes (bundleReferencedFiles, depth first in document order). A reference
    // that cannot be found or copied keeps its text.
    void bundleReferencedFiles (juce::XmlElement& element);

    // "<folder name without extension>.qvpreset" inside the bundle folder.
    juce::File getPresetFile() const;

    // The file copier, replaceable so that tests can make copies fail.
    QVBundleFileCopier copyFile;

private:
    juce::File bundleFolder;
    QVBundleContext context;

    JUCE_DECLARE_NON_COPYABLE (QVBundleSaver)
};

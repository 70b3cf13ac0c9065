#pragma once

#include "model/QVVersion.h"

#include <juce_core/juce_core.h>

#include <memory>

// The library information file "QVLibraryInfo.xml" inside a sample library's folder: an
// XML document whose root element "QuorvanteliskLibraryInfo" carries the library's
// "name", "productId", "version" and "coverArt" (a path relative to the folder), and
// may hold other attributes and children (such as the preset menu) that are kept.

// True when the entry is a folder holding a "QVLibraryInfo.xml" file, or when its name
// ends in ".qvlibrary" or ".qvbundle" (any case), whether it is a folder or a file.
bool isSampleLibraryFolder (const juce::File& file);

// The folder's information file as a document, or null when the folder has no readable
// file whose root is "QuorvanteliskLibraryInfo" (any case).
std::unique_ptr<juce::XmlElement> readLibraryInfoDocument (const juce::File& folder);

// Reads the folder's information file into the arguments: each attribute the root has
// replaces its argument ("version" only when not empty; its "."-separated numbers, a
// missing one 0); absent attributes leave their argument alone. A folder without a
// readable file whose root is "QuorvanteliskLibraryInfo" (any case) changes nothing.
void readLibraryInfoFile (const juce::File& folder,
                          juce::String& name,
                          juce::String& productId,
                          juce::URL& coverArtUrl,
                          QVVersion& version);

// Writes the values into the folder's information file, keeping whatever else an
// existing file holds. "name" is always written; "productId" when not empty; "coverArt"
// when the cover art is a local file with a path relative to the folder; "version" when
// not 0.0.0. Returns false, writing nothing, for an entry that is neither a folder nor
// named ".qvbundle"; a failed write is logged as an error and returns false.
bool writeLibraryInfoFile (const juce::File& folder,
                           const juce::String& name,
                           const juce::String& productId,
                           const juce::URL& coverArtUrl,
                           const QVVersion& version);

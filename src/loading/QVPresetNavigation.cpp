/*
 * Finds the neighbours of the loaded preset, loads a preset by its index and compares a store
 * product with what is loaded. Neighbours come first from the file manager's related presets;
 * where that list has none, the database index is asked, starting from the preset's address and
 * then from the canonical one. The results are left in the file manager's next and previous
 * addresses, so the searches must run again after the related list or either address changes. A
 * library with its own menu is treated as one block in the index and entered at its first or last
 * menu entry.
 */
#include "loading/QVPresetNavigation.h"
#include "loading/QVFileManagerSupport.h"

#include "loading/QVFileManagerOwner.h"
#include "loading/QVFileManager.h"
#include "library/database/QVDatabase.h"
#include "model/QVSamplerSound.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "shared/QVHelpers.h"
#include "model/QVVersion.h"
#include "model/QVPresetFileReferences.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"
#include "importers/QVInstrumentImport.h"
#include "loading/QVBundleSaver.h"
#include "loading/QVLibraryInstaller.h"
#include "loading/QVNewPreset.h"
#include "loading/QVPresetMenuNode.h"
#include "library/database/QVTempDirectoryRecord.h"

using namespace QVFileManagerSupport;

int QVPresetNavigation::indexOfCurrentPreset() const
{
    // The preset loaded now first: a library opened through one of its presets keeps that
    // preset as its canonical address while the user picks others from its menu, and
    // stepping from there would start from the wrong place.
    for (const auto* url : { &fileManager.presetUrl, &fileManager.canonicalUrl })
        if (! url->isEmpty())
            if (const auto index = fileManager.relatedPresets.indexOf (*url); index >= 0)
                return index;

    return -1;
}

void QVPresetNavigation::findNextPreset()
{
    // Cleared first, so that an empty address means there is no next preset and no neighbour of an
    // earlier preset lingers.
    fileManager.nextPresetUrl = {};

    juce::File candidate;
    const auto i = indexOfCurrentPreset();

    // The test for -1 matters: without it an unknown preset would give index 0 and step to the
    // first of the list. With three presets, index 2 has no successor here and falls through to
    // the database.
    if (i != -1 && i + 1 < fileManager.relatedPresets.size())
        candidate = localFileOf (fileManager.relatedPresets.getReference (i + 1));

    // Also reached when the listed neighbour's file no longer exists.
    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (fileManager.presetUrl, true);

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (fileManager.canonicalUrl, true);

    if (candidate.existsAsFile())
        fileManager.nextPresetUrl = juce::URL (candidate);
}

void QVPresetNavigation::findPreviousPreset()
{
    fileManager.previousPresetUrl = {};

    juce::File candidate;
    const auto i = indexOfCurrentPreset();

    // Excludes both the first preset (0) and an unknown one (-1).
    if (i > 0)
        candidate = localFileOf (fileManager.relatedPresets.getReference (i - 1));

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (fileManager.presetUrl, false);

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (fileManager.canonicalUrl, false);

    if (candidate.existsAsFile())
        fileManager.previousPresetUrl = juce::URL (candidate);
}

// Answers an empty file when there is no address or no open database. Without a menu in the
// starting library the index order decides alone; with one, the search leaves that library as a
// whole, since its own presets are stepped through by the related list.
juce::File QVPresetNavigation::findAdjacentPreset (const juce::URL& from, bool next)
{
    if (from.toString (false).isEmpty())
        return {};

    auto* db = fileManager.openedDatabase();
    const auto fromFile = localFileOf (from);
    const auto root = fileManager.findSampleLibraryRoot (fromFile);

    if (QVPresetMenuNode::readFromLibraryInfo (root).children.empty())
    {
        if (db == nullptr || fromFile == juce::File())
            return {};

        return next ? db->getNextIndexedPreset (fromFile) : db->getPreviousIndexedPreset (fromFile);
    }

    if (db == nullptr)
        return {};

    const auto stepOver = [db, next] (const juce::File& folder)
    {
        return next ? db->getNextIndexedPresetOutsideFolder (folder) : db->getPreviousIndexedPreset (folder);
    };

    auto candidate = stepOver (root);

    // A pass either returns or steps over one library whose menu yields no files. The limit ends
    // the search even if the database kept answering with the same places.
    for (int pass = 0; pass < 25; ++pass)
    {
        if (! candidate.existsAsFile())
            return candidate;

        const auto preset = db->getPresetByFileUrl (juce::URL (candidate));

        // A preset that belongs to no library, or whose library has no record or no menu, is taken
        // as the index gave it.
        if (preset.sample_library_id < 1)
            return candidate;

        const auto library = db->getSampleLibraryById (preset.sample_library_id);

        if (library.sample_library_id == -1)
            return candidate;

        const auto libraryFolder = localFileOf (library.file_url);

        if (QVPresetMenuNode::readFromLibraryInfo (libraryFolder).children.empty())
            return candidate;

        juce::StringArray files;
        QVPresetMenuNode::buildForLibraryFolder (libraryFolder).collectPresetFiles (files);

        // The index may have hit the middle of the library, so the menu decides the way in: with
        // files A, B, C, going forward enters at A and going back at C.
        if (! files.isEmpty())
            return juce::File (next ? files[0] : files[files.size() - 1]);

        candidate = stepOver (libraryFolder);
    }

    return candidate;
}

void QVPresetNavigation::loadLibraryPresetAtIndex (int n)
{
    if (juce::isPositiveAndBelow (n, fileManager.relatedPresets.size()))
    {
        // Copied because loading replaces these members of the file manager; references to them
        // would change during the call. The canonical address is handed on, so the library stays
        // the same while its preset changes.
        auto preset = fileManager.relatedPresets[n];
        auto canonical = fileManager.canonicalUrl;
        auto related = fileManager.relatedPresets;
        fileManager.loadPresetFromUrl (preset, canonical, related, false, QVFileManager::LoadState::userRequest);
        return;
    }

    logLine (400, "We've received a request to load a library preset with index " + juce::String (n)
                      + " this is out of range. This should never happen.");
}

bool QVPresetNavigation::isCurrentlyLoadedProduct (const juce::String& productId)
{
    if (fileManager.presetUrl.toString (false).isEmpty() || fileManager.openedDatabase() == nullptr)
        return false;

    const auto presetFile = localFileOf (fileManager.presetUrl);
    const auto canonicalFile = localFileOf (fileManager.canonicalUrl);

    // A product may have several library records. One matches when its address is the loaded
    // preset's or the canonical one, or when either file lies inside its folder; records without
    // an address are passed over.
    for (const auto& library : fileManager.database->getSampleLibrariesByProductId (productId))
    {
        if (library.file_url.toString (false).isEmpty())
            continue;

        if (library.file_url == fileManager.presetUrl || library.file_url == fileManager.canonicalUrl)
            return true;

        const auto folder = localFileOf (library.file_url);

        // An address without a local file gives an empty folder, which must not be used for the
        // containment test.
        if (folder != juce::File() && (presetFile.isAChildOf (folder) || canonicalFile.isAChildOf (folder)))
            return true;
    }

    return false;
}

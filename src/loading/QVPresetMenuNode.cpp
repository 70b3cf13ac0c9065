/*
 * Builds, filters and writes the tree behind a library's preset menu, and lists what a folder
 * offers to open. The menu element is read recursively, entries without a usable file are dropped,
 * and menus left empty are then pruned. For a whole library the presets found on disk but not in
 * the menu are added at the top level before sorting. Pruning, filtering and collecting walk the
 * tree the same way, a preset being a leaf and a menu being judged by what its children report.
 */
#include "loading/QVPresetMenuNode.h"

#include "library/database/QVLibraryInfoFile.h"
#include "shared/QVHelpers.h"

#include <algorithm>

namespace
{
    // The first list decides which files can become menu entries, the second which loose files a
    // folder offers to open, archives included.
    const char* const presetFilePatterns = "*.qvpreset;*.qvproduct";
    const char* const loadableFilePatterns = "*.qvpreset;*.qvproduct;*.qvlibrary;*.qvbundle;*.zip";

    // The existing file a menu entry names: the path as written, else the same path with
    // the other of the two preset extensions. Entries leading out of the library folder
    // (through ".." or an absolute path) name nothing: a downloaded library must not make
    // the program open files elsewhere.
    juce::File findMenuEntryFile (const juce::File& folder, const juce::String& relativePath)
    {
        // Backslashes become slashes so that "Pianos\Soft.qvpreset" resolves on systems that
        // separate folders with "/". getChildFile also resolves ".." and accepts absolute paths,
        // so the check for being inside the folder has to look at the resulting file, not at the
        // text.
        const auto file = folder.getChildFile (relativePath.replaceCharacter ('\\', '/'));

        if (! file.isAChildOf (folder))
            return {};

        if (file.existsAsFile())
            return file;

        // Stays empty for other extensions; an empty file does not exist, so the entry is dropped.
        juce::File alternative;

        if (file.hasFileExtension (".qvpreset"))
            alternative = file.withFileExtension (".qvproduct");
        else if (file.hasFileExtension (".qvproduct"))
            alternative = file.withFileExtension (".qvpreset");

        return alternative.existsAsFile() ? alternative : juce::File();
    }
}

//==============================================================================
QVPresetMenuNode QVPresetMenuNode::makeMenu (const juce::String& menuName)
{
    QVPresetMenuNode node;
    node.kind = menu;
    node.name = menuName;
    return node;
}

QVPresetMenuNode QVPresetMenuNode::makePreset (const juce::File& presetFile)
{
    QVPresetMenuNode node;
    node.kind = preset;
    node.name = presetFile.getFileNameWithoutExtension();
    node.file = presetFile.getFullPathName();
    return node;
}

QVPresetMenuNode QVPresetMenuNode::readFromLibraryInfo (const juce::File& folder)
{
    auto root = makeMenu ({});

    if (const auto document = readLibraryInfoDocument (folder))
    {
        if (const auto* menuElement = document->getChildByName ("presetMenu"))
        {
            readFromXml (*menuElement, folder, root);
            // Reading keeps a sub-menu even when its entries were dropped, so pruning has to
            // follow. The root itself stays, possibly without children.
            root.pruneEmptyMenus();
        }
    }

    return root;
}

void QVPresetMenuNode::readFromXml (const juce::XmlElement& menuElement, const juce::File& folder, QVPresetMenuNode& parent)
{
    for (const auto* child : menuElement.getChildIterator())
    {
        const auto& tag = child->getTagName();

        if (tag.equalsIgnoreCase ("menu"))
        {
            // Filled as a local and moved in afterwards, so no reference into the parent's vector
            // is held while that vector may grow.
            auto subMenu = makeMenu (child->getStringAttribute ("name"));
            readFromXml (*child, folder, subMenu);
            parent.children.push_back (std::move (subMenu));
        }
        else if (tag.equalsIgnoreCase ("preset"))
        {
            const auto relativePath = child->getStringAttribute ("file");

            if (relativePath.isEmpty())
                continue;

            if (const auto file = findMenuEntryFile (folder, relativePath); file != juce::File())
                parent.children.push_back (makePreset (file));
        }
    }
}

bool QVPresetMenuNode::pruneEmptyMenus()
{
    if (isPreset())
        return true;

    // Goes backwards so that erasing does not shift the entries still to be visited. Children are
    // pruned before they are judged: if A holds only B and B is empty, B goes first, which empties
    // A, and A is then erased by its own parent.
    for (auto i = (int) children.size() - 1; i >= 0; --i)
        if (! children[(size_t) i].pruneEmptyMenus())
            children.erase (children.begin() + i);

    return ! children.empty();
}

void QVPresetMenuNode::collectPresetFiles (juce::StringArray& files) const
{
    if (isPreset())
    {
        files.add (file);
        return;
    }

    for (const auto& child : children)
        child.collectPresetFiles (files);
}

bool QVPresetMenuNode::filterByName (const juce::String& text)
{
    if (isPreset())
        return text.isEmpty() || name.containsIgnoreCase (text);

    // Filtering removes entries for good, so a shorter search text needs a freshly built tree or a
    // copy of the unfiltered one. The node itself is not removed; its caller does that on false.
    for (auto i = (int) children.size() - 1; i >= 0; --i)
        if (! children[(size_t) i].filterByName (text))
            children.erase (children.begin() + i);

    return ! children.empty();
}

QVPresetMenuNode QVPresetMenuNode::buildForLibraryFolder (const juce::File& folder)
{
    auto root = readFromLibraryInfo (folder);

    juce::StringArray listed;
    root.collectPresetFiles (listed);

    for (const auto& file : findFilesWithPatterns (folder, 10, juce::File::findFiles, presetFilePatterns))
    {
        if (! listed.contains (file.getFullPathName()))
        {
            // Noting the path keeps a file from being added twice. Paths are compared in full and
            // with their case.
            listed.add (file.getFullPathName());
            root.children.push_back (makePreset (file));
        }
    }

    // Only this level is sorted, presets and menus mixed by name; inside sub-menus the author's
    // order stands. Collecting files from the tree follows this order, and so does stepping
    // through the presets.
    std::stable_sort (root.children.begin(), root.children.end(), [] (const auto& a, const auto& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    return root;
}

void QVPresetMenuNode::writeToXml (juce::XmlElement& parent, const juce::File& folder) const
{
    for (const auto& child : children)
    {
        if (child.isPreset())
        {
            auto* element = parent.createNewChildElement ("preset");
            // Relative paths with "/" are what the reader resolves against the folder, so the
            // written menu survives moving the library.
            element->setAttribute ("file", juce::File (child.file).getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
        }
        else
        {
            auto* element = parent.createNewChildElement ("menu");
            element->setAttribute ("name", child.name);
            child.writeToXml (*element, folder);
        }
    }
}

//==============================================================================
juce::Array<juce::File> findLoadableFiles (const juce::File& folder, int depth)
{
    auto result = findFilesWithPatterns (folder, depth, juce::File::findFiles, loadableFilePatterns);

    for (const auto& candidate : findFilesWithPatterns (folder, depth, juce::File::findDirectories, "*"))
    {
        if (! candidate.hasFileExtension (".qvbundle") && ! candidate.getChildFile ("QVLibraryInfo.xml").existsAsFile())
            continue;

        // Drops what was listed from inside this folder, files as well as folders added earlier:
        // once "Piano" is offered as a library, "Piano/Soft.qvpreset" is no longer offered on its
        // own.
        result.removeIf ([&candidate] (const juce::File& entry) { return entry.isAChildOf (candidate); });
        result.add (candidate);
    }

    return result;
}

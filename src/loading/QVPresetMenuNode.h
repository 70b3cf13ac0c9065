#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One node of a library's preset menu: a sub-menu with its entries in menu order, or one
// preset file. The menu is written by the library's author into the "presetMenu" element
// of the library information file ("QVLibraryInfo.xml"); every entry names its file
// relative to the library folder. A tree is owned by its root and is re-read from the
// file on every use.
struct QVPresetMenuNode
{
    enum Kind : std::int32_t
    {
        menu = 0,
        preset = 1
    };

    std::int32_t kind = menu;
    juce::String name;
    juce::String file;                          // a preset's full path; empty for menus
    std::vector<QVPresetMenuNode> children;     // empty for presets

    bool isMenu() const noexcept    { return kind == menu; }
    bool isPreset() const noexcept  { return kind == preset; }

    static QVPresetMenuNode makeMenu (const juce::String& name);
    static QVPresetMenuNode makePreset (const juce::File& file);

    // The library's menu as its information file gives it (an unnamed root menu), with
    // entries whose files are missing dropped and menus left empty removed. Empty when the
    // folder has no readable information file or the file has no "presetMenu".
    static QVPresetMenuNode readFromLibraryInfo (const juce::File& folder);

    // Appends the entries of one menu element to parent: a "menu" child becomes a sub-menu
    // (read the same way), a "preset" child with a "file" a preset (tag names compared
    // ignoring case). A preset whose ".qvpreset" file is missing is taken with the same
    // path as ".qvproduct" when that exists, and the other way round; an entry that exists
    // neither way, or that would lie outside the folder, is dropped.
    static void readFromXml (const juce::XmlElement& menuElement, const juce::File& folder, QVPresetMenuNode& parent);

    // Removes the menus that hold no preset, at any depth. True when the node is a preset
    // or still has children.
    bool pruneEmptyMenus();

    // Appends the file of every preset of the node and below it, depth first in menu order.
    void collectPresetFiles (juce::StringArray& files) const;

    // Keeps only the presets whose name contains the text (ignoring case; an empty text
    // keeps all) and the menus that still hold one. Menu names are not matched. True when
    // the node is a kept preset or a menu with children left.
    bool filterByName (const juce::String& text);

    // Every preset of a library: its menu, then each preset file below the folder that the
    // menu does not list (ten levels deep, hidden entries skipped), with the top-level
    // entries sorted by name ignoring case (equal names keep their order).
    static QVPresetMenuNode buildForLibraryFolder (const juce::File& folder);

    // Writes the node's children under parent: a preset as "preset" with its "file"
    // relative to the folder (always with "/"), a menu as "menu" with its "name" and its
    // own children inside.
    void writeToXml (juce::XmlElement& parent, const juce::File& folder) const;
};

// The things a folder offers to open, searched to the given depth: the loose preset,
// product and archive files first, then the bundle and library folders (a ".qvbundle"
// folder or one holding "QVLibraryInfo.xml"), whose own contents are not listed.
juce::Array<juce::File> findLoadableFiles (const juce::File& folder, int depth);

/*
 * Tests the preset menu tree of a library folder: reading it from QVLibraryInfo.xml, completing it
 * with presets the menu leaves out, writing it back, filtering it by name, and searching a folder
 * for loadable files. The fixture keeps a real library folder inside a temporary one, which tests
 * fill through preset() and writeInfo() before calling the code under test. Presets have to be on
 * disk before a menu is read, because entries without a file are dropped. Trees are compared as
 * one line of text from describe(), so a wrong name, order or nesting fails a single comparison.
 */
#include "loading/QVPresetMenuNode.h"

#include "loading/QVLibraryTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // The tree as text: menus as "name[children]", presets as their name.
    juce::String describe (const QVPresetMenuNode& node)
    {
        // Ends the recursion. A menu gets its brackets even without children, so an empty menu
        // still differs from a preset.
        if (node.isPreset())
            return node.name;

        juce::StringArray parts;

        for (const auto& child : node.children)
            parts.add (describe (child));

        // Children keep their order: a nameless root holding the menu Keys with Piano and Organ
        // gives "[Keys[Piano,Organ]]".
        return node.name + "[" + parts.joinIntoString (",") + "]";
    }

    class QVPresetMenuNodeTest : public ::testing::Test
    {
    protected:
        // The menu text goes in unescaped, so it has to be well-formed XML itself. The root
        // element matters: under another root the menu is expected to be ignored.
        void writeInfo (const juce::String& menuXml)
        {
            qvtest::writeTextFile (library.getChildFile ("QVLibraryInfo.xml"),
                                   "<QuorvanteliskLibraryInfo name=\"Keys\">" + menuXml + "</QuorvanteliskLibraryInfo>");
        }

        juce::File preset (const juce::String& relativePath)
        {
            return qvtest::writePresetFile (library.getChildFile (relativePath));
        }

        qvtest::TempFolder temp;
        // Initialised from temp, so it must stay declared after it. Being one level down leaves
        // room for files beside the library.
        juce::File library = temp / "Keys";
    };
}

TEST_F (QVPresetMenuNodeTest, MenuEntriesResolveOrDisappear)
{
    preset ("Piano.qvproduct");
    preset ("Sub/Organ.qvpreset");
    // This file exists, so its entry can only be dropped for lying outside the library, not for
    // being missing.
    qvtest::writePresetFile (temp / "Outside.qvpreset");

    // Mixed spellings are deliberate: MENU and Preset must match whatever their case, and the
    // backslash must work as a separator. The name attribute on Piano must not show up, and the
    // "other" element is skipped although its file exists.
    writeInfo (R"(<presetMenu>
                    <MENU name="Keys">
                      <preset file="Piano.qvpreset" name="ignored"/>
                      <Preset file="Sub\Organ.qvpreset"/>
                      <preset file="Missing.qvpreset"/>
                      <preset/>
                      <other file="Sub/Organ.qvpreset"/>
                    </MENU>
                    <menu name="Gone"><preset file="Missing.qvpreset"/><menu name="Deeper"><preset file="x.qvpreset"/></menu></menu>
                    <preset file="../Outside.qvpreset"/>
                    <preset file="/etc/hostname"/>
                  </presetMenu>)");

    const auto root = QVPresetMenuNode::readFromLibraryInfo (library);

    // The product file stands in for the missing preset file; missing files, entries leading
    // out of the library and the menus they leave empty are gone.
    EXPECT_EQ (describe (root), "[Keys[Piano,Organ]]");
    // The node stores the full path of the file that was found, not the path written in the menu.
    EXPECT_EQ (root.children[0].children[0].file, (library.getChildFile ("Piano.qvproduct")).getFullPathName());

    // The nested presets come out as one flat list, in menu order.
    juce::StringArray files;
    root.collectPresetFiles (files);
    juce::StringArray expectedFiles;
    expectedFiles.add (library.getChildFile ("Piano.qvproduct").getFullPathName());
    expectedFiles.add (library.getChildFile ("Sub/Organ.qvpreset").getFullPathName());
    EXPECT_EQ (files, expectedFiles);

    // No file, no menu element, or another root: an empty menu.
    for (const auto* text : { "", "<QuorvanteliskLibraryInfo name=\"x\"/>", "<Other><presetMenu/></Other>" })
    {
        (library.getChildFile ("QVLibraryInfo.xml")).deleteFile();

        if (juce::String (text).isNotEmpty())
            qvtest::writeTextFile (library.getChildFile ("QVLibraryInfo.xml"), text);

        EXPECT_EQ (describe (QVPresetMenuNode::readFromLibraryInfo (library)), "[]") << text;
    }
}

TEST_F (QVPresetMenuNodeTest, FullListAddsUnlistedPresetsSortedAtTopLevel)
{
    // Favourites lists zeta and Alpha, which leaves beta, delta and Gamma to be added. They appear
    // without a menu for their Banks folder.
    for (const auto* path : { "zeta.qvpreset", "Alpha.qvpreset", "Banks/beta.qvpreset", "Banks/Gamma.qvproduct", "delta.qvpreset" })
        preset (path);

    // A preset whose own name or whose folder starts with a dot must not be added.
    preset (".hidden.qvpreset");
    preset (".Hidden/Secret.qvpreset");

    writeInfo (R"(<presetMenu><menu name="Favourites"><preset file="zeta.qvpreset"/><preset file="Alpha.qvpreset"/></menu></presetMenu>)");

    const auto root = QVPresetMenuNode::buildForLibraryFolder (library);

    // The menu keeps its own order inside; the top level is sorted by name ignoring case.
    EXPECT_EQ (describe (root), "[beta,delta,Favourites[zeta,Alpha],Gamma]");
}

TEST_F (QVPresetMenuNodeTest, WrittenMenuReadsBackTheSame)
{
    // Both files must exist, or reading the menu back would drop their entries and the comparison
    // at the end would fail.
    preset ("Sub/Deep/Lead.qvpreset");
    preset ("Pad.qvpreset");

    auto root = QVPresetMenuNode::makeMenu ({});
    auto synths = QVPresetMenuNode::makeMenu ("Synths");
    synths.children.push_back (QVPresetMenuNode::makePreset (library.getChildFile ("Sub/Deep/Lead.qvpreset")));
    root.children.push_back (std::move (synths));
    root.children.push_back (QVPresetMenuNode::makePreset (library.getChildFile ("Pad.qvpreset")));

    juce::XmlElement menuElement ("presetMenu");
    // The root's children go straight into the element passed in; the root itself adds no menu
    // element of its own.
    root.writeToXml (menuElement, library);

    const auto* lead = menuElement.getChildByName ("menu")->getChildByName ("preset");
    // The path is relative to the library and uses forward slashes. No name is written, since a
    // preset takes its name from its file.
    EXPECT_EQ (lead->getStringAttribute ("file"), "Sub/Deep/Lead.qvpreset");
    EXPECT_FALSE (lead->hasAttribute ("name"));

    auto readBack = QVPresetMenuNode::makeMenu ({});
    QVPresetMenuNode::readFromXml (menuElement, library, readBack);
    EXPECT_EQ (describe (readBack), "[Synths[Lead],Pad]");
}

TEST_F (QVPresetMenuNodeTest, FilterKeepsMatchingPresetsAndTheirMenus)
{
    struct Case { const char* text; const char* expected; };

    // Matching ignores case and looks anywhere in the name: "r" is in Trumpet, Horn and Grand
    // Piano, so nothing goes. "PIANO" empties Brass, which then disappears as well.
    for (const auto& [text, expected] : { Case { "", "[Brass[Trumpet,Horn],Grand Piano]" },
                                          Case { "PIANO", "[Grand Piano]" },
                                          Case { "r", "[Brass[Trumpet,Horn],Grand Piano]" },
                                          Case { "brass", "[]" },     // menu names are not matched
                                          Case { "horn", "[Brass[Horn]]" } })
    {
        // Built anew for each case, because filterByName() removes nodes from the tree it is
        // called on.
        auto root = QVPresetMenuNode::makeMenu ({});
        auto brass = QVPresetMenuNode::makeMenu ("Brass");
        brass.children.push_back (QVPresetMenuNode::makePreset (library.getChildFile ("Trumpet.qvpreset")));
        brass.children.push_back (QVPresetMenuNode::makePreset (library.getChildFile ("Horn.qvpreset")));
        root.children.push_back (std::move (brass));
        root.children.push_back (QVPresetMenuNode::makePreset (library.getChildFile ("Grand Piano.qvpreset")));

        // The return value tells whether anything is left, so it is false just for the case that
        // ends as "[]".
        EXPECT_EQ (root.filterByName (text), juce::String (expected) != "[]") << text;
        EXPECT_EQ (describe (root), expected) << text;
    }
}

TEST_F (QVPresetMenuNodeTest, LoadableFilesListLooseFilesThenLibraryFolders)
{
    preset ("Loose.qvpreset");
    qvtest::writeTextFile (library.getChildFile ("Extra.qvlibrary"));
    qvtest::writeTextFile (library.getChildFile ("Notes.txt"));
    qvtest::writePresetFile (library.getChildFile ("Strings.qvbundle/Strings.qvpreset"));
    // The info file makes Drums a library folder, listed as a whole. Folder has none, so the
    // search goes inside it and lists Inner.
    qvtest::writeTextFile (library.getChildFile ("Drums/QVLibraryInfo.xml"), "<QuorvanteliskLibraryInfo name=\"Drums\"/>");
    qvtest::writePresetFile (library.getChildFile ("Drums/Kit.qvpreset"));
    preset ("Folder/Inner.qvproduct");

    auto found = findLoadableFiles (library, 4);

    juce::StringArray names;
    for (const auto& file : found)
        names.add (file.getRelativePathFrom (library));

    // Loose files in search order, then the bundle and library folders without their contents.
    ASSERT_EQ (names.size(), 5) << names.joinIntoString (", ").toStdString();
    EXPECT_TRUE (names.contains ("Loose.qvpreset"));
    EXPECT_TRUE (names.contains ("Extra.qvlibrary"));
    EXPECT_TRUE (names.contains ("Folder/Inner.qvproduct"));
    // The three loose files take positions 0 to 2. The order of the two folders is left open, and
    // a missing name gives -1, which fails too.
    EXPECT_TRUE (names.indexOf ("Strings.qvbundle") >= 3 && names.indexOf ("Drums") >= 3);
}

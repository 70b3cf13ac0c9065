/*
 * Tests the life of a template: chosen sections of a preset are saved to a file in the Templates
 * folder, the files there are listed, and a file is merged into another preset. Trees are built
 * from XML text and compared as single-line XML, so the order of children and attributes counts in
 * these checks. The file tests share the Templates folder under the settings directory, which the
 * fixture clears around each of them. The merge tests also follow the undo history, since applying
 * a template has to be one step that can be taken back whole.
 */
#include "model/QVTemplates.h"

#include "QVTestEnvironment.h"
#include "shared/QVHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Text that doesn't parse is reported as a failure with the text itself, but the test goes on
    // with an invalid tree, because EXPECT_NE doesn't stop it and a null pointer must not be
    // dereferenced.
    juce::ValueTree treeFrom (const juce::String& xmlText)
    {
        const auto xml = juce::XmlDocument::parse (xmlText);
        EXPECT_NE (xml, nullptr) << xmlText;
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // Leaving out line breaks and the XML header lets a tree be compared with a plain string
    // literal.
    juce::String xmlOf (const juce::ValueTree& tree)
    {
        return tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    juce::StringArray namesOf (const juce::Array<QVTemplateInfo>& templates)
    {
        juce::StringArray names;

        for (const auto& info : templates)
            names.add (info.name);

        return names;
    }

    // Every test starts and ends with no templates folder.
    class QVTemplatesTest : public ::testing::Test
    {
    protected:
        // Clearing beforehand matters as much as afterwards: a Pads.qvtemplate left by an aborted
        // run would turn the first expected name into "Pads (2)". TearDown also runs when an
        // ASSERT has ended the test early.
        void SetUp() override    { getSettingsDirectory().getChildFile ("Templates").deleteRecursively(); }
        void TearDown() override { getSettingsDirectory().getChildFile ("Templates").deleteRecursively(); }
    };

    // Holds one example of each case the save tests need: _uid properties at several depths, an
    // attribute long enough to be wrapped, group A with effects and group B without, an effects
    // element that is empty, and no tags element at all.
    const char* const presetXml =
        "<Quorvantelisk>"
        "<ui width='600' _uid='ui1'><keyboard/><tab><control _uid='k1' label='Cutoff' "
        "tooltip='a long tooltip, long enough that a default line wrap would have broken the attribute list of this element onto more lines'/>"
        "</tab></ui>"
        "<groups><group name='A'><effects><effect type='reverb' _uid='e1'/><effect type='chorus'/></effects><sample path='a.wav'/></group>"
        "<group name='B'/></groups>"
        "<effects/>"
        "<midi><cc number='1'/></midi>"
        "</Quorvantelisk>";

    //==============================================================================
    TEST (QVTemplateSections, NamesDisplayNamesAndContent)
    {
        // The order is part of the check, because the list of templates shows the sections of a
        // file in this order.
        EXPECT_EQ (getTemplateSectionNames(), juce::StringArray ({ "ui", "effects", "groups", "tags", "buses", "midi",
                                                                  "modulators", "noteSequences", "groupEffects" }));

        juce::StringArray displayNames;

        for (const auto& section : getTemplateSectionNames())
            displayNames.add (getTemplateSectionDisplayName (section));

        EXPECT_EQ (displayNames, juce::StringArray ({ "UI Controls", "Effects", "Samples", "Tags", "Audio Buses", "MIDI Mappings",
                                                      "Modulators", "Note Sequences", "Group Effects" }));
        // A name that is not a known section comes back unchanged instead of empty.
        EXPECT_EQ (getTemplateSectionDisplayName ("somethingElse"), "somethingElse");

        struct Case
        {
            const char* preset;
            const char* section;
            bool hasContent;
        };

        // A ui counts as filled only through something besides its keyboard or its own attributes.
        // The last case is false although a group has effects, since groupEffects is not an
        // element of the preset itself.
        const Case cases[] = {
            { "<Quorvantelisk><ui><keyboard/></ui></Quorvantelisk>", "ui", false },
            { "<Quorvantelisk><ui><keyboard/><control/></ui></Quorvantelisk>", "ui", true },
            { "<Quorvantelisk><ui width='800'/></Quorvantelisk>", "ui", false },
            { "<Quorvantelisk><effects/></Quorvantelisk>", "effects", false },
            { "<Quorvantelisk><effects><effect/></effects></Quorvantelisk>", "effects", true },
            { "<Quorvantelisk><midi/></Quorvantelisk>", "groups", false },
            { "<Quorvantelisk><groups><group><effects><effect/></effects></group></groups></Quorvantelisk>", "groupEffects", false },
        };

        for (const auto& c : cases)
            EXPECT_EQ (templateSectionHasContent (treeFrom (c.preset), c.section), c.hasContent) << c.preset << " " << c.section;

        EXPECT_FALSE (templateSectionHasContent (treeFrom (presetXml), ""));
    }

    TEST_F (QVTemplatesTest, UniqueFileNamesCountOnlyFiles)
    {
        qvtest::TempFolder temp;

        EXPECT_EQ (uniqueFileInDirectory (temp.get(), "Pads", ".qvtemplate"), temp / "Pads.qvtemplate");

        (temp / "Pads.qvtemplate").create();
        (temp / "Pads (2).qvtemplate").createDirectory();
        // "Pads" is taken by a file, but "Pads (2)" only by a directory, which doesn't count, so
        // that name is still offered.
        EXPECT_EQ (uniqueFileInDirectory (temp.get(), "Pads", ".qvtemplate"), temp / "Pads (2).qvtemplate");

        (temp / "Pads (2).qvtemplate").deleteRecursively();
        (temp / "Pads (2).qvtemplate").create();
        // With the directory replaced by a file of the same name, the count moves on to 3.
        EXPECT_EQ (uniqueFileInDirectory (temp.get(), "Pads", ".qvtemplate"), temp / "Pads (3).qvtemplate");
    }

    //==============================================================================
    TEST_F (QVTemplatesTest, SavesChosenSectionsAsANewFileEachTime)
    {
        const auto preset = treeFrom (presetXml);
        // A ValueTree is a handle to shared data, so groupA is the group inside preset and not a
        // copy. A change made to it while saving would show up in the comparison of the whole
        // preset below.
        const auto groupA = preset.getChildWithName ("groups").getChild (0);

        // The section order differs from the standard one on purpose, to show that the file
        // follows the request. The spaces around the name are trimmed off.
        const auto file = saveTemplateFile ("  Pads  ", preset, { "midi", "ui", "tags", "groupEffects", "effects" }, groupA);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file, getSettingsDirectory().getChildFile ("Templates/Pads.qvtemplate"));

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
        EXPECT_FALSE (text.contains ("_uid")) << "run-time properties stay out of template files";
        EXPECT_TRUE (text.contains ("<control label=\"Cutoff\" tooltip=\"a long tooltip")) << text;
        // With each CR LF pair taken out, a newline that remains would be a bare LF, so this
        // proves that one kind of line ending is used throughout.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

        // The chosen sections in the order asked for; a missing section is skipped, an empty
        // one kept, and the group effects come from the given group.
        EXPECT_EQ (xmlOf (readValueTreeFromXmlFile (file)),
                   "<QuorvanteliskTemplate>"
                   "<midi><cc number=\"1\"/></midi>"
                   "<ui width=\"600\"><keyboard/><tab><control label=\"Cutoff\" tooltip=\""
                   "a long tooltip, long enough that a default line wrap would have broken the attribute list of this element onto more lines\"/>"
                   "</tab></ui>"
                   "<groupEffects><effect type=\"reverb\"/><effect type=\"chorus\"/></groupEffects>"
                   "<effects/>"
                   "</QuorvanteliskTemplate>");

        // The preset itself is untouched.
        EXPECT_EQ (xmlOf (preset), xmlOf (treeFrom (presetXml)));

        // The name was trimmed when first saved, so plain "Pads" now meets an existing file and
        // gets a number; nothing is overwritten.
        EXPECT_EQ (saveTemplateFile ("Pads", preset, { "ui" }, {}).getFileName(), "Pads (2).qvtemplate");
        EXPECT_EQ (saveTemplateFile ("Pads", preset, { "ui" }, {}).getFileName(), "Pads (3).qvtemplate");
        // All these characters are dropped, which leaves no name at all, so the fallback name is
        // used.
        EXPECT_EQ (saveTemplateFile ("\\/:*?\"<>|", preset, { "ui" }, {}).getFileName(), "Untitled Template.qvtemplate");
        // The slashes go but the dots stay, so the name can't lead out of the Templates folder:
        // "a/../b" becomes "a..b".
        EXPECT_EQ (saveTemplateFile ("a/../b", preset, { "ui" }, {}).getFileName(), "a..b.qvtemplate");

        // A group without effects gives no groupEffects element.
        const auto noEffects = saveTemplateFile ("B", preset, { "groupEffects" }, preset.getChildWithName ("groups").getChild (1));
        EXPECT_EQ (xmlOf (readValueTreeFromXmlFile (noEffects)), "<QuorvanteliskTemplate/>");
    }

    TEST_F (QVTemplatesTest, ListsTemplatesByNameWithTheirSections)
    {
        const auto preset = treeFrom (presetXml);
        const auto groupA = preset.getChildWithName ("groups").getChild (0);

        // Saved out of alphabetical order and with sections out of standard order, so that the
        // checks below can tell sorting from mere file order.
        saveTemplateFile ("zither", preset, { "midi", "ui" }, {});
        saveTemplateFile ("Bass", preset, { "groupEffects", "effects", "groups" }, groupA);

        const auto folder = getSettingsDirectory().getChildFile ("Templates");
        // Four files written by hand: one with XML that breaks off, one with a foreign root, one
        // with the wrong extension, and a directory with the right one. The first two are listed,
        // the last two are not.
        folder.getChildFile ("broken.qvtemplate").replaceWithText ("<QuorvanteliskTemplate><ui>");
        folder.getChildFile ("Other root.qvtemplate").replaceWithText ("<Something><tags/></Something>");
        folder.getChildFile ("notes.txt").replaceWithText ("<QuorvanteliskTemplate><ui/></QuorvanteliskTemplate>");
        folder.getChildFile ("folder.qvtemplate").createDirectory();

        const auto templates = getAvailableTemplates();

        // Sorting ignores case; otherwise "Other root" would come before "broken".
        EXPECT_EQ (namesOf (templates), juce::StringArray ({ "Bass", "broken", "Other root", "zither" }));
        ASSERT_EQ (templates.size(), 4);
        // The empty effects element is in the file, so Effects is listed even though it holds
        // nothing.
        EXPECT_EQ (templates[0].sectionNames, juce::StringArray ({ "Effects", "Samples", "Group Effects" }));
        // An unreadable file stays in the list, just without sections.
        EXPECT_TRUE (templates[1].sectionNames.isEmpty());
        // Listing doesn't look at the name of the root element, while applyTemplate refuses a file
        // with the wrong one.
        EXPECT_EQ (templates[2].sectionNames, juce::StringArray ({ "Tags" }));
        EXPECT_EQ (templates[3].sectionNames, juce::StringArray ({ "UI Controls", "MIDI Mappings" }));
        EXPECT_EQ (templates[3].file, folder.getChildFile ("zither.qvtemplate"));
    }

    TEST_F (QVTemplatesTest, ListingAnEmptyFolderCreatesIt)
    {
        // The fixture has just removed the folder, so a missing folder has to give an empty list
        // and not an error.
        EXPECT_TRUE (getAvailableTemplates().isEmpty());
        EXPECT_TRUE (getSettingsDirectory().getChildFile ("Templates").isDirectory());
    }

    //==============================================================================
    TEST_F (QVTemplatesTest, ApplyMergesBesideExistingContentAsOneUndoableStep)
    {
        const auto source = treeFrom ("<Quorvantelisk>"
                                      "<ui width='800' height='400' bgImage='bg.png'><keyboard/><control _uid='k1' label='Drive'/></ui>"
                                      "<tags><tag name='pads'/></tags>"
                                      "<groups><group name='A'><effects><effect type='delay'/></effects></group></groups>"
                                      "</Quorvantelisk>");

        const auto templateFile = saveTemplateFile ("FX", source, { "ui", "tags", "groupEffects" },
                                                    source.getChildWithName ("groups").getChild (0));
        ASSERT_TRUE (templateFile.existsAsFile());

        // Covers the ways a merge can meet a preset: ui has a width that conflicts and lacks a
        // height, tags is missing, one group has effects and two have none, and sampleSet stands
        // among the groups without being one.
        auto preset = treeFrom ("<Quorvantelisk>"
                                "<ui width='600'><control label='Cutoff'/></ui>"
                                "<groups><group name='1'><effects><effect type='reverb'/></effects></group>"
                                "<group name='2'/><sampleSet/><group name='3'/></groups>"
                                "</Quorvantelisk>");
        const auto before = xmlOf (preset);

        juce::UndoManager undoManager;
        // No new transaction is started after this edit, so applyTemplate has to begin its own;
        // otherwise the edit and the merge would be undone together.
        preset.setProperty ("name", "earlier edit", &undoManager);

        ASSERT_TRUE (applyTemplate (templateFile, preset, &undoManager));

        const auto merged = xmlOf (preset);
        // Existing attributes win, so width stays 600 while height and bgImage are filled in.
        // Children are appended after those already there, a missing section goes to the end, and
        // each group, but not sampleSet, receives its own copy of the delay.
        EXPECT_EQ (merged,
                   "<Quorvantelisk name=\"earlier edit\">"
                   "<ui width=\"600\" height=\"400\" bgImage=\"bg.png\"><control label=\"Cutoff\"/><keyboard/><control label=\"Drive\"/></ui>"
                   "<groups><group name=\"1\"><effects><effect type=\"reverb\"/><effect type=\"delay\"/></effects></group>"
                   "<group name=\"2\"><effects><effect type=\"delay\"/></effects></group>"
                   "<sampleSet/>"
                   "<group name=\"3\"><effects><effect type=\"delay\"/></effects></group></groups>"
                   "<tags><tag name=\"pads\"/></tags>"
                   "</Quorvantelisk>");

        // Applying again appends everything again.
        ASSERT_TRUE (applyTemplate (templateFile, preset, &undoManager));
        // The ui began with 1 child and gains the keyboard and the Drive control each time: 1,
        // then 3, then 5.
        EXPECT_EQ (preset.getChildWithName ("ui").getNumChildren(), 5);
        EXPECT_EQ (preset.getChildWithName ("tags").getNumChildren(), 2);
        EXPECT_EQ (preset.getChildWithName ("groups").getChild (1).getChildWithName ("effects").getNumChildren(), 2);

        // Each application is one step back; the edit before them is a step of its own.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (xmlOf (preset), merged);
        // This second undo removes the first application and must leave the name set, which shows
        // that the earlier edit was not swept up with it.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (preset["name"].toString(), "earlier edit");
        EXPECT_EQ (preset.getChildWithName ("ui").getNumChildren(), 1);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (xmlOf (preset), before);

        // Three steps were undone. The first redo brings back the name and the second the first
        // application, which gives the merged state again.
        ASSERT_TRUE (undoManager.redo());
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (xmlOf (preset), merged);
    }

    TEST_F (QVTemplatesTest, ApplyCreatesMissingSections)
    {
        const auto folder = getTemplatesDirectory();
        const auto file = folder.getChildFile ("Tabs.qvtemplate");
        // The unknown element has to be ignored, and the _uid must not reach the preset even when
        // a file contains one.
        file.replaceWithText ("<QuorvanteliskTemplate><ui width='800'><tab/></ui><midi/>"
                              "<groupEffects><effect type='eq' _uid='x'/></groupEffects><unknown><a/></unknown>"
                              "</QuorvanteliskTemplate>");

        auto preset = treeFrom ("<Quorvantelisk/>");
        juce::UndoManager undoManager;

        ASSERT_TRUE (applyTemplate (file, preset, &undoManager));
        // An empty midi is still created. With no group to receive the eq effect, only an empty
        // groups element appears and the effect is not kept anywhere.
        EXPECT_EQ (xmlOf (preset), "<Quorvantelisk><ui width=\"800\"><tab/></ui><midi/><groups/></Quorvantelisk>");

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (xmlOf (preset), "<Quorvantelisk/>");

        // Without an undo manager the merge still happens.
        auto other = treeFrom ("<Quorvantelisk><groups><group/></groups></Quorvantelisk>");
        ASSERT_TRUE (applyTemplate (file, other, nullptr));
        // Here a group exists but has no effects element, so one is created to hold the eq.
        EXPECT_EQ (xmlOf (other.getChildWithName ("groups")), "<groups><group><effects><effect type=\"eq\"/></effects></group></groups>");
    }

    TEST_F (QVTemplatesTest, ApplyRefusesWhatIsNoTemplate)
    {
        const auto folder = getTemplatesDirectory();
        const auto wrongRoot = folder.getChildFile ("Preset.qvtemplate");
        wrongRoot.replaceWithText ("<Quorvantelisk><ui><control/></ui></Quorvantelisk>");
        const auto broken = folder.getChildFile ("Broken.qvtemplate");
        broken.replaceWithText ("<QuorvanteliskTemplate><ui>");

        auto preset = treeFrom (presetXml);
        const auto before = xmlOf (preset);
        juce::UndoManager undoManager;

        // The three files share one preset and one undo manager, so a trace left by one refusal
        // would also fail the checks for the next.
        for (const auto& file : { wrongRoot, broken, folder.getChildFile ("missing.qvtemplate") })
        {
            EXPECT_FALSE (applyTemplate (file, preset, &undoManager)) << file.getFileName();
            EXPECT_EQ (xmlOf (preset), before);
            // A refusal has to come before anything is recorded, or the user would be offered an
            // undo step that does nothing.
            EXPECT_FALSE (undoManager.canUndo());
        }
    }
}

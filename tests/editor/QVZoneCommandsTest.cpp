/*
 * Checks the commands that act on zones: dropping audio files, adding samples and oscillators,
 * deleting, copying, pasting and selecting all. The fixture stands in for the editor by passing
 * the group list's selection on to the zone list, since the selected groups decide where new zones
 * go. Commands are started through menu options, key presses, drops or the command object itself.
 * The tests then compare the group trees, the selection, the inspector, the open modals and the
 * undo history.
 */
#include "editor/QVZoneListFixture.h"

#include "QVMessagePump.h"
#include "editor/tools/QVFirstDropWizardModal.h"

#include "editor/QVGroupIndex.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;
using Option = QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions;

namespace
{
    // The editor's part: the group list's selection reaches the zone list.
    struct ZoneCommandsFixture : ZoneListFixture, QVSampleEditorGroupListBox::Listener
    {
        // The base fixture has already built and attached both lists. Listening starts before the
        // refresh, so a selection change caused by the refresh also reaches the zone list.
        ZoneCommandsFixture()
        {
            groupList.addListener (this);
            groupList.refreshGroups();
        }

        // The group list lives in the ZoneListFixture base, which is destroyed after the listener
        // part of this object, so it would otherwise be left with a dangling listener.
        ~ZoneCommandsFixture() override  { groupList.removeListener (this); }

        void groupSelectionCleared() override       { zoneList.setSelectedGroups ({}); }
        // Ignores the row it is given and reads the whole selection again, since several groups
        // can be selected at once.
        void groupSelectionChanged (int) override   { zoneList.setSelectedGroups (groupList.getSelectedGroupRows()); }

        // Enters where the menu bar reports a choice, so the option's routing is tested along with
        // the command.
        void choose (Option option)  { zoneList.sampleEditorMenuOptionSelected (&zoneList.getMenuBar(), QVSampleEditorMenuBar::zoneList, option); }

        QVZoneCommands& commands()  { return zoneList.getZoneCommands(); }

        // Null when no modal is open and also when the top one is of another kind, so a non-null
        // result proves that a yes/no question is showing.
        QVYesNoModal* question()  { return dynamic_cast<QVYesNoModal*> (manager.getTopModal()); }
    };

    // No files are created under these paths: the tests look at the zones' attributes, not at
    // audio.
    juce::StringArray pathsNamed (const juce::StringArray& names)
    {
        juce::StringArray paths;

        for (const auto& name : names)
            paths.add ("/samples/" + name);

        return paths;
    }
}

TEST_F (ZoneCommandsFixture, DroppedAudioFilesSplitTheKeyboard)
{
    struct Case
    {
        juce::StringArray names;
        juce::StringArray ranges;   // "lo-hi" per new zone, "" for a zone without a range
    };

    juce::StringArray many;

    // One file more than there are keys (128), so the keyboard cannot be split among them.
    for (int i = 0; i < 129; ++i)
        many.add ("s" + juce::String (i) + ".wav");

    // Each zone gets 128 / count keys, rounded down, and the last one runs on to 127: three files
    // get 42, 42 and 44 keys. A single audio file gets no range, also when it is left over after
    // files of other kinds are skipped. The empty list for `many` means one zone per name, none
    // with a range.
    const Case cases[] {
        { { "a.wav", "b.WAV", "c.aif" }, { "0-41", "42-83", "84-127" } },
        { { "one.aiff" }, { "" } },
        { { "notes.txt", "Kick.Wav", "cover.png" }, { "" } },
        { { "a.wav", "b.aiff" }, { "0-63", "64-127" } },
        { many, {} },
    };

    for (const auto& c : cases)
    {
        groups().removeAllChildren (nullptr);
        // An existing zone, so that the drop is seen to append: the new zones start at index 1.
        auto group = addGroupWith ({ sampleZone ("/kept.wav") });
        zoneList.setSelectedGroups ({ 0 });
        commands().filesDropped (pathsNamed (c.names));

        const auto expectedCount = c.ranges.isEmpty() ? c.names.size() : c.ranges.size();
        const auto zones = zonesOf (group);
        ASSERT_EQ (zones.size(), 1 + expectedCount) << c.names[0];
        EXPECT_EQ (zoneList.getNumRows(), 1 + expectedCount);

        for (int i = 0; i < expectedCount; ++i)
        {
            const auto zone = zones[1 + i];
            EXPECT_TRUE (zone.hasType (id::sample));
            EXPECT_TRUE (zone.getProperty (id::path).toString().startsWith ("/samples/"));
            const auto range = zone.hasProperty (id::loNote) ? zone.getProperty (id::loNote).toString() + "-" + zone.getProperty (id::hiNote).toString()
                                                             : juce::String();
            EXPECT_EQ (range, c.ranges.isEmpty() ? juce::String() : c.ranges[i]) << c.names[0] << " " << i;
            int saved = 0;   // the list's own transient `_groupIndex` is never saved

            // Counts the attributes that would be saved: path, low and high note for a split zone,
            // the path alone otherwise. A drop that also wrote a default, such as a root note,
            // would fail here.
            for (int p = 0; p < zone.getNumProperties(); ++p)
                saved += zone.getPropertyName (p).toString().startsWithChar ('_') ? 0 : 1;

            EXPECT_EQ (saved, zone.hasProperty (id::loNote) ? 3 : 1);
        }

        // Nothing is selected by a drop.
        EXPECT_TRUE (zoneList.getSelectedZones().isEmpty());
    }

    // A drop without audio is refused beforehand; one audio file among others is enough.
    EXPECT_FALSE (QVZoneCommands::isInterestedInFileDrag ({ "/a/notes.txt", "/a/b.flac", "/a/wav" }));
    // In the refused list above, b.flac is not an accepted kind and /a/wav has no extension at
    // all. Here one accepted file is enough, whatever the case of its extension.
    EXPECT_TRUE (QVZoneCommands::isInterestedInFileDrag ({ "/a/notes.txt", "/a/b.AIFF" }));

    // One undo step takes the whole drop back.
    groups().removeAllChildren (nullptr);
    auto group = addGroupWith ({ sampleZone ("/kept.wav") });
    zoneList.setSelectedGroups ({ 0 });
    // Separates the drop from anything recorded before it, so the single undo below measures the
    // drop alone.
    undo().beginNewTransaction();
    commands().filesDropped (pathsNamed ({ "x.wav", "y.wav" }));
    EXPECT_EQ (zonesOf (group).size(), 3);
    undo().undo();
    EXPECT_EQ (zonesOf (group).size(), 1);
}

TEST_F (ZoneCommandsFixture, TheFirstDropOnABlankNewPresetMakesAGroupAndOffersTheWizardOnce)
{
    // The wizard is offered for a preset that still carries this flag; the drop has to clear it.
    processor.getInstrument().isNewPreset = true;
    ASSERT_EQ (groups().getNumChildren(), 0);

    // Uses the list's own drop entry point, with a position, where the previous test called the
    // command object.
    zoneList.filesDropped (pathsNamed ({ "a.wav", "b.wav" }), 10, 10);
    ASSERT_EQ (groups().getNumChildren(), 1);
    const auto group = groups().getChild (0);
    EXPECT_EQ (group.getProperty (id::name).toString(), "Untitled");
    EXPECT_EQ (zonesOf (group).size(), 2);
    // The new group is selected in the group list, and the fixture's listener carries that to the
    // zone list. Without this link the zones would exist but the table would show no rows.
    EXPECT_EQ (groupList.getSelectedGroupRows(), juce::Array<int> ({ 0 }));
    EXPECT_EQ (zoneList.getSelectedGroupIndices(), juce::Array<int> ({ 0 }));
    EXPECT_EQ (zoneList.getNumRows(), 2);
    EXPECT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVFirstDropWizardModal*> (manager.getTopModal()), nullptr);
    EXPECT_FALSE (processor.getInstrument().isNewPreset);

    // Goes into the group that is still selected. The first wizard is still open, so a count of 1
    // means that no second one was added.
    zoneList.filesDropped (pathsNamed ({ "c.wav" }), 10, 10);
    EXPECT_EQ (groups().getNumChildren(), 1);
    EXPECT_EQ (zonesOf (group).size(), 3);
    EXPECT_EQ (manager.getNumModals(), 1);

    // Once offered, the preset is no longer a blank new one: a drop on it emptied again is
    // not offered it.
    groups().removeAllChildren (nullptr);
    // There is no group again, as before the first drop, so it is the cleared flag alone that
    // holds the offer back.
    zoneList.filesDropped (pathsNamed ({ "d.wav" }), 10, 10);
    EXPECT_EQ (manager.getNumModals(), 1);
    manager.closeAllModals();
}

TEST_F (ZoneCommandsFixture, AddedZonesAreSelectedAndUndoAsOneStep)
{
    processor.getInstrument().isNewPreset = true;
    // With no group present, adding a sample has to create one first, just as a drop does.
    choose (Option::optionAddSample);

    ASSERT_EQ (groups().getNumChildren(), 1);
    const auto zone = zonesOf (groups().getChild (0))[0];
    EXPECT_TRUE (zone.hasType (id::sample));
    EXPECT_EQ (zone.getProperty (id::name).toString(), "New Sample");
    // Unlike dropped zones, an added zone becomes the selection. ValueTree equality compares
    // nodes, so this must be the very zone in the group, not a copy.
    EXPECT_EQ (zoneList.getSelectedZones(), juce::Array<juce::ValueTree> ({ zone }));
    // The inspector's kind is 1 for samples, 2 for oscillators, 3 for a mixture and 0 when nothing
    // is selected.
    EXPECT_EQ (zoneList.getInspector().zoneKind, 1);

    // Nothing was dropped: the zone names no file, so the first-drop wizard would have
    // nothing to work on and is not offered, even on a blank new preset.
    EXPECT_EQ (manager.getNumModals(), 0);

    // The details panel's create-zone request adds one too, with no offer and in the
    // table's selection while the table shows.
    showView (2);
    // Calls the panel's callback directly, in place of a user action in the panel.
    zoneList.getSampleDetails().onZoneNeeded();
    EXPECT_EQ (zoneList.getNumRows(), 2);
    EXPECT_TRUE (zoneList.getTable().isRowSelected (1));
    EXPECT_EQ (zoneList.getTable().getNumSelectedRows(), 1);
    EXPECT_EQ (manager.getNumModals(), 0);

    // Starts a step of its own for the oscillator, so the undo below leaves the two samples in
    // place.
    undo().beginNewTransaction();
    choose (Option::optionAddSawOscillator);
    EXPECT_EQ (zoneList.getNumRows(), 3);
    EXPECT_EQ (zoneList.getInspector().zoneKind, 2);
    undo().undo();
    EXPECT_EQ (zoneList.getNumRows(), 2);
}

TEST_F (ZoneCommandsFixture, NewOscillatorsGetTheirDefaultsAndAnEnvelopeOnlyWhereNoneIsInherited)
{
    struct Case
    {
        Option option;
        // An empty string means that the attribute is not set at all on that level.
        const char* groupRelease;
        const char* groupsRelease;
        const char* waveform;
        juce::var ampEnvEnabled, release;   // void: not set on the zone
    };

    // With no release to inherit, a new oscillator gets 0.03 of its own, except for fm6op, which
    // has its amplitude envelope switched off instead. A release on the group ("0.5") or on
    // `groups` ("1", "2") suppresses both, so the zone goes on inheriting.
    const Case cases[] {
        { Option::optionAddFmOscillator, "", "", "fm6op", false, {} },
        { Option::optionAddSawOscillator, "", "", "saw", {}, 0.03 },
        { Option::optionAddNoiseOscillator, "", "", "white_noise", {}, 0.03 },
        { Option::optionAddPluckOscillator, "0.5", "", "pluck1", {}, {} },
        { Option::optionAddFmOscillator, "", "1", "fm6op", {}, {} },
        { Option::optionAddFormantOscillator, "", "2", "formant", {}, {} },
    };

    for (const auto& c : cases)
    {
        groups().removeAllChildren (nullptr);
        // Removing the children leaves the element's own attributes alone, so a release from an
        // earlier case would be inherited in the next.
        groups().removeProperty (id::release, nullptr);
        juce::ValueTree group (id::group);

        // Tests the first character: an empty string skips the call, because an attribute that
        // exists but is empty is not the same as a missing one.
        if (*c.groupRelease != 0)
            group.setProperty (id::release, c.groupRelease, nullptr);

        if (*c.groupsRelease != 0)
            groups().setProperty (id::release, c.groupsRelease, nullptr);

        groups().appendChild (group, nullptr);
        zoneList.setSelectedGroups ({ 0 });
        choose (c.option);

        ASSERT_EQ (zonesOf (group).size(), 1);
        const auto zone = zonesOf (group)[0];
        EXPECT_TRUE (zone.hasType (id::oscillator));
        EXPECT_EQ (zone.getProperty (id::waveform).toString(), c.waveform);
        // Volume, glide mode and root note are the same for each waveform in the table; only the
        // envelope depends on the case.
        EXPECT_EQ (zone.getProperty (id::volume).toString(), "-12dB");
        EXPECT_EQ (zone.getProperty (id::glideMode).toString(), "off");
        EXPECT_EQ ((int) zone.getProperty (id::rootNote), 60);
        EXPECT_EQ (zone.getProperty (id::ampEnvEnabled), c.ampEnvEnabled) << c.waveform;
        EXPECT_EQ (zone.getProperty (id::release), c.release) << c.waveform;
    }

    groups().removeProperty (id::release, nullptr);
    EXPECT_EQ (QVZoneCommands::waveformForOption (Option::optionAddHarmonicOscillator), "harmonic");
    // Adding a sample involves no oscillator, so it maps to an empty name.
    EXPECT_EQ (QVZoneCommands::waveformForOption (Option::optionAddSample), "");
}

TEST_F (ZoneCommandsFixture, DeletingAsksWithTheRightWordsAndRemovesOnlyOnYes)
{
    // Rows 0 and 3 are oscillators, rows 1 and 2 samples, which allows uniform and mixed
    // selections of one or two zones.
    auto group = addGroupWith ({ oscillatorZone ("saw"), sampleZone ("/a.wav"), sampleZone ("/b.wav"), oscillatorZone ("sine") });
    zoneList.setSelectedGroups ({ 0 });
    showView (2);

    struct Case
    {
        std::initializer_list<int> rows;
        const char* question;
    };

    // The wording names the kind when the selected zones share it and says "zones" for a mixture.
    // The number appears from two zones up.
    const Case cases[] {
        { { 0, 1 }, "Are you sure you want to remove these 2 zones?" },
        { { 1 }, "Are you sure you want to remove this sample?" },
        { { 1, 2 }, "Are you sure you want to remove these 2 samples?" },
        { { 0, 3 }, "Are you sure you want to remove these 2 oscillators?" },
        { { 3 }, "Are you sure you want to remove this oscillator?" },
    };

    for (const auto& c : cases)
    {
        selectRows (c.rows);
        choose (Option::optionDeleteZones);
        ASSERT_NE (question(), nullptr);
        EXPECT_EQ (question()->getMessageLabel().getText(), c.question);
        EXPECT_EQ (question()->getBounds().getWidth(), 300);
        EXPECT_EQ (question()->getBounds().getHeight(), 110);
        // triggerClick only posts the click, so nothing has happened until the posted messages are
        // dispatched.
        question()->getNoButton().triggerClick();
        qvtest::dispatchPosted();
        // Answering no must leave the group whole; the next case relies on the same four rows.
        EXPECT_EQ (zonesOf (group).size(), 4);
    }

    // Nothing selected: no question.
    selectRows ({});
    const auto open = manager.getNumModals();
    // The key counts as handled even with nothing to delete, and the number of modals must not
    // change.
    EXPECT_TRUE (zoneList.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (manager.getNumModals(), open);

    undo().beginNewTransaction();
    selectRows ({ 0, 1 });
    // Backspace asks just as the delete key does.
    EXPECT_TRUE (zoneList.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    ASSERT_NE (question(), nullptr);
    question()->getYesButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (zonesOf (group).size(), 2);
    // The selection must not outlive its zones: rows 0 and 1 exist again after the removal, but
    // they are other zones now.
    EXPECT_EQ (zoneList.getTable().getNumSelectedRows(), 0);
    EXPECT_EQ (zoneList.getInspector().zoneKind, 0);

    undo().undo();
    // A single undo brings both zones back, so they were removed in one step.
    EXPECT_EQ (zonesOf (group).size(), 4);
}

TEST_F (ZoneCommandsFixture, PastedCopiesLandAtTheAnchorOfOneGroupOrAtTheEndOfTheLast)
{
    auto first = addGroupWith ({ sampleZone ("/0.wav"), sampleZone ("/1.wav"), sampleZone ("/2.wav"), sampleZone ("/3.wav") });
    auto second = addGroupWith ({ sampleZone ("/s.wav") });
    zoneList.setSelectedGroups ({ 0 });
    showView (2);

    selectRows ({ 0, 1 });
    // commandModifier is Cmd on macOS and Ctrl elsewhere, so the test holds on each platform.
    EXPECT_TRUE (zoneList.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_EQ (zoneList.getClipboard().size(), 2);

    const auto paths = [] (const juce::ValueTree& group)
    {
        juce::StringArray result;

        for (const auto& zone : zonesOf (group))
            result.add (zone.getProperty (id::path).toString());

        return result.joinIntoString (" ");
    };

    // With one group selected, the selected row is the anchor and the copies go in front of it:
    // the pair lands at indices 2 and 3, and the old row 2 moves to 4.
    selectRows ({ 2 });
    EXPECT_TRUE (zoneList.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (paths (first), "/0.wav /1.wav /0.wav /1.wav /2.wav /3.wav");
    // ValueTree compares by node, so equal contents are not enough to make these two equal.
    EXPECT_NE (zonesOf (first)[2], zonesOf (first)[0]);   // copies, not the copied trees
    EXPECT_EQ (zoneList.getNumRows(), 6);

    // The copies are deep: changing one leaves its source alone.
    zonesOf (first)[2].setProperty (id::path, "/changed.wav", nullptr);
    EXPECT_EQ (zonesOf (first)[0].getProperty (id::path).toString(), "/0.wav");
    zonesOf (first)[2].setProperty (id::path, "/0.wav", nullptr);

    // Two groups selected: appended to the last one, whatever is selected.
    zoneList.setSelectedGroups ({ 0, 1 });
    // Row 1 belongs to the first group, yet that group must keep its six zones: with several
    // groups selected, the row is no anchor.
    selectRows ({ 1 });
    choose (Option::optionPasteZones);
    EXPECT_EQ (paths (second), "/s.wav /0.wav /1.wav");
    EXPECT_EQ (zonesOf (first).size(), 6);

    // No group: nothing.
    zoneList.setSelectedGroups ({});
    choose (Option::optionPasteZones);
    // Still the one original zone plus the two pasted before. The clipboard keeps its zones too,
    // so they can be pasted again later.
    EXPECT_EQ (zonesOf (second).size(), 3);
    EXPECT_EQ (zoneList.getClipboard().size(), 2);
}

TEST_F (ZoneCommandsFixture, SelectAllReachesTheInspectorInBothViews)
{
    addGroupWith ({ sampleZone ("/a.wav"), sampleZone ("/b.wav"), oscillatorZone ("saw") });
    zoneList.setSelectedGroups ({ 0 });

    // 2 is the table and 1 the map. The menu option is tried in the table and the key in the map.
    for (const auto mode : { 2, 1 })
    {
        showView (mode);
        // Clears the selection of both views, so the second pass cannot succeed on what the first
        // one left behind.
        zoneList.clearMapSelection();
        zoneList.getTable().deselectAllRows();

        if (mode == 2)
            choose (Option::optionSelectAllZones);
        else
            EXPECT_TRUE (zoneList.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));

        EXPECT_EQ (zoneList.getSelectedZones().size(), 3) << mode;
        EXPECT_EQ (zoneList.getInspector().zoneCount, 3) << mode;
        // Two samples and an oscillator make a mixture, hence kind 3.
        EXPECT_EQ (zoneList.getInspector().zoneKind, 3) << mode;
    }

    // A shortcut the list does not use has to return false, which lets JUCE offer the key to other
    // components.
    EXPECT_FALSE (zoneList.keyPressed (juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0)));
}

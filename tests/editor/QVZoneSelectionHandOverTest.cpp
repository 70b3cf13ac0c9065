/*
 * Checks how a selection in the zone list is handed over to the parts around it: the inspector's
 * header values, the sample and oscillator panels, the region bar, the keyboard marks and the menu
 * bar's subtitle. The table and the map stage each show the selection, and only the one in view
 * may start a hand-over; the other merely mirrors it. Tests add groups first, then choose the
 * listed groups and the view, and select rows last.
 */
#include "editor/QVZoneListFixture.h"

#include "editor/QVGroupIndex.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Counts the calls, so a mirrored selection that set off a second hand-over would show up as
    // an extra one.
    struct CountingListener : QVSampleEditorSampleListBox::Listener
    {
        void zoneListSelectionChanged() override  { ++selectionChanges; }
        int selectionChanges = 0;
    };

    // The expected subtitles hold a middle dot as UTF-8 bytes, which juce::String must be told
    // about; its plain char constructor expects ASCII.
    juce::String subtitle (const char* utf8)  { return juce::String (juce::CharPointer_UTF8 (utf8)); }
}

TEST_F (ZoneListFixture, AMixedSelectionShowsOnlyTheMappingAndTheNote)
{
    addGroupWith ({ sampleZone ("/lib/a.wav"), oscillatorZone ("saw"), sampleZone ("/lib/b.wav") });
    zoneList.setSelectedGroups ({ 0 });
    showView (2);

    // A previous single-kind selection fills a panel; the mixed one must clear it.
    selectRows ({ 0 });
    EXPECT_EQ (zoneList.getSampleDetails().getZones().size(), 1);

    selectRows ({ 0, 1, 2 });
    auto& inspector = zoneList.getInspector();
    EXPECT_EQ (zoneList.getSelectionNote().getText(),
               "This selection mixes 2 samples and 1 oscillator. They share only their mapping; select one kind to edit the rest.");
    // The kind is 0 for no zone, 1 for samples, 2 for oscillators and 3 for both.
    EXPECT_EQ (inspector.zoneKind, 3);
    EXPECT_EQ (inspector.zoneCount, 3);   // the header reads "3 ZONES"
    // Samples are named before oscillators, although the oscillator's row stands between the two
    // samples.
    EXPECT_EQ (inspector.zoneTitle, "a.wav, b.wav, Saw");
    // Both panels must be emptied as well as hidden, so that neither keeps zones of the earlier
    // selection.
    EXPECT_TRUE (zoneList.getSampleDetails().getZones().isEmpty());
    EXPECT_TRUE (zoneList.getOscillatorDetails().getZones().isEmpty());
    EXPECT_TRUE (zoneList.getMapBox().regionEditBar.isVisible());
    EXPECT_TRUE (zoneList.getSelectionNote().isVisible());
    EXPECT_FALSE (zoneList.getSampleDetails().isVisible());
    EXPECT_FALSE (zoneList.getOscillatorDetails().isVisible());
    EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), subtitle ("3 zones \xc2\xb7 3 selected"));

    // The notes' singular and plural follow each count.
    selectRows ({ 0, 1 });
    EXPECT_EQ (zoneList.getSelectionNote().getText(),
               "This selection mixes 1 sample and 1 oscillator. They share only their mapping; select one kind to edit the rest.");
}

TEST_F (ZoneListFixture, EachKindReachesItsPanelWithTheSoundsThatPlayIt)
{
    auto group = addGroupWith ({ sampleZone ("/lib/a.wav"), oscillatorZone ("fm6op"), sampleZone ("/lib/b.wav"),
                                 oscillatorZone ("pluck1") });
    // The model keeps sample and oscillator sounds in separate lists, so a row number is not an
    // index into either of them.
    auto* model = processor.getInstrument().groups[0];
    ASSERT_NE (model, nullptr);
    ASSERT_EQ (model->sampleZones.size(), 2);
    ASSERT_EQ (model->oscillatorZones.size(), 2);

    zoneList.setSelectedGroups ({ 0 });
    showView (2);

    // The model changes after the rows were built: a zone inserted first shifts every
    // sound's position in its group, and the hand-over must still find each zone's own.
    group.addChild (sampleZone ("/lib/first.wav"), 0, nullptr);
    // The rows are now sine, first.wav, a.wav, fm6op, b.wav and pluck1, numbered 0 to 5.
    group.addChild (oscillatorZone ("sine"), 0, nullptr);
    ASSERT_EQ (zoneList.getNumRows(), 6);

    // Given in reverse; the title and the sounds below are expected in row order, a.wav before
    // b.wav.
    selectRows ({ 4, 2 });
    EXPECT_EQ (zoneList.getInspector().zoneKind, 1);
    EXPECT_EQ (zoneList.getInspector().zoneTitle, "a.wav, b.wav");
    ASSERT_EQ (zoneList.getSampleDetails().getZones().size(), 2);
    ASSERT_NE (zoneList.getSampleDetails().getSound(), nullptr);
    // Comparing trees tests for the same node, so a sound belonging to a neighbouring zone would
    // fail.
    EXPECT_EQ (zoneList.getSampleDetails().getSound()->sampleTree, zoneList.getZones()[2]);
    EXPECT_TRUE (zoneList.getOscillatorDetails().getZones().isEmpty());

    const auto& barSounds = zoneList.getMapBox().regionEditBar.getSounds();
    ASSERT_EQ (barSounds.size(), 2);
    EXPECT_EQ (barSounds[0]->sampleTree, zoneList.getZones()[2]);
    EXPECT_EQ (barSounds[1]->sampleTree, zoneList.getZones()[4]);

    selectRows ({ 3, 5 });
    EXPECT_EQ (zoneList.getInspector().zoneKind, 2);
    EXPECT_EQ (zoneList.getInspector().zoneTitle, "FM (6-Operator), Pluck");
    EXPECT_TRUE (zoneList.getSampleDetails().getZones().isEmpty());
    const auto& oscillatorSounds = zoneList.getOscillatorDetails().getSounds();
    ASSERT_EQ (oscillatorSounds.size(), 2);
    EXPECT_EQ (oscillatorSounds[0]->oscillator, zoneList.getZones()[3]);
    EXPECT_EQ (oscillatorSounds[1]->oscillator, zoneList.getZones()[5]);

    // The bar gets every zone, with no sound for an oscillator.
    selectRows ({ 0, 1 });
    // Sounds stay parallel to the zones: row 0 is an oscillator and leaves a null entry in its
    // place, and row 1 is a sample with a sound. Users of this list have to expect nulls.
    ASSERT_EQ (zoneList.getMapBox().regionEditBar.getSounds().size(), 2);
    EXPECT_EQ (zoneList.getMapBox().regionEditBar.getSounds()[0], nullptr);
    EXPECT_NE (zoneList.getMapBox().regionEditBar.getSounds()[1], nullptr);
}

TEST_F (ZoneListFixture, TheZoneTitleNamesFilesAndWaveformsShortly)
{
    using Zones = juce::Array<juce::ValueTree>;

    struct Case
    {
        Zones samples, oscillators;
        const char* title;
    };

    // Up to three names are written out. With more, the first two stay and the rest are counted:
    // five samples give two names and "3 more". Samples come before oscillators, and folders are
    // cut off at either kind of slash.
    const Case cases[] {
        { { sampleZone ("/a/one.wav"), sampleZone ("/a/two.wav"), sampleZone ("three.wav"), sampleZone ("/four.wav"),
            sampleZone ("/a/five.wav") }, {}, "one.wav, two.wav and 3 more" },
        { { sampleZone ("a"), sampleZone ("b"), sampleZone ("c") }, {}, "a, b, c" },
        { { sampleZone ("C:\\lib\\Kick.wav") }, {}, "Kick.wav" },
        { { sampleZone ("/x/Snare.aif") }, { oscillatorZone ("white_noise"), oscillatorZone ("saw"), oscillatorZone ("") },
          "Snare.aif, White Noise and 2 more" },
        { {}, { oscillatorZone ("formant") }, "Formant (Vowel)" },
        { {}, {}, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVSampleEditorSampleListBox::describeSelectedZones (c.samples, c.oscillators), c.title) << c.title;
}

TEST_F (ZoneListFixture, KeyboardMarksFollowTheSelectedRootNotes)
{
    // Root note 200 lies beyond the 128 keys and must mark none, and the two zones at 60 share one
    // mark.
    addGroupWith ({ sampleZone ("/a.wav", 60), sampleZone ("/b.wav", 200), sampleZone ("/c.wav", 60),
                    juce::ValueTree (id::sample) });
    zoneList.setSelectedGroups ({ 0 });
    showView (2);

    // Reads the marks afresh on each call, so it can be used again after a change without
    // selecting anew.
    const auto marked = [this]
    {
        juce::Array<int> keys;

        for (int k = 0; k < 128; ++k)
            if (zoneList.getMapBox().rootNoteMarks[(size_t) k])
                keys.add (k);

        return keys;
    };

    selectRows ({ 0, 1, 2 });
    EXPECT_EQ (marked(), juce::Array<int> ({ 60 }));

    // A zone without a root note plays it at 48.
    selectRows ({ 3 });
    EXPECT_EQ (marked(), juce::Array<int> ({ 48 }));

    // A selected zone's root note moves its mark at once.
    zoneList.getZones()[3].setProperty (id::rootNote, 72, nullptr);
    // The property was set on the tree alone, with no new selection, so the marks must follow the
    // zone itself; the old mark at 48 has to go too.
    EXPECT_EQ (marked(), juce::Array<int> ({ 72 }));

    selectRows ({});
    EXPECT_TRUE (marked().isEmpty());
}

TEST_F (ZoneListFixture, ClearingTheSelectionEmptiesThePanelsAndKeepsTheScope)
{
    addGroups ({ "Bass", "Keys" }, { 1, 1 });
    addGroupWith ({ sampleZone ("/only.wav") });
    zoneList.setSelectedGroups ({ 2 });
    showView (2);
    // The third group has no name, so the title uses its position counted from 1.
    EXPECT_EQ (zoneList.getMenuBar().getTitle(), "Group 3");
    EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), subtitle ("1 zone \xc2\xb7 none selected"));

    selectRows ({ 0 });
    auto& inspector = zoneList.getInspector();
    // Selecting a zone switches the inspector to the zone scope.
    EXPECT_EQ (inspector.scope, QVSampleEditorInspector::zoneScope);
    EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), subtitle ("1 zone \xc2\xb7 1 selected"));

    // Set to another scope by hand, so the check after clearing can tell a kept scope from one
    // that was reset.
    inspector.scope = QVSampleEditorInspector::allGroupsScope;
    selectRows ({});
    EXPECT_EQ (inspector.zoneKind, 0);   // the header reads "NO ZONE SELECTED"
    EXPECT_EQ (inspector.zoneCount, 0);
    EXPECT_EQ (inspector.zoneTitle, "");
    EXPECT_EQ (inspector.scope, QVSampleEditorInspector::allGroupsScope);
    EXPECT_TRUE (zoneList.getSampleDetails().getZones().isEmpty());
    EXPECT_TRUE (zoneList.getMapBox().regionEditBar.getZones().isEmpty());
    EXPECT_TRUE (zoneList.getMapBox().regionEditBar.getSounds().isEmpty());
    EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), subtitle ("1 zone \xc2\xb7 none selected"));
}

TEST_F (ZoneListFixture, TheMirrorIntoTheOtherViewStartsNoSecondHandOver)
{
    addGroups ({ "A" }, { 4 });
    zoneList.setSelectedGroups ({ 0 });
    CountingListener listener;
    zoneList.addListener (&listener);

    showView (2);
    selectRows ({ 1, 3 });
    // Both rows arrive in one hand-over, and mirroring them into the stage adds no further call.
    EXPECT_EQ (listener.selectionChanges, 1);
    EXPECT_EQ (zoneList.getMapBox().getStage().getSelectedZones(), juce::Array<int> ({ 1, 3 }));

    showView (1);
    // The stage is the view on show now, so its change counts, and the table's earlier rows 1 and
    // 3 are replaced by row 2.
    zoneList.getMapBox().getStage().setSelectedZones ({ 2 }, true);
    EXPECT_EQ (listener.selectionChanges, 2);
    EXPECT_EQ (zoneList.getTable().getNumSelectedRows(), 1);
    EXPECT_TRUE (zoneList.getTable().isRowSelected (2));
    EXPECT_EQ (zoneList.getLastSelectedZones(), juce::Array<juce::ValueTree> ({ zoneList.getZones()[2] }));

    // A change reported by the hidden view hands nothing over.
    selectRows ({ 0 });
    EXPECT_EQ (listener.selectionChanges, 2);
    // The hidden table's row 0 is ignored: the last zones handed over are still those chosen on
    // the stage.
    EXPECT_EQ (zoneList.getLastSelectedZones(), juce::Array<juce::ValueTree> ({ zoneList.getZones()[2] }));

    // The listener is local to this test while the zone list belongs to the fixture and outlives
    // it, so it has to be removed before it goes out of scope.
    zoneList.removeListener (&listener);
}

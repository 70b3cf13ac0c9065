/*
 * Loads small presets given as XML into a real processor and checks that the instrument's objects
 * and atomic values match the elements of the preset tree. Most checks come right after the
 * fixture's load, which empties the instrument, swaps the tree, clears the undo history and
 * attaches the instrument again. Others then edit the tree, with or without the undo manager, and
 * expect the groups, buses, bindings and instrument-wide values to follow through the instrument's
 * listener callbacks. Tree handles share their node, so edits through a copied handle reach the
 * instrument, and comparing two handles asks for the same node, not equal content.
 */
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "model/QVAudioBusSetting.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

using QVInstrumentTest = qvtest::InstrumentFixture;

namespace
{
    // Lists the type names of the direct children in tree order, so a comparison with a string
    // array checks order as well as presence. Grandchildren are not visited, and a tree without
    // children gives an empty array.
    juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;

        for (const auto& child : tree)
            types.add (child.getType().toString());

        return types;
    }
}

TEST_F (QVInstrumentTest, NewProcessorGetsTheTopLevelElementsAsOneUndoableStep)
{
    // The handle stays on the same root node through undo and redo, so the child counts below show
    // the live tree.
    const auto root = processor->getPresetTree();

    EXPECT_EQ (childTypes (root), juce::StringArray ("ui", "effects", "groups", "tags", "buses", "midi",
                                                     "modulators", "noteSequences", "arpeggiator"));
    // Equality of trees means the same node here, so a member tree holding an equal copy would
    // fail.
    EXPECT_EQ (instrument.arpeggiatorTree, root.getChildWithName (QVIdentifiers::arpeggiator));
    EXPECT_EQ (processor->getArpeggiator().getValueTree(), instrument.arpeggiatorTree);

    // A single undo has to take the root from nine children to none, which works only if
    // construction put the nine additions into one transaction.
    ASSERT_TRUE (undoManager.canUndo());
    undoManager.undo();
    EXPECT_EQ (root.getNumChildren(), 0);

    undoManager.redo();
    EXPECT_EQ (root.getNumChildren(), 9);
}

TEST_F (QVInstrumentTest, LoadingKeepsExistingTopLevelElementsAndAddsOnlyMissingOnes)
{
    // Two of the nine elements are in the preset, so loading has to add the other seven.
    load (R"(<Quorvantelisk><groups globalPan="50"/><arpeggiator enabled="1"/></Quorvantelisk>)");

    const auto root = processor->getPresetTree();
    EXPECT_EQ (root.getNumChildren(), 9);
    EXPECT_EQ (root.getChildWithName (QVIdentifiers::groups), instrument.groupsTree);
    // Pan is written in percent and held as a fraction: 50 becomes 0.5.
    EXPECT_FLOAT_EQ (instrument.globalPan.load(), 0.5f);
    EXPECT_TRUE (processor->getArpeggiator().getSettings().enabled);

    // The missing ones were added through the undo history.
    undoManager.undo();
    // The fixture cleared the history before attaching the instrument, so the one step undone is
    // the adding of the seven elements. The two from the preset stay, in their own order.
    EXPECT_EQ (childTypes (root), juce::StringArray ("groups", "arpeggiator"));
}

TEST_F (QVInstrumentTest, InstrumentWideValuesAreReadFromGroupsAndClamped)
{
    struct Case
    {
        const char* attributes;
        float volume, pan, tuning;
        int pitchBendRange;
    };

    // Decibel text and plain numbers are limited differently. "-6dB" gives 10^(-6/20) = 0.501187,
    // while "40dB" stops at 24 dB, which is 10^(24/20) = 15.848932, and the plain number 100 stops
    // at 16. Pan is divided by 100 and kept within -1 to 1, the bend range within 0 to 48 and the
    // tuning within -36 to 36. The first row gives the defaults for absent attributes.
    const Case cases[] {
        { "",                                   1.0f,      0.0f,  0.0f,  2 },
        { R"(globalVolume="-6dB")",             0.501187f, 0.0f,  0.0f,  2 },
        { R"(volume="2")",                      2.0f,      0.0f,  0.0f,  2 },
        { R"(globalVolume="0.5" volume="2")",   0.5f,      0.0f,  0.0f,  2 },
        { R"(globalVolume="40dB")",             15.848932f, 0.0f, 0.0f,  2 },
        { R"(volume="100")",                    16.0f,     0.0f,  0.0f,  2 },
        { R"(volume="-3")",                     0.0f,      0.0f,  0.0f,  2 },
        { R"(globalPan="150")",                 1.0f,      1.0f,  0.0f,  2 },
        { R"(globalPan="-50")",                 1.0f,     -0.5f,  0.0f,  2 },
        { R"(pitchBendRange="100")",            1.0f,      0.0f,  0.0f,  48 },
        { R"(pitchBendRange="-3")",             1.0f,      0.0f,  0.0f,  0 },
        { R"(globalTuning="40")",               1.0f,      0.0f,  36.0f, 2 },
        { R"(globalTuning="-40.5")",            1.0f,      0.0f, -36.0f, 2 },
        { R"(globalTuning="-7.25")",            1.0f,      0.0f, -7.25f, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // Each case loads a whole new preset into the same instrument, so a value left over from
        // the previous row would show up as a wrong default in the next.
        load (juce::String ("<Quorvantelisk><groups ") + c.attributes + "/></Quorvantelisk>");

        // The expected gains are rounded to six decimals, hence a tolerance instead of the
        // near-exact float comparison used for the other values.
        EXPECT_NEAR (instrument.globalVolume.load(), c.volume, 1.0e-4f);
        EXPECT_FLOAT_EQ (instrument.globalPan.load(), c.pan);
        EXPECT_FLOAT_EQ (instrument.globalTuning.load(), c.tuning);
        EXPECT_EQ (instrument.pitchBendRange.load(), c.pitchBendRange);
    }
}

TEST_F (QVInstrumentTest, InstrumentWideValuesFollowEditsAndUndo)
{
    load ("<Quorvantelisk><groups/></Quorvantelisk>");
    // Cleared by hand so that the check after the edits proves that the edits set it, whatever the
    // load left behind.
    instrument.hasUnsavedChanges = false;
    undoManager.clearUndoHistory();

    auto groups = instrument.groupsTree;

    // The four edits share one transaction, so the single undo below has to revert them together.
    undoManager.beginNewTransaction();
    groups.setProperty (QVIdentifiers::globalVolume, "-6dB", &undoManager);
    // Edits are limited like loaded values: -250 percent would be -2.5 and ends at -1.
    groups.setProperty (QVIdentifiers::globalPan, -250, &undoManager);
    groups.setProperty (QVIdentifiers::pitchBendRange, 12, &undoManager);
    groups.setProperty (QVIdentifiers::globalTuning, 3.5, &undoManager);

    EXPECT_NEAR (instrument.globalVolume.load(), 0.501187f, 1.0e-4f);
    EXPECT_FLOAT_EQ (instrument.globalPan.load(), -1.0f);
    EXPECT_EQ (instrument.pitchBendRange.load(), 12);
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), 3.5f);
    EXPECT_TRUE (instrument.hasUnsavedChanges);

    undoManager.undo();

    // Undo removes attributes that were not there before, so each value has to return to its
    // default instead of keeping the last edit.
    EXPECT_FLOAT_EQ (instrument.globalVolume.load(), 1.0f);
    EXPECT_FLOAT_EQ (instrument.globalPan.load(), 0.0f);
    EXPECT_EQ (instrument.pitchBendRange.load(), 2);
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), 0.0f);

    // `volume` is the older spelling of globalVolume; globalVolume wins while it is there.
    groups.setProperty (QVIdentifiers::volume, 4, nullptr);
    EXPECT_FLOAT_EQ (instrument.globalVolume.load(), 4.0f);
    groups.setProperty (QVIdentifiers::globalVolume, 0.25, nullptr);
    // This edit arrives while globalVolume is present. The gain has to stay at 0.25, so a handler
    // that simply copied the changed attribute would fail here.
    groups.setProperty (QVIdentifiers::volume, 8, nullptr);
    EXPECT_FLOAT_EQ (instrument.globalVolume.load(), 0.25f);
}

TEST_F (QVInstrumentTest, SetGlobalTuningClampsAndWritesOnlyAChange)
{
    // The preset has no groups element. Loading adds one, which gives the handle taken next a node
    // to write to.
    load ("<Quorvantelisk/>");
    auto groups = instrument.groupsTree;

    // The limit applies before the write, so both the atomic value and the attribute hold 36, not
    // 40.
    instrument.setGlobalTuning (40.0f, true);
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), 36.0f);
    EXPECT_EQ (groups[QVIdentifiers::globalTuning], juce::var (36.0));

    // Without writeToTree only the live value moves to -2, and the attribute keeps the 36 from the
    // call before.
    instrument.setGlobalTuning (-2.0f, false);
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), -2.0f);
    EXPECT_EQ (groups[QVIdentifiers::globalTuning], juce::var (36.0));

    // The same value again writes nothing, even with writeToTree.
    groups.setPropertyExcludingListener (&instrument, QVIdentifiers::globalTuning, 99.0, nullptr);
    // The 99 was planted without telling the instrument, whose live value is therefore still -2. A
    // write would replace the 99 with -2, so finding 99 afterwards proves that the call stopped at
    // the unchanged value.
    instrument.setGlobalTuning (-2.0f, true);
    EXPECT_EQ (groups[QVIdentifiers::globalTuning], juce::var (99.0));
}

TEST_F (QVInstrumentTest, LimiterStyleFollowsTheRootAttributeIgnoringCase)
{
    // The cases share one limiter, and their order matters: the second has no attribute and has to
    // bring the style back from 1 to 0. Only case is ignored, so "brick wall" with a space does
    // not match and gives 0.
    const std::pair<const char*, int> cases[] {
        { R"(<Quorvantelisk limiterStyle="BrickWall"/>)", 1 },
        { R"(<Quorvantelisk/>)", 0 },
        { R"(<Quorvantelisk limiterStyle="brickwall"/>)", 1 },
        { R"(<Quorvantelisk limiterStyle="brick wall"/>)", 0 },
        { R"(<Quorvantelisk limiterStyle="default"/>)", 0 },
    };

    for (const auto& [xml, style] : cases)
    {
        SCOPED_TRACE (xml);
        load (xml);
        EXPECT_EQ (processor->getLimiter().getLimiterStyle(), style);
    }

    // After preparation the style still switches, re-initialising the brick-wall stage.
    processor->getLimiter().prepareToPlay (48000.0, 256);
    // The last case left the style at 0, so this load is a real change on a prepared limiter and
    // not a repeat of the same style.
    load (R"(<Quorvantelisk limiterStyle="BRICKWALL"/>)");
    EXPECT_EQ (processor->getLimiter().getLimiterStyle(), 1);
}

TEST_F (QVInstrumentTest, LoadingMirrorsTagsGroupsBusesEffectsAndMidi)
{
    qvtest::FreshLogger logger (200);

    load (R"(
        <Quorvantelisk>
          <tags>
            <tag name="Drums" volume="0.5"/>
            <tag name="Keys" polyphony="4"/>
            <tag name="Drums" volume="0.1"/>
          </tags>
          <groups>
            <group tags="Keys,Pads">
              <sample path="a.wav"/>
              <sample path="b.wav"/>
              <oscillator/>
            </group>
            <effects/>
            <group>
              <sample/>
              <effects><effect type="reverb"/><effect type="delay"/></effects>
            </group>
          </groups>
          <buses>
            <bus busVolume="0.5" output1Target="main_output" output2Target="AUX_STEREO_OUTPUT_2"
                 output2Volume="0.25" output3Target="BUS_1"/>
            <bus><effects><effect type="gain"/></effects></bus>
          </buses>
          <effects><effect type="chorus"/></effects>
          <midi>
            <cc number="7"><binding/><binding/></cc>
            <cc number="130"><binding/></cc>
            <cc number="-0.5"><binding/></cc>
            <velocity><binding/></velocity>
          </midi>
        </Quorvantelisk>)");

    // The first of two same-named tags wins; a tag named only by a group is added to the preset.
    ASSERT_EQ (instrument.tags.size(), 3);
    EXPECT_EQ (instrument.tags[0]->name, "Drums");
    EXPECT_FLOAT_EQ (instrument.tags[0]->volume, 0.5f);
    EXPECT_EQ (instrument.tags[1]->polyphony, 4);
    EXPECT_EQ (instrument.tags[2]->name, "Pads");
    // The duplicate Drums element stays in the tree although it has no tag object. The preset's
    // three elements take positions 0 to 2, so the added Pads is child 3 of the tree but entry 2
    // of the tags array.
    const auto padsElement = instrument.tagsTree.getChild (3);
    EXPECT_EQ (padsElement[QVIdentifiers::name], juce::var ("Pads"));
    // The added element gets a name and a volume of 1 written out, while enabled is left absent.
    EXPECT_EQ (padsElement[QVIdentifiers::volume], juce::var (1));
    EXPECT_FALSE (padsElement.hasProperty (QVIdentifiers::enabled));

    // Children of `groups` that are not groups do not count.
    ASSERT_EQ (instrument.groups.size(), 2);
    EXPECT_EQ (instrument.groups[0]->groupIndex, 0);
    EXPECT_EQ (instrument.groups[1]->groupIndex, 1);
    // The second group is child 2 of its parent because an effects element sits between the
    // groups. Its groupIndex is still 1, so an index into the groups array must not be used as a
    // child index of the tree.
    EXPECT_EQ (instrument.groups[1]->groupTree, groupElement (2));
    EXPECT_EQ (instrument.groups[0]->sampleZones.size(), 2);
    EXPECT_EQ (instrument.groups[0]->oscillatorZones.size(), 1);
    EXPECT_EQ (instrument.groups[1]->effectSettings.size(), 2);
    // Two samples in the first group and one in the second make three; the oscillator zone does
    // not add to this list.
    EXPECT_EQ (instrument.sounds.size(), 3);
    EXPECT_EQ (instrument.sounds[1]->sampleTree, groupElement (0).getChild (1));

    ASSERT_EQ (instrument.busSettings.size(), 2);
    const auto& bus = *instrument.busSettings[0];
    EXPECT_FLOAT_EQ (bus.busVolume, 0.5f);
    // Attribute numbers start at 1 and array positions at 0, so output1Target lands in entry 0.
    // The main output is 1 and auxiliary output n is n + 1, so AUX_STEREO_OUTPUT_2 becomes 3; 0
    // means no target.
    EXPECT_EQ (bus.outputTarget[0], 1);
    EXPECT_EQ (bus.outputTarget[1], 3);
    EXPECT_FLOAT_EQ (bus.outputVolume[1], 0.25f);
    EXPECT_EQ (bus.outputTarget[2], 0);   // internal buses are no output of a bus
    // The first bus has no effects element in the preset, yet its settings still end up with a
    // valid effects tree.
    EXPECT_TRUE (bus.effectsTree.isValid());
    EXPECT_EQ (instrument.busSettings[1]->effects.size(), 1);

    EXPECT_EQ (instrument.effectSettings.size(), 1);

    EXPECT_EQ (instrument.getBindingsForCc (7, false)->size(), 2);
    // Looks into the map itself, because the point is that controller 130 has no entry, not that
    // its list is empty.
    EXPECT_EQ (instrument.ccBindings.count (130), 0u);
    EXPECT_EQ (instrument.velocityBindings->size(), 1);

    // Issues come in the order of the elements and quote the number as written. The -0.5 is
    // refused as negative and not cut to controller 0.
    const auto issues = processor->getFileManager().getPresetIssues();
    ASSERT_EQ (issues.size(), 2);
    EXPECT_EQ (issues[0].text, "Invalid CC Number 130 in MIDI bindings.");
    EXPECT_EQ (issues[0].severity, 1);
    EXPECT_EQ (issues[1].text, "Invalid CC Number -0.5 in MIDI bindings.");

    EXPECT_TRUE (instrument.listening);
}

TEST_F (QVInstrumentTest, LaterEditsOfBusesReachTheirSettings)
{
    load (R"(<Quorvantelisk><buses><bus/></buses></Quorvantelisk>)");

    auto bus = instrument.busesTree.getChild (0);
    bus.setProperty (QVIdentifiers::busVolume, 0.75, &undoManager);
    // The attribute for output 8 fills array entry 7, and auxiliary output 16 gives 16 + 1 = 17.
    // No transaction is begun between the two edits, so one undo takes back both.
    bus.setProperty (QVIdentifiers::outputTarget (8), "AUX_STEREO_OUTPUT_16", &undoManager);

    EXPECT_FLOAT_EQ (instrument.busSettings[0]->busVolume, 0.75f);
    EXPECT_EQ (instrument.busSettings[0]->outputTarget[7], 17);

    // Undo removes the attributes again: the bus is back at its defaults.
    undoManager.undo();
    EXPECT_FLOAT_EQ (instrument.busSettings[0]->busVolume, 1.0f);
    EXPECT_EQ (instrument.busSettings[0]->outputTarget[7], 0);
}

TEST_F (QVInstrumentTest, BindingUnderACcElementNeedsAControllerNumberFrom0To127)
{
    // The elements start without bindings, so the entries checked below come from the bindings
    // appended later.
    load (R"(<Quorvantelisk><midi><cc number="7"/><cc number="128"/><cc number="-1"/><cc number="0"/></midi></Quorvantelisk>)");
    // Created after the load, because the exact comparison of messages below is meant for the
    // appended bindings.
    qvtest::FreshLogger logger (200);
    // Separates the four bindings from the elements that loading added through the same undo
    // manager, so the undo further down removes just the bindings.
    undoManager.beginNewTransaction();

    for (int i = 0; i < 4; ++i)
        instrument.midiTree.getChild (i).appendChild (juce::ValueTree (QVIdentifiers::binding), &undoManager);

    EXPECT_EQ (logger.messages(),
               juce::StringArray ("QVInstrument::valueTreeChildAdded just received a call to add a <cc> element with a bad controller number: 128",
                                  "QVInstrument::valueTreeChildAdded just received a call to add a <cc> element with a bad controller number: -1"));

    EXPECT_EQ (instrument.getBindingsForCc (7, false)->size(), 1);
    EXPECT_EQ (instrument.getBindingsForCc (0, false)->size(), 1);
    // Controllers 7 and 0, the two ends of what is accepted here, have entries; 128 and -1 left
    // none behind.
    EXPECT_EQ (instrument.ccBindings.size(), 2u);

    // Removing a binding rebuilds the controller table from the tree.
    undoManager.undo();
    // The rebuilt table still has entries for controllers 7 and 0, because their elements remain
    // in the tree. The lists in them are now empty.
    EXPECT_EQ (instrument.ccBindings.size(), 2u);
    EXPECT_EQ (instrument.getBindingsForCc (7, false)->size(), 0);
}

TEST_F (QVInstrumentTest, GroupsAddedAndRemovedLiveMirrorTheElements)
{
    load (R"(<Quorvantelisk><groups><group name="A"/><group name="B"/><group name="C"/></groups></Quorvantelisk>)");
    auto groups = instrument.groupsTree;

    // A group added at position 1 becomes the second group object.
    juce::ValueTree added (QVIdentifiers::group);
    // The sample is put in before the group joins the tree, so no separate child callback
    // announces it. The new group object has to read the children its element already has.
    added.appendChild (juce::ValueTree (QVIdentifiers::sample), nullptr);
    groups.addChild (added, 1, &undoManager);

    ASSERT_EQ (instrument.groups.size(), 4);
    EXPECT_EQ (instrument.groups[1]->groupTree, added);
    EXPECT_EQ (instrument.groups[1]->groupIndex, 1);
    EXPECT_EQ (instrument.groups[1]->sampleZones.size(), 1);

    // Removing the third element deletes the third group object.
    const auto third = groupElement (2);
    // Without a new transaction the undo would take back the insertion as well and leave three
    // groups instead of four.
    undoManager.beginNewTransaction();
    groups.removeChild (2, &undoManager);

    ASSERT_EQ (instrument.groups.size(), 3);
    for (auto* group : instrument.groups)
        EXPECT_NE (group->groupTree, third);

    undoManager.undo();
    ASSERT_EQ (instrument.groups.size(), 4);
    // Undo puts the same node back at its old position, and the new group object has to take that
    // place in the array instead of being appended after C.
    EXPECT_EQ (instrument.groups[2]->groupTree, third);
}

TEST_F (QVInstrumentTest, RemovingALiveGroupTakesItsSampleZonesOutOfTheEngine)
{
    // Both groups use a.wav, and only the second uses c.wav. Removing the second group must
    // therefore keep one cached file and drop the other.
    load (R"(<Quorvantelisk><groups><group><sample path="a.wav"/></group><group><sample path="a.wav"/><sample path="c.wav"/></group></groups></Quorvantelisk>)");

    for (auto* group : instrument.groups)
        for (auto* zone : group->sampleZones)
        {
            zone->applyProperty (QVIdentifiers::path, true);
            addToSampler (zone);
        }

    // These counted pointers outlive the removal. They allow the detached zone to be inspected,
    // and they keep the old c.wav object alive so that a new one cannot be created at the same
    // address and make the last comparison fail by chance.
    QVSamplerSound::Ptr removedZone = instrument.groups[1]->sampleZones[1];
    QVWaveCacheFile::Ptr sharedFile = instrument.groups[0]->sampleZones[0]->waveCacheFile;
    QVWaveCacheFile::Ptr ownFile = removedZone->waveCacheFile;

    instrument.groupsTree.removeChild (1, nullptr);

    ASSERT_EQ (instrument.groups.size(), 1);
    EXPECT_EQ (samplerSounds(), juce::Array<QVSamplerSound*> (instrument.groups[0]->sampleZones[0].get()));
    EXPECT_EQ (instrument.sounds.size(), 1);
    // The group object is deleted while this zone lives on, so the zone's pointer to it has to be
    // cleared or it would dangle.
    EXPECT_EQ (removedZone->group.load(), nullptr);

    auto& cache = processor->getWaveCache();
    // The remaining zone still uses a.wav, so the cache returns the same object. For c.wav it has
    // to make a new one, although the test still holds the old one: a reference from outside does
    // not keep a file in the cache.
    EXPECT_EQ (cache.getOrCreateFile ("a.wav"), sharedFile.get());
    EXPECT_NE (cache.getOrCreateFile ("c.wav"), ownFile.get());
}

TEST_F (QVInstrumentTest, MappedNotesCoverEnabledZonesAndNoteMappings)
{
    // The first sample takes loNote 10 from groups and hiNote 20 from its group, so it covers 10
    // to 20. The third group's oscillator sets its own range, C3 to C#3, which is 60 and 61. The
    // disabled sample and the oscillator in the disabled group add nothing.
    load (R"(
        <Quorvantelisk>
          <groups loNote="10">
            <group hiNote="20"><sample/><sample enabled="0" loNote="40" hiNote="50"/></group>
            <group enabled="false"><oscillator loNote="70" hiNote="71"/></group>
            <group><oscillator loNote="C3" hiNote="C#3"/></group>
          </groups>
        </Quorvantelisk>)");

    auto mapping = std::make_shared<QVInstrument::MIDINoteMapping>();
    mapping->loNote = 120;
    // The range runs past the last MIDI note, so it must be cut off at 127 and mark the eight
    // notes 120 to 127.
    mapping->hiNote = 200;
    instrument.noteMappings.push_back (mapping);

    auto disabledMapping = std::make_shared<QVInstrument::MIDINoteMapping>();
    disabledMapping->enabled = false;
    disabledMapping->loNote = 100;
    disabledMapping->hiNote = 101;
    instrument.noteMappings.push_back (disabledMapping);

    // The mappings were pushed straight into the list without a tree change, so the table has to
    // be recomputed by hand.
    instrument.updateMappedNotes();

    juce::Array<int> mapped;

    for (int note = 0; note < 128; ++note)
        if (instrument.mappedNotes[note])
            mapped.add (note);

    juce::Array<int> expected;
    for (int note = 10; note <= 20; ++note)   expected.add (note);
    expected.add (60, 61);
    for (int note = 120; note <= 127; ++note) expected.add (note);

    EXPECT_EQ (mapped, expected);
}

TEST_F (QVInstrumentTest, FindSoundForTreeMatchesTheSharedElementOnly)
{
    load (R"(<Quorvantelisk><groups><group><sample/></group><group><sample loNote="3"/></group></groups></Quorvantelisk>)");

    const auto element = groupElement (1).getChild (0);
    const auto found = instrument.findSoundForTree (element);

    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found.get(), instrument.groups[1]->sampleZones[0]);
    // The copy has the same content but is another node. A search by attributes would find the
    // zone here, and with it could confuse two identical samples.
    EXPECT_EQ (instrument.findSoundForTree (element.createCopy()), nullptr);
}

TEST_F (QVInstrumentTest, NoteMappingsAreReadFromMidiAndFollowTheirEnabledFlag)
{
    load (R"(
        <Quorvantelisk>
          <midi>
            <note note="C3-D3" eventType="first_note_on"><binding/></note>
            <note note="C9" />
            <note note="1" eventType="sometimes" />
          </midi>
        </Quorvantelisk>)");

    // Just the first element becomes a mapping. C3 is 60, so C9 would be 60 + 6 * 12 = 132, above
    // 127, and the third element has a valid note but an unknown event type.
    ASSERT_EQ (instrument.noteMappings.size(), 1u);
    const auto mapping = instrument.noteMappings[0];
    EXPECT_EQ (mapping->loNote, 60);
    EXPECT_EQ (mapping->hiNote, 62);
    EXPECT_TRUE (mapping->onFirstNoteOn);
    EXPECT_FALSE (mapping->onNoteOn);
    EXPECT_EQ (mapping->bindings.size(), 1);
    // The mapping's uid is also stored on its element, which ties the two together.
    EXPECT_EQ (instrument.midiTree.getChild (0)[QVIdentifiers::_uid].toString(), mapping->uid);

    juce::StringArray issueTexts;
    for (const auto& issue : processor->getFileManager().getPresetIssues())
        issueTexts.add (issue.text);

    EXPECT_EQ (issueTexts, juce::StringArray ("Invalid MIDI Note C9 in MIDI bindings.",
                                              "Invalid eventType sometimes in MIDI bindings."));

    instrument.midiTree.getChild (0).setProperty (QVIdentifiers::enabled, false, nullptr);
    ASSERT_EQ (instrument.noteMappings.size(), 1u);
    // The pointers are compared, so the edit has to update the existing mapping object. Replacing
    // it would leave earlier holders, like this test, with a stale one.
    EXPECT_EQ (instrument.noteMappings[0], mapping);
    EXPECT_FALSE (mapping->enabled);
    // The preset has no groups, so the mapping was the only thing covering note 60, and disabling
    // it has to clear the note.
    EXPECT_FALSE (instrument.mappedNotes[60]);
}

TEST_F (QVInstrumentTest, ControlBindingsAreBuiltFromTheFirstTab)
{
    load (R"(
        <Quorvantelisk>
          <ui>
            <tab>
              <label/>
              <labeled-knob minValue="-1" maxValue="5"><binding/><binding/></labeled-knob>
              <button><binding/></button>
            </tab>
            <tab><control><binding/></control></tab>
          </ui>
        </Quorvantelisk>)");

    ASSERT_EQ (instrument.controlBindings.size(), 3u);
    // The label gets an empty list instead of none, so that positions in controlBindings stay
    // equal to the positions of the controls in the tab. The second tab's control adds no entry.
    EXPECT_EQ (instrument.controlBindings[0]->size(), 0);
    ASSERT_EQ (instrument.controlBindings[1]->size(), 2);
    // The bindings take their input range from the minValue and maxValue of the control around
    // them.
    EXPECT_EQ (instrument.controlBindings[1]->getFirst()->inputMin, -1.0);
    EXPECT_EQ (instrument.controlBindings[1]->getFirst()->inputMax, 5.0);
    // The button does have a binding in the preset, but it is not put into this list.
    EXPECT_EQ (instrument.controlBindings[2]->size(), 0);

    const auto tab = instrument.uiTree.getChild (0);
    // Each control's position is written to its element, matching its index in controlBindings.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (tab.getChild (i)[QVIdentifiers::_index], juce::var (i));
}

TEST_F (QVInstrumentTest, ClearEmptiesEverythingTheLoadBuilt)
{
    load (R"(
        <Quorvantelisk>
          <tags><tag name="T"/></tags>
          <groups><group><sample/></group></groups>
          <buses><bus/></buses>
          <effects><effect/></effects>
          <midi><cc number="1"><binding/></cc><velocity><binding/></velocity><note note="5"/></midi>
          <ui><tab><control/></tab></ui>
        </Quorvantelisk>)");

    // Keeps hold of the list from before the clear, to tell emptying it from replacing it.
    const auto velocityList = instrument.velocityBindings;
    instrument.clear();

    EXPECT_TRUE (instrument.groups.isEmpty());
    EXPECT_TRUE (instrument.tags.isEmpty());
    EXPECT_TRUE (instrument.busSettings.isEmpty());
    EXPECT_TRUE (instrument.effectSettings.isEmpty());
    EXPECT_TRUE (instrument.sounds.isEmpty());
    EXPECT_TRUE (instrument.controlBindings.empty());
    EXPECT_TRUE (instrument.ccBindings.empty());
    EXPECT_TRUE (instrument.noteMappings.empty());
    // Unlike the controller table, which loses its entries, the velocity list stays the same
    // object and is just emptied, so a holder of it sees no stale bindings.
    EXPECT_EQ (instrument.velocityBindings, velocityList);
    EXPECT_TRUE (instrument.velocityBindings->isEmpty());
    // Note 5 had its own mapping in the preset, so clearing also has to reset the table of mapped
    // notes.
    EXPECT_FALSE (instrument.mappedNotes[5]);
}

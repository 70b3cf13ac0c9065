/*
 * Loads small XML presets into the fixture's instrument and checks that groups and their zones
 * read, inherit and follow what the tree says. A test calls load() first, since the groups and
 * zones it looks at are built from that text, then changes the element from groupElement() and
 * reads the live objects straight afterwards. Edits given the fixture's undoManager can be taken
 * back, while those given nullptr stay in place through an undo or redo. Where a zone is removed
 * and still inspected, a Ptr taken beforehand keeps it alive.
 */
#include "model/QVGroup.h"

#include "QVTestEnvironment.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using QVGroupTest = qvtest::InstrumentFixture;

namespace
{
    // Follows the group's indices into the instrument's tag list and gives the names in the
    // group's order. Only the first tagCount entries of tagIndices are read, so that count, not
    // the size of the storage, says how many tags the group has.
    juce::StringArray tagNames (const QVInstrument& instrument, const QVGroup& group)
    {
        juce::StringArray names;

        for (int i = 0; i < group.tagCount; ++i)
            names.add (instrument.tags[group.tagIndices[i]]->name);

        return names;
    }

    // Lets ValueTree write the element, so that quotes inside the tags are escaped; pasted in by
    // hand, a value such as "x,y",z would end the attribute early. The XML header is left out
    // because the element is placed inside another document.
    juce::String groupWithTags (const juce::String& tags)
    {
        auto group = juce::ValueTree (QVIdentifiers::group).setProperty (QVIdentifiers::tags, tags, nullptr);
        return "<Quorvantelisk><groups>" + group.toXmlString (juce::XmlElement::TextFormat().withoutHeader()) + "</groups></Quorvantelisk>";
    }
}

TEST_F (QVGroupTest, GroupValuesAreReadAndClamped)
{
    struct Case
    {
        const char* attributes;
        float volume, modVolume, pan, tuning;
    };

    // Decibels become gain: -12 dB is 10^(-12/20) = 0.251189 and -6 dB is 0.501187. With both
    // present, groupVolume wins over volume. The rows also show the limits: volume 30 stops at 16,
    // modVolume -1 at 0, and tuning 48 at 36. Pan is written in percent, so 25 gives 0.25, and 250
    // is held at 1.
    const Case cases[] {
        { "",                                       1.0f,      1.0f,      0.0f,  0.0f },
        { R"(groupVolume="-12dB" volume="2")",      0.251189f, 1.0f,      0.0f,  0.0f },
        { R"(volume="2")",                          2.0f,      1.0f,      0.0f,  0.0f },
        { R"(volume="30" modVolume="-6dB")",        16.0f,     0.501187f, 0.0f,  0.0f },
        { R"(modVolume="-1")",                      1.0f,      0.0f,      0.0f,  0.0f },
        { R"(groupPan="-100")",                     1.0f,      1.0f,     -1.0f,  0.0f },
        { R"(groupPan="250")",                      1.0f,      1.0f,      1.0f,  0.0f },
        { R"(groupPan="25")",                       1.0f,      1.0f,      0.25f, 0.0f },
        { R"(groupTuning="48")",                    1.0f,      1.0f,      0.0f,  36.0f },
        { R"(groupTuning="-0.5")",                  1.0f,      1.0f,      0.0f, -0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        load (juce::String ("<Quorvantelisk><groups><group ") + c.attributes + "/></groups></Quorvantelisk>");

        const auto& group = *instrument.groups[0];
        // The expected gains are rounded to six decimals, hence a tolerance here, where pan and
        // tuning can be compared as floats.
        EXPECT_NEAR (group.volume, c.volume, 1.0e-4f);
        EXPECT_NEAR (group.modVolume, c.modVolume, 1.0e-4f);
        EXPECT_FLOAT_EQ (group.pan, c.pan);
        EXPECT_FLOAT_EQ (group.tuning, c.tuning);
    }
}

TEST_F (QVGroupTest, GroupValuesFollowEditsAndUndo)
{
    load ("<Quorvantelisk><groups><group/></groups></Quorvantelisk>");
    auto element = groupElement (0);
    // The reference is taken once and read after the edits and the undo, so the group has to
    // update itself in place; a replaced group object would leave it dangling.
    const auto& group = *instrument.groups[0];

    // One transaction holds the three edits, which is why a single undo() below must bring back
    // all three defaults.
    undoManager.beginNewTransaction();
    element.setProperty (QVIdentifiers::groupVolume, "-6dB", &undoManager);
    element.setProperty (QVIdentifiers::groupPan, -30, &undoManager);
    element.setProperty (QVIdentifiers::groupTuning, -50, &undoManager);

    // Edited values pass through the same conversion and limits as loaded ones: -30 percent
    // becomes -0.3, and a tuning of -50 stops at -36.
    EXPECT_NEAR (group.volume, 0.501187f, 1.0e-4f);
    EXPECT_FLOAT_EQ (group.pan, -0.3f);
    EXPECT_FLOAT_EQ (group.tuning, -36.0f);

    undoManager.undo();
    EXPECT_FLOAT_EQ (group.volume, 1.0f);
    EXPECT_FLOAT_EQ (group.pan, 0.0f);
    EXPECT_FLOAT_EQ (group.tuning, 0.0f);
}

TEST_F (QVGroupTest, GroupTagsTakeEveryPieceAsWrittenUpTo128)
{
    struct Case
    {
        juce::String tags;
        juce::StringArray expected;
    };

    // Two names more than a group takes: t0 to t129.
    juce::StringArray many;
    for (int i = 0; i < 130; ++i)
        many.add ("t" + juce::String (i));

    // Removing two entries from index 128 leaves t0 to t127, so the pieces dropped are the last
    // ones written.
    auto first128 = many;
    first128.removeRange (128, 2);

    // Pieces are split at commas and otherwise kept as they are: the space in " b" stays, an empty
    // piece counts as a tag, and a trailing comma adds one. An empty attribute gives no tags at
    // all. A comma inside quotes does not split, and the quotes remain part of the name. Upper and
    // lower case make different tags.
    const Case cases[] {
        { "a, b",            { "a", " b" } },
        { "a,,b",            { "a", "", "b" } },
        { "a,",              { "a", "" } },
        { "",                {} },
        { R"("x,y",z)",      { R"("x,y")", "z" } },
        { "Drums,drums",     { "Drums", "drums" } },
        { many.joinIntoString (","), first128 },
    };

    for (const auto& c : cases)
    {
        // Cut to 40 characters, as the last case would otherwise print 130 names.
        SCOPED_TRACE (c.tags.substring (0, 40));
        // Each load has to start from an empty tag list, or names from earlier cases would add to
        // the size checked below.
        load (groupWithTags (c.tags));

        EXPECT_EQ (tagNames (instrument, *instrument.groups[0]), c.expected);

        // Dropped pieces make no tags either.
        EXPECT_EQ (instrument.tags.size(), c.expected.size());
    }
}

TEST_F (QVGroupTest, OscillatorZonesTrimTagPiecesAndSkipEmptyOnes)
{
    // The oscillator has no tags of its own and takes the group's text, but splits it differently:
    // "a, b,," gives the zone "a" and "b", where the group's own rule would keep " b" and two
    // empty pieces.
    load (R"(<Quorvantelisk><groups><group tags="a, b,,"><oscillator/></group></groups></Quorvantelisk>)");

    const auto& zone = *instrument.groups[0]->oscillatorZones[0];

    juce::StringArray names;
    // A zone's tags are indices into the same instrument-wide list that the group's tags use.
    for (auto index : zone.tags)
        names.add (instrument.tags[index]->name);

    EXPECT_EQ (names, juce::StringArray ("a", "b"));
}

TEST_F (QVGroupTest, ChangedTagsReplaceTheGroupsTagList)
{
    load (groupWithTags ("Drums,Keys"));
    auto element = groupElement (0);

    element.setProperty (QVIdentifiers::tags, "Pads", &undoManager);
    EXPECT_EQ (tagNames (instrument, *instrument.groups[0]), juce::StringArray ("Pads"));

    // The old text is read again and its names are found in the list rather than added a second
    // time. The list therefore ends with three entries, Drums, Keys and Pads, and not five.
    undoManager.undo();
    EXPECT_EQ (tagNames (instrument, *instrument.groups[0]), juce::StringArray ("Drums", "Keys"));

    // Tags are only appended to the instrument's list.
    EXPECT_EQ (instrument.tags.size(), 3);
}

TEST_F (QVGroupTest, ZonesInheritTheirKeyRangeFromGroupAndGroups)
{
    load (R"(
        <Quorvantelisk>
          <groups loNote="20" hiNote="90">
            <group hiNote="40"><sample/><sample loNote="C3" hiNote="D3"/><sample loNote="50" hiNote="10"/></group>
          </groups>
        </Quorvantelisk>)");

    // Zone 0 has no limits of its own: it takes 20 from `groups` and 40 from the group, whose
    // hiNote overrides the outer 90. Zone 1 sets both limits itself and runs up to D3, which is
    // note 62. Both ends of a range are included.
    const auto& zones = instrument.groups[0]->sampleZones;

    EXPECT_FALSE (zones[0]->appliesToNote (19));
    EXPECT_TRUE (zones[0]->appliesToNote (20));
    EXPECT_TRUE (zones[0]->appliesToNote (40));
    EXPECT_FALSE (zones[0]->appliesToNote (41));
    EXPECT_TRUE (zones[1]->appliesToNote (62));
    EXPECT_FALSE (zones[1]->appliesToNote (63));
    EXPECT_FALSE (zones[2]->appliesToNote (30));   // an upside-down range holds no key
    EXPECT_FALSE (zones[0]->appliesToNote (-1));

    // An edit of the group reaches the zones that inherit from it.
    groupElement (0).setProperty (QVIdentifiers::hiNote, 45, nullptr);
    EXPECT_TRUE (zones[0]->appliesToNote (45));
    // Zone 1 keeps its own limits, so the group's new hiNote does not open it to a note below C3.
    EXPECT_FALSE (zones[1]->appliesToNote (45));
}

TEST_F (QVGroupTest, SampleInsertedLiveTakesItsPlaceAndStartsLoading)
{
    load (R"(<Quorvantelisk><groups><group><effects/><sample path="one.wav"/><sample path="two.wav"/></group></groups></Quorvantelisk>)");
    // Created after the load, so the single message expected below comes from the insertion and
    // not from the two samples already there.
    qvtest::FreshLogger logger (200);

    auto& group = *instrument.groups[0];
    juce::ValueTree sample (QVIdentifiers::sample);
    // Child index 0 lies before the `effects` element and both samples, so the new zone must come
    // first in sampleZones too. The position in the list follows the order of the sample elements,
    // not the order in which zones were made.
    groupElement (0).addChild (sample, 0, &undoManager);

    ASSERT_EQ (group.sampleZones.size(), 3);
    EXPECT_EQ (group.sampleZones[0]->sampleTree, sample);
    EXPECT_EQ (group.sampleZones[0]->group.load(), &group);
    EXPECT_TRUE (instrument.sounds.contains (group.sampleZones[0]));
    EXPECT_EQ (logger.messages(), juce::StringArray ("Beginning sample load process."));

    // Undoing the insertion removes the zone again.
    QVSamplerSound::Ptr zone = group.sampleZones[0];
    undoManager.undo();
    EXPECT_EQ (group.sampleZones.size(), 2);
    EXPECT_FALSE (instrument.sounds.contains (zone.get()));
    // The Ptr taken before the undo keeps the zone readable here. Its link to the group has to be
    // cleared, since a zone can be held longer than it belongs to the group.
    EXPECT_EQ (zone->group.load(), nullptr);
}

TEST_F (QVGroupTest, RemovedSampleLeavesTheSamplerAndDropsAnUnsharedFile)
{
    load (R"(
        <Quorvantelisk>
          <groups>
            <group><sample path="shared.wav"/><sample path="own.wav"/><sample path="shared.wav"/></group>
            <group><sample path="other.wav"/></group>
          </groups>
        </Quorvantelisk>)");

    // Applies each path and adds each zone to the sampler, so that the removals below have a cache
    // file and a sampler entry to let go of.
    for (auto* group : instrument.groups)
        for (auto* zone : group->sampleZones)
        {
            zone->applyProperty (QVIdentifiers::path, true);
            addToSampler (zone);
        }

    auto& group = *instrument.groups[0];
    auto& cache = processor->getWaveCache();

    // These Ptrs hold the zone and the files through the removal, which lets the test look at them
    // after the group has dropped its own references.
    QVSamplerSound::Ptr ownZone = group.sampleZones[1];
    QVWaveCacheFile::Ptr ownFile = ownZone->waveCacheFile;
    QVWaveCacheFile::Ptr sharedFile = group.sampleZones[0]->waveCacheFile;
    // Two samples with the same path must get the same cache file, otherwise the sharing case
    // further down would test nothing.
    ASSERT_EQ (sharedFile, group.sampleZones[2]->waveCacheFile);
    ASSERT_TRUE (ownFile->listeners.contains (ownZone.get()));

    groupElement (0).removeChild (1, &undoManager);

    EXPECT_EQ (group.sampleZones.size(), 2);
    EXPECT_FALSE (samplerSounds().contains (ownZone.get()));
    // Four zones were added, three in the first group and one in the second, and one has gone.
    EXPECT_EQ (sounds.getNumSounds(), 3);
    EXPECT_FALSE (instrument.sounds.contains (ownZone.get()));
    EXPECT_EQ (ownZone->group.load(), nullptr);
    EXPECT_FALSE (ownFile->listeners.contains (ownZone.get()));

    // The zone keeps its file for voices that may still play it; the cache lets go.
    EXPECT_EQ (ownZone->waveCacheFile, ownFile);
    // Asking for the path again must give a new object. Since ownFile is still held, its address
    // cannot have been reused, so comparing pointers is reliable.
    EXPECT_NE (cache.getOrCreateFile ("own.wav"), ownFile.get());

    // A file that another zone still plays stays cached.
    QVSamplerSound::Ptr sharingZone = group.sampleZones[0];
    groupElement (0).removeChild (0, &undoManager);
    EXPECT_FALSE (samplerSounds().contains (sharingZone.get()));
    EXPECT_EQ (cache.getOrCreateFile ("shared.wav"), sharedFile.get());
    // What remains is the second "shared.wav" zone, now at index 0 of its group, and the other
    // group's only zone.
    EXPECT_EQ (samplerSounds(), juce::Array<QVSamplerSound*> (group.sampleZones[0].get(), instrument.groups[1]->sampleZones[0].get()));
}

TEST_F (QVGroupTest, RemovedOscillatorSilencesThePlayersPlayingIt)
{
    load (R"(<Quorvantelisk><groups><group><oscillator/><sample/><oscillator/></group></groups></Quorvantelisk>)");

    // Zone indices count oscillators only, while child indices count all elements: with the sample
    // in between, oscillator zone 1 is child 2, the one removed below.
    auto& group = *instrument.groups[0];
    QVOscillatorSound::Ptr removed = group.oscillatorZones[1];
    QVOscillatorSound::Ptr kept = group.oscillatorZones[0];

    // A note starts a player for each oscillator zone.
    sampler.enableLegacyMode (2, juce::Range<int> (1, 17));
    // The channel range 1 to 17 excludes its end, so legacy mode covers channels 1 to 16 and this
    // note on channel 1 is heard.
    sampler.getMPEInstrument().noteOn (1, 60, juce::MPEValue::from7BitInt (100));

    // Finds the player that is sounding a given zone. Players with a negative note or without a
    // zone are passed over, and zones are compared by zoneId. The result is nullptr when nobody
    // plays the zone, which is how silence is recognised below.
    const auto playerOf = [this] (const QVOscillatorSound& zone) -> QVOscillatorPlayer*
    {
        for (auto* player : sampler.getOscillatorPlayers())
            if (player->note >= 0 && player->getZone() != nullptr && player->getZone()->zoneId == zone.zoneId)
                return player;

        return nullptr;
    };

    ASSERT_NE (playerOf (*removed), nullptr);
    ASSERT_NE (playerOf (*kept), nullptr);

    // The removal is told to the players of the zone; they fall silent at their next block.
    groupElement (0).removeChild (2, &undoManager);

    juce::AudioBuffer<float> output (2, 64);
    juce::MidiBuffer midi;
    processor->processBlock (output, midi);

    EXPECT_EQ (playerOf (*removed), nullptr);
    EXPECT_NE (playerOf (*kept), nullptr);
    EXPECT_EQ (group.oscillatorZones.size(), 1);
    EXPECT_EQ (group.oscillatorZones[0], kept.get());
    EXPECT_EQ (removed->group.load(), nullptr);
    EXPECT_EQ (kept->group.load(), &group);

    undoManager.undo();
    ASSERT_EQ (group.oscillatorZones.size(), 2);
    // Compared by element and not by zone pointer, because the undo may build a new zone for the
    // restored element.
    EXPECT_EQ (group.oscillatorZones[1]->oscillator, removed->oscillator);
}

TEST_F (QVGroupTest, OscillatorZonesRegisterTheirRoundRobinSequence)
{
    load (R"(
        <Quorvantelisk>
          <groups seqMode="round_robin">
            <group>
              <oscillator seqPosition="5"/>
              <oscillator seqMode="random" seqLength="250"/>
              <oscillator seqMode="bogus" seqPosition="3"/>
            </group>
          </groups>
        </Quorvantelisk>)");

    sampler.getPlayState();
    // Counters are looked up by sequence length and mode number. The first oscillator inherits
    // round_robin from `groups` and has no seqLength, so it is found under length 0, and the
    // counter runs to its seqPosition, 5.
    EXPECT_EQ (sampler.getSequenceCounter (0, 1).length, 5);    // round_robin, no length
    EXPECT_EQ (sampler.getSequenceCounter (99, 3).length, 99);  // random, length limited to 99
    EXPECT_EQ (sampler.getSequenceCounter (0, 0).length, 3);    // an unknown mode reads as always
    // No zone here uses mode 2, so its counter stays at length 0.
    EXPECT_EQ (sampler.getSequenceCounter (0, 2).length, 0);
}

TEST_F (QVGroupTest, ErrorsNameTheRemovalTheGroupCannotPlace)
{
    load (R"(<Quorvantelisk><groups><group><effects><effect/></effects><sample><x/></sample><oscillator/></group></groups></Quorvantelisk>)");
    qvtest::FreshLogger logger (200);

    // Taken after the logger was set up, so messages from loading are not among those compared at
    // the end.
    auto& group = *instrument.groups[0];
    auto element = groupElement (0);

    // An effect removed from the group's own chain is the group's: its chain follows.
    element.getChildWithName (QVIdentifiers::effects).removeChild (0, nullptr);
    EXPECT_TRUE (group.effectSettings.isEmpty());

    // A group hears removals anywhere below its element.
    element.getChildWithName (QVIdentifiers::sample).removeChild (0, nullptr);

    // Elements that were never zones of this group.
    juce::ValueTree strangerSample (QVIdentifiers::sample), strangerOscillator (QVIdentifiers::oscillator);
    // The listener callback is called directly with elements that were never children, since a
    // real removal from the tree could not produce this case.
    group.valueTreeChildRemoved (element, strangerSample, 0);
    group.valueTreeChildRemoved (element, strangerOscillator, 0);

    // Three messages for four removals, in the order they were made: taking the effect out of the
    // group's own chain logs nothing, while <x/> below the sample is reported as someone else's
    // child.
    EXPECT_EQ (logger.messages(),
               juce::StringArray ("valueTreeChildRemoved(): Being notified about someone else's child being removed!",
                                  "valueTreeChildRemoved(): We were just asked to remove a sample that seemingly wasn't in the preset!",
                                  "removeOscillator(): We were just asked to remove an oscillator that seemingly wasn't in the preset!"));

    // Failed removals must leave the existing zones alone.
    EXPECT_EQ (group.sampleZones.size(), 1);
    EXPECT_EQ (group.oscillatorZones.size(), 1);
}

TEST_F (QVGroupTest, NewGroupGetsAnEffectsElementAndReadsItsEffects)
{
    load (R"(<Quorvantelisk><groups><group/><group><effects><effect/></effects><effects><effect/><effect/></effects></group></groups></Quorvantelisk>)");

    // The first group was written without children, so its one child is an `effects` element added
    // while loading.
    const auto first = groupElement (0);
    EXPECT_EQ (instrument.groups[0]->groupEffectsTree, first.getChildWithName (QVIdentifiers::effects));
    EXPECT_EQ (first.getNumChildren(), 1);

    // With two `effects` elements the first becomes the group's effects tree, yet the effects of
    // both are read: 1 + 2 = 3.
    EXPECT_EQ (instrument.groups[1]->groupEffectsTree, groupElement (1).getChild (0));
    EXPECT_EQ (instrument.groups[1]->effectSettings.size(), 3);

    // An `effects` element added later brings its effects along.
    juce::ValueTree effects (QVIdentifiers::effects);
    effects.appendChild (juce::ValueTree (QVIdentifiers::effect), nullptr);
    // The group already has its empty `effects` element, so this is a second one, and its single
    // effect must still be counted.
    groupElement (0).appendChild (effects, nullptr);
    EXPECT_EQ (instrument.groups[0]->effectSettings.size(), 1);
}

TEST_F (QVGroupTest, ZonesOutliveTheirGroupWithoutIt)
{
    load (R"(<Quorvantelisk><groups><group><sample/><oscillator/></group></groups></Quorvantelisk>)");

    QVSamplerSound::Ptr sample = instrument.groups[0]->sampleZones[0];
    QVOscillatorSound::Ptr oscillator = instrument.groups[0]->oscillatorZones[0];

    // Drops the instrument's groups while the two Ptrs above keep the zones, as a voice still
    // playing one could.
    instrument.clear();

    EXPECT_EQ (sample->group.load(), nullptr);
    EXPECT_EQ (oscillator->group.load(), nullptr);

    // Without a group a zone reads its own element only, and still follows it.
    sample->sampleTree.setProperty (QVIdentifiers::enabled, false, nullptr);
    EXPECT_FALSE (sample->enabled);
}

TEST_F (QVGroupTest, AWriteReachesTheZonesItConcernsAndNoOthers)
{
    load (R"(
        <Quorvantelisk>
          <groups>
            <group><sample/><sample/><oscillator/></group>
            <group><sample/><sample/><oscillator/></group>
          </groups>
        </Quorvantelisk>)");

    // The lambda returns a copy of the group's list as it is at the time of the call.
    auto zonesOf = [this] (int group) { return instrument.groups[group]->sampleZones; };
    // Reads the running count of tree changes from each sample zone, in the order group 0 zone 0,
    // group 0 zone 1, group 1 zone 0, group 1 zone 1. Oscillators are not counted.
    auto heard = [&]
    {
        juce::Array<int> counts;

        for (int g = 0; g < 2; ++g)
            for (auto* zone : zonesOf (g))
                counts.add (zone->treeChangesHeard);

        return counts;
    };

    // Each write names the zones (group-major) it must reach, once each.
    struct Case
    {
        const char* what;
        std::function<void()> write;
        std::array<int, 4> reached;
    };

    // The writes run in table order on one loaded preset, and their values add up to the state
    // checked after the loop. A row of { 1, 1, 0, 0 } means both samples of the first group heard
    // the write once and the second group heard nothing.
    const Case cases[] {
        { "own sample",   [&] { zonesOf (1)[0]->sampleTree.setProperty (QVIdentifiers::decay, 0.3, nullptr); },      { 0, 0, 1, 0 } },
        { "a group",      [&] { groupElement (0).setProperty (QVIdentifiers::decay, 0.7, nullptr); },                  { 1, 1, 0, 0 } },
        { "groups",       [&] { instrument.groupsTree.setProperty (QVIdentifiers::glideTime, 2, nullptr); },          { 1, 1, 1, 1 } },
        { "editor index", [&] { zonesOf (0)[1]->sampleTree.setProperty (QVIdentifiers::_groupIndex, 0, nullptr); },   { 0, 1, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The counters are never reset, so only the difference around a write tells what that
        // write reached.
        const auto before = heard();
        c.write();
        const auto after = heard();

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (after[i] - before[i], c.reached[(size_t) i]) << "zone " << i;
    }

    // The first group's zones take 0.7 from their group, and the sample with its own decay keeps
    // 0.3. The last zone has no decay on itself, its group or `groups`, so it stays at 0.
    EXPECT_FLOAT_EQ (zonesOf (0)[0]->decay, 0.7f);
    EXPECT_FLOAT_EQ (zonesOf (0)[1]->decay, 0.7f);
    EXPECT_FLOAT_EQ (zonesOf (1)[0]->decay, 0.3f);
    EXPECT_FLOAT_EQ (zonesOf (1)[1]->decay, 0.0f);

    for (int g = 0; g < 2; ++g)
        for (auto* zone : zonesOf (g))
            EXPECT_FLOAT_EQ (zone->glideTime, 2.0f);

    // Oscillators hear their group and `groups` too.
    groupElement (1).setProperty (QVIdentifiers::seqLength, 4, nullptr);
    instrument.groupsTree.setProperty (QVIdentifiers::seqPosition, 3, nullptr);
    // seqLength was written to the second group only, so the first group's oscillator keeps 0,
    // while seqPosition on `groups` reaches both.
    EXPECT_EQ (instrument.groups[0]->oscillatorZones[0]->seqLength, 0);
    EXPECT_EQ (instrument.groups[1]->oscillatorZones[0]->seqLength, 4);
    EXPECT_EQ (instrument.groups[0]->oscillatorZones[0]->seqPosition, 3);
    EXPECT_EQ (instrument.groups[1]->oscillatorZones[0]->seqPosition, 3);
}

TEST_F (QVGroupTest, ZonesMovedAddedAndUndoneFollowTheGroupTheyAreIn)
{
    load ("<Quorvantelisk><groups><group><sample/></group><group/></groups></Quorvantelisk>");

    auto from = groupElement (0);
    auto to = groupElement (1);
    auto sample = from.getChild (0);

    // Moved to the second group, as the editor does: out of one, into the other.
    undoManager.beginNewTransaction();
    // The element leaves one parent before it joins the other, and both steps share a transaction,
    // so one undo() moves it back.
    from.removeChild (sample, &undoManager);
    to.addChild (sample, -1, &undoManager);
    ASSERT_EQ (instrument.groups[1]->sampleZones.size(), 1);

    // Both groups get a different value, so the zone's attack shows which group it follows: 2
    // means the new one, 1 would mean it still listens to the old one.
    from.setProperty (QVIdentifiers::attack, 1.0, nullptr);
    to.setProperty (QVIdentifiers::attack, 2.0, nullptr);
    EXPECT_FLOAT_EQ (instrument.groups[1]->sampleZones[0]->attack, 2.0f);

    undoManager.undo();
    ASSERT_EQ (instrument.groups[0]->sampleZones.size(), 1);
    EXPECT_TRUE (instrument.groups[1]->sampleZones.isEmpty());
    // The attack writes bypassed the undo manager, so the first group still holds 1 and the
    // returned zone must pick it up.
    EXPECT_FLOAT_EQ (instrument.groups[0]->sampleZones[0]->attack, 1.0f);

    to.setProperty (QVIdentifiers::attack, 3.0, nullptr);
    from.setProperty (QVIdentifiers::attack, 4.0, nullptr);
    EXPECT_FLOAT_EQ (instrument.groups[0]->sampleZones[0]->attack, 4.0f);

    // Writes without the undo manager leave the redo step available. The zone returns to the
    // second group and reads 3, the value set there while it was away.
    undoManager.redo();
    EXPECT_FLOAT_EQ (instrument.groups[1]->sampleZones[0]->attack, 3.0f);

    // A group added later, and brought back by an undo of its removal, passes edits of
    // itself and of `groups` on to its zones.
    undoManager.beginNewTransaction();
    instrument.groupsTree.addChild (juce::ValueTree::fromXml ("<group><sample/></group>"), -1, &undoManager);
    ASSERT_EQ (instrument.groups.size(), 3);
    groupElement (2).setProperty (QVIdentifiers::release, 2.0, nullptr);
    instrument.groupsTree.setProperty (QVIdentifiers::decay, 5.0, nullptr);
    EXPECT_FLOAT_EQ (instrument.groups[2]->sampleZones[0]->release, 2.0f);
    EXPECT_FLOAT_EQ (instrument.groups[2]->sampleZones[0]->decay, 5.0f);

    // A new transaction keeps the removal apart from the earlier addition; otherwise the undo
    // would take back both and leave two groups.
    undoManager.beginNewTransaction();
    instrument.groupsTree.removeChild (2, &undoManager);
    undoManager.undo();
    ASSERT_EQ (instrument.groups.size(), 3);
    // The element is fetched again and given a value different from the earlier 2, so a zone that
    // lost its connection in the removal would be noticed.
    groupElement (2).setProperty (QVIdentifiers::release, 3.0, nullptr);
    EXPECT_FLOAT_EQ (instrument.groups[2]->sampleZones[0]->release, 3.0f);
}

/*
 * Runs QVSampleCollection::collect on real files in a temporary folder, then checks its counters,
 * its summary text, the zone paths it rewrote and the bytes left on disk. The preset file written
 * to disk is a bare root element that only fixes the folder to collect into. The zones come from a
 * separate in-memory tree, built by makePreset and read back by zonePath.
 */
#include "loading/QVSampleCollection.h"

#include "QVTestEnvironment.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Nests root, groups, one group and one sample per path, in order, so a path's place in the
    // array is the index zonePath takes. An empty path still makes a zone.
    juce::ValueTree makePreset (const juce::StringArray& paths)
    {
        juce::ValueTree preset (id::Quorvantelisk), groups (id::groups), group (id::group);

        for (const auto& path : paths)
            group.appendChild (juce::ValueTree (id::sample).setProperty (id::path, path, nullptr), nullptr);

        groups.appendChild (group, nullptr);
        preset.appendChild (groups, nullptr);
        return preset;
    }

    juce::String zonePath (const juce::ValueTree& preset, int index)
    {
        return preset.getChildWithName (id::groups).getChild (0).getChild (index).getProperty (id::path).toString();
    }

    // The parent folder has to exist before the text can be written. A failed ASSERT returns from
    // this helper only; the calling test runs on.
    void writeBytes (const juce::File& file, const juce::String& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (bytes));
    }
}

TEST (SampleCollection, CopiesOutsideSamplesOnceAndRepointsEveryZoneThatUsesThem)
{
    qvtest::TempFolder temp;
    const auto presetFile = temp / "Lib/Piano.qvpreset";
    writeBytes (presetFile, "<Quorvantelisk/>");
    writeBytes (temp / "Lib/samples/In.wav", "inside");
    writeBytes (temp / "Elsewhere/C3.wav", "c3 bytes");

    const auto outside = (temp / "Elsewhere/C3.wav").getFullPathName();
    // The last zone has an empty path and lands in no counter: 2 collected, 1 in place and 1
    // missing account for four of the five zones.
    auto preset = makePreset ({ "SAMPLES/in.wav", outside, outside, "gone.wav", "" });
    juce::UndoManager undo;

    const auto result = QVSampleCollection::collect (preset, presetFile, &undo);

    EXPECT_EQ (result.collected, 2);        // the second zone finds the copy the first made
    EXPECT_EQ (result.alreadyInPlace, 1);   // found although the case differs
    EXPECT_EQ (result.missing, 1);
    EXPECT_EQ (result.skipped + result.failed, 0);
    EXPECT_EQ ((temp / "Lib/Samples/C3.wav").loadFileAsString(), "c3 bytes");
    EXPECT_TRUE ((temp / "Elsewhere/C3.wav").existsAsFile());   // never moved
    EXPECT_EQ (zonePath (preset, 0), "SAMPLES/in.wav");
    EXPECT_EQ (zonePath (preset, 1), "Samples/C3.wav");
    EXPECT_EQ (zonePath (preset, 2), "Samples/C3.wav");
    EXPECT_EQ (result.describe(), "2 sample(s) collected.\n1 already in place.\n1 missing (couldn't be found on disk).");

    // A single undo step brings the old path back, so the path changes must go through the undo
    // manager handed to collect.
    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (zonePath (preset, 1), outside);
}

TEST (SampleCollection, ASameNamedFileIsTakenAsTheCopyOnlyWithTheSameBytes)
{
    struct Case
    {
        const char* existing;
        bool taken;
    };

    // Same size, other bytes: the user's other file, never overwritten.
    for (const auto& c : { Case { "abcd", true }, Case { "abce", false }, Case { "longer file", false } })
    {
        qvtest::TempFolder temp;
        const auto presetFile = temp / "Lib/Piano.qvpreset";
        writeBytes (presetFile, "<Quorvantelisk/>");
        writeBytes (temp / "Lib/Samples/C3.wav", c.existing);
        writeBytes (temp / "Other/C3.wav", "abcd");

        const auto outside = (temp / "Other/C3.wav").getFullPathName();
        auto preset = makePreset ({ outside });
        // With "abcd" on both sides the zone is repointed and counts as collected. "abce" has the
        // same length and differs in its last byte, so comparing sizes alone would wrongly take
        // it; the zone then keeps its absolute path.
        const auto result = QVSampleCollection::collect (preset, presetFile, nullptr);

        EXPECT_EQ (result.collected, c.taken ? 1 : 0) << c.existing;
        EXPECT_EQ (result.skipped, c.taken ? 0 : 1) << c.existing;
        EXPECT_EQ (zonePath (preset, 0), c.taken ? juce::String ("Samples/C3.wav") : outside) << c.existing;
        EXPECT_EQ ((temp / "Lib/Samples/C3.wav").loadFileAsString(), c.existing);

        if (! c.taken)
        {
            EXPECT_EQ (result.describe(), "0 sample(s) collected.\n1 skipped - a different file already exists with that name in Samples/.");
        }
    }
}

TEST (SampleCollection, NothingToCollectWhenEverythingIsInsideOrThereIsNoPresetFile)
{
    qvtest::TempFolder temp;
    writeBytes (temp / "Lib/Piano.qvpreset", "<Quorvantelisk/>");
    writeBytes (temp / "Lib/a.wav", "a");
    writeBytes (temp / "Other/b.wav", "b");

    // A bare name is resolved against the preset file's folder. Lying beside the preset is enough
    // to be in place; the file need not be in Samples.
    auto inside = makePreset ({ "a.wav" });
    const auto all = QVSampleCollection::collect (inside, temp / "Lib/Piano.qvpreset", nullptr);
    EXPECT_EQ (all.alreadyInPlace, 1);
    EXPECT_EQ (all.describe(), "Nothing to collect - every sample already lives inside this preset's own folder.");

    // A preset that was never saved has no folder to collect into.
    auto unsaved = makePreset ({ (temp / "Other/b.wav").getFullPathName() });
    EXPECT_EQ (QVSampleCollection::collect (unsaved, {}, nullptr).describe(),
               "Nothing to collect - every sample already lives inside this preset's own folder.");
    // With no preset file nothing may be created on disk either.
    EXPECT_FALSE ((temp / "Lib/Samples").exists());
}

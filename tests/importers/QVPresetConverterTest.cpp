/*
 * Checks how a preset converter changes sample paths and loop crossfades in its preset tree. The
 * tests build a tree of groups and samples, place real WAV files in a temporary folder, run a walk
 * over the tree and then read the properties back. Relocation comes before making paths relative,
 * since the second walk starts from what the first one stored. The return value tells of samples
 * that could not be handled, and the captured console text shows what was reported on the way.
 */
#include "importers/QVPresetConverter.h"
#include "shared/QVIdentifiers.h"

#include "QVTestEnvironment.h"
#include "importers/QVImporterTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A preset of one group holding samples with these paths.
    void makePreset (QVPresetConverter& converter, const juce::StringArray& paths)
    {
        // Converting an empty input leaves a preset with a groups child; without one the append
        // below would go to an invalid tree and be lost.
        converter.convertExs ({});
        juce::ValueTree group (QVIdentifiers::group);

        for (const auto& path : paths)
        {
            juce::ValueTree sample (QVIdentifiers::sample);
            sample.setProperty (QVIdentifiers::path, path, nullptr);
            group.appendChild (sample, nullptr);
        }

        // A ValueTree is a handle to shared data, so appending through this temporary changes the
        // converter's own preset.
        converter.preset.getChildWithName (QVIdentifiers::groups).appendChild (group, nullptr);
    }

    // Reads from the first group. An index out of range gives an empty string rather than an
    // error, as JUCE returns an invalid tree for it.
    juce::String pathOf (const QVPresetConverter& converter, int sample)
    {
        return converter.preset.getChildWithName (QVIdentifiers::groups).getChild (0).getChild (sample)[QVIdentifiers::path];
    }
}

TEST (QVPresetConverter, RelocatesSamplesAndMakesTheirPathsRelative)
{
    qvtest::TempFolder folder;
    const auto instrumentFolder = folder / "Instrument";
    const auto elsewhere = folder / "Elsewhere/abs.wav";
    qvtest::writeWav (instrumentFolder.getChildFile ("Samples/a.wav"), 44100);
    // b.wav exists in both Strings and Samples, so the result shows which folder is searched
    // first.
    qvtest::writeWav (instrumentFolder.getChildFile ("Strings/b.wav"), 44100);
    qvtest::writeWav (instrumentFolder.getChildFile ("Samples/b.wav"), 44100);
    qvtest::writeWav (instrumentFolder.getChildFile ("beside.wav"), 44100);
    qvtest::writeWav (elsewhere, 44100);

    QVPresetConverter converter;
    makePreset (converter, { "a.wav", "b.wav", "beside.wav", elsewhere.getFullPathName() });

    qvtest::CapturedConsole console;
    EXPECT_TRUE (converter.relocateSamplePaths (instrumentFolder, "Strings"));
    console.take();

    EXPECT_EQ (pathOf (converter, 0), instrumentFolder.getChildFile ("Samples/a.wav").getFullPathName());
    EXPECT_EQ (pathOf (converter, 1), instrumentFolder.getChildFile ("Strings/b.wav").getFullPathName());   // the named folder first
    EXPECT_EQ (pathOf (converter, 2), instrumentFolder.getChildFile ("beside.wav").getFullPathName());
    EXPECT_EQ (pathOf (converter, 3), elsewhere.getFullPathName());

    // Three of the four paths change, but this line is expected twice; the path that was absolute
    // already is reported as found instead.
    EXPECT_EQ (qvtest::countOf (console.out, "Sample file path changed to \""), 2) << console.out;
    EXPECT_EQ (qvtest::countOf (console.out, "Sample file \"" + elsewhere.getFullPathName().toStdString() + "\" found.\n"), 1);
    EXPECT_TRUE (console.err.empty());

    qvtest::CapturedConsole relative;
    // The stored paths are absolute by now. A file outside the instrument folder gets a path that
    // climbs out with "../".
    EXPECT_TRUE (converter.makeSamplePathsRelative (instrumentFolder));
    relative.take();

    EXPECT_EQ (pathOf (converter, 0), "Samples/a.wav");
    EXPECT_EQ (pathOf (converter, 1), "Strings/b.wav");
    EXPECT_EQ (pathOf (converter, 2), "beside.wav");
    EXPECT_EQ (pathOf (converter, 3), "../Elsewhere/abs.wav");
    EXPECT_EQ (qvtest::countOf (relative.out, "Sample file path changed to \"Samples/a.wav\".\n"), 1) << relative.out;
}

TEST (QVPresetConverter, GoesOnPastMissingSamples)
{
    qvtest::TempFolder folder;
    qvtest::writeWav (folder / "Samples/1.wav", 44100);
    qvtest::writeWav (folder / "Samples/3.wav", 44100);

    QVPresetConverter converter;
    makePreset (converter, { "1.wav", "2.wav", "3.wav" });

    qvtest::CapturedConsole console;
    // The missing 2.wav makes both walks return false, yet the entry after it is still converted
    // and its own path stays as it was.
    EXPECT_FALSE (converter.relocateSamplePaths (folder.get(), "Bank"));
    EXPECT_FALSE (converter.makeSamplePathsRelative (folder.get()));
    console.take();

    EXPECT_EQ (pathOf (converter, 0), "Samples/1.wav");
    EXPECT_EQ (pathOf (converter, 1), "2.wav");
    EXPECT_EQ (pathOf (converter, 2), "Samples/3.wav");

    // Each walk reports the missing sample once.
    EXPECT_EQ (qvtest::countOf (console.err, "Sample file \"2.wav\" not found.\n"), 2) << console.err;
}

TEST (QVPresetConverter, NeverResolvesAgainstTheWorkingDirectory)
{
    qvtest::TempFolder folder;
    qvtest::writeWav (folder / "cwd/x.wav", 44100);
    // The working directory belongs to the whole process, so it is kept and put back before the
    // checks and before the temporary folder goes away.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    (folder / "cwd").setAsCurrentWorkingDirectory();

    QVPresetConverter converter;
    makePreset (converter, { "x.wav" });
    (folder / "Instrument").createDirectory();

    qvtest::CapturedConsole console;
    // x.wav exists in the working directory alone. A lookup of the bare name there would succeed,
    // so failure is the proof that none took place.
    const auto relocated = converter.relocateSamplePaths (folder / "Instrument", "Instrument");
    const auto relative = converter.makeSamplePathsRelative (folder / "Instrument");
    const auto withoutFolder = converter.convertLoopCrossfadeMilliseconds (converter.preset.getChildWithName (QVIdentifiers::groups)
                                                                               .getChild (0).getChild (0), 10);
    console.take();
    previous.setAsCurrentWorkingDirectory();

    EXPECT_FALSE (relocated);
    EXPECT_FALSE (relative);
    EXPECT_FALSE (withoutFolder);
    EXPECT_EQ (pathOf (converter, 0), "x.wav");
}

TEST (QVPresetConverter, WalksNothingWithoutGroups)
{
    QVPresetConverter converter;
    // A bare root without a groups child: with no sample to fail on, the walks return true and
    // must not add the child.
    converter.preset = juce::ValueTree (QVIdentifiers::Quorvantelisk);
    EXPECT_TRUE (converter.relocateSamplePaths (juce::File::getSpecialLocation (juce::File::tempDirectory), "x"));
    EXPECT_TRUE (converter.makeSamplePathsRelative (juce::File::getSpecialLocation (juce::File::tempDirectory)));
    EXPECT_TRUE (converter.convertLoopCrossfades ({}));
    EXPECT_EQ (converter.preset.getNumChildren(), 0);
}

TEST (QVPresetConverter, TurnsCrossfadeMillisecondsIntoSamples)
{
    qvtest::TempFolder folder;
    qvtest::writeWav (folder / "44.wav", 44100);
    qvtest::writeWav (folder / "22.wav", 22050);
    qvtest::writeWav (folder / "48.wav", 48000);
    (folder / "text.wav").replaceWithText ("no audio here");

    const juce::Identifier ms ("loopCrossfadeMilliseconds");

    // groups: 10 ms; group 1 inherits it, group 2 sets 145 ms and -1 on one sample.
    QVPresetConverter converter;
    converter.convertExs ({});
    auto groups = converter.preset.getChildWithName (QVIdentifiers::groups);
    groups.setProperty (ms, 10, nullptr);

    // A void value sets no property, which leaves the sample to inherit from its group or from
    // groups.
    const auto addSample = [] (juce::ValueTree& group, const char* path, juce::var milliseconds = {})
    {
        juce::ValueTree sample (QVIdentifiers::sample);
        sample.setProperty (QVIdentifiers::path, path, nullptr);

        if (! milliseconds.isVoid())
            sample.setProperty ("loopCrossfadeMilliseconds", milliseconds, nullptr);

        group.appendChild (sample, nullptr);
    };

    juce::ValueTree first (QVIdentifiers::group);
    addSample (first, "44.wav");
    addSample (first, "22.wav", 1);
    addSample (first, "missing.wav");
    addSample (first, "48.wav");
    groups.appendChild (first, nullptr);

    juce::ValueTree second (QVIdentifiers::group);
    second.setProperty (ms, 145, nullptr);
    addSample (second, "48.wav");
    addSample (second, "44.wav", -1);
    addSample (second, "text.wav");
    groups.appendChild (second, nullptr);

    qvtest::CapturedConsole console;
    EXPECT_FALSE (converter.convertLoopCrossfades (folder.get()));
    console.take();

    EXPECT_EQ (qvtest::countOf (console.err, "Sample file \"missing.wav\" not found.\n"), 1) << console.err;

    // Samples are milliseconds times rate / 1000: 10 ms at 44100 Hz gives 441, 1 ms at 22050 Hz
    // gives 22.05, cut to 22, and 10 ms at 48000 Hz gives 480. 145 ms at 48000 Hz is exactly 6960,
    // but 6959 is expected, so a change in the arithmetic or the rounding shows here. The empty
    // values stand for the missing file, the negative setting and the file without audio.
    const std::vector<std::vector<juce::var>> expected { { 441, 22, {}, 480 }, { 6959, {}, {} } };

    for (int g = 0; g < 2; ++g)
    {
        const auto group = groups.getChild (g);
        EXPECT_FALSE (group.hasProperty (ms));

        for (int s = 0; s < group.getNumChildren(); ++s)
        {
            const auto sample = group.getChild (s);
            EXPECT_FALSE (sample.hasProperty (ms)) << g << "/" << s;
            EXPECT_EQ (sample[QVIdentifiers::loopCrossfade], expected[(size_t) g][(size_t) s]) << g << "/" << s;
        }
    }

    EXPECT_FALSE (groups.hasProperty (ms));
}

TEST (QVPresetConverter, ReportsPathChangesOnlyWhenVerbose)
{
    qvtest::TempFolder folder;
    qvtest::writeWav (folder / "Samples/a.wav", 44100);

    QVPresetConverter converter;
    converter.verbose = false;
    makePreset (converter, { "a.wav" });

    qvtest::CapturedConsole console;
    EXPECT_TRUE (converter.relocateSamplePaths (folder.get(), "x"));
    EXPECT_TRUE (converter.makeSamplePathsRelative (folder.get()));
    console.take();

    EXPECT_EQ (pathOf (converter, 0), "Samples/a.wav");
    EXPECT_TRUE (console.out.empty()) << console.out;
}

TEST (QVPresetConverter, FormatsDecibels)
{
    // At most six significant digits are kept, so -0.1234567 becomes -0.123457, and whole numbers
    // get no decimal point.
    const std::vector<std::pair<double, const char*>> cases {
        { -6.0, "-6dB" }, { -4.5, "-4.5dB" }, { 3.25, "3.25dB" }, { -0.1234567, "-0.123457dB" }, { -100.0, "-100dB" } };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (formatDecibelText (value), juce::String (text));
}

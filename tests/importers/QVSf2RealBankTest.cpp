/*
 * Two end-to-end tests convert a bank installed on the system into a bundle inside a temporary
 * folder. The first inspects the result on disk: one preset file for each header in the bank,
 * zones with sensible notes, and sample files that open as audio. The second loads each preset
 * into a processor, plays one note and looks for any non-zero output. Each test runs its own
 * import, so neither needs the other to have run.
 */
#include "importers/QVSf2Import.h"

#include "plugin/QVAudioProcessor.h"
#include "loading/QVFileManager.h"
#include "loading/QVFileManagerHeadlessDelegate.h"

#include "QVTestEnvironment.h"
#include "importers/QVImporterTestHelpers.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    // Debian's timgm6mb-soundfont, which the test set-up installs.
    const juce::File timGM6mb ("/usr/share/sounds/sf2/TimGM6mb.sf2");
}

TEST (QVSf2RealBank, ImportsEveryPresetOfARealBankIntoABundle)
{
    ASSERT_TRUE (timGM6mb.existsAsFile()) << "install the package timgm6mb-soundfont (scripts/setup.sh does)";

    qvtest::TempFolder folder;
    const auto bundle = folder / "TimGM6mb.qvbundle";

    QVSf2Bank bank;
    juce::String reason;
    ASSERT_TRUE (bank.loadFromFile (timGM6mb, reason)) << reason;
    const auto presets = bank.getPresetHeaders();
    // Without a lower bound, a bank that parsed to nothing would let the count comparisons below
    // pass as 0 against 0.
    ASSERT_GT (presets.size(), 100u);

    juce::StringArray messages;
    int opened = 0;
    QVSf2BundleImportCallbacks callbacks;
    // Messages are collected rather than shown, so a failed import can print them in the assertion
    // below.
    callbacks.showMessage = [&messages] (const juce::String& text, int, int) { messages.add (text); };
    callbacks.openBundle = [&opened] (const juce::File&) { ++opened; };

    ASSERT_TRUE (importSf2ToBundle (timGM6mb, bundle, callbacks)) << messages.joinIntoString ("\n");
    EXPECT_EQ (opened, 1);

    const auto names = sf2PresetFileNames (presets);
    ASSERT_EQ ((size_t) names.size(), presets.size());
    // Two presets given the same file name would overwrite each other and leave fewer files than
    // names, so this count also catches clashes.
    EXPECT_EQ (bundle.getNumberOfChildFiles (juce::File::findFiles, "*.qvpreset"), names.size());
    EXPECT_TRUE (bundle.getChildFile ("QVLibraryInfo.xml").existsAsFile());

    // Zones can share a sample; the set makes the loop at the end open each file once.
    std::set<juce::String> samplePaths;

    for (const auto& name : names)
    {
        const auto xml = juce::parseXML (bundle.getChildFile (name + ".qvpreset"));
        // This has to be an ASSERT, because the lines below dereference the pointer.
        ASSERT_NE (xml, nullptr) << name;
        ASSERT_TRUE (xml->hasTagName ("Quorvantelisk")) << name;

        const auto* groups = xml->getChildByName ("groups");
        ASSERT_NE (groups, nullptr) << name;
        int zones = 0;

        for (const auto* group : groups->getChildWithTagNameIterator ("group"))
        {
            for (const auto* sample : group->getChildWithTagNameIterator ("sample"))
            {
                ++zones;
                const auto path = sample->getStringAttribute ("path");
                // Paths are relative to the bundle, which is how they are resolved when the files
                // are opened below.
                EXPECT_TRUE (path.startsWith ("Samples/")) << name << ": " << path;
                EXPECT_LE (sample->getIntAttribute ("loNote"), sample->getIntAttribute ("hiNote")) << name;
                EXPECT_GE (sample->getIntAttribute ("rootNote"), 0) << name;
                EXPECT_LE (sample->getIntAttribute ("rootNote"), 127) << name;
                samplePaths.insert (path);
            }
        }

        EXPECT_GT (zones, 0) << name;
    }

    // Every sample file referenced reads back as mono 16-bit audio.
    juce::WavAudioFormat wav;

    for (const auto& path : samplePaths)
    {
        const auto file = bundle.getChildFile (path);
        ASSERT_TRUE (file.existsAsFile()) << path;

        // The reader owns the stream once it is created; passing true also deletes the stream if
        // no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr) << path;
        EXPECT_EQ (reader->numChannels, 1u) << path;
        EXPECT_EQ (reader->bitsPerSample, 16u) << path;
        EXPECT_GT (reader->lengthInSamples, 0) << path;
    }
}

TEST (QVSf2RealBank, EveryPresetOfARealBankSoundsThroughTheProcessor)
{
    ASSERT_TRUE (timGM6mb.existsAsFile()) << "install the package timgm6mb-soundfont (scripts/setup.sh does)";

    qvtest::TempFolder folder;
    const auto bundle = folder / "TimGM6mb.qvbundle";
    QVSf2BundleImportCallbacks callbacks;
    callbacks.showMessage = [] (const juce::String&, int, int) {};
    callbacks.openBundle = [] (const juce::File&) {};
    ASSERT_TRUE (importSf2ToBundle (timGM6mb, bundle, callbacks));

    auto processor = std::make_unique<QVAudioProcessor>();
    auto& fileManager = processor->getFileManager();
    QVFileManagerHeadlessDelegate headless;
    fileManager.setDelegate (&headless);
    // The block size matches the 256-sample buffers rendered below.
    processor->prepareToPlay (48000.0, 256);

    const auto presetFiles = bundle.findChildFiles (juce::File::findFiles, false, "*.qvpreset");
    ASSERT_GT (presetFiles.size(), 100);
    // Names are gathered instead of asserting inside the loop, so one run reports every bad
    // preset.
    juce::StringArray silent, failed;

    for (const auto& file : presetFiles)
    {
        const auto result = fileManager.loadLibraryOrPresetFromUrl (juce::URL (file), false, false,
                                                                    QVFileManager::LoadState::userRequest);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

        // Waits until the status is loaded and the loading lock is free, for at most 30 seconds
        // per preset. Running the dispatch loop in 2 ms slices lets work posted to the message
        // thread proceed meanwhile.
        while (result.loaded && (fileManager.loadState.status != QVFileManager::LoadState::loaded || fileManager.isLoadingLockHeld())
               && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        // The wait can also end by timeout or be skipped, so the same conditions are tested again.
        if (! result.loaded || fileManager.loadState.status != QVFileManager::LoadState::loaded
             || fileManager.isLoadingLockHeld())
        {
            failed.add (file.getFileName());
            continue;
        }

        // A note inside the first zone's key range.
        const auto xml = juce::parseXML (file);
        const auto* sample = xml->getChildByName ("groups")->getChildByName ("group")->getChildByName ("sample");
        // Uses note 60 where the zone allows it, else the nearest end: 0 to 127 gives 60, 72 to 96
        // gives 72, 0 to 40 gives 40.
        const auto note = juce::jlimit (sample->getIntAttribute ("loNote"), sample->getIntAttribute ("hiNote"), 60);

        juce::AudioBuffer<float> block (2, 256);
        float peak = 0.0f;

        // Renders at most 40 blocks, 10240 samples or about 0.21 s at 48 kHz, and stops at the
        // first non-zero sample. This leaves room for a sample that starts with silence.
        for (int b = 0; b < 40 && peak == 0.0f; ++b)
        {
            juce::MidiBuffer midi;

            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            // A new AudioBuffer holds uninitialised memory, which could otherwise be measured as
            // sound.
            block.clear();
            processor->processBlock (block, midi);
            peak = juce::jmax (peak, block.getMagnitude (0, 256));
        }

        // Asks for the held note to end before the next preset loads; this block's output is not
        // measured.
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        processor->processBlock (block, off);

        if (peak == 0.0f)
            silent.add (file.getFileName());
    }

    // The delegate is declared after the processor and so is destroyed first; the pointer is
    // dropped while both still exist.
    fileManager.setDelegate (nullptr);
    EXPECT_TRUE (failed.isEmpty()) << "did not load: " << failed.joinIntoString (", ");
    EXPECT_TRUE (silent.isEmpty()) << "silent: " << silent.joinIntoString (", ");
}

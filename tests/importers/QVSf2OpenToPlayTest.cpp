#include "importers/QVInstrumentImport.h"
#include "importers/QVSf2Bank.h"

#include "QVTestEnvironment.h"
#include "importers/QVImporterTestHelpers.h"
#include "importers/QVSf2TestWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using qvtest::Sf2Writer;

namespace
{
    // A bank as General MIDI banks are laid out: its first record is not its first program.
    // Three presets over three instruments and four samples, one sample used by none.
    Sf2Writer gmLikeBank()
    {
        auto writer = Sf2Writer::simple();
        writer.presets.clear();
        writer.instruments.clear();

        const auto points = writer.samples.front().points;
        writer.samples.clear();

        for (const auto* name : { "Flute A4", "Piano C4", "Piano C5", "Unused" })
        {
            Sf2Writer::Sample sample;
            sample.name = name;
            sample.points = points;
            writer.samples.push_back (sample);
        }

        writer.instruments.push_back ({ "Flute", { { Sf2Writer::sampleId (0) } } });
        writer.instruments.push_back ({ "Piano", { { Sf2Writer::keyRange (0, 66), Sf2Writer::sampleId (1) },
                                                   { Sf2Writer::keyRange (67, 127), Sf2Writer::sampleId (2) } } });
        writer.instruments.push_back ({ "Kit", { { Sf2Writer::sampleId (0) } } });

        writer.presets.push_back ({ "Flute", { { Sf2Writer::instrument (0) } }, 73, 0 });
        writer.presets.push_back ({ "Drums", { { Sf2Writer::instrument (2) } }, 0, 128 });
        writer.presets.push_back ({ "Grand Piano", { { Sf2Writer::instrument (1) } }, 0, 0 });
        return writer;
    }

    juce::StringArray wavFilesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.wav"))
            names.add (file.getFileName());

        names.sort (false);
        return names;
    }
}

TEST (QVSf2OpenToPlay, PresetsAreOrderedByBankThenProgram)
{
    const auto header = [] (int bank, int program)
    {
        QVSf2Bank::PresetHeader h;
        h.bank = bank;
        h.preset = program;
        return h;
    };

    struct Case
    {
        const char* name;
        std::vector<QVSf2Bank::PresetHeader> presets;
        std::vector<int> order;
    };

    const Case cases[] {
        { "GeneralMidi", { header (0, 73), header (128, 0), header (0, 0), header (8, 4), header (0, 1) }, { 2, 4, 0, 3, 1 } },
        { "EqualsKeepFileOrder", { header (0, 5), header (0, 0), header (0, 0) }, { 1, 2, 0 } },
        { "BankBeforeProgram", { header (1, 0), header (0, 127) }, { 1, 0 } },
        { "Empty", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVSf2Bank::presetIndicesByBankAndProgram (c.presets), c.order) << c.name;
}

TEST (QVSf2OpenToPlay, OpensBankZeroProgramZeroWithOnlyTheSamplesItPlays)
{
    qvtest::TempFolder folder;
    const auto file = qvtest::writeBytes (folder / "GM.sf2", gmLikeBank().build());

    std::vector<double> progress;
    QVImportedPreset imported;

    {
        qvtest::CapturedConsole console;
        imported = importSf2File (file, [&progress] (double share) { progress.push_back (share); });
        console.take();
    }

    ASSERT_NE (imported.xml, nullptr) << imported.failureMessage;
    const auto* group = imported.xml->getChildByName ("groups")->getChildByName ("group");
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group->getStringAttribute ("name"), "Grand Piano");
    EXPECT_EQ (group->getNumChildElements(), 2);

    // Beside the bank (a folder of the user's), only the piano's two samples.
    EXPECT_EQ (wavFilesIn (folder.get()), juce::StringArray ({ "Piano_C4_1.wav", "Piano_C5_2.wav" }));

    // The progress rises to the end.
    ASSERT_FALSE (progress.empty());
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ (progress.back(), 1.0);
}

TEST (QVSf2OpenToPlay, ALaterOpenReusesTheSamplesOfTheSameBankOnly)
{
    qvtest::TempFolder folder;
    auto writer = gmLikeBank();
    const auto file = qvtest::writeBytes (folder / "GM.sf2", writer.build());
    const auto sample = folder / "Samples/GM_sf2/Piano_C4_1.wav";

    // The importer's own lines go to the console, away from the test's.
    const auto import = [&file]
    {
        qvtest::CapturedConsole console;
        const auto imported = importSf2File (file);
        console.take();
        return imported.xml != nullptr;
    };

    ASSERT_TRUE (import());
    ASSERT_TRUE (sample.existsAsFile());

    // A mark in the file shows whether it was written again.
    const juce::Time marked (2001, 0, 1, 0, 0);
    ASSERT_TRUE (sample.setLastModificationTime (marked));

    ASSERT_TRUE (import());
    EXPECT_EQ (sample.getLastModificationTime(), marked);

    // The same name, other audio: the bank changed, so its samples are made again.
    for (auto& point : writer.samples[1].points)
        point = (std::int16_t) (point / 2);

    qvtest::writeBytes (file, writer.build());
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    ASSERT_TRUE (import());
    EXPECT_NE (sample.getLastModificationTime(), marked);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (sample.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (1, 2);
    reader->read (&audio, 0, 2, 0, true, false);
    EXPECT_EQ (audio.getSample (0, 1), (float) writer.samples[1].points[1] / 32768.0f);
}

//==============================================================================
namespace
{
    // One note for the render tool.
    juce::File writeNote (const juce::File& file, int note)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), 960.0);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);

        file.deleteFile();
        juce::FileOutputStream out (file);
        midi.writeTo (out);
        return file;
    }

    struct Folder
    {
        juce::File file;
        ~Folder() { file.deleteRecursively(); }
    };
}

// A SoundFont in a folder the user cannot write to (the system's, or a read-only copy) opens
// and plays, its samples in the user's cache folder, nothing written beside it. Run through
// the render tool, a program of its own, as a user other than root.
TEST (QVSf2OpenToPlay, ABankInAFolderTheUserCannotWriteOpensFromTheCache)
{
    const juce::File system ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    const auto asRoot = ::geteuid() == 0;

    if (asRoot && ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "setpriv (util-linux) is needed to run the tool as another user";

    // Outside the test's home, which the other user could not enter.
    char pattern[] = "/tmp/qv-sf2-user-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    Folder scratch { juce::File (pattern) };
    ::chmod (pattern, 0755);

    const auto banks = scratch.file.getChildFile ("Banks");
    banks.createDirectory();
    const auto bank = banks.getChildFile ("GM.sf2");

    if (system.existsAsFile())
        ASSERT_TRUE (system.copyFileTo (bank));
    else
        qvtest::writeBytes (bank, gmLikeBank().build());

    const auto home = scratch.file.getChildFile ("home");
    home.createDirectory();
    const auto note = writeNote (home.getChildFile ("note.mid"), 60);
    const auto out = home.getChildFile ("out.wav");

    juce::StringArray command;

    if (asRoot)
    {
        // nobody owns the home, and nothing else here.
        ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        ASSERT_EQ (::chown (note.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        command.addArray ({ "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    }

    ::chmod (banks.getFullPathName().toRawUTF8(), 0555);
    command.addArray ({ "/usr/bin/env", "HOME=" + home.getFullPathName(), QV_RENDER_TOOL_PATH, bank.getFullPathName(),
                        note.getFullPathName(), out.getFullPathName(), "--rate", "44100", "--tail", "0.2" });

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (120000));
    ASSERT_EQ (process.getExitCode(), 0u) << output;

    // Nothing beside the bank; the played preset's samples, and only those, in the cache.
    EXPECT_EQ (banks.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    const auto cached = wavFilesIn (home.getChildFile (".cache/Quorvantelisk/SoundFonts"));
    EXPECT_GE (cached.size(), 1);
    EXPECT_LT (cached.size(), 40) << "more samples than one preset plays";

    if (system.existsAsFile())
    {
        EXPECT_TRUE (cached.joinIntoString (" ").containsIgnoreCase ("piano")) << cached.joinIntoString (" ");
    }

    // And it sounded.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << output;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f) << output;
}

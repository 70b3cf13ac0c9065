// Installing a library onto a disk that is full: the user is told the disk is full, nothing
// is installed, no copy is left in the temporary folder, and the preset that was playing
// plays on. The disks are small tmpfs file systems this test mounts (as root); where that
// is not allowed the tests are skipped, and a failing copier stands in for the full disk.

#include "QVScopedEnvironment.h"
#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "loading/QVScopedSmallDisk.h"
#include "shared/QVHelpers.h"

namespace
{
    using qvtest::ScopedSmallDisk;

    juce::MemoryBlock randomBlock (size_t size)
    {
        juce::MemoryBlock block (size);
        juce::Random (7).fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    // A library of one preset and the given files (incompressible, so stored as they are).
    juce::File writeLibrary (const juce::File& zipFile, int files, size_t bytesEach)
    {
        std::vector<qvtest::RawZipEntry> entries { qvtest::storedEntry ("Big/Main.qvpreset", "<Quorvantelisk><groups/></Quorvantelisk>") };

        for (int i = 0; i < files; ++i)
        {
            qvtest::RawZipEntry entry;
            entry.name = "Big/Samples/part" + juce::String (i) + ".bin";
            entry.data = randomBlock (bytesEach);
            entries.push_back (entry);
        }

        return qvtest::writeRawZip (zipFile, entries);
    }

    class QVFullDiskInstallTest : public qvtest::PresetLoadingFixture
    {
    protected:
        void SetUp() override
        {
            PresetLoadingFixture::SetUp();
            processor->prepareToPlay (48000.0, 256);

            qvtest::writeSineWav (folder / "Good/Samples/sine.wav", 440.0, 0.5);
            goodPreset = writePreset ("Good/good.qvpreset", qvtest::presetWithZones ({ "Samples/sine.wav" }));
            ASSERT_TRUE (open (goodPreset).loaded);
            ASSERT_TRUE (waitForLoad());
            fileManager.loadState.clearMessages();
        }

        float playPeak()
        {
            float peak = 0.0f;
            juce::AudioBuffer<float> block (2, 256);

            for (int b = 0; b < 20; ++b)
            {
                juce::MidiBuffer midi;

                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 110), 0);

                block.clear();
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (block, midi);
                peak = juce::jmax (peak, block.getMagnitude (0, block.getNumSamples()));
            }

            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            block.clear();
            const juce::ScopedLock sl (processor->getCallbackLock());
            processor->processBlock (block, off);
            return peak;
        }

        // Opens the archive as the user does and checks what a full disk must leave: the
        // message, no library, no unpacked copy, the previous preset playing.
        void expectFullDiskRefusal (const juce::File& archive, const juce::File& libraryFolder)
        {
            const auto temporary = getTemporaryDirectory();
            const auto before = qvtest::listTree (temporary);

            const auto result = open (archive);

            EXPECT_FALSE (result.loaded);

            const auto lines = messageTexts();
            int saidFull = 0;

            for (const auto& line : lines)
                saidFull += line.contains (" is full") ? 1 : 0;

            EXPECT_EQ (saidFull, 1) << lines.joinIntoString ("\n");

            EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray()) << "nothing is installed";
            EXPECT_EQ (qvtest::listTree (temporary), before) << "no unpacked copy is left";

            EXPECT_EQ (fileManager.presetUrl, juce::URL (goodPreset));
            EXPECT_GT (playPeak(), 0.05f);
        }

        juce::File goodPreset;
    };
}

TEST_F (QVFullDiskInstallTest, ALibraryLargerThanTheLibraryDiskIsNotInstalled)
{
    ScopedSmallDisk disk (folder / "Small", "size=4m");

    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here; the failing-copier test covers the road";

    fileManager.sampleLibraryDirectory = folder / "Small/Libraries";
    fileManager.sampleLibraryDirectory.createDirectory();

    expectFullDiskRefusal (writeLibrary (folder / "Big.qvlibrary", 3, 2 * 1024 * 1024), fileManager.sampleLibraryDirectory);
}

TEST_F (QVFullDiskInstallTest, ADiskThatFillsUpWhileTheLibraryIsCopiedKeepsNothing)
{
    // Room for the bytes, but not for the files: the disk runs out while copying, past
    // every check made beforehand.
    ScopedSmallDisk disk (folder / "Small", "size=16m,nr_inodes=40");

    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here; the failing-copier test covers the road";

    fileManager.sampleLibraryDirectory = folder / "Small/Libraries";
    fileManager.sampleLibraryDirectory.createDirectory();

    expectFullDiskRefusal (writeLibrary (folder / "Many.qvlibrary", 80, 16), fileManager.sampleLibraryDirectory);
}

TEST_F (QVFullDiskInstallTest, AFullTemporaryDiskUnpacksNothing)
{
    ScopedSmallDisk disk (folder / "SmallTmp", "size=2m");

    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here; the failing-copier test covers the road";

    fileManager.sampleLibraryDirectory = folder / "Libraries";
    fileManager.sampleLibraryDirectory.createDirectory();

    const auto archive = writeLibrary (folder / "Big.qvlibrary", 2, 2 * 1024 * 1024);
    qvtest::ScopedEnvironmentVariable temporary ("TMPDIR", (folder / "SmallTmp").getFullPathName());

    expectFullDiskRefusal (archive, fileManager.sampleLibraryDirectory);
}

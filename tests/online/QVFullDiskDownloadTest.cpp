// A store download onto a library folder whose disk is full: the user reads what the file
// route says of the same archive, word for word, and nothing is installed. The disk is a
// small tmpfs this test mounts (as root); where that is not allowed the test is skipped.

#include "online/QVOnlineTestHelpers.h"

#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVScopedSmallDisk.h"

namespace
{
    using qvtest::QVStoreStub;

    // A library of one preset and three incompressible 1 MB files, stored as they are.
    juce::File writeStringsArchive (const juce::File& file)
    {
        std::vector<qvtest::RawZipEntry> entries { qvtest::storedEntry ("Strings/A.qvpreset", "<Quorvantelisk><groups/></Quorvantelisk>") };

        for (int i = 0; i < 3; ++i)
        {
            qvtest::RawZipEntry entry;
            entry.name = "Strings/Samples/part" + juce::String (i) + ".bin";
            entry.data.setSize (1024 * 1024);
            juce::Random (i + 1).fillBitsRandomly (entry.data.getData(), entry.data.getSize());
            entries.push_back (entry);
        }

        return qvtest::writeRawZip (file, entries);
    }

    class QVFullDiskDownloadTest : public qvtest::OnlineManagerTest
    {
    protected:
        qvtest::TempFolder temp;
    };
}

TEST_F (QVFullDiskDownloadTest, ADownloadAndAFileOpenOfTheSameArchiveSayTheDiskIsFullAlike)
{
    qvtest::ScopedSmallDisk disk (temp / "Small", "size=2m");

    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";

    const auto libraryFolder = temp / "Small/Libraries";
    libraryFolder.createDirectory();

    startProcessor();
    auto& files = processor->getFileManager();
    files.sampleLibraryDirectory = libraryFolder;
    manager().handleCatalogReply (R"([{"id":7,"title":"Strings","version":"1.0.0"}])", {});

    const auto archive = writeStringsArchive (temp / "Strings.zip");
    juce::MemoryBlock body;
    ASSERT_TRUE (archive.loadFileAsData (body));

    stub.script ("/store/api/products/7/download-url",
                 QVStoreStub::reply (200, R"({"url":")" + stub.addressOf ("/files/Strings.zip") + R"("})"));
    stub.script ("/files/Strings.zip", QVStoreStub::binaryReply (200, body));

    listener.events.clear();
    manager().download ("7", false);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.size() > 0; }, 20000));

    const juce::String failedPrefix ("downloadFinished: false 7 ");
    ASSERT_TRUE (listener.events[0].startsWith (failedPrefix)) << listener.events[0];
    const auto downloadSays = listener.events[0].fromFirstOccurrenceOf (failedPrefix, false, false);

    EXPECT_TRUE (downloadSays.startsWith ("Unable to install the library Strings: the disk holding "
                                          + libraryFolder.getFullPathName() + " is full: installing the library needs 3 MB, but only "))
        << downloadSays;
    EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray()) << "nothing is installed";
    EXPECT_TRUE (processor->getDatabase().getSampleLibrariesByProductId ("7").isEmpty());

    // FILE > Load... of the archive the store handed out.
    files.loadState.clearMessages();
    files.loadLibraryOrPresetFromUrl (juce::URL (archive), false, false, QVFileManager::LoadState::userRequest);

    juce::String loadSays;
    const auto told = qvtest::pumpUntil ([&]
    {
        const juce::ScopedLock sl (files.loadState.messagesLock);

        for (const auto& line : files.loadState.messages)
            if (line.text.contains (" is full"))
                loadSays = line.text;

        return loadSays.isNotEmpty();
    }, 20000);

    ASSERT_TRUE (told);
    EXPECT_EQ (downloadSays, loadSays);
    EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray());
}

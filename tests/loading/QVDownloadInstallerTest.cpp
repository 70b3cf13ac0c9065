/*
 * Runs downloaded archives through the installer against a temporary library folder and a test
 * database. Small zip files are written into a downloads folder, unzipDownloadedArchive() is
 * called on them directly, and the tests then compare the folder trees, the installed count, the
 * database rows and the records passed to the libraryInstalled callback. Failures are expected as
 * DownloadHandlingError, with the archive still on disk.
 */
#include "loading/QVDownloadInstaller.h"

#include "library/database/QVDatabaseTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "online/QVOnlineManager.h"

#include <cerrno>

namespace
{
    class QVDownloadInstallerTest : public qvtest::DatabaseTest
    {
    protected:
        QVDownloadInstallerTest()
        {
            installer.productName = "Orchestra";
            installer.productId = "42";
            installer.version = QVVersion (1, 2, 0);
            // Collects the record of each installed library in the order the installer reports
            // them.
            installer.libraryInstalled = [this] (const QVSampleLibraryRecord& row) { installed.add (row); };
        }

        // A download holding two libraries, A (with an information file) and B (with presets).
        juce::File writeDownload()
        {
            // Neither readme.txt nor the __MACOSX entry belongs to a library, so neither may show
            // up among the installed files.
            return qvtest::writeZip (downloads.getChildFile ("Orchestra.zip"),
                                     { { "Product/A/QVLibraryInfo.xml", "<QuorvanteliskLibraryInfo name=\"A\"/>" },
                                       { "Product/A/Samples/a.wav", "audio" },
                                       { "Product/B/b.qvpreset", "<Quorvantelisk/>" },
                                       { "Product/readme.txt", "hello" },
                                       { "__MACOSX/Product/._readme.txt", "junk" } });
        }

        qvtest::TempFolder temp;
        juce::File libraryFolder = temp / "Libraries";
        juce::File downloads = temp / "Downloads";
        QVDatabase database;
        // Declared after the folder and the database it is given, so both exist when it is built
        // and outlive it.
        QVDownloadInstaller installer { libraryFolder, &database };
        juce::Array<QVSampleLibraryRecord> installed;
    };
}

TEST_F (QVDownloadInstallerTest, EveryLibraryOfADownloadIsInstalledAndRecorded)
{
    const auto archive = writeDownload();
    installer.unzipDownloadedArchive (archive, 10);

    // B came without a QVLibraryInfo.xml, yet its installed folder holds one: the installer adds
    // it.
    EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray ({ "A.qvbundle/", "A.qvbundle/QVLibraryInfo.xml",
                                                                      "A.qvbundle/Samples/", "A.qvbundle/Samples/a.wav",
                                                                      "B_3.qvbundle/", "B_3.qvbundle/QVLibraryInfo.xml",
                                                                      "B_3.qvbundle/b.qvpreset" }));
    EXPECT_EQ (installer.installedCount, 2);
    ASSERT_EQ (installed.size(), 2);
    EXPECT_EQ (installed[0].file_url, juce::URL (libraryFolder.getChildFile ("A.qvbundle")));
    EXPECT_EQ (installed[1].product_id, "42");
    EXPECT_EQ (database.getSampleLibrariesByProductId ("42").size(), 2);

    // Once installed, the archive and what was unpacked are gone.
    EXPECT_EQ (qvtest::listTree (downloads), juce::StringArray());
}

TEST_F (QVDownloadInstallerTest, InstallationFolderIsUsedOnlyInsideTheLibraryFolder)
{
    struct Case { const char* subfolder; const char* expectedRoot; };

    // An empty expectedRoot stands for the library folder itself, the fallback for a subfolder
    // that climbs out or is absolute.
    for (const auto& [subfolder, expectedRoot] : { Case { "Vendor/Orchestra", "Vendor/Orchestra" },
                                                   Case { "../Escaped", "" },
                                                   Case { "/tmp", "" } })
    {
        installer.installSubfolder = subfolder;
        installer.installedCount = 0;
        installer.unzipDownloadedArchive (qvtest::writeZip (downloads.getChildFile ("One.qvlibrary"), { { "Strings/s.qvpreset", "<Quorvantelisk/>" } }), 10);

        const auto root = juce::String (expectedRoot).isEmpty() ? libraryFolder : libraryFolder.getChildFile (expectedRoot);
        EXPECT_TRUE (root.getChildFile ("Strings.qvbundle/s.qvpreset").existsAsFile()) << subfolder;
        // The last two cases both install to Strings.qvbundle in the library folder; without this
        // the second would meet the files of the first.
        root.getChildFile ("Strings.qvbundle").deleteRecursively();
    }

    EXPECT_FALSE ((temp / "Escaped").exists());
}

TEST_F (QVDownloadInstallerTest, FailuresAreThrownAndKeepTheArchive)
{
    const auto archive = writeDownload();

    int calls = 0;
    installer.copyFile = [&calls] (const juce::File& source, const juce::File& target)
    {
        // 0 means success, anything else is an errno value. The first call copies (1 < 2); from
        // the second on the comparison is false, nothing is copied and EIO comes back.
        return ++calls < 2 && source.copyFileTo (target) ? 0 : EIO;
    };

    try
    {
        installer.unzipDownloadedArchive (archive, 10);
        FAIL() << "a failed copy must be reported";
    }
    catch (const QVOnlineManager::DownloadHandlingError& error)
    {
        EXPECT_TRUE (error.getMessage().startsWith ("Unable to install the library A: ")) << error.getMessage();
        EXPECT_TRUE (error.getMessage().contains ("could not be written")) << error.getMessage();
    }

    EXPECT_TRUE (archive.existsAsFile());
    // One file was copied before the failure, so this also shows that no half-installed library
    // stays behind.
    EXPECT_FALSE (libraryFolder.getChildFile ("A.qvbundle").exists());

    // An archive with an entry leading out of its folder is refused as a whole.
    const auto climbing = qvtest::writeZip (downloads.getChildFile ("Climb.zip"), { { "Lib/p.qvpreset", "<Quorvantelisk/>" },
                                                                       { "../escaped.txt", "evil" } });
    EXPECT_THROW (installer.unzipDownloadedArchive (climbing, 10), QVOnlineManager::DownloadHandlingError);
    // The entry's "../" would lead here or to the place checked next, depending on how deep the
    // folder lies that the archive is unpacked into.
    EXPECT_FALSE ((temp / "escaped.txt").exists());
    EXPECT_FALSE (downloads.getChildFile ("escaped.txt").exists());

    // Other files, and a depth used up, are left alone.
    const auto other = qvtest::writeTextFile (downloads.getChildFile ("notes.txt"));
    installer.unzipDownloadedArchive (other, 10);
    // The same archive threw above; with a depth of 0 the call returns without an exception.
    installer.unzipDownloadedArchive (climbing, 0);
    EXPECT_TRUE (other.existsAsFile());
}

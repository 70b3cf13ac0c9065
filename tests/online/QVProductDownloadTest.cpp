/*
 * Runs product downloads against a stub store and checks what is left afterwards: the one report
 * to the listener, the library folder, the database rows and the temporary folder. In the fixture
 * tests control goes from the manager to the stub twice, first for the archive's address and then
 * for the archive, and from there into the installation. startWithCatalogue has to come first in
 * such a test, because the manager, the file manager and the database are all reached through the
 * processor it creates. The plain tests call the version check, the installation steps and the
 * archive transfer directly, without a processor.
 */
#include "online/QVOnlineTestHelpers.h"

#include "loading/QVInstalledFiles.h"
#include "loading/QVLibraryTestHelpers.h"
#include "online/QVArchiveTransfer.h"
#include "online/QVStoreInstallation.h"

namespace
{
    using qvtest::QVStoreStub;

    juce::MemoryBlock zipOf (const std::vector<qvtest::ZipEntry>& entries)
    {
        // The archive is read into memory before this folder object goes out of scope, so the
        // returned block does not depend on the file.
        qvtest::TempFolder temp;
        juce::MemoryBlock data;
        qvtest::writeZip (temp / "archive.zip", entries).loadFileAsData (data);
        return data;
    }

    // Every file below the program's temporary folder with that name: a download's archive
    // is named after its address.
    juce::Array<juce::File> leftoversNamed (const juce::String& name)
    {
        // Folders are matched as well as files, so a pattern such as "tmpDir*" also finds a
        // folder. Symbolic links are not followed, which keeps the search below the temporary
        // folder.
        return getTemporaryDirectory().findChildFiles (juce::File::findFilesAndDirectories, true, name,
                                                       juce::File::FollowSymlinks::no);
    }

    class QVProductDownloadTest : public qvtest::OnlineManagerTest
    {
    protected:
        // Feeds the catalogue text straight into the manager instead of letting it be fetched, so
        // the stub's request list holds nothing but what the download itself asks for. A test can
        // then count on exactly two requests.
        void startWithCatalogue (const juce::String& catalogue)
        {
            startProcessor();
            // Has to be set before any download starts, so that installations land in the test's
            // own folder, where listTree can account for every entry.
            processor->getFileManager().sampleLibraryDirectory = libraryFolder;
            libraryFolder.createDirectory();
            manager().handleCatalogReply (catalogue, {});
            // Drops whatever the catalogue reply reported, so a test that reads the events without
            // downloadAndWait sees the download's own.
            listener.events.clear();
        }

        // The service hands out an address on the stub for the product's archive.
        void offerArchive (const juce::String& productId, QVStoreStub::Reply archive, const juce::String& fileName = "Strings.zip")
        {
            // The address in the reply points back to the same stub, so both steps of a download
            // are answered and recorded in one place. The file name matters to the tests:
            // leftoversNamed looks for the archive under it.
            stub.script ("/store/api/products/" + productId + "/download-url",
                         QVStoreStub::reply (200, R"({"url":")" + stub.addressOf ("/files/" + fileName) + R"("})"));
            stub.script ("/files/" + fileName, std::move (archive));
        }

        // Starts the download and returns what its one downloadFinished said.
        juce::String downloadAndWait (const juce::String& productId, bool isUpdate = false)
        {
            // Without this, a report from an earlier download in the same test would end the wait
            // at once and be returned as this one's result.
            listener.events.clear();
            manager().download (productId, isUpdate);

            // On a time-out the text "nothing" is returned. It matches no expected report, so the
            // caller's comparison fails and shows it.
            if (! qvtest::pumpUntil ([this] { return listener.events.size() > 0; }, 10000))
                return "nothing";

            qvtest::pumpFor (100);   // time for a second report that must not come
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns a string.
            EXPECT_EQ (listener.events.size(), 1) << listener.events.joinIntoString ("\n");
            return listener.events[0];
        }

        QVDatabase& database()  { return processor->getDatabase(); }

        // Must stay declared above libraryFolder, whose initialiser uses it: members are
        // initialised in the order of their declaration.
        qvtest::TempFolder temp;
        juce::File libraryFolder = temp / "Libraries";
    };
}

// The plain successful case. The archive wraps its preset in a folder "Strings", which ends up as
// "Strings.qvbundle" in the library folder, and the same library must then show up on disk, in the
// database and in the manager's product.
TEST_F (QVProductDownloadTest, AProductArchiveIsFetchedAndInstalledAsALibrary)
{
    startWithCatalogue (R"([{"id":7,"title":"Strings","version":"1.0.0"}])");
    offerArchive ("7", QVStoreStub::binaryReply (200, zipOf ({ { "Strings/A.qvpreset", "<Quorvantelisk/>" } })));

    // The blank at the end belongs to the expected text: the listener joins the product id, a
    // blank and the message, and the message is empty on success.
    EXPECT_EQ (downloadAndWait ("7"), "downloadFinished: true 7 ");

    const auto requests = stub.getRequests();
    // Fatal, because the lines below index both requests.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/store/api/products/7/download-url");
    // The value is worked out again after the download and must equal the one sent. The fixture's
    // clock keeps returning the same moment, so elapsed real time cannot make the two differ
    // through it.
    EXPECT_EQ (requests[0].query, "k=" + manager().makeRequestTimeDigest());
    EXPECT_EQ (requests[1].path, "/files/Strings.zip");

    EXPECT_TRUE (libraryFolder.getChildFile ("Strings.qvbundle/A.qvpreset").existsAsFile());
    const auto rows = database().getSampleLibrariesByProductId ("7");
    ASSERT_EQ (rows.size(), 1);
    EXPECT_EQ (rows[0].file_url, juce::URL (libraryFolder.getChildFile ("Strings.qvbundle")));
    EXPECT_EQ (manager().getProduct ("7")->installedLibraries.size(), 1);
    EXPECT_EQ (manager().getProduct ("7")->downloadedVersion.toString(), "1.0.0");

    // Guards the loop below, which would pass without checking anything if no progress had been
    // reported.
    ASSERT_FALSE (listener.progress.empty());

    for (const auto& [productId, fraction] : listener.progress)
    {
        EXPECT_EQ (productId, "7");
        EXPECT_GE (fraction, 0.0);
        EXPECT_LE (fraction, 1.0);
    }

    EXPECT_TRUE (leftoversNamed ("Strings.zip").isEmpty());
    EXPECT_FALSE (manager().isDownloading ("7"));
}

// All cases run one after another in one fixture with the same product, so a file, row or running
// download that one case leaves behind shows up in its own checks.
TEST_F (QVProductDownloadTest, EveryFailureIsReportedOnceAndLeavesNothingBehind)
{
    startWithCatalogue (R"([{"id":7,"title":"Strings","version":"1.0.0"}])");

    // The block is set to exactly 100000 bytes whatever the size of the zip, so the cut at 50000
    // falls in the middle of the body and the expected message can name the byte count. The
    // contents do not matter, since the transfer breaks off before anything is unpacked.
    auto truncated = QVStoreStub::binaryReply (200, zipOf ({ { "Strings/A.qvpreset", juce::String::repeatedString ("x", 100000) } }));
    truncated.data.setSize (100000);
    truncated.truncateAfter = 50000;

    const auto addressReply = [] (int status, const juce::String& body) { return QVStoreStub::reply (status, body); };
    const auto archiveAt = [this] (const juce::String& path) { return R"({"url":")" + stub.addressOf (path) + R"("})"; };

    // The expected text is the part after "downloadFinished: false 7 ". With prefixOnly set, just
    // its beginning is compared, for a message that goes on with text the test does not fix.
    struct Case
    {
        const char* name;
        QVStoreStub::Reply address;
        QVStoreStub::Reply archive;
        juce::String expected;
        bool prefixOnly = false;
    };

    // Cases that fail at the address reply have an empty archive reply, since no usable address
    // comes out of the first step. The two 500 replies show how the message is built: an empty
    // body gives the bare text with its closing blank, while a body with the message "busy" adds
    // "Server response: busy". The ftp address never gets an HTTP status, hence -1.
    const Case cases[] {
        { "no address", addressReply (200, R"({"url":""})"), {},
          "Unable to find a download URL for this sample library. " },
        { "no JSON", addressReply (200, "<html>"), {},
          "Unable to parse a download URL for this sample library. " },
        { "server error without text", addressReply (500, ""), {},
          "Unable to find a download URL for this sample library. " },
        { "server error with text", addressReply (500, R"({"message":"busy"})"), {},
          "Unable to find a download URL for this sample library. Server response: busy" },
        { "an error page as archive", addressReply (200, archiveAt ("/files/Strings.zip")),
          QVStoreStub::reply (200, "<html><body>Not here</body></html>"),
          "Unable to unzip downloaded file to ", true },
        { "an archive without a library", addressReply (200, archiveAt ("/files/Strings.zip")),
          QVStoreStub::binaryReply (200, zipOf ({ { "readme.txt", "hello" } })),
          "Zip file was empty: " + libraryFolder.getChildFile ("Strings.zip").getFullPathName() },
        { "a body cut short", addressReply (200, archiveAt ("/files/Strings.zip")), truncated,
          "Unable to download the file. Status code: 200 (OK). The transfer broke off after 50000 bytes." },
        { "an address the store may not use", addressReply (200, R"({"url":"ftp://127.0.0.1/Strings.zip"})"), {},
          "Unable to download the file. Status code: -1" },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        stub.script ("/store/api/products/7/download-url", test.address);
        stub.script ("/files/Strings.zip", test.archive);

        const auto finished = downloadAndWait ("7");

        if (test.prefixOnly)
            EXPECT_TRUE (finished.startsWith ("downloadFinished: false 7 " + test.expected)) << finished;
        else
            EXPECT_EQ (finished, "downloadFinished: false 7 " + test.expected);

        EXPECT_FALSE (manager().isDownloading ("7"));
        EXPECT_TRUE (leftoversNamed ("Strings.zip").isEmpty());
        EXPECT_TRUE (leftoversNamed ("tmpDir*").isEmpty());
        // One of the expected messages names Strings.zip inside the library folder, so an archive
        // left there would be caught here and not by the search of the temporary folder.
        EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray());
        EXPECT_TRUE (database().getSampleLibrariesByProductId ("7").isEmpty());
    }
}

// The rows fix the rule by example. 1.2.3 to 1.2.4 is an update, an equal version is not, and
// 1.3.0 against 1.2.9 is not, because the middle number outranks the last. An installed 0.9.0 gets
// no offer although 1.0.0 is higher, and without an installed library there is none either.
TEST (QVStoreProduct, AnUpdateIsOfferedOnlyForAnInstalledReleaseBelowTheCatalogues)
{
    struct Case { const char* installed; const char* offered; bool hasLibrary; bool expected; };

    for (const auto& [installed, offered, hasLibrary, expected] : { Case { "0.9.0", "1.0.0", true, false },
                                                                    Case { "1.2.3", "1.2.4", true, true },
                                                                    Case { "1.2.3", "2.0.0", true, true },
                                                                    Case { "1.3.0", "1.2.9", true, false },
                                                                    Case { "1.2.0", "1.2.0", true, false },
                                                                    Case { "1.2.3", "1.2.4", false, false } })
    {
        QVStoreProduct product;
        product.downloadedVersion = QVVersion (installed);
        product.version = QVVersion (offered);

        // An empty record is enough, as the check needs a library to be present and nothing from
        // its contents.
        if (hasLibrary)
            product.installedLibraries.add (QVSampleLibraryRecord());

        EXPECT_EQ (product.isUpdateAvailable(), expected) << installed << " -> " << offered;
    }
}

// A number in brackets is dropped when it stands directly before ".qvbundle", with or without a
// blank in front. It stays when the ending is missing or when nothing else would be left of the
// name, and of two numbers the last one goes, so "Mix (1) Pads (12).qvbundle" keeps its "(1)".
TEST (QVStoreInstallation, AnUpdatedLibraryGetsBackTheNameOfTheOneItReplaced)
{
    const std::pair<const char*, const char*> cases[] {
        { "Pads (2).qvbundle", "Pads.qvbundle" },
        { "Pads(2).qvbundle", "Pads.qvbundle" },
        { "Pads(2)", "Pads(2)" },
        { "(2).qvbundle", "(2).qvbundle" },
        { "Pads.qvbundle", "Pads.qvbundle" },
        { "Mix (1) Pads (12).qvbundle", "Mix (1) Pads.qvbundle" },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (QVStoreInstallation::withoutDuplicateNumber (name), expected) << name;
}

// Updates the same product twice from the same starting point: once with an archive that installs,
// which must remove the old version, and once with an archive that fails halfway, which must leave
// the old version's files and row in place.
TEST_F (QVProductDownloadTest, AnUpdateReplacesTheOlderVersionOnlyOnceTheNewOneIsInstalled)
{
    // Puts an installed 1.0.0 in place: the folder, its database row and the description of its
    // files. The preset has to be written before the folder is described, or the description would
    // not include it. The processor must be running, since the row goes into its database.
    const auto installOldPads = [this]
    {
        const auto old = libraryFolder.getChildFile ("Pads.qvbundle");
        qvtest::writePresetFile (old.getChildFile ("old.qvpreset"));
        const auto id = database().addSampleLibrary ("Pads", juce::URL (old), "8", {}, {}, QVVersion ("1.0.0"));

        // As a store install records what it put there.
        database().setInstalledFiles (id, QVInstalledFiles::describe (old));
    };

    startWithCatalogue (R"([{"id":8,"title":"Pads","version":"1.1.0"}])");
    installOldPads();

    offerArchive ("8", QVStoreStub::binaryReply (200, zipOf ({ { "Pads/new.qvpreset", "<Quorvantelisk/>" } })), "Pads.zip");
    EXPECT_EQ (downloadAndWait ("8", true), "downloadFinished: true 8 ");

    // The new library carries the plain name although the old folder held that name when the
    // update began, and old.qvpreset is gone, so the old folder was replaced and not merged with
    // the new one.
    EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray ({ "Pads.qvbundle/", "Pads.qvbundle/QVLibraryInfo.xml",
                                                                      "Pads.qvbundle/new.qvpreset" }));
    auto rows = database().getSampleLibrariesByProductId ("8");
    ASSERT_EQ (rows.size(), 1);
    EXPECT_EQ (rows[0].file_url, juce::URL (libraryFolder.getChildFile ("Pads.qvbundle")));
    EXPECT_EQ (rows[0].version.toString(), "1.1.0");
    EXPECT_EQ (manager().getProduct ("8")->installedLibraries.size(), 1);

    // An update whose second library fails to install keeps the older version as it was.
    libraryFolder.deleteRecursively();
    libraryFolder.createDirectory();

    // The folder was deleted behind the database's back, so the row for 1.1.0 is removed by hand.
    // Otherwise the second update would start with two rows for the product.
    for (const auto& row : database().getSampleLibrariesByProductId ("8"))
        database().removeSampleLibrary (row.sample_library_id);

    installOldPads();

    // The second library is an archive inside the archive whose entry would leave its folder.
    {
        // The nested zip has to exist until writeToStream has run, because the builder opens an
        // added file when it writes it.
        qvtest::TempFolder build;
        const auto nested = qvtest::writeZip (build / "Zed.zip", { { "../escape.qvpreset", "x" } });
        juce::ZipFile::Builder builder;
        // The preset text is 16 characters long, so the block leaves out the closing zero. The
        // stream keeps its own copy, as the block is a temporary, and the builder takes ownership
        // of the stream.
        builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("<Quorvantelisk/>", 16), true), 0, "Pads/new.qvpreset", juce::Time());
        builder.addFile (nested, 0, "Zed.zip");
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        // Just the archive is scripted again: the address reply from offerArchive above still
        // leads to this path.
        stub.script ("/files/Pads.zip", QVStoreStub::binaryReply (200, out.getMemoryBlock()));
    }

    const auto finished = downloadAndWait ("8", true);
    EXPECT_TRUE (finished.startsWith ("downloadFinished: false 8 Unable to unzip downloaded file to ")) << finished;

    EXPECT_TRUE (libraryFolder.getChildFile ("Pads.qvbundle/old.qvpreset").existsAsFile());
    rows = database().getSampleLibrariesByProductId ("8");
    // Searches by folder instead of taking the first row, so the check holds whatever other rows
    // the product has after the failed update.
    const auto oldRow = std::find_if (rows.begin(), rows.end(), [this] (const auto& row)
    {
        return row.file_url == juce::URL (libraryFolder.getChildFile ("Pads.qvbundle"));
    });
    ASSERT_NE (oldRow, rows.end());
    EXPECT_EQ (oldRow->version.toString(), "1.0.0");
}

// Calls the installation directly, with the title "Grand: Piano" and a varying installation
// folder. The target is the installation folder when it lies inside the library folder, and
// otherwise a folder named after the title.
TEST (QVStoreInstallation, APreservedArchiveLandsInItsInstallationFolder)
{
    // The expected paths are relative to the library folder in the form listTree gives them, with
    // a slash at the end of a folder.
    struct Case
    {
        const char* name;
        juce::String installationDirectory;
        std::vector<qvtest::ZipEntry> entries;
        juce::StringArray expected;
    };

    // In the first case the wrapper and the Keys folder inside it both fall away, so
    // Wrapper/Keys/a.wav becomes Keys/a.wav. In the second case Keys is the archive's top folder
    // and is kept below the installation folder, giving Keys/Keys/Samples/a.wav.
    const Case cases[] {
        { "wrapped once", "Keys", { { "Wrapper/Keys/a.wav", "a" }, { "Wrapper/Keys/Sub/b.wav", "b" } },
          { "Keys/", "Keys/Sub/", "Keys/Sub/b.wav", "Keys/a.wav" } },
        { "its own folder inside", "Keys", { { "Keys/Samples/a.wav", "a" } },
          { "Keys/", "Keys/Keys/", "Keys/Keys/Samples/", "Keys/Keys/Samples/a.wav" } },
        { "no installation folder", "", { { "a.wav", "a" } },
          { "Grand: Piano/", "Grand: Piano/a.wav" } },
        { "a folder outside the library folder", "../x", { { "a.wav", "a" } },
          { "Grand: Piano/", "Grand: Piano/a.wav" } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        qvtest::TempFolder temp;
        QVDatabase database;
        const auto libraryFolder = temp / "Library";
        libraryFolder.createDirectory();
        // The archive gets a folder of its own, so that listing this folder afterwards shows
        // whether the archive or anything unpacked beside it was left.
        const auto archive = qvtest::writeZip (temp / "Work/Keys.zip", test.entries);

        QVStoreInstallation::installPreservingHierarchy (archive, libraryFolder, "Grand: Piano", test.installationDirectory, "9", database);

        auto expected = test.expected;
        expected.sort (false);

        // The title goes through the file system's rules for names.
        for (auto& path : expected)
            path = path.replace ("Grand: Piano", juce::File::createLegalFileName ("Grand: Piano"));

        // Sorted once more because the replacement can change the order: the legal form of the
        // title has no colon. The sort is case-sensitive, which puts "Keys/Sub/" before
        // "Keys/a.wav".
        expected.sort (false);
        EXPECT_EQ (qvtest::listTree (libraryFolder), expected);
        EXPECT_EQ (qvtest::listTree (temp / "Work"), juce::StringArray()) << "the archive and what was unpacked are gone";
        // This is where "../x" would lead from the library folder.
        EXPECT_FALSE ((temp / "x").exists());
    }
}

// Here the two extra catalogue fields choose the preserving installation. Unlike a normal library,
// the folder gets no ".qvbundle" ending and no QVLibraryInfo.xml.
TEST_F (QVProductDownloadTest, APreservedArchiveIsInstalledThroughTheManager)
{
    startWithCatalogue (R"([{"id":9,"title":"Keys","version":"1.0.0","preserve_archive_hierarchy":true,"installation_directory":"Keys"}])");
    offerArchive ("9", QVStoreStub::binaryReply (200, zipOf ({ { "Wrapper/Keys/a.qvpreset", "<Quorvantelisk/>" } })), "Keys.zip");

    EXPECT_EQ (downloadAndWait ("9"), "downloadFinished: true 9 ");
    EXPECT_EQ (qvtest::listTree (libraryFolder), juce::StringArray ({ "Keys/", "Keys/a.qvpreset" }));
    EXPECT_TRUE (database().getSampleLibrariesByProductId ("9").isEmpty()) << "a preserved archive records no library";
    EXPECT_TRUE (leftoversNamed ("Keys.zip").isEmpty());
}

// Runs the same stuck transfer twice, ended once through cancelDownload and once by destroying the
// processor with its manager. The stub sends 100000 of 400000 bytes and then falls silent, so
// neither way can succeed by waiting for the end of the body.
TEST_F (QVProductDownloadTest, ATransferStopsAtOnceWhenCancelledOrWhenTheManagerGoes)
{
    juce::MemoryBlock big (400000);
    big.fillWith (7);
    auto stalling = QVStoreStub::binaryReply (200, big);
    stalling.stallAfter = 100000;

    for (const auto* how : { "cancel", "destroy" })
    {
        SCOPED_TRACE (how);
        // Does nothing in the first round. In the second it takes the listener off the manager of
        // the cancelled round before startProcessor puts a new processor in its place.
        stopProcessor();
        startWithCatalogue (R"([{"id":7,"title":"Strings","version":"1.0.0"}])");
        offerArchive ("7", stalling);

        // startWithCatalogue clears the events but not the progress. Values left from the first
        // round would satisfy the wait below before the new transfer had received anything.
        listener.progress.clear();
        manager().download ("7", false);
        // A fraction above zero means that part of the body has arrived, so the transfer is really
        // under way when it is stopped.
        ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! listener.progress.empty() && listener.progress.back().second > 0.0; }));

        const auto before = juce::Time::getMillisecondCounterHiRes();

        if (juce::String (how) == "cancel")
        {
            // The stalled transfer would wait forever: cancelling returns within seconds.
            manager().cancelDownload ("7");
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 10000.0);
            // Read without pumping messages in between, so the report has to arrive before
            // cancelDownload returns.
            EXPECT_EQ (listener.events.joinIntoString ("\n"), "downloadFinished: false 7 The download was cancelled.");
            EXPECT_FALSE (manager().isDownloading ("7"));
        }
        else
        {
            // The processor closes its database and more besides; the transfer itself is
            // timed on its own below.
            stopProcessor();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 10000.0);
        }

        // The partial file goes once the transfer's thread has ended, which a loaded machine
        // can hold back.
        qvtest::pumpUntil ([this] { return leftoversNamed ("Strings.zip").isEmpty(); });
        // The wait above ignores its own result, so this check is what turns a leftover file into
        // a failure.
        EXPECT_TRUE (leftoversNamed ("Strings.zip").isEmpty());
    }
}

// Sets up six rows for one product: three at 1.0.0 (inside the library folder, outside it, and
// without a folder on disk) and three at 1.1.0. The tidy-up must remove all three old rows but
// delete just the folder inside the library folder, and then give a new library the plain name if
// that name is free.
TEST (QVStoreInstallation, TheTidyUpAfterAnUpdateDeletesOnlyInsideTheLibraryFolder)
{
    qvtest::TempFolder temp;
    QVDatabase database;
    const auto libraryFolder = temp / "Library";
    const auto elsewhere = temp / "Elsewhere/Pads.qvbundle";

    // The database is the run's own, shared by every test: start with none of the product's
    // libraries that an earlier test installed.
    for (const auto& row : database.getSampleLibrariesByProductId ("8"))
        database.removeSampleLibrary (row.sample_library_id);

    // Creates a library folder with one preset and its row for product 8, and returns the row's
    // id.
    const auto record = [&database] (const juce::File& folder, const char* version)
    {
        qvtest::writePresetFile (folder.getChildFile ("p.qvpreset"));
        return database.addSampleLibrary (folder.getFileName(), juce::URL (folder), "8", {}, {}, QVVersion (version));
    };

    record (libraryFolder.getChildFile ("Pads.qvbundle"), "1.0.0");
    record (elsewhere, "1.0.0");
    // Added without record, so there is no folder behind this row. The row must still go, but it
    // must not appear among the replaced folders.
    database.addSampleLibrary ("Gone", juce::URL (libraryFolder.getChildFile ("Gone.qvbundle")), "8", {}, {}, QVVersion ("1.0.0"));
    const auto newId = record (libraryFolder.getChildFile ("Pads (2).qvbundle"), "1.1.0");
    record (libraryFolder.getChildFile ("Keys (2).qvbundle"), "1.1.0");
    record (libraryFolder.getChildFile ("Keys.qvbundle"), "1.1.0");

    // The last argument lists the folders the update has just installed. Keys.qvbundle is not
    // among them, yet it has the new version, so it stays and keeps its name from Keys
    // (2).qvbundle.
    const auto replaced = QVStoreInstallation::tidyUpAfterUpdate ("8", QVVersion ("1.1.0"), libraryFolder, database,
                                                                  { libraryFolder.getChildFile ("Pads (2).qvbundle"),
                                                                    libraryFolder.getChildFile ("Keys (2).qvbundle") });

    // The deleted folder, and the new library that took its name.
    ASSERT_EQ (replaced.size(), 1);
    EXPECT_EQ (replaced[0].oldFolder, libraryFolder.getChildFile ("Pads.qvbundle"));
    // Equal to the old folder, because Pads (2).qvbundle moved to the name that the deletion set
    // free.
    EXPECT_EQ (replaced[0].newFolder, libraryFolder.getChildFile ("Pads.qvbundle"));

    EXPECT_TRUE (elsewhere.getChildFile ("p.qvpreset").existsAsFile()) << "kept: it is not the program's to delete";
    EXPECT_FALSE ((libraryFolder.getChildFile ("Pads (2).qvbundle")).exists());
    EXPECT_TRUE ((libraryFolder.getChildFile ("Pads.qvbundle/p.qvpreset")).existsAsFile());
    EXPECT_TRUE ((libraryFolder.getChildFile ("Keys (2).qvbundle")).isDirectory()) << "its plain name is taken";

    juce::StringArray remaining;

    // Relative paths make a surviving row for the outside folder stand out, as its path would
    // begin with "..".
    for (const auto& row : database.getSampleLibrariesByProductId ("8"))
        remaining.add (row.file_url.getLocalFile().getRelativePathFrom (libraryFolder) + " " + row.version.toString());

    remaining.sort (false);
    EXPECT_EQ (remaining, juce::StringArray ({ "Keys (2).qvbundle 1.1.0", "Keys.qvbundle 1.1.0", "Pads.qvbundle 1.1.0" }));
    // Looked up by the id from before the tidy-up: the new library keeps its row, and the row's
    // address follows the renamed folder.
    EXPECT_EQ (database.getSampleLibraryById (newId).file_url, juce::URL (libraryFolder.getChildFile ("Pads.qvbundle")));
}

// Times the transfer alone, without the manager or the closing of a processor and its database.
TEST (QVArchiveTransfer, DestroyingATransferStuckMidBodyReturnsAtOnce)
{
    struct Listener : juce::URL::DownloadTaskListener
    {
        void finished (juce::URL::DownloadTask*, bool) override  { ++finishedCalls; }
        void progress (juce::URL::DownloadTask*, juce::int64 bytes, juce::int64) override  { received = bytes; }

        // Atomic, so that the test can read the values while the transfer reports from another
        // thread.
        std::atomic<juce::int64> received { 0 };
        std::atomic<int> finishedCalls { 0 };
    };

    qvtest::QVStoreStub stub;
    juce::MemoryBlock big (400000);
    big.fillWith (7);
    auto stalling = qvtest::QVStoreStub::binaryReply (200, big);
    stalling.stallAfter = 100000;
    stub.script ("/files/Big.zip", stalling);

    qvtest::TempFolder temp;
    // Declared before the transfer, so it is still alive whenever the transfer is destroyed, even
    // if an assertion ends the test early.
    Listener listener;
    auto transfer = QVArchiveTransfer::start (juce::URL (stub.addressOf ("/files/Big.zip")), temp / "Big.zip", listener, 1000);
    ASSERT_NE (transfer, nullptr);
    // Waits for all 100000 bytes the stub sends before it stalls, so the transfer is stuck with
    // nothing more to read when it is destroyed.
    ASSERT_TRUE (qvtest::pumpUntil ([&listener] { return listener.received.load() >= 100000; }));

    // Stuck, the transfer would wait forever: destroying it returns within seconds.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    transfer.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 10000.0);
    EXPECT_EQ (listener.finishedCalls.load(), 0) << "a cancelled transfer reports nothing";
}

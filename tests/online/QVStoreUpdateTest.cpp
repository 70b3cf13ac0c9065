/*
 * Runs a store update of an installed library against a scripted stub server, then checks what is
 * left on disk, in the database rows, in the product's state and in the player. The fixture lays
 * out an old version and loads one of its presets, offerArchive scripts the replies that lead to a
 * zip built in memory, and updateAndWait runs the download and hands back the listener's event
 * text. The calls go in that order, because the download needs a product with an update and a
 * reply waiting for it. Two further tests call the tidy-up step directly, on folders and rows they
 * make themselves.
 */
#include "online/QVOnlineTestHelpers.h"

#include "library/database/QVLibraryInfoFile.h"
#include "loading/QVInstalledFiles.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "model/QVWaveCacheFile.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "model/QVSamplerSound.h"
#include "online/QVStoreInstallation.h"

namespace
{
    using qvtest::QVStoreStub;

    // The product id matches the catalogue entry and the rows the tests look up, while the version
    // is left to the caller so that it can disagree with the catalogue's.
    juce::String libraryInfo (const juce::String& version)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuorvanteliskLibraryInfo name=\"Pads\" productId=\"8\" version=\""
               + version + "\"/>";
    }

    // A product archive as the store hands it out: one library folder with its information
    // file, a preset and the sample it plays.
    juce::MemoryBlock productArchive (const juce::String& infoVersion, const juce::String& presetName, const juce::File& wav)
    {
        // Entries are collected here and read when writeToStream runs, so the wav file has to
        // exist until then.
        juce::ZipFile::Builder builder;
        const auto addText = [&builder] (const juce::String& path, const juce::String& text)
        {
            // The last constructor argument makes the stream copy the text. Without the copy it
            // would point into strings that are gone by the time the builder reads its entries.
            // The builder takes ownership of the stream, so nothing deletes it here.
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, path,
                              juce::Time::getCurrentTime());
        };

        // The folder inside the archive is plain "Pads"; the tests expect to find it installed as
        // "Pads.qvbundle".
        addText ("Pads/QVLibraryInfo.xml", libraryInfo (infoVersion));
        // The preset names its sample relative to the library folder, so it resolves inside
        // whichever folder the archive ends up in. For new.wav the zone refers to Samples/new.wav,
        // the same path the wav gets in the next entry.
        addText ("Pads/" + presetName + ".qvpreset", qvtest::presetWithZones ({ "Samples/" + wav.getFileName() }));
        builder.addFile (wav, 0, "Pads/Samples/" + wav.getFileName());

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // The tests built on this fixture begin with startWithOldPadsLoaded, which replaces processor,
    // database files and library folder. That is what lets one test body repeat the whole scenario
    // in a loop.
    class QVStoreUpdateTest : public qvtest::OnlineManagerTest
    {
    protected:
        // A processor with Pads 1.3.0 installed from the store and one of its presets
        // loaded; the catalogue offers 1.4.0.
        void startWithOldPadsLoaded (const juce::String& loadedPreset)
        {
            // The processor goes first because it holds the database whose files are deleted next.
            // Clearing both the files and the folder keeps a second round from seeing what the
            // first one installed.
            stopProcessor();
            qvtest::deleteDatabaseFiles();
            libraryFolder.deleteRecursively();
            libraryFolder.createDirectory();

            startProcessor();
            // This is set on the file manager of the processor just started, so it has to follow
            // startProcessor.
            files().sampleLibraryDirectory = libraryFolder;
            // The catalogue is handed over as a finished reply, without a request to the stub. It
            // has to come before the product's installed state is refreshed below, as that is
            // looked up by the id given here.
            manager().handleCatalogReply (R"([{"id":8,"title":"Pads","version":"1.4.0"}])", {});

            const auto old = libraryFolder.getChildFile ("Pads.qvbundle");
            qvtest::writeTextFile (old.getChildFile ("QVLibraryInfo.xml"), libraryInfo ("1.3.0"));
            // The old sample has a name the new archive does not use. The path of the loaded
            // sample therefore tells which version is playing.
            const auto wav = qvtest::writeSineWav (old.getChildFile ("Samples/old.wav"), 220.0, 1.0);
            const auto preset = qvtest::writeTextFile (old.getChildFile (loadedPreset + ".qvpreset"),
                                                       qvtest::presetWithZones ({ "Samples/old.wav" }));

            juce::String name, productId ("8");
            const auto id = database().addSampleLibrary (old, name, productId, QVVersion ("1.3.0"));
            // The ASSERT macros return from the function they stand in, which is why this helper
            // returns void. A failure ends the set-up here and is recorded against the running
            // test.
            ASSERT_GE (id, 0);

            // As a store install records what it put there.
            database().setInstalledFiles (id, QVInstalledFiles::describe (old));
            // The row was written straight into the database, so the manager is made to look at it
            // again. It then compares 1.3.0 with the catalogue's 1.4.0 and reports an update.
            manager().refreshInstalledStateOfProduct (8);
            ASSERT_TRUE (manager().getProduct ("8")->isUpdateAvailable());

            ASSERT_TRUE (files().loadLibraryOrPresetFromUrl (juce::URL (preset), false, false,
                                                             QVFileManager::LoadState::userRequest).loaded);
            ASSERT_TRUE (waitForLoad());
            // Pinning the starting point to the old sample gives the later checks their meaning: a
            // change to the new sample, or to none, must come from the update.
            ASSERT_EQ (loadedSampleFiles(), juce::StringArray (wav.getFullPathName()));
        }

        // Scripts the two steps of a download: the first reply names the address of the archive,
        // and the second delivers its bytes from that address.
        void offerArchive (const juce::MemoryBlock& archive)
        {
            // The raw strings around the address are the opening and closing pieces of a JSON
            // object with one "url" field, so the address is inserted without any escaping.
            stub.script ("/store/api/products/8/download-url",
                         QVStoreStub::reply (200, R"({"url":")" + stub.addressOf ("/files/Pads.zip") + R"("})"));
            stub.script ("/files/Pads.zip", QVStoreStub::binaryReply (200, archive));
        }

        // Downloads the update; after an install, also waits for the search-index rebuild it
        // starts, which reads and rewrites what it finds in the library folder.
        juce::String updateAndWait()
        {
            // Counts the rebuilds that end, so that the wait below can ask whether at least one
            // has happened since the listener was added.
            struct RebuildWatch : QVDatabase::Listener
            {
                int ended = 0;
                void searchIndexRebuilt() override  { ++ended; }
            } rebuilds;

            // Added before the download starts, so a rebuild that ends before the finished event
            // has been noticed still counts.
            database().addListener (&rebuilds);
            // Emptied so that events[0] is the first event of this download and not a leftover
            // from the set-up.
            listener.events.clear();
            manager().download ("8", true);

            const auto finished = qvtest::pumpUntil ([this] { return listener.events.size() > 0; }, 20000);

            // Testing finished first keeps events[0] from being read when nothing arrived. A
            // failed download skips the wait for a rebuild, which would otherwise use up its 20
            // seconds.
            if (finished && listener.events[0].startsWith ("downloadFinished: true"))
            {
                // EXPECT rather than ASSERT: the method returns a string, and a failure must still
                // reach the removeListener call below.
                EXPECT_TRUE (qvtest::pumpUntil ([&rebuilds] { return rebuilds.ended > 0; }, 20000)) << "no index rebuild after the install";
            }

            // The watcher lives on this function's stack, so it has to be taken off the database
            // before the function returns.
            database().removeListener (&rebuilds);
            // A timeout comes back as "nothing", which matches none of the expected texts and so
            // shows up readably in the failing comparison.
            return finished ? listener.events[0] : juce::String ("nothing");
        }

        // A loaded status alone is not taken as the end of a load. The loading lock must also be
        // free and no compile of the sampler sounds may be pending, or a test could read groups or
        // play a note too early. Returns false when that has not happened within 30 seconds.
        bool waitForLoad()
        {
            return qvtest::pumpUntil ([this]
            {
                return files().loadState.status == QVFileManager::LoadState::loaded && ! files().isLoadingLockHeld()
                       && ! processor->getSamplerSounds().isCompilePending();
            }, 30000);
        }

        // Lists the sample path of each zone in group order. Zones without a cache file, or whose
        // file is not loaded yet, are left out, so a sample that failed to load makes the list
        // shorter. Two zones on the same file add its path twice, and the tests compare the exact
        // list.
        juce::StringArray loadedSampleFiles()
        {
            juce::StringArray paths;

            for (auto* group : processor->getInstrument().groups)
                for (auto* sound : group->sampleZones)
                    if (const auto file = sound->getWaveCacheFile(); file != nullptr && file->loaded.load())
                        paths.add (file->getResolvedFile().getFullPathName());

            return paths;
        }

        // The loudest sample of the first blocks after a note-on.
        float playNote()
        {
            processor->prepareToPlay (48000.0, 256);
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            // The note starts at sample 0 of the first block, so the full length of the run is
            // available for it to sound.
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
            auto peak = 0.0f;

            // Eight blocks of 256 samples are 2048 samples, about 43 ms at 48 kHz. That is the
            // time a note has to become audible.
            for (int i = 0; i < 8; ++i)
            {
                {
                    // The inner braces limit the callback lock to the processing call, so code
                    // that changes the processor under that lock cannot run in the middle of a
                    // block. The peak is measured after it is released.
                    const juce::ScopedLock sl (processor->getCallbackLock());
                    processor->processBlock (block, midi);
                }

                peak = juce::jmax (peak, block.getMagnitude (0, block.getNumSamples()));
                // Without this the same note-on would be sent again with each of the remaining
                // blocks.
                midi.clear();
            }

            return peak;
        }

        // Both accessors ask the processor at each call, because startWithOldPadsLoaded replaces
        // it and a stored reference could outlive the one it came from.
        QVFileManager& files()   { return processor->getFileManager(); }
        QVDatabase& database()  { return processor->getDatabase(); }

        // Must stay above libraryFolder: members are initialised in the order they are declared,
        // and the next one is built from this.
        qvtest::TempFolder temp;
        juce::File libraryFolder = temp / "Libraries";
    };
}

// The archive's own information file may name an older, the same or a newer version than
// the catalogue: the library just installed stays, recorded at the catalogue's version, and
// the preset that was playing plays on from the new copy.
TEST_F (QVStoreUpdateTest, AnUpdateKeepsTheNewLibraryWhateverVersionItsInformationFileNames)
{
    // Written outside the library folder, so the set-up of each round does not delete it and the
    // tree listings do not show it. One file serves all three rounds.
    const auto newWav = qvtest::writeSineWav (temp / "Build/new.wav", 440.0, 1.0);

    // Against the catalogue's 1.4.0 these are an older, an equal and a newer version. The first is
    // also the version already installed, so the new copy cannot be told from the old one by its
    // information file.
    for (const auto* infoVersion : { "1.3.0", "1.4.0", "1.5.0" })
    {
        SCOPED_TRACE (infoVersion);
        startWithOldPadsLoaded ("Pads");
        offerArchive (productArchive (infoVersion, "Pads", newWav));

        // Nothing follows the id: the old folder held just what its recorded list names, so there
        // are no user files to report.
        EXPECT_EQ (updateAndWait(), "downloadFinished: true 8 ");

        const auto bundle = libraryFolder.getChildFile ("Pads.qvbundle");
        // The comparison covers the whole library folder, so a leftover old.wav or a second bundle
        // beside the first would fail it.
        EXPECT_EQ (qvtest::listTree (libraryFolder),
                   juce::StringArray ({ "Pads.qvbundle/", "Pads.qvbundle/Pads.qvpreset", "Pads.qvbundle/QVLibraryInfo.xml",
                                        "Pads.qvbundle/Samples/", "Pads.qvbundle/Samples/new.wav" }))
            << qvtest::listTree (libraryFolder).joinIntoString (", ");

        const auto rows = database().getSampleLibrariesByProductId ("8");
        ASSERT_EQ (rows.size(), 1);
        EXPECT_EQ (rows[0].file_url, juce::URL (bundle));
        EXPECT_EQ (rows[0].version.toString(), "1.4.0");

        // The information file on disk must end up at the catalogue's version too, so in the first
        // round the archive's 1.3.0 has to have been rewritten to 1.4.0.
        const auto info = readLibraryInfoDocument (bundle);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->getStringAttribute ("version"), "1.4.0");

        const auto product = manager().getProduct ("8");
        EXPECT_EQ (product->downloadedVersion.toString(), "1.4.0");
        EXPECT_FALSE (product->isUpdateAvailable());
        EXPECT_EQ (product->installedLibraries.size(), 1);

        // The address is the same as before the update, since the new bundle takes the old one's
        // name. It shows that the preset was not unloaded; the sample path checked below shows
        // that it now plays the new copy.
        EXPECT_EQ (files().presetUrl, juce::URL (bundle.getChildFile ("Pads.qvpreset")));
        ASSERT_TRUE (waitForLoad());
        EXPECT_EQ (loadedSampleFiles(), juce::StringArray (bundle.getChildFile ("Samples/new.wav").getFullPathName()));
        // The bound is there to tell sound from silence, not to measure a level.
        EXPECT_GT (playNote(), 0.1f);
    }
}

// A preset the new version no longer has is not left playing from deleted files.
TEST_F (QVStoreUpdateTest, APresetTheUpdateRemovedIsUnloaded)
{
    // The preset in use is called "Retired" while the archive brings "Pads", so the update leaves
    // no file at the address being played.
    startWithOldPadsLoaded ("Retired");
    offerArchive (productArchive ("1.4.0", "Pads", qvtest::writeSineWav (temp / "Build/new.wav", 440.0, 1.0)));

    EXPECT_EQ (updateAndWait(), "downloadFinished: true 8 ");

    EXPECT_FALSE (libraryFolder.getChildFile ("Pads.qvbundle/Retired.qvpreset").exists());
    EXPECT_TRUE (files().presetUrl.isEmpty());
    EXPECT_TRUE (files().canonicalUrl.isEmpty());
    // With no preset loaded the name shows the version banner again, which is built from the
    // plug-in format the processor runs as.
    EXPECT_EQ (files().presetName.getValue().toString(), QVFileManager::makeVersionBanner ((int) processor->wrapperType));
    EXPECT_TRUE (processor->getInstrument().groups.isEmpty());
    EXPECT_TRUE (loadedSampleFiles().isEmpty());
    // An exact comparison works here because an instrument without groups adds nothing to the
    // output.
    EXPECT_EQ (playNote(), 0.0f);
    EXPECT_FALSE (files().reloadCurrentPreset()) << "nothing is left to reload";
}

// Whatever version its row carries, nothing at, inside or around a folder the download just
// installed is taken for an older version; only an older library apart from it goes.
TEST (QVStoreInstallation, TheTidyUpNeverDeletesWhatTheDownloadInstalled)
{
    // One arrangement of an old library and a freshly installed one, with the tree that should
    // remain. All cases are tidied up for an update to 1.1.0.
    struct Case
    {
        const char* name;
        const char* oldFolder;          // recorded at 1.0.0
        const char* newFolder;          // what the download installed
        const char* newRowVersion;      // "" when the download records no row (a preserved archive)
        juce::StringArray expectedTree;
        const char* newFolderAtTheEnd;
        int deleted;
    };

    // In the first case the two folders are separate: the old one is deleted although the new row
    // says 1.0.0 as well, and "Pads (2).qvbundle" moves to the freed name. In the other four the
    // folders are the same or one lies inside the other, so nothing may be deleted and both
    // presets survive.
    const Case cases[] {
        { "a new row recorded at an older version", "Pads.qvbundle", "Pads (2).qvbundle", "1.0.0",
          { "Pads.qvbundle/", "Pads.qvbundle/new.qvpreset" }, "Pads.qvbundle", 1 },
        { "reinstalled where a stale row points", "Pads.qvbundle", "Pads.qvbundle", "1.0.0",
          { "Pads.qvbundle/", "Pads.qvbundle/new.qvpreset", "Pads.qvbundle/old.qvpreset" }, "Pads.qvbundle", 0 },
        { "a preserved archive copied into the old folder", "Keys", "Keys", "",
          { "Keys/", "Keys/new.qvpreset", "Keys/old.qvpreset" }, "Keys", 0 },
        { "a new library inside the old folder", "Keys", "Keys/Pads.qvbundle", "1.1.0",
          { "Keys/", "Keys/Pads.qvbundle/", "Keys/Pads.qvbundle/new.qvpreset", "Keys/old.qvpreset" }, "Keys/Pads.qvbundle", 0 },
        { "the old library inside the new folder", "Keys/Pads.qvbundle", "Keys", "",
          { "Keys/", "Keys/Pads.qvbundle/", "Keys/Pads.qvbundle/old.qvpreset", "Keys/new.qvpreset" }, "Keys", 0 },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        qvtest::TempFolder temp;
        QVDatabase database;
        const auto libraryFolder = temp / "Library";

        // Rows of this product left by an earlier case or test would count as further installed
        // libraries, so they are removed before the case sets up its own.
        for (const auto& row : database.getSampleLibrariesByProductId ("8"))
            database.removeSampleLibrary (row.sample_library_id);

        const auto oldFolder = libraryFolder.getChildFile (test.oldFolder);
        const auto newFolder = libraryFolder.getChildFile (test.newFolder);
        qvtest::writePresetFile (oldFolder.getChildFile ("old.qvpreset"));
        qvtest::writePresetFile (newFolder.getChildFile ("new.qvpreset"));
        const auto oldId = database.addSampleLibrary ("Pads", juce::URL (oldFolder), "8", {}, {}, QVVersion ("1.0.0"));
        // The list is taken after both presets are written. Where the two folders are the same it
        // therefore covers the new preset as well, and cannot be what keeps that file from being
        // deleted.
        database.setInstalledFiles (oldId, QVInstalledFiles::describe (oldFolder));

        // Without a row, the list of folders passed to the tidy-up is the one thing that tells it
        // what the download installed.
        const auto recordsNewRow = juce::String (test.newRowVersion).isNotEmpty();

        if (recordsNewRow)
            database.addSampleLibrary ("Pads", juce::URL (newFolder), "8", {}, {}, QVVersion (test.newRowVersion));

        const auto replaced = QVStoreInstallation::tidyUpAfterUpdate ("8", QVVersion ("1.1.0"), libraryFolder, database, { newFolder });

        auto expected = test.expectedTree;
        // The expected names are sorted case-sensitively to match the order listTree gives, so the
        // table above can list them in any order.
        expected.sort (false);
        EXPECT_EQ (qvtest::listTree (libraryFolder), expected);

        const auto newAtTheEnd = libraryFolder.getChildFile (test.newFolderAtTheEnd);

        // Looking the row up by the final address shows that it followed a rename: in the first
        // case it was recorded at "Pads (2).qvbundle" and has to be found at "Pads.qvbundle".
        if (recordsNewRow)
        {
            EXPECT_GE (database.getSampleLibraryByFileUrl (juce::URL (newAtTheEnd)).sample_library_id, 0);
        }

        // Only a deleted folder is reported, with the new library that took its place.
        EXPECT_EQ (replaced.size(), test.deleted);

        for (const auto& library : replaced)
        {
            // The test is for the old preset and not for the folder, because the new library may
            // by now stand at the old folder's path.
            EXPECT_FALSE (library.oldFolder.getChildFile ("old.qvpreset").exists());
            EXPECT_EQ (library.newFolder, newAtTheEnd);
        }
    }
}

// What the user put into the older version's folder, or changed there, is theirs: the
// update moves it into the new library (a name the new version uses gets a number) and
// says where, whether or not the old installation's list of files is known.
TEST_F (QVStoreUpdateTest, AnUpdateKeepsTheUsersOwnFilesAndSaysWhere)
{
    const auto newWav = qvtest::writeSineWav (temp / "Build/new.wav", 440.0, 1.0);

    for (const auto listKnown : { true, false })
    {
        SCOPED_TRACE (listKnown ? "list of installed files known" : "installed before lists were kept");
        startWithOldPadsLoaded ("Pads");

        const auto old = libraryFolder.getChildFile ("Pads.qvbundle");

        // An empty list stands for an installation that never recorded its files.
        if (! listKnown)
            database().setInstalledFiles (database().getSampleLibraryByFileUrl (juce::URL (old)).sample_library_id, {});

        // Written later than the installation, as the user's saves are.
        const auto later = juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1.0);
        // Writes into the old bundle after its list was recorded, replacing a file that is already
        // there. The date is set last, as writing the file would reset it.
        const auto userFile = [&] (const juce::String& path, const juce::String& text)
        {
            const auto file = qvtest::writeTextFile (old.getChildFile (path), text);
            file.setLastModificationTime (later);
        };

        // These three files make up the "3 files of yours" expected below: one preset under a new
        // name, one file in a folder of its own, and one edit of an installed preset whose name
        // the new version also uses. In the round without a list, Samples/old.wav is the fourth.
        userFile ("Mine.qvpreset", qvtest::presetWithZones ({ "Samples/new.wav" }));
        userFile ("Notes/ideas.txt", "low strings, slow attack");
        userFile ("Pads.qvpreset", "<Quorvantelisk><!-- my edit --></Quorvantelisk>");

        offerArchive (productArchive ("1.4.0", "Pads", newWav));
        const auto finished = updateAndWait();

        const auto bundle = libraryFolder.getChildFile ("Pads.qvbundle");
        EXPECT_TRUE (finished.startsWith ("downloadFinished: true 8 ")) << finished;
        // Without the list, an old sample the new version no longer brings cannot be told
        // from one of the user's: it is kept too.
        EXPECT_TRUE (finished.contains (listKnown ? "3 files of yours" : "4 files of yours")) << finished;
        EXPECT_TRUE (finished.contains ("now in " + bundle.getFullPathName())) << finished;

        // There is a single information file in both rounds, so the old version's copy is not
        // taken for a user's file even when no list is known.
        juce::StringArray expected { "Pads.qvbundle/", "Pads.qvbundle/Mine.qvpreset", "Pads.qvbundle/Notes/",
                                     "Pads.qvbundle/Notes/ideas.txt", "Pads.qvbundle/Pads(2).qvpreset",
                                     "Pads.qvbundle/Pads.qvpreset", "Pads.qvbundle/QVLibraryInfo.xml",
                                     "Pads.qvbundle/Samples/", "Pads.qvbundle/Samples/new.wav" };

        if (! listKnown)
            expected.add ("Pads.qvbundle/Samples/old.wav");

        expected.sort (false);
        EXPECT_EQ (qvtest::listTree (libraryFolder), expected) << qvtest::listTree (libraryFolder).joinIntoString (", ");

        EXPECT_EQ (bundle.getChildFile ("Notes/ideas.txt").loadFileAsString(), "low strings, slow attack");
        EXPECT_TRUE (bundle.getChildFile ("Pads(2).qvpreset").loadFileAsString().contains ("my edit"));
        EXPECT_FALSE (bundle.getChildFile ("Pads.qvpreset").loadFileAsString().contains ("my edit"));
        EXPECT_EQ (database().getSampleLibrariesByProductId ("8").size(), 1);
    }
}

// A user's preset that was playing from the old folder plays on from where it was moved.
TEST_F (QVStoreUpdateTest, TheUsersPresetInUseIsOpenedWhereItWasMoved)
{
    startWithOldPadsLoaded ("Pads");
    const auto old = libraryFolder.getChildFile ("Pads.qvbundle");
    // Written after the set-up recorded the installed files, so it counts as the user's. It is the
    // one file the message reports; the sample it refers to belongs to the old installation.
    const auto mine = qvtest::writeTextFile (old.getChildFile ("Mine.qvpreset"), qvtest::presetWithZones ({ "Samples/old.wav" }));
    ASSERT_TRUE (files().loadLibraryOrPresetFromUrl (juce::URL (mine), false, false, QVFileManager::LoadState::userRequest).loaded);
    ASSERT_TRUE (waitForLoad());

    offerArchive (productArchive ("1.4.0", "Pads", qvtest::writeSineWav (temp / "Build/new.wav", 440.0, 1.0)));
    const auto finished = updateAndWait();
    EXPECT_TRUE (finished.startsWith ("downloadFinished: true 8 ")) << finished;
    EXPECT_TRUE (finished.contains ("1 file of yours")) << finished;

    // The bundle keeps its name, so the moved preset has the address it had before. What matters
    // is that it is still open, where a preset dropped by the update would have left the address
    // empty.
    EXPECT_EQ (files().presetUrl, juce::URL (libraryFolder.getChildFile ("Pads.qvbundle/Mine.qvpreset")));
}

// When the user's files cannot go into the new library (no library of the download takes
// the old one's place), the old folder stays with them alone.
TEST (QVStoreInstallation, WithNoNewLibraryToTakeThemTheUsersFilesStayInTheOldFolder)
{
    qvtest::TempFolder temp;
    QVDatabase database;
    const auto libraryFolder = temp / "Library";

    for (const auto& row : database.getSampleLibrariesByProductId ("8"))
        database.removeSampleLibrary (row.sample_library_id);

    const auto old = libraryFolder.getChildFile ("Pads.qvbundle");
    qvtest::writePresetFile (old.getChildFile ("p.qvpreset"));
    qvtest::writeTextFile (old.getChildFile ("Samples/a.wav"), "RIFF");
    const auto id = database.addSampleLibrary ("Pads", juce::URL (old), "8", {}, {}, QVVersion ("1.0.0"));
    // Recorded before mine.wav is written below. The preset and a.wav are therefore known as
    // installed files, and mine.wav is not.
    database.setInstalledFiles (id, QVInstalledFiles::describe (old));
    qvtest::writeTextFile (old.getChildFile ("Samples/mine.wav"), "RIFF mine");

    // Two new libraries, neither named like the old one: none takes its place.
    const juce::Array<juce::File> installedNow { libraryFolder.getChildFile ("Keys.qvbundle"), libraryFolder.getChildFile ("Bells.qvbundle") };

    for (const auto& folder : installedNow)
        qvtest::writePresetFile (folder.getChildFile ("n.qvpreset"));

    const auto replaced = QVStoreInstallation::tidyUpAfterUpdate ("8", QVVersion ("1.1.0"), libraryFolder, database, installedNow);

    // One entry even though the folder still exists: the old library was taken out, and the entry
    // carries what was kept of it. The size checks end the test before an index could miss.
    ASSERT_EQ (replaced.size(), 1);
    ASSERT_EQ (replaced[0].keptFiles.size(), 1);
    // The second half of the pair is where the file is now, which here is the place it already
    // had.
    EXPECT_EQ (replaced[0].keptFiles[0].second, old.getChildFile ("Samples/mine.wav"));
    // The Samples folder remains because mine.wav is in it, while the two files on the recorded
    // list are gone.
    EXPECT_EQ (qvtest::listTree (old), juce::StringArray ({ "Samples/", "Samples/mine.wav" }));
    EXPECT_TRUE (database.getSampleLibrariesByProductId ("8").isEmpty()) << "the old version's row goes";
    // The list of installed files goes along with the row it was stored for.
    EXPECT_TRUE (database.getInstalledFiles (id).isEmpty());
    EXPECT_TRUE (QVStoreInstallation::describeKeptFiles (replaced).contains ("now in " + old.getFullPathName()));
}

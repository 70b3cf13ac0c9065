/*
 * Runs the library installer against real folders, zip files and a test database. The fixture
 * supplies a library folder, a delegate that records preset choices and a load callback that
 * records requests instead of opening presets, so a test can see which route an install took. The
 * tests go from unpacking an archive, through installing archives and bundles and registering
 * their presets, to deleting libraries and products, comparing disk contents, database rows and
 * recorded requests. The last two tests need no fixture and cover the subfolder check and the
 * stored folder setting.
 */
#include "loading/QVLibraryInstaller.h"

#include "library/database/QVDatabaseTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "shared/QVHelpers.h"

#include <cerrno>

namespace
{
    // One call of the installer's load callback. Only the number of related presets is kept, not
    // their URLs.
    struct LoadRequest
    {
        juce::URL preset, canonical;
        int relatedCount = 0;
    };

    class QVLibraryInstallerTest : public qvtest::DatabaseTest
    {
    protected:
        QVLibraryInstallerTest()
        {
            libraryFolder.createDirectory();
            logger->minimumLevel = QVLogger::info;
            markLog();
        }

        // The installer works on the fixture's own database, delegate and relatedPresets, and its
        // callback captures this, so it must not outlive the test. Tests make a new one per
        // install and read the outcome from the fixture.
        QVLibraryInstaller makeInstaller()
        {
            return QVLibraryInstaller (libraryFolder, &database, &delegate, relatedPresets,
                                       [this] (const juce::URL& preset, const juce::URL& canonical,
                                               const juce::Array<juce::URL>& related, bool, QVLibraryInstaller::Scenario)
                                       {
                                           loads.push_back ({ preset, canonical, related.size() });
                                           // Reporting success lets the installer carry on as if
                                           // the preset had opened, though these presets are only
                                           // empty root elements.
                                           return true;
                                       });
        }

        // An archive holding one library "Strings" (one top folder, as archivers make them)
        // with the given presets, plus the artefacts a Mac archiver adds.
        juce::File writeLibraryArchive (const juce::File& zipFile, const juce::StringArray& presets)
        {
            // The two artefacts sit beside "Strings/" at the top level. They have to be ignored
            // when top-level entries are counted, or the archive would seem to hold several and
            // would not be unwrapped.
            std::vector<qvtest::ZipEntry> entries { { "Strings/", "" },
                                                    { "Strings/Samples/a.wav", "audio" },
                                                    { "__MACOSX/Strings/._a.wav", "junk" },
                                                    { ".DS_Store", "junk" } };

            for (const auto& preset : presets)
                entries.push_back ({ "Strings/" + preset, "<Quorvantelisk/>" });

            return qvtest::writeZip (zipFile, entries);
        }

        qvtest::TempFolder temp;
        // Built from temp, so it has to stay declared after it: members are initialised in
        // declaration order.
        juce::File libraryFolder = temp / "Libraries";
        QVDatabase database;
        qvtest::RecordingDelegate delegate;
        // Handed to the installer and read back by the tests, which expect it to hold the presets
        // of the library just registered.
        juce::Array<juce::URL> relatedPresets;
        std::vector<LoadRequest> loads;
    };

    // A copier that fails from the given call on, as a full disk would.
    QVLibraryInstaller::FileCopier failingCopier (int& calls, int failFrom)
    {
        return [&calls, failFrom] (const juce::File& source, const juce::File& target)
        {
            // The counter goes up before the comparison: with failFrom 2, the first call sees 1
            // and copies, the second sees 2 and returns ENOSPC without touching the disk. A real
            // copy that fails is reported as ENOSPC too. The counter belongs to the caller and
            // must outlive the copier.
            return ++calls < failFrom && source.copyFileTo (target) ? 0 : ENOSPC;
        };
    }
}

//==============================================================================
TEST_F (QVLibraryInstallerTest, UnpackingUnwrapsOneTopFolderAndSkipsArtefacts)
{
    const auto unpacked = QVLibraryInstaller::unzipLibraryToTempDir (juce::URL (writeLibraryArchive (temp / "Strings.qvlibrary", { "Main.qvpreset" })));

    ASSERT_TRUE (unpacked.isDirectory());
    // The paths start below "Strings/", which shows that the returned folder is the inner one and
    // not the folder unpacked into.
    EXPECT_EQ (qvtest::listTree (unpacked), juce::StringArray ({ "Main.qvpreset", "Samples/", "Samples/a.wav" }));
    // The archive stores five entries. Without the two artefacts three remain, the "Strings/"
    // folder entry among them.
    EXPECT_TRUE (newMessages().contains ("Found 3 files within library file."));
    // The unpacked folder belongs to the caller, so each test removes what it was given.
    unpacked.deleteRecursively();

    // Two top-level entries: the unpacked folder is the library as it is.
    const auto twoFolders = qvtest::writeZip (temp / "Two.zip", { { "A/a.qvpreset", "<Quorvantelisk/>" }, { "B/b.qvpreset", "<Quorvantelisk/>" } });
    const auto asIs = QVLibraryInstaller::unzipLibraryToTempDir (juce::URL (twoFolders));
    EXPECT_EQ (qvtest::listTree (asIs), juce::StringArray ({ "A/", "A/a.qvpreset", "B/", "B/b.qvpreset" }));
    asIs.deleteRecursively();
}

TEST_F (QVLibraryInstallerTest, UnpackingFailuresGiveNothing)
{
    const auto empty = qvtest::writeZip (temp / "Empty.qvlibrary", {});
    // An archive that opens but has no entries gives the same empty File as one that cannot be
    // opened; only the log tells the two apart.
    EXPECT_EQ (QVLibraryInstaller::unzipLibraryToTempDir (juce::URL (empty)), juce::File());
    EXPECT_TRUE (newMessages().contains ("Found 0 files within library file."));

    markLog();
    EXPECT_EQ (QVLibraryInstaller::unzipLibraryToTempDir (juce::URL (temp / "Missing.qvlibrary")), juce::File());
    EXPECT_TRUE (newMessages().contains ("Unable to open file: " + juce::URL (temp / "Missing.qvlibrary").toString (false)));
}

TEST_F (QVLibraryInstallerTest, ArchivesCannotWriteOutsideTheirFolder)
{
    // An entry climbing out of the folder is refused, and the whole archive with it.
    const auto climbing = qvtest::writeZip (temp / "Climb.qvlibrary", { { "Lib/ok.qvpreset", "<Quorvantelisk/>" },
                                                                        { "../../escaped.txt", "evil" },
                                                                        { "Lib/later.txt", "x" } });
    // The entries before and after the climbing one are harmless, yet nothing is returned: a
    // single bad path fails the archive instead of being left out.
    EXPECT_EQ (QVLibraryInstaller::unzipLibraryToTempDir (juce::URL (climbing)), juce::File());
    EXPECT_TRUE (newMessages().contains ("unzipLibraryToTempDir: Could not decompress file."));
    // Two levels up from an unpacking folder could land in either temporary directory, so both are
    // checked.
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("escaped.txt").exists());
    EXPECT_FALSE (getTemporaryDirectory().getChildFile ("escaped.txt").exists());

    // A symbolic link entry is skipped: nothing is written through it.
    const auto outside = temp / "outside";
    outside.createDirectory();
    const auto linking = qvtest::writeZip (temp / "Link.qvlibrary",
                                           { { "Lib/ok.qvpreset", "<Quorvantelisk/>" } },
                                           { { "Lib/link", outside.getFullPathName() } });

    const auto unpacked = QVLibraryInstaller::unzipLibraryToTempDir (juce::URL (linking));
    ASSERT_TRUE (unpacked.isDirectory());
    // Unlike a climbing path, a link does not fail the archive: the ordinary preset beside it is
    // still unpacked.
    EXPECT_EQ (qvtest::listTree (unpacked), juce::StringArray ({ "ok.qvpreset" }));
    EXPECT_FALSE (unpacked.getChildFile ("link").exists());
    EXPECT_EQ (qvtest::listTree (outside), juce::StringArray());
    unpacked.deleteRecursively();
}

//==============================================================================
TEST_F (QVLibraryInstallerTest, RepeatedArchiveInstallsGetFreeNamesAndAreRecorded)
{
    const auto archive = writeLibraryArchive (temp / "Downloads/Strings.qvlibrary", { "Main.qvpreset" });

    // Both rounds share one library folder and one database, so the second finds "Strings" taken
    // and moves on to "Strings (2)".
    for (const auto* expectedName : { "Strings", "Strings (2)" })
    {
        auto installer = makeInstaller();
        const auto result = installer.installLibraryArchive (juce::URL (archive), true, false, QVFileManager::LoadState::userRequest);

        const auto destination = libraryFolder.getChildFile (expectedName);
        EXPECT_TRUE (result.loaded);
        // The library now lives somewhere other than the requested URL, so the result must point
        // at the installed folder. Opening without installing gives true here.
        EXPECT_FALSE (result.useRequestedUrl);
        EXPECT_EQ (result.resultUrl.toString (false), juce::URL (destination).toString (false));
        // QVLibraryInfo.xml is not in the archive; the install adds it.
        EXPECT_EQ (qvtest::listTree (destination).joinIntoString (","), "Main.qvpreset,QVLibraryInfo.xml,Samples/,Samples/a.wav");

        // One preset: opened directly, with the installed folder as the canonical URL.
        ASSERT_FALSE (loads.empty());
        EXPECT_EQ (loads.back().preset, juce::URL (destination.getChildFile ("Main.qvpreset")));
        EXPECT_EQ (loads.back().canonical, juce::URL (destination));

        const auto row = database.getSampleLibraryByFileUrl (juce::URL (destination));
        // An id of -1 is what a lookup that finds no row returns.
        EXPECT_NE (row.sample_library_id, -1);
        // The row keeps the library's plain name in both rounds, even when the folder had to be
        // numbered.
        EXPECT_EQ (row.name, "Strings");
    }

    EXPECT_TRUE (archive.existsAsFile());   // an archive outside the library folder stays
}

TEST_F (QVLibraryInstallerTest, ArchiveInsideTheLibraryFolderIsReplacedByItsFolder)
{
    const auto archive = writeLibraryArchive (libraryFolder.getChildFile ("Vendor/Strings.qvlibrary"), { "A.qvpreset", "B.qvpreset" });
    juce::String name ("Strings"), productId;
    // The archive already has a row of its own. The install must move that row to the new folder,
    // so its id is kept to look it up afterwards.
    const auto archiveRow = database.addSampleLibrary (archive, name, productId, QVVersion());

    auto installer = makeInstaller();
    const auto result = installer.installLibraryArchive (juce::URL (archive), true, false, QVFileManager::LoadState::userRequest);

    // The folder appears beside the archive, under "Vendor", not at the top of the library folder.
    const auto destination = libraryFolder.getChildFile ("Vendor/Strings");
    // Counts as loaded although no preset has been opened yet: handing the choice to the delegate
    // is enough.
    EXPECT_TRUE (result.loaded);
    EXPECT_FALSE (archive.exists());
    EXPECT_TRUE (destination.getChildFile ("A.qvpreset").existsAsFile());
    EXPECT_EQ (database.getSampleLibraryById (archiveRow).file_url, juce::URL (destination));

    // Two presets: the choice goes to the user.
    ASSERT_EQ (delegate.choices.size(), 1u);
    EXPECT_EQ (delegate.choices[0].first.size(), 2);
    EXPECT_EQ (delegate.choices[0].second, juce::URL (destination));
    EXPECT_TRUE (loads.empty());
}

TEST_F (QVLibraryInstallerTest, ACopyThatFailsInstallsNothingSaysWhyAndKeepsNoCopy)
{
    const auto archive = writeLibraryArchive (libraryFolder.getChildFile ("Strings.qvlibrary"), { "Main.qvpreset" });
    const auto temporaryFolders = [] { return qvtest::listTree (getTemporaryDirectory()); };
    // Taken before the install, so that leftovers of other runs in the shared temporary folder do
    // not count against this one.
    const auto before = temporaryFolders();

    int calls = 0;
    juce::StringArray told;
    auto installer = makeInstaller();
    installer.copyFile = failingCopier (calls, 2);   // the disk fills up at the install's second file
    installer.reportFailure = [&told] (const juce::String& message) { told.add (message); };

    const auto result = installer.installLibraryArchive (juce::URL (archive), true, false, QVFileManager::LoadState::userRequest);

    EXPECT_FALSE (result.loaded);
    EXPECT_TRUE (loads.empty());
    // The archive lies inside the library folder, where a successful install would have removed
    // it. After a failure it is the only copy left, so it has to stay.
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_FALSE ((libraryFolder.getChildFile ("Strings")).exists());   // no half-made library is left
    EXPECT_EQ (temporaryFolders(), before);                            // nor the unpacked copy
    EXPECT_TRUE (database.getAllSampleLibraries().isEmpty());

    ASSERT_EQ (told.size(), 1);
    // Only the start and the end of the message are compared, because the part between them names
    // the disk and differs from machine to machine.
    EXPECT_TRUE (told[0].startsWith ("Unable to install the library Strings: the disk holding ")) << told[0];
    EXPECT_TRUE (told[0].endsWith (" is full")) << told[0];
}

TEST_F (QVLibraryInstallerTest, WithoutInstallingTheUnpackedFolderIsOpenedAndRecordedForLaterRemoval)
{
    const auto archive = writeLibraryArchive (temp / "Strings.qvlibrary", { "Main.qvpreset" });
    // The first false is the install switch: the library is opened from where it was unpacked.
    auto inPlace = makeInstaller().installLibraryArchive (juce::URL (archive), false, false, QVFileManager::LoadState::userRequest);

    EXPECT_TRUE (inPlace.loaded);
    EXPECT_TRUE (inPlace.useRequestedUrl);
    ASSERT_EQ (loads.size(), 1u);

    // The callback's preset URL is the only way to learn where the archive was unpacked, since the
    // result just says to use the requested URL.
    const auto unpacked = loads[0].preset.getLocalFile().getParentDirectory();
    EXPECT_TRUE (unpacked.isDirectory());
    EXPECT_FALSE (unpacked.isAChildOf (libraryFolder));
    // The row is what allows the folder to be found and removed later; it has to exist because the
    // folder is still in use when the call returns.
    EXPECT_NE (database.getTempDirectoryByPath (unpacked.getFullPathName()).temp_directory_id, -1);
    unpacked.deleteRecursively();
}

//==============================================================================
TEST_F (QVLibraryInstallerTest, BundleInstallsGetNumberedNamesAndNeverCopyLinks)
{
    const auto bundle = temp / "Elsewhere/Piano.qvbundle";
    qvtest::writePresetFile (bundle.getChildFile ("Piano.qvpreset"));
    qvtest::writeTextFile (bundle.getChildFile ("Samples/c4.wav"));
    const auto secret = qvtest::writeTextFile (temp / "secret.txt");
    juce::File::createSymbolicLink (bundle.getChildFile ("Samples/link.wav"), secret.getFullPathName(), true);
    // This link points at the folder that contains the bundle itself, so a copy that followed it
    // would take in the bundle again, and the library folder too.
    juce::File::createSymbolicLink (bundle.getChildFile ("Linked"), temp.get().getFullPathName(), true);

    // Bundles number their copies from (0), whereas archive installs go from the plain name
    // straight to (2).
    for (const auto* expectedName : { "Piano.qvbundle", "Piano (0).qvbundle", "Piano (1).qvbundle" })
    {
        auto installer = makeInstaller();
        const auto result = installer.loadOrInstallBundle (juce::URL (bundle), juce::URL (bundle), true, false,
                                                           QVFileManager::LoadState::userRequest);
        const auto destination = libraryFolder.getChildFile (expectedName);

        EXPECT_TRUE (result.loaded);
        EXPECT_EQ (result.resultUrl, juce::URL (destination));
        EXPECT_EQ (qvtest::listTree (destination), juce::StringArray ({ "Piano.qvpreset", "Samples/", "Samples/c4.wav" }));
        // Still a single entry after the third round: each install replaces the list instead of
        // adding to it.
        EXPECT_EQ (relatedPresets, juce::Array<juce::URL> { juce::URL (destination.getChildFile ("Piano.qvpreset")) });
    }
}

TEST_F (QVLibraryInstallerTest, FoldersWithoutPresetsAreEmptyUnlessTheyWrapAnArchive)
{
    const auto empty = temp / "Empty.qvbundle";
    qvtest::writeTextFile (empty.getChildFile ("Samples/a.wav"));

    const auto result = makeInstaller().loadOrInstallBundle (juce::URL (empty), juce::URL (empty), false, false,
                                                             QVFileManager::LoadState::userRequest);
    // A folder with samples but no preset counts as empty.
    EXPECT_FALSE (result.loaded);
    EXPECT_TRUE (newMessages().contains ("The library " + juce::URL (empty).toString (false) + " was found to be empty!"));

    // A bundle holding just one library archive installs that archive.
    const auto wrapper = temp / "Wrapper.qvbundle";
    writeLibraryArchive (wrapper.getChildFile ("Strings.qvlibrary"), { "Main.qvpreset" });

    // The install switch is false, yet the archive inside still ends up in the library folder: the
    // switch does not hold for a wrapped archive.
    const auto wrapped = makeInstaller().loadOrInstallBundle (juce::URL (wrapper), juce::URL (wrapper), false, false,
                                                              QVFileManager::LoadState::userRequest);
    EXPECT_TRUE (wrapped.loaded);
    EXPECT_TRUE (libraryFolder.getChildFile ("Strings/Main.qvpreset").existsAsFile());
}

TEST_F (QVLibraryInstallerTest, RegisteringListsMenuOrderElseFilesWithBundlesAsTheirFirstPreset)
{
    const auto library = temp / "Lib";
    // Written as b before a, and below as Z before Y, so the expected order cannot come from the
    // order of creation.
    qvtest::writePresetFile (library.getChildFile ("b.qvpreset"));
    qvtest::writePresetFile (library.getChildFile ("a.qvpreset"));
    qvtest::writePresetFile (library.getChildFile ("Kit.qvbundle/Z.qvpreset"));
    qvtest::writePresetFile (library.getChildFile ("Kit.qvbundle/Y.qvpreset"));
    // A bundle without presets and a library archive must both be left out of the list.
    qvtest::writeTextFile (library.getChildFile ("Nothing.qvbundle/readme.txt"));
    qvtest::writeTextFile (library.getChildFile ("Other.qvlibrary"));

    QVLibraryInstaller::registerLibraryPresets (library, relatedPresets, &database);
    // Kit.qvbundle stands for one entry, represented by Y.qvpreset, the first of its presets by
    // name; Z.qvpreset is not listed.
    EXPECT_EQ (relatedPresets, (juce::Array<juce::URL> { juce::URL (library.getChildFile ("Kit.qvbundle/Y.qvpreset")),
                                                          juce::URL (library.getChildFile ("a.qvpreset")),
                                                          juce::URL (library.getChildFile ("b.qvpreset")) }));
    EXPECT_EQ (database.searchIndexedPresets ({}, QVDatabase::presetKind, library).size(), 3);

    qvtest::writeTextFile (library.getChildFile ("QVLibraryInfo.xml"),
                           R"(<QuorvanteliskLibraryInfo><presetMenu><preset file="b.qvpreset"/></presetMenu></QuorvanteliskLibraryInfo>)");
    // A null database is accepted; the list is still filled. With the info file present it has
    // four entries and begins with a, then b, although the menu names only b.
    QVLibraryInstaller::registerLibraryPresets (library, relatedPresets, nullptr);
    ASSERT_EQ (relatedPresets.size(), 4);
    EXPECT_EQ (relatedPresets[0], juce::URL (library.getChildFile ("a.qvpreset")));
    EXPECT_EQ (relatedPresets[1], juce::URL (library.getChildFile ("b.qvpreset")));
}

//==============================================================================
TEST_F (QVLibraryInstallerTest, DeletingALibraryTrashesItAndOnlyItsOwnCoverArt)
{
    const auto library = libraryFolder.getChildFile ("Keys");
    qvtest::writePresetFile (library.getChildFile ("Main.qvpreset"));
    const auto ownArt = qvtest::writeTextFile (library.getChildFile ("cover.png"));
    // Shares its file name with the library's own cover but lies outside both the library and the
    // image cache, so it may belong to something else and must survive.
    const auto foreignArt = qvtest::writeTextFile (temp / "Pictures/cover.png");
    // Lies outside the library as well, but in the application's own image cache, so it goes with
    // the library.
    const auto cachedArt = qvtest::writeTextFile (getSettingsDirectory().getChildFile ("Cache/StoreImages/1a.img"));

    struct Case { juce::File coverArt; bool coverArtDeleted; };

    for (const auto& [coverArt, coverArtDeleted] : { Case { ownArt, true }, Case { foreignArt, false }, Case { cachedArt, true } })
    {
        // The previous round moved the whole folder to the trash, so the library has to be made
        // again before it can be deleted again.
        qvtest::writePresetFile (library.getChildFile ("Main.qvpreset"));
        const auto id = database.addSampleLibrary ("Keys", juce::URL (library), {}, {}, juce::URL (coverArt), QVVersion());

        auto installer = makeInstaller();
        EXPECT_TRUE (installer.deleteSampleLibrary (library, database.getSampleLibraryById (id)));
        EXPECT_FALSE (library.exists());
        // The two sides must agree: art marked as deleted has to be gone, and other art has to be
        // there still.
        EXPECT_EQ (coverArt.existsAsFile(), ! coverArtDeleted) << coverArt.getFullPathName();
        EXPECT_EQ (database.getSampleLibraryByFileUrl (juce::URL (library)).sample_library_id, -1);
    }

    // The folder is moved to the desktop trash below the test's home folder, not erased, so a user
    // could restore it.
    EXPECT_TRUE (qvtest::homeFolder().getChildFile (".local/share/Trash/files/Keys").isDirectory());

    // The library folder itself is never deleted as a library.
    QVSampleLibraryRecord whole;
    // The record is empty, so the refusal has to come from the path being the library folder
    // itself.
    EXPECT_FALSE (makeInstaller().deleteSampleLibrary (libraryFolder, whole));
    EXPECT_TRUE (libraryFolder.isDirectory());
}

TEST_F (QVLibraryInstallerTest, DeletingAProductKeepsWhatIsNotOnlyItsOwn)
{
    const auto vendor = libraryFolder.getChildFile ("Vendor");
    const auto ours = vendor.getChildFile ("Ours");
    const auto theirs = vendor.getChildFile ("Theirs");
    const auto elsewhere = temp / "Elsewhere";

    for (const auto& folder : { ours, theirs, elsewhere })
        qvtest::writePresetFile (folder.getChildFile ("p.qvpreset"));

    // Product 5 owns one library inside the library folder and one outside it; product 6 owns a
    // neighbour under the same "Vendor" folder.
    database.addSampleLibrary ("Ours", juce::URL (ours), "5", {}, {}, QVVersion());
    database.addSampleLibrary ("Elsewhere", juce::URL (elsewhere), "5", {}, {}, QVVersion());
    database.addSampleLibrary ("Theirs", juce::URL (theirs), "6", {}, {}, QVVersion());

    const auto addProduct = [this] (int id, const juce::String& installationDirectory)
    {
        // Only the id and the installation directory differ between the products here; the
        // remaining arguments are placeholders.
        database.addOrUpdateProduct (id, "P", {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, {}, {}, false, installationDirectory, false, 0, {}, {});
    };

    // The product names the whole "Vendor" folder as its own. Deleting that folder outright would
    // take product 6's library with it.
    addProduct (5, "Vendor");

    auto installer = makeInstaller();
    EXPECT_TRUE (installer.deleteProductLibraries ("5"));
    EXPECT_FALSE (ours.exists());
    EXPECT_TRUE (theirs.isDirectory());               // another product's library keeps the folder
    EXPECT_TRUE (elsewhere.isDirectory());            // outside the library folder: rows only
    EXPECT_TRUE (database.getSampleLibrariesByProductId ("5").isEmpty());
    // The product's own row goes too, even though some of its files stay on disk.
    EXPECT_EQ (database.getProductByProductId (5).id, -1);

    // An installation folder outside the library folder is never deleted.
    const auto outside = temp / "Outside";
    outside.createDirectory();
    // From temp/Libraries, "../Outside" leads to temp/Outside, a folder that really exists and
    // could therefore be deleted by mistake.
    addProduct (7, "../Outside");
    // Still a success: the folder is passed over, which does not make the deletion fail.
    EXPECT_TRUE (installer.deleteProductLibraries ("7"));
    EXPECT_TRUE (outside.isDirectory());

    EXPECT_FALSE (installer.deleteProductLibraries ("0"));
}

TEST (QVLibraryInstallerSettingsTest, InstallationSubfoldersMustStayInsideTheLibraryFolder)
{
    // The check works on paths alone, so this folder need not exist.
    const juce::File library ("/data/Libraries");

    struct Case { const char* subfolder; bool safe; };

    // A backslash is accepted as a separator. The empty name would mean the library folder itself.
    // "Vendor/../../x" starts inside but ends at /data/x: one ".." undoes "Vendor", the next
    // leaves the library folder.
    for (const auto& [subfolder, safe] : { Case { "Vendor", true }, Case { "Vendor/Product", true }, Case { "Vendor\\Product", true },
                                           Case { "", false }, Case { "..", false }, Case { "../Other", false },
                                           Case { "Vendor/../../x", false }, Case { "/etc", false }, Case { "~/x", false } })
        EXPECT_EQ (QVLibraryInstaller::isSafeInstallationSubfolder (library, subfolder), safe) << subfolder;
}

TEST (QVLibraryInstallerSettingsTest, LibraryFolderSettingKeepsTheTextAsGiven)
{
    qvtest::TempFolder temp;
    juce::PropertiesFile::Options options;
    options.applicationName = "LibraryFolderSetting";
    options.filenameSuffix = ".xml";
    options.folderName = temp.get().getFullPathName();
    juce::PropertiesFile settings (temp / "settings.xml", options);

    // The returned folder has the variable expanded to the home folder, while the setting keeps
    // the text as typed, so the stored value is not tied to one user's path.
    const auto folder = QVLibraryInstaller::storeSampleLibraryDirectory (&settings, "%USERPROFILE%/Samples", {});

    EXPECT_EQ (folder, qvtest::homeFolder().getChildFile ("Samples"));
    EXPECT_EQ (settings.getValue ("sampleLibraryDirectory"), "%USERPROFILE%/Samples");
    // The settings object is still alive here, so the file must have been written by the call
    // itself and not by the object's destructor.
    EXPECT_TRUE ((temp / "settings.xml").existsAsFile());

    // The third argument is stored under a key of its own, next to the directory text.
    QVLibraryInstaller::storeSampleLibraryDirectory (&settings, "/data/Libs", "file:///mnt/Libs");
    EXPECT_EQ (settings.getValue ("sampleLibraryUrl"), "file:///mnt/Libs");
}

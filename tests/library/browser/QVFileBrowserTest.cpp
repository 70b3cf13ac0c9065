/*
 * Drives a real file browser over a fresh sample-library folder and the processor's database, and
 * checks that disk, database rows, search index and tree agree after each action. Rows are looked
 * up by the text they show, so a browser has to be open before one is asked for. Questions and
 * text dialogs are answered through the dialog manager's top modal, and posted messages are
 * dispatched before results are checked. The fixture sends the trash to a temporary folder, so a
 * test can follow a deletion to where it lands.
 */
#include "library/browser/QVFileBrowserTestHelpers.h"
#include "library/database/QVLibraryInfoFile.h"
#include "shared/QVDesktopTestHelpers.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVYesNoModal.h"

namespace
{
    using TreeItem = QVFileBrowserTreeViewItem;

    class QVFileBrowserTest : public qvtest::FileBrowserTest
    {
    protected:
        QVFileBrowserTest()
        {
            // The trash goes somewhere of this test's own.
            trashHome.get().createDirectory();
        }

        // A miss marks the test as failed but does not stop it, and the root item stands in so
        // that a reference can still be returned. The search goes only through open items, so a
        // nested row is found only after setOpen on its parents.
        TreeItem& row (const juce::String& shown)
        {
            auto* item = findRow (shown);

            if (item == nullptr)
                ADD_FAILURE() << "no row " << shown << " among " << rowsOf (browser->getRootItem()).joinIntoString (", ");

            return item != nullptr ? *item : browser->getRootItem();
        }

        juce::String infoAttribute (const juce::File& folder, const juce::String& name)
        {
            // A null document gives "<no file>", which keeps that case apart from a document
            // lacking the attribute, where the result is an empty string.
            const auto document = readLibraryInfoDocument (folder);
            return document != nullptr ? document->getStringAttribute (name) : juce::String ("<no file>");
        }

        // Answers the question on top with "Yes" or "No".
        void answer (bool yes)
        {
            auto* question = dynamic_cast<QVYesNoModal*> (dialogs->manager.getTopModal());
            // ASSERT_NE returns from this helper alone, so after a failure here the calling test
            // still runs its next lines.
            ASSERT_NE (question, nullptr);
            (yes ? question->getYesButton() : question->getNoButton()).triggerClick();
            // triggerClick only posts the click as a message. Without this dispatch the answer
            // would not have been acted on when the helper returns.
            qvtest::dispatchPosted();
        }

        // Types into the text dialog on top and presses OK.
        void type (const juce::String& text)
        {
            auto* dialog = dynamic_cast<QVSimpleTextboxModal*> (dialogs->manager.getTopModal());
            ASSERT_NE (dialog, nullptr);
            // Replaces whatever the field held, so the text typed is the whole new name.
            dialog->getTextField().setText (text);
            dialog->getOkButton().triggerClick();
            qvtest::dispatchPosted();
        }

        // Returns a count rather than a yes or no, so a path indexed twice shows up as 2 instead
        // of passing as found.
        int searchRows (const juce::File& path, int kind)
        {
            int found = 0;

            for (const auto& r : database().searchIndexedPresets ({}, kind, library.get()))
                if (juce::File (r.path) == path)
                    ++found;

            return found;
        }

        qvtest::TempFolder trashHome;
        // Has to stay below trashHome, whose path it reads while being built, and it is destroyed
        // first for the same reason. The base class's processor is built before the variable is
        // set and outlives it.
        qvtest::ScopedEnvironmentVariable dataHome { "XDG_DATA_HOME", trashHome.get().getFullPathName() };
    };
}

// Runs one rename on two kinds of library. Pianos has no product and ends with version 1.0.0.
// Organs belongs to product 77, and of the two versions given for that product, 3.0.0 and 2.1.0,
// the second has to end up in the info file.
TEST_F (QVFileBrowserTest, RenamingALibraryKeepsItsExtensionAndRewritesItsRowAndInfoFile)
{
    makeLibrary ("Pianos.qvbundle");
    const auto bought = makeLibrary ("Organs.qvbundle");
    database().addSampleLibrary ("Organs", juce::URL (bought), "77", {}, {}, {});
    database().addOrUpdateProduct (77, "Organs", {}, QVVersion (3, 0, 0), QVVersion (2, 1, 0), {}, {}, {}, 0.0f, {}, -1, {}, {},
                                   false, {}, false, 0, {}, {});
    openBrowser();

    struct Case { juce::String shown, typed, version; };

    for (const auto& c : { Case { "Pianos [Sample Library]", "Keys", "1.0.0" }, Case { "Organs [Sample Library]", "Pipes", "2.1.0" } })
    {
        // Taken before the rename because the text that finds the row is gone afterwards. Looking
        // the record up by the same id then proves that the row was changed in place and not
        // replaced by a new one.
        const auto id = row (c.shown).getId();
        browser->showRenameDialogBoxForThisItem (&row (c.shown));
        type (c.typed);

        // The typed name has no extension: "Keys" has to become the folder "Keys.qvbundle".
        const auto renamed = library / (c.typed + ".qvbundle");
        EXPECT_TRUE (renamed.isDirectory()) << c.typed;
        EXPECT_EQ (infoAttribute (renamed, "name"), c.typed);
        EXPECT_EQ (infoAttribute (renamed, "version"), c.version);

        const auto record = database().getSampleLibraryById (id);
        EXPECT_EQ (record.file_url, juce::URL (renamed));
        EXPECT_EQ (record.name, c.typed);
        EXPECT_NE (findRow (c.typed + " [Sample Library]"), nullptr);
    }

    // makeLibrary writes no info file, so the 77 has to come from the database rows added above.
    EXPECT_EQ (infoAttribute (library / "Pipes.qvbundle", "productId"), "77");
}

TEST_F (QVFileBrowserTest, ATypedNameThatLeavesTheFolderOrMeetsAnExistingEntryIsRefused)
{
    makeLibrary ("Pianos.qvbundle");
    makeLibrary ("Keys.qvbundle");
    (library / "Drums").createDirectory();
    (library / "Bass").createDirectory();
    openBrowser();

    struct Case { juce::String shown, typed; };

    // "Keys" is typed without an extension, so it meets Keys.qvbundle only once the library's own
    // extension is added, while "Bass" meets a plain folder directly. The rest are empty, name the
    // folder itself or its parent, or contain a separator of either kind.
    for (const auto& c : { Case { "Pianos [Sample Library]", "" }, Case { "Pianos [Sample Library]", "Keys" },
                           Case { "Pianos [Sample Library]", "../Up" }, Case { "Drums", "." }, Case { "Drums", ".." },
                           Case { "Drums", "Bass" }, Case { "Drums", "a\\b" }, Case { "Drums", "sub/dir" } })
    {
        browser->renameItem (QVFileBrowser::copyOf (row (c.shown)), c.typed);
        EXPECT_EQ (topMessage(), QVFileBrowser::unusableNameMessage) << c.typed;
        // Without this the next case could pass on the message left by the one before.
        dialogs->manager.closeAllModals();
    }

    // New folders too.
    browser->createFolder ("..");
    EXPECT_EQ (topMessage(), QVFileBrowser::unusableNameMessage);

    // Two bundles and two plain folders, counted at the top level only. A folder made or lost by
    // one of the refused names would change the 4, and the two checks after it show that neither
    // bundle was emptied or replaced.
    EXPECT_EQ (library.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4);
    EXPECT_TRUE ((library / "Pianos.qvbundle/Init.qvpreset").existsAsFile());
    EXPECT_TRUE ((library / "Keys.qvbundle/Init.qvpreset").existsAsFile());
}

// A round trip: each direction has to move the directory, settle the library row and change the
// kind under which search knows the path.
TEST_F (QVFileBrowserTest, MarkingAFolderMakesItALibraryAndUnmarkingUndoesIt)
{
    const auto drums = library / "Drums";
    drums.getChildFile ("Kick.qvpreset").create();
    openBrowser();

    browser->markFolderAsSampleLibrary (&row ("Drums"));

    const auto bundle = library / "Drums.qvbundle";
    EXPECT_FALSE (drums.exists());
    EXPECT_TRUE (bundle.isDirectory());
    EXPECT_EQ (infoAttribute (bundle, "name"), "Drums");
    EXPECT_EQ (infoAttribute (bundle, "version"), "1.0.0");
    const auto record = database().getSampleLibraryByFileUrl (juce::URL (bundle));
    // An id of -1 in a returned record means that no such row was found, and the checks after
    // unmarking rely on the same convention.
    EXPECT_NE (record.sample_library_id, -1);
    EXPECT_EQ (searchRows (bundle, QVDatabase::libraryKind), 1);
    EXPECT_NE (findRow ("Drums [Sample Library]"), nullptr);

    browser->turnSampleLibraryIntoFolder (&row ("Drums [Sample Library]"));

    EXPECT_TRUE (drums.isDirectory());
    EXPECT_FALSE (bundle.exists());
    // The info file came with the marking and has to go with it, while the preset that was there
    // beforehand stays.
    EXPECT_FALSE (drums.getChildFile ("QVLibraryInfo.xml").exists());
    EXPECT_TRUE (drums.getChildFile ("Kick.qvpreset").existsAsFile());
    EXPECT_EQ (database().getSampleLibraryByFileUrl (juce::URL (bundle)).sample_library_id, -1);
    // Both URLs are asked for because the row has to be gone altogether. A row merely pointed at
    // the plain folder would pass the check on the bundle's URL and fail here.
    EXPECT_EQ (database().getSampleLibraryByFileUrl (juce::URL (drums)).sample_library_id, -1);
    EXPECT_EQ (searchRows (bundle, QVDatabase::libraryKind), 0);
    EXPECT_EQ (searchRows (drums, QVDatabase::folderKind), 1);
    EXPECT_NE (findRow ("Drums"), nullptr);

    // A folder whose bundle name is taken stays where it is rather than replacing it.
    (library / "Keys.qvbundle/Init.qvpreset").create();
    (library / "Keys").createDirectory();
    // Both entries were made while the browser was open, so the tree is rebuilt before the row is
    // looked up. "Keys" can only match the plain folder, since the library's text ends in "
    // [Sample Library]".
    browser->refreshTree();
    browser->markFolderAsSampleLibrary (&row ("Keys"));
    EXPECT_TRUE ((library / "Keys").isDirectory());
    EXPECT_TRUE ((library / "Keys.qvbundle/Init.qvpreset").existsAsFile());
}

TEST_F (QVFileBrowserTest, DeletingTheLoadedLibraryIsRefusedAndAnotherGoesToTheTrashWithItsRow)
{
    const auto loaded = makeLibrary ("Loaded.qvbundle");
    const auto other = makeLibrary ("Other.qvbundle");
    openBrowser();

    auto document = juce::parseXML ("<Quorvantelisk/>");
    const juce::URL presetUrl (loaded.getChildFile ("Init.qvpreset"));
    // Asserted because the refusal below depends on a library being loaded: without one, answering
    // "Yes" would test something else.
    ASSERT_TRUE (files().loadStateFromXML (document, presetUrl, juce::URL (loaded), {}, "Init", loaded,
                                           QVFileManager::LoadState::userRequest));

    browser->showDeleteDialogBoxForThisItem (&row ("Loaded [Sample Library]"));
    auto* question = dynamic_cast<QVYesNoModal*> (dialogs->manager.getTopModal());
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(), "Are you sure you want to delete\nthe \"Loaded\" sample library?");
    // The question is still asked for the loaded library, and the refusal comes only after "Yes".
    answer (true);
    EXPECT_EQ (topMessage(), "You can't delete the currently loaded library.");
    EXPECT_TRUE (loaded.isDirectory());
    dialogs->manager.closeAllModals();

    // Kept from before the deletion, when the row can still be found by its text.
    const auto otherId = row ("Other [Sample Library]").getId();
    // Selecting the library first puts it in the detail panel, so the checks at the end can show
    // that deleting it empties the panel.
    row ("Other [Sample Library]").setSelected (true, true);
    EXPECT_EQ (browser->getDetailFile(), other);

    browser->showDeleteDialogBoxForThisItem (&row ("Other [Sample Library]"));
    answer (false);
    EXPECT_TRUE (other.isDirectory());

    browser->showDeleteDialogBoxForThisItem (&row ("Other [Sample Library]"));
    answer (true);
    EXPECT_FALSE (other.exists());
    // The trash keeps the item itself under files and a record of the same name plus .trashinfo
    // under info, so both halves are checked.
    EXPECT_TRUE ((trashHome / "Trash/files/Other.qvbundle").isDirectory());
    EXPECT_TRUE ((trashHome / "Trash/info/Other.qvbundle.trashinfo").existsAsFile());
    EXPECT_EQ (database().getSampleLibraryById (otherId).sample_library_id, -1);
    EXPECT_EQ (findRow ("Other [Sample Library]"), nullptr);
    // A default-constructed File stands for no library in the panel.
    EXPECT_EQ (browser->getDetailFile(), juce::File());
    EXPECT_FALSE (browser->getDetail().isVisible());
}

TEST_F (QVFileBrowserTest, DeletingAFolderTrashesItWithItsLibraryRowsOrKeepsBothWhenTheTrashFails)
{
    (library / "Pads").createDirectory();
    (library / "Pads Extra").createDirectory();
    // Neither bundle is made on disk; only their rows matter here. The path of "Pads Extra" begins
    // with the path of "Pads", so picking rows by a bare text prefix would take Cold along with
    // Warm.
    const auto inside = database().addSampleLibrary ("Warm", juce::URL (library / "Pads/Warm.qvbundle"), {}, {}, {}, {});
    const auto beside = database().addSampleLibrary ("Cold", juce::URL (library / "Pads Extra/Cold.qvbundle"), {}, {}, {}, {});
    openBrowser();

    browser->showDeleteDialogBoxForThisItem (&row ("Pads"));
    auto* question = dynamic_cast<QVYesNoModal*> (dialogs->manager.getTopModal());
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(), "Are you sure you want to delete\nthe \"Pads\" folder? "
                                                      "This will also delete any sample libraries inside this folder.");

    {
        // A trash that cannot be made: the folder and its rows stay.
        const auto blocked = trashHome / "blocked";
        blocked.replaceWithText ("a file where the trash would go");
        // Covers the fixture's value for this block only. The second attempt further down needs
        // trashHome back in force.
        qvtest::ScopedEnvironmentVariable unusable ("XDG_DATA_HOME", blocked.getFullPathName());
        // Must stay inside the block, because the deletion runs while the answer is being
        // dispatched.
        answer (true);
    }

    EXPECT_EQ (topMessage(), QVFileBrowser::trashFailedMessage);
    EXPECT_TRUE ((library / "Pads").isDirectory());
    // Holds only if the rows are left alone until the folder has really gone to the trash.
    EXPECT_NE (database().getSampleLibraryById (inside).sample_library_id, -1);
    dialogs->manager.closeAllModals();

    browser->showDeleteDialogBoxForThisItem (&row ("Pads"));
    // Capturing starts after the question is up, so just the output of the deletion is compared.
    // The whole text has to match, and its count of 1 stands for Warm without Cold.
    testing::internal::CaptureStdout();
    answer (true);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Found sample libraries to delete from the database: 1\n");

    EXPECT_FALSE ((library / "Pads").exists());
    EXPECT_TRUE ((trashHome / "Trash/files/Pads").isDirectory());
    EXPECT_EQ (database().getSampleLibraryById (inside).sample_library_id, -1);
    EXPECT_EQ (database().getSampleLibraryById (beside).sample_library_id, beside);
    EXPECT_EQ (rowsOf (browser->getRootItem()), juce::StringArray ({ "Pads Extra" }));
}

// Follows one library's id through two moves, first on its own into B and then along with B into
// A, after showing that drops within the same branch change nothing.
TEST_F (QVFileBrowserTest, DropsMoveFoldersAndLibrariesButNeverIntoThemselves)
{
    const auto a = library / "A";
    a.getChildFile ("Child").createDirectory();
    (library / "B/Lib.qvbundle/Init.qvpreset").create();
    makeLibrary ("Lib.qvbundle");
    openBrowser();
    // Opened so that the row of "Child" can be found and dropped on.
    row ("A").setOpen (true);

    // The items to move come from the tree's selection: the details say "Folder" in every call,
    // even when a library is dropped. The old selection is therefore cleared first, and each item
    // is then added without deselecting the others.
    const auto drop = [this] (const juce::StringArray& selected, const juce::String& target)
    {
        browser->getTree().clearSelectedItems();

        for (const auto& shown : selected)
            row (shown).setSelected (true, false);

        const juce::DragAndDropTarget::SourceDetails details (juce::String ("Folder"), &browser->getTree(), {});
        row (target).itemDropped (details, 0);
    };

    // Onto itself, its parent's folder or its child: nothing moves.
    drop ({ "A" }, "A");
    drop ({ "A" }, "Child");
    drop ({ "Child" }, "A");
    EXPECT_TRUE (a.getChildFile ("Child").isDirectory());
    // A, B and Lib.qvbundle. Had Child been moved up beside its parent, there would be 4.
    EXPECT_EQ (library.get().getNumberOfChildFiles (juce::File::findDirectories), 3);

    // A library meeting its own name gets a numbered one, with its row following it.
    const auto id = row ("Lib [Sample Library]").getId();
    drop ({ "Lib [Sample Library]" }, "B");
    EXPECT_FALSE ((library / "Lib.qvbundle").exists());
    EXPECT_TRUE ((library / "B/Lib.qvbundle/Init.qvpreset").existsAsFile());

    // The new place is read from the database because the exact numbered name is not fixed here.
    // It only has to start with "Lib", differ from the name already taken and lie in B.
    const auto moved = database().getSampleLibraryById (id).file_url.getLocalFile();
    EXPECT_TRUE (moved.isDirectory());
    EXPECT_EQ (moved.getParentDirectory(), library / "B");
    EXPECT_NE (moved.getFileName(), "Lib.qvbundle");
    EXPECT_TRUE (moved.getFileName().startsWith ("Lib"));

    // A folder moves with the rows of the libraries below it.
    drop ({ "B" }, "A");
    EXPECT_TRUE (a.getChildFile ("B/Lib.qvbundle").isDirectory());
    // The same id has now followed its library twice, although in this second move only the folder
    // above it was dropped.
    EXPECT_EQ (database().getSampleLibraryById (id).file_url.getLocalFile().getParentDirectory(), a.getChildFile ("B"));
}

TEST_F (QVFileBrowserTest, ASearchFiltersTheTreeOnReturnOnly)
{
    makeLibrary ("Keys/Grand.qvbundle", { "Concert" });
    makeLibrary ("Keys/Rhodes.qvbundle", { "Suitcase" });
    makeLibrary ("Strings/Violins.qvbundle", { "Spiccato" });
    // This test runs no scan, so the two plain folders are put into the search index by hand. The
    // search for "keys" further down needs the folder's entry to match.
    database().addToSearchIndex (library / "Keys", library / "Keys", "Keys", QVDatabase::folderKind);
    database().addToSearchIndex (library / "Strings", library / "Strings", "Strings", QVDatabase::folderKind);

    auto& view = openBrowser();
    // Sets the text and then calls the return-key callback itself, so no real key event or
    // keyboard focus is needed.
    const auto search = [&view] (const juce::String& text)
    {
        view.getSearchBox().setText (text);
        view.textEditorReturnKeyPressed (view.getSearchBox());
    };

    EXPECT_EQ (rowsOf (view.getRootItem()), juce::StringArray ({ "Keys", "Strings" }));

    // Typing alone filters nothing.
    view.getSearchBox().setText ("spicc");
    EXPECT_EQ (rowsOf (view.getRootItem()), juce::StringArray ({ "Keys", "Strings" }));

    // A preset's name leads to its library and the folders above it.
    search ("spicc");
    EXPECT_EQ (rowsOf (view.getRootItem()), juce::StringArray ({ "Strings" }));
    // rowsOf lists direct children only, so the way down from Strings through Violins to Spiccato
    // is opened one level at a time.
    row ("Strings").setOpen (true);
    EXPECT_EQ (rowsOf (row ("Strings")), juce::StringArray ({ "Violins [Sample Library]" }));
    row ("Violins [Sample Library]").setOpen (true);
    EXPECT_EQ (rowsOf (row ("Violins [Sample Library]")), juce::StringArray ({ "Spiccato [Preset]" }));

    // A folder's name keeps everything in it.
    search ("keys");
    EXPECT_EQ (rowsOf (view.getRootItem()), juce::StringArray ({ "Keys" }));
    row ("Keys").setOpen (true);
    // Neither library has "keys" in its name or in its preset's. They are here because the folder
    // above them matched.
    EXPECT_EQ (rowsOf (row ("Keys")), juce::StringArray ({ "Grand [Sample Library]", "Rhodes [Sample Library]" }));

    search ({});
    EXPECT_EQ (rowsOf (view.getRootItem()), juce::StringArray ({ "Keys", "Strings" }));
}

TEST_F (QVFileBrowserTest, ASelectedLibraryShowsItsDetailBesideTheTree)
{
    const auto strings = makeLibrary ("Strings.qvbundle");
    makeLibrary ("Brass.qvbundle");
    auto& view = openBrowser (600, 400);

    // A row without a name is titled after its folder.
    database().updateSampleLibraryName (row ("Strings [Sample Library]").getId(), {});
    // The name was changed in the database behind the open tree, so the rows have to be built
    // again to show it.
    view.refreshTree();
    // With an empty name only the suffix is left of the row's text, leading space included.
    auto& nameless = row (" [Sample Library]");

    nameless.setSelected (true, true);
    EXPECT_TRUE (view.getDetail().isVisible());
    EXPECT_EQ (view.getDetailFile(), strings);
    EXPECT_EQ (view.getDetail().getTitle().getText(), "Strings");
    // With the panel showing, the 600 pixels are halved: the tree gets 0 to 300 and the panel 300
    // to 600, at full height.
    EXPECT_EQ (view.getTree().getWidth(), 300);
    EXPECT_EQ (view.getDetail().getBounds(), juce::Rectangle<int> (300, 0, 300, 400));
    EXPECT_EQ (view.getDetail().getPathLabel().getText(), "FILE PATH\n" + strings.getFullPathName());
    // The label keeps 10 pixels clear at both sides and at the bottom of the 300 by 400 panel: 300
    // - 2 * 10 = 280 wide, and 310 + 80 = 390.
    EXPECT_EQ (view.getDetail().getPathLabel().getBounds(), juce::Rectangle<int> (10, 310, 280, 80));

    // 200 pixels high or less: no path.
    for (const auto height : { 201, 200 })
    {
        view.getDetail().setSize (300, height);
        EXPECT_EQ (view.getDetail().getPathLabel().isVisible(), height > 200) << height;
    }

    // "LOAD" hands the library on.
    struct Recorder : QVFileBrowser::Listener
    {
        // Both callbacks fill the same list, so an extra call of either would break the comparison
        // with a single file.
        void loadSampleLibrary (const juce::File& f, const QVSampleLibraryRecord&) override  { loaded.add (f); }
        void loadPreset (const juce::File& f, const QVPresetRecord&) override                { loaded.add (f); }
        juce::Array<juce::File> loaded;
    } recorder;

    view.addListener (&recorder);
    view.getDetail().getLoadButton().triggerClick();
    qvtest::dispatchPosted();
    // The recorder is a local of this test while the browser lives on in the fixture, so it has to
    // be unregistered before it goes out of scope.
    view.removeListener (&recorder);
    EXPECT_EQ (recorder.loaded, juce::Array<juce::File> { strings });

    // One of two selected libraries deselected: the panel shows the other one.
    row ("Brass [Sample Library]").setSelected (true, false);
    EXPECT_EQ (view.getDetailFile(), library / "Brass.qvbundle");
    row ("Brass [Sample Library]").setSelected (false, false);
    EXPECT_EQ (view.getDetailFile(), strings);
    EXPECT_TRUE (view.getDetail().isVisible());
    nameless.setSelected (false, false);
    EXPECT_FALSE (view.getDetail().isVisible());
    // With nothing selected the tree takes back the half that the panel had.
    EXPECT_EQ (view.getTree().getWidth(), 600);
}

TEST_F (QVFileBrowserTest, ShowSamplesFolderHandsTheFolderToTheOpenerAsItsOneArgument)
{
    qvtest::StubFolderOpener opener;
    // To a shell this name would mean running "touch x". Passed on as a plain argument it is just
    // a name with a space and brackets in it.
    const auto folder = library / "a$(touch x)";
    ASSERT_TRUE (folder.createDirectory());
    // Replaces the folder set by the fixture, and has to be done before the menu command asks for
    // it.
    files().sampleLibraryDirectory = folder;

    openBrowser().handleMenuResult (QVFileBrowser::showFolderId);

    // The opener reports back some time after the command, hence the wait. The path has to arrive
    // whole, not split at its space.
    EXPECT_EQ (opener.waitForArguments(), juce::StringArray (juce::String ("1"), folder.getFullPathName()));
    // Had the name been run as a command, a file "x" would have appeared. Both the working
    // directory and the library folder are searched for it.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
    EXPECT_FALSE ((library / "x").exists());
}

TEST_F (QVFileBrowserTest, NewFoldersGoIntoTheSelectedFolderButNeverIntoALibrary)
{
    (library / "Keys").createDirectory();
    makeLibrary ("Strings.qvbundle");
    auto& view = openBrowser();

    // Nothing is selected yet, so the folder goes to the top of the sample-library folder.
    view.createFolder ("Top");
    EXPECT_TRUE ((library / "Top").isDirectory());

    row ("Keys").setSelected (true, true);
    view.createFolder ("Inner");
    EXPECT_TRUE ((library / "Keys/Inner").isDirectory());
    // Creating the folder has to open its parent as well; otherwise the new row could not be found
    // by the next line.
    EXPECT_TRUE (row ("Keys").isOpen());
    EXPECT_NE (findRow ("Inner"), nullptr);

    row ("Strings [Sample Library]").setOpen (true);
    // The selected row is a preset inside the library. The new folder may neither land in that
    // library nor fall back to the top level, so both places are checked.
    row ("Init [Preset]").setSelected (true, true);
    view.createFolder ("Nope");
    EXPECT_FALSE ((library / "Strings.qvbundle/Nope").exists());
    EXPECT_FALSE ((library / "Nope").exists());
}

TEST_F (QVFileBrowserTest, LibrariesTakeTheNameAndVersionTheirInformationFilesState)
{
    const auto keys = makeLibrary ("KeysLib.qvbundle", { "Grand" });
    writeLibraryInfoFile (keys, "Keys Library", {}, {}, QVVersion (1, 2, 3));

    // Recorded earlier from its folder's name alone, before it had its file.
    const auto strings = makeLibrary ("Str.qvbundle");
    database().addSampleLibrary ("Str", juce::URL (strings), {}, {}, {}, QVVersion());
    writeLibraryInfoFile (strings, "String Section", {}, {}, QVVersion (2, 0, 0));

    const auto plain = makeLibrary ("Plain.qvbundle");
    openBrowser();

    EXPECT_EQ (rowsOf (browser->getRootItem()),
               juce::StringArray ({ "Keys Library [Sample Library]", "Plain [Sample Library]", "String Section [Sample Library]" }));

    struct Case { juce::File folder; const char* name; QVVersion version; };

    // The three starting points are a library with an info file and no earlier row, one whose
    // earlier row disagrees with its file, and one with neither, which takes its folder's name and
    // a default version.
    for (const auto& c : { Case { keys, "Keys Library", QVVersion (1, 2, 3) }, Case { strings, "String Section", QVVersion (2, 0, 0) },
                           Case { plain, "Plain", QVVersion() } })
    {
        const auto record = database().getSampleLibraryByFileUrl (juce::URL (c.folder));
        EXPECT_EQ (record.name, c.name);
        EXPECT_EQ (record.version, c.version) << c.name;
    }

    // Browsing only reads: a library without the file does not get one.
    EXPECT_FALSE (plain.getChildFile ("QVLibraryInfo.xml").exists());
}

// Checks that renaming and converting carry preset rows and search entries along at once: after
// the single scan at the start nothing is scanned again.
TEST_F (QVFileBrowserTest, RenamesAndConversionsMovePresetRowsAndSearchEntriesAtOnce)
{
    makeLibrary ("Pianos.qvbundle", { "Grand", "Upright" });
    makeLibrary ("Pianos Old.qvbundle", { "Grand" });   // a sibling whose name begins alike
    (library / "Drums").createDirectory();
    (library / "Drums/Kick.qvpreset").replaceWithText ("<Quorvantelisk/>");

    // Declared before the watcher, which keeps a reference to it.
    bool rebuilt = false;
    struct Watcher : QVDatabase::Listener
    {
        explicit Watcher (bool& flag) : done (flag) {}
        void searchIndexRebuilt() override  { done = true; }
        bool& done;
    } watcher (rebuilt);

    // Registered before the scan starts, so the notice of its end cannot be missed. That notice
    // arrives later, which is why messages are pumped until the flag turns true.
    database().addListener (&watcher);
    database().scanSampleLibrariesForPresets();
    ASSERT_TRUE (qvtest::pumpUntil ([&rebuilt] { return rebuilt; }, 20000));
    database().removeListener (&watcher);

    const auto rowsNamed = [this] (const juce::String& name, int kind)
    {
        juce::StringArray paths;

        // A search may return more than the exact name, as "Pianos" is also the beginning of
        // "Pianos Old". Only hits whose whole name is equal are kept, as paths relative to the
        // library folder.
        for (const auto& r : database().searchIndexedPresets (name, kind, library.get()))
            if (juce::String::fromUTF8 (r.name.c_str()) == name)
                paths.add (juce::File (juce::String::fromUTF8 (r.path.c_str())).getRelativePathFrom (library.get()));

        return paths;
    };

    auto& view = openBrowser();
    row ("Pianos [Sample Library]").setOpen (true);
    const auto grand = row ("Grand [Preset]").getId();
    // A toggle, so one call marks this newly recorded preset. The mark then shows whether the row
    // itself has moved or a fresh one was made.
    database().togglePresetFavorite (grand);

    browser->showRenameDialogBoxForThisItem (&row ("Pianos [Sample Library]"));
    type ("Keys");

    // The preset keeps its row, favourite mark included, at its new place.
    const auto moved = database().getPresetByFileUrl (juce::URL (library / "Keys.qvbundle/Grand.qvpreset"));
    EXPECT_EQ (moved.preset_id, grand);
    EXPECT_TRUE (moved.is_favorite);
    EXPECT_EQ (database().getPresetByFileUrl (juce::URL (library / "Pianos.qvbundle/Grand.qvpreset")).preset_id, -1);

    // Search and the preset arrows find everything at its new place, and the sibling where it was.
    EXPECT_EQ (rowsNamed ("Grand", QVDatabase::presetKind),
               juce::StringArray ({ "Keys.qvbundle/Grand.qvpreset", "Pianos Old.qvbundle/Grand.qvpreset" }));
    EXPECT_EQ (rowsNamed ("Keys", QVDatabase::libraryKind), juce::StringArray ({ "Keys.qvbundle" }));
    EXPECT_TRUE (rowsNamed ("Pianos", QVDatabase::libraryKind).isEmpty());
    // From Grand the next preset has to be Upright in the same renamed library, not a preset at
    // the old path.
    EXPECT_EQ (database().getNextIndexedPreset (library / "Keys.qvbundle/Grand.qvpreset"), library / "Keys.qvbundle/Upright.qvpreset");

    view.getSearchBox().setText ("upright");
    view.textEditorReturnKeyPressed (view.getSearchBox());
    EXPECT_EQ (rowsOf (view.getRootItem()), juce::StringArray ({ "Keys [Sample Library]" }));
    // Emptied again, because the filter for "upright" would hide the row of "Drums" that the next
    // step looks up.
    view.getSearchBox().setText ({});
    view.textEditorReturnKeyPressed (view.getSearchBox());

    // A folder made a library and back: its preset is found once, where it is.
    browser->markFolderAsSampleLibrary (&row ("Drums"));
    EXPECT_EQ (rowsNamed ("Kick", QVDatabase::presetKind), juce::StringArray ({ "Drums.qvbundle/Kick.qvpreset" }));
    EXPECT_NE (database().getPresetByFileUrl (juce::URL (library / "Drums.qvbundle/Kick.qvpreset")).preset_id, -1);

    browser->turnSampleLibraryIntoFolder (&row ("Drums [Sample Library]"));
    // The list has exactly one path, so an entry left behind under Drums.qvbundle would make it
    // fail.
    EXPECT_EQ (rowsNamed ("Kick", QVDatabase::presetKind), juce::StringArray ({ "Drums/Kick.qvpreset" }));
    EXPECT_EQ (rowsNamed ("Drums", QVDatabase::folderKind), juce::StringArray ({ "Drums" }));
}

TEST_F (QVFileBrowserTest, ARescanShowsTheNewResultsOfTheSearchInTheBox)
{
    auto& view = openBrowser();
    view.getSearchBox().setText ("celesta");
    view.textEditorReturnKeyPressed (view.getSearchBox());
    // The search comes up empty first, so the row that appears later can only come from the
    // rescan.
    EXPECT_TRUE (rowsOf (view.getRootItem()).isEmpty());

    // Installed behind the program's back: only a rescan can find it.
    makeLibrary ("Orchestral/Celesta.qvbundle", { "Soft Celesta" });
    view.handleMenuResult (QVFileBrowser::rescanId);

    // The rescan finishes some time after the command, so the tree is polled while messages run.
    // The text in the box is not entered again. The top row is "Orchestral" because the matching
    // library lies inside that folder.
    EXPECT_TRUE (qvtest::pumpUntil ([&view] { return rowsOf (view.getRootItem()) == juce::StringArray ({ "Orchestral" }); }, 20000))
        << rowsOf (view.getRootItem()).joinIntoString (", ");
}

TEST_F (QVFileBrowserTest, ASearchThatLeavesNoLibrarySelectedClearsTheDetail)
{
    const auto strings = makeLibrary ("Strings.qvbundle");
    auto& view = openBrowser (600, 400);
    row ("Strings [Sample Library]").setSelected (true, true);
    ASSERT_TRUE (view.getDetail().isVisible());
    ASSERT_EQ (view.getDetailFile(), strings);

    view.getSearchBox().setText ("nothing like it");
    view.textEditorReturnKeyPressed (view.getSearchBox());

    EXPECT_TRUE (rowsOf (view.getRootItem()).isEmpty());
    EXPECT_FALSE (view.getDetail().isVisible());
    // The test never deselects the library: the filter takes its row away, and the panel has to
    // follow.
    EXPECT_EQ (view.getDetailFile(), juce::File());
    EXPECT_EQ (view.getTree().getWidth(), 600);
}

TEST_F (QVFileBrowserTest, ShowSamplesFolderSaysSoWhenNothingCanOpenFolders)
{
    qvtest::TempFolder emptyPath;
    // With PATH naming an empty folder, no program can be found by its name. It is declared after
    // emptyPath, so the variable's scope ends before the folder object goes away.
    qvtest::ScopedEnvironmentVariable path ("PATH", emptyPath.get().getFullPathName());

    openBrowser().handleMenuResult (QVFileBrowser::showFolderId);
    // Only the beginning and the end of the message are fixed, and the end has to be the folder's
    // full path.
    EXPECT_TRUE (topMessage().startsWith ("No program to open folders with is installed"));
    EXPECT_TRUE (topMessage().endsWith (library.get().getFullPathName()));
}

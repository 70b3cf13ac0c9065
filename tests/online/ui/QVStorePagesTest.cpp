/*
 * Exercises the store's detail dialog, then the browser that opens it from a tile. One fixture
 * supplies a running processor and a dialog manager, and opens dialogs on products made up by the
 * tests; a second builds on it, adding the browser and feeding it catalogues as JSON. Installed
 * versions, demo tracks, downloads, deletion and cover pictures are followed through to the
 * captions, buttons and messages they lead to. Clicks are posted and fetches finish later, so the
 * tests dispatch or pump messages before checking. Dialogs must go before the processor they refer
 * to.
 */
#include "online/ui/QVSampleStoreBrowser.h"
#include "online/ui/QVSampleStoreLibraryDetailModal.h"
#include "online/ui/QVStoreUiTestHelpers.h"
#include "shared/QVTestPictures.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVYesNoModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    using qvtest::QVStoreStub;
    using qvtest::storeProduct;

    // Makes a silent, 16-bit stereo WAV in memory for the stub to serve as a demo track; its
    // length is frames divided by sampleRate.
    juce::MemoryBlock wavOf (int frames, double sampleRate = 44100.0)
    {
        juce::AudioBuffer<float> audio (2, frames);
        audio.clear();
        // The writer takes ownership of this stream, so the plain pointer is good just as long as
        // the writer lives. The block is copied out in the return statement, before the writer is
        // destroyed.
        auto* out = new juce::MemoryOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out, sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        // flush rewrites the WAV header with the final length. Without it the copied block would
        // have a header that does not match its audio, as the writer is still open at that point.
        writer->flush();
        return out->getMemoryBlock();
    }

    // Gives the captions in menu order, without separators and without going into submenus, so a
    // whole menu can be compared with one list.
    juce::StringArray menuTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);

        return texts;
    }

    class QVStorePagesTest : public qvtest::OnlineManagerTest
    {
    protected:
        QVStorePagesTest()  { startProcessor(); }

        // Open dialogs hold a reference to the processor, so they are destroyed here, before the
        // base fixture takes it down.
        ~QVStorePagesTest() override
        {
            dialogs.reset();
        }

        // A detail dialog for the product, shown in the manager at the size given.
        QVSampleStoreLibraryDetailModal& openDetail (std::shared_ptr<QVStoreProduct> product, int width = 550, int height = 360)
        {
            auto dialog = std::make_shared<QVSampleStoreLibraryDetailModal> (*processor, nullptr, std::move (product));
            // The manager shares ownership and keeps the dialog alive after this function returns.
            // The reference handed back is good until the dialog is closed, so a test must not use
            // it after closeAllModals.
            dialogs->manager.showModal (dialog, width, height, true);
            return *dialog;
        }

        // Gives an empty string when the top dialog is not a simple message, or when there is
        // none, so it can be polled until a message turns up.
        juce::String topMessage()
        {
            auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs->manager.getTopModal());
            return message != nullptr ? message->getMessageLabel().getText() : juce::String();
        }

        // Demo tracks served by the stub, fetched afresh.
        std::shared_ptr<QVStoreProduct> productWithTracks (const juce::StringArray& titles, const juce::StringArray& paths)
        {
            auto product = storeProduct ("5", "Piano");

            // Titles and paths are paired by index, so there must be a path for each title. An
            // empty title is allowed and stands for an untitled track.
            for (int i = 0; i < titles.size(); ++i)
            {
                const auto address = stub.addressOf (paths[i]);
                // The cache is keyed by address; with its file gone, the track has to come from
                // the stub's scripted reply.
                QVStoreProduct::getCacheFileForAddress ("DemoTracks", address).deleteFile();
                product->demoTracks.add ({ titles[i], address });
            }

            return product;
        }

        std::unique_ptr<qvtest::LookedDialogManager> dialogs = std::make_unique<qvtest::LookedDialogManager> (600, 400);
    };
}

TEST_F (QVStorePagesTest, TheActionAndTheOptionsFollowWhatIsInstalled)
{
    struct Case { const char* name; bool installed; QVVersion installedVersion, offered; const char* caption; juce::StringArray menu; };

    // Versions compare number by number: 1.10.0 is newer than 1.2.3, though it would sort before
    // it as text. An installed version of 0.0.0 means unknown, so the library is offered for
    // loading and no update is suggested, even with 2.0.0 on offer.
    const Case cases[] = {
        { "nothing installed", false, {},                  { 1, 0, 0 },  "DOWNLOAD",          { "Download Sample Library..." } },
        { "older installed",   true,  { 1, 2, 3 },         { 1, 10, 0 }, "UPDATE TO v1.10.0", { "Update to v1.10.0", "Load Sample Library...", "Delete Sample Library..." } },
        { "unversioned",       true,  { 0, 0, 0 },         { 2, 0, 0 },  "LOAD",              { "Load Sample Library...", "Delete Sample Library..." } },
        { "current",           true,  { 1, 10, 0 },        { 1, 10, 0 }, "LOAD",              { "Load Sample Library...", "Delete Sample Library..." } },
    };

    for (const auto& c : cases)
    {
        auto product = storeProduct ("7", "Piano");
        product->version = c.offered;

        if (c.installed)
            qvtest::installAt (*product, c.installedVersion);

        auto& dialog = openDetail (product);
        EXPECT_EQ (dialog.getActionButton().getButtonText(), juce::String (c.caption)) << c.name;
        EXPECT_EQ (menuTexts (dialog.buildOptionsMenu()), c.menu) << c.name;
        dialogs->manager.closeAllModals();
    }
}

TEST_F (QVStorePagesTest, TheDialogIsWideFromAnInnerAreaOf700By460)
{
    auto product = storeProduct ("7", "Piano");
    product->shortDescription = "Short.";
    product->longDescriptionMarkdown = "Long *text*.";
    // The fixture's manager is 600 by 400, too small for the dialogs opened here.
    dialogs->manager.setSize (1200, 800);

    // The inner area is 20 smaller each way: 720 by 479 leaves 700 by 459, one pixel too low to be
    // wide, while 720 by 480 leaves exactly 700 by 460.
    auto& narrow = openDetail (product, 720, 479);
    EXPECT_FALSE (narrow.wideLayout);
    EXPECT_FALSE (narrow.getDescriptionDisplay().isVisible());
    EXPECT_TRUE (narrow.getShowDescriptionButton().isVisible());

    auto& wide = openDetail (product, 720, 480);
    EXPECT_TRUE (wide.wideLayout);
    EXPECT_TRUE (wide.getDescriptionDisplay().isVisible());
    EXPECT_FALSE (wide.getShowDescriptionButton().isVisible());

    // The description view, and back.
    narrow.getShowDescriptionButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_TRUE (narrow.getDescriptionDisplay().isVisible());
    EXPECT_FALSE (narrow.getChip().isVisible());
    narrow.getCloseButton().triggerClick();
    qvtest::dispatchPosted();
    // With the description expanded, the close button leads back to the normal view. Both dialogs
    // are therefore still open in the next check.
    EXPECT_FALSE (narrow.descriptionExpanded);
    EXPECT_EQ (dialogs->manager.getNumModals(), 2);

    const auto& colours = wide.getDescriptionDisplay().getColourTable();
    // The count makes the list complete: a colour added to the table has to be added here too.
    EXPECT_EQ (colours.size(), 4);
    EXPECT_EQ (colours["default"], "#555555");
    EXPECT_EQ (colours["linkcolour"], "#1A5FB4");
    EXPECT_EQ (colours["lightgray"], "#AAA");
    EXPECT_EQ (colours["lightcyan"], "#5FF");
}

TEST_F (QVStorePagesTest, ARoundedDialogLeavesItsCornersClearAndOneFillingItsParentIsSquare)
{
    struct Case { int width, height; bool cornersClear; };

    // The manager is 600 by 400. 598 by 398 is 2 short each way and already counts as filling it,
    // so its corners are painted white and not left transparent.
    for (const auto& c : { Case { 550, 360, true }, Case { 598, 398, false } })
    {
        auto& dialog = openDetail (storeProduct ("7", "Piano"), c.width, c.height);
        const auto image = qvtest::snapshot (dialog, "store-detail-" + juce::String (c.width));

        // Two opposite corners stand for all four; the last pixel is at width - 1 and height - 1.
        for (const auto corner : { juce::Point<int> (0, 0), juce::Point<int> (c.width - 1, c.height - 1) })
        {
            const auto pixel = image.getPixelAt (corner.x, corner.y);

            if (c.cornersClear)
                EXPECT_EQ (pixel.getAlpha(), 0) << c.width;
            else
                EXPECT_EQ (pixel, juce::Colours::white) << c.width;
        }

        dialogs->manager.closeAllModals();
    }
}

TEST_F (QVStorePagesTest, AFinishedDownloadOfThisProductRestoresTheButtonAndReportsAFailure)
{
    auto& dialog = openDetail (storeProduct ("7", "Piano"));
    // The dialog is put by hand into the state of a running download, so no transfer is needed and
    // the listener calls below can be made directly.
    dialog.downloading = true;
    dialog.getActionButton().setVisible (false);
    dialog.getProgressBar().setVisible (true);
    dialog.closeOnOutsideClick = false;

    // Reports for product "8" reach this dialog for "7" as well and must leave it alone: the
    // progress stays at 0, the download goes on, and the failure opens no message.
    dialog.downloadProgress ("8", 0.5);
    dialog.downloadFinished (false, "8", "other");
    EXPECT_EQ (dialog.downloadProgressValue, 0.0);
    EXPECT_TRUE (dialog.downloading);
    EXPECT_EQ (dialogs->manager.getNumModals(), 1);

    dialog.downloadProgress ("7", 0.25);
    EXPECT_EQ (dialog.downloadProgressValue, 0.25);
    dialog.downloadFinished (false, "7", "m");
    EXPECT_FALSE (dialog.downloading);
    EXPECT_TRUE (dialog.getActionButton().isVisible());
    EXPECT_FALSE (dialog.getProgressBar().isVisible());
    // Clicking outside was turned off for the length of the download; the end of it, failed or
    // not, has to allow it again.
    EXPECT_TRUE (dialog.closesOnOutsideClick());
    EXPECT_EQ (topMessage(), "m");
}

TEST_F (QVStorePagesTest, TheLoadedLibraryCannotBeDeleted)
{
    const auto folder = qvtest::homeFolder().getChildFile ("Loaded.qvbundle");
    folder.createDirectory();
    const auto preset = folder.getChildFile ("Loaded.qvpreset");
    preset.replaceWithText ("<Quorvantelisk/>");
    // The database entry ties the preset to product "7", the same id as the product whose dialog
    // is opened below.
    processor->getDatabase().addSampleLibrary ("Loaded", juce::URL (preset), "7", {}, {}, QVVersion (1, 0, 0));

    auto root = juce::parseXML ("<Quorvantelisk/>");
    ASSERT_TRUE (processor->getFileManager().loadStateFromXML (root, juce::URL (preset), juce::URL (preset), {}, "Loaded", folder,
                                                               QVFileManager::LoadState::userRequest));
    // The refusal tested here depends on this, so the test stops if the load did not register the
    // product.
    ASSERT_TRUE (processor->getFileManager().isCurrentlyLoadedProduct ("7"));

    auto product = storeProduct ("7", "Piano");
    qvtest::installAt (*product, QVVersion (1, 0, 0));
    auto& dialog = openDetail (product);
    // Result 1 is the delete entry, although it comes second in the menu after "Load Sample
    // Library...". It asks first and deletes nothing yet.
    dialog.handleOptionsMenuResult (1);

    auto* question = dialogs->manager.getTopModal();
    ASSERT_NE (question, nullptr);
    ASSERT_NE (question, &dialog);
    ASSERT_TRUE (qvtest::pumpUntil ([] { return true; }));

    // "Yes".
    bool answered = false;

    // The question's Yes button is found by its caption among the direct children, so a change of
    // that text ends the test at the answered check.
    for (auto* child : question->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Yes")
        {
            // The click is posted, so the question does not close while its children are still
            // being walked.
            button->triggerClick();
            answered = true;
        }

    ASSERT_TRUE (answered);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return topMessage().isNotEmpty(); }));
    EXPECT_EQ (topMessage(), "You can't delete the currently loaded library.");
    // The refusal leaves everything as it was: the files are on disk and the dialog still offers
    // to load them.
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (dialog.getActionButton().getButtonText(), "LOAD");

    folder.deleteRecursively();
}

TEST_F (QVStorePagesTest, ADeletedLibraryGoesToTheTrashAndLeavesTheDialogOnDownload)
{
    auto& files = processor->getFileManager();
    const auto folder = files.getSampleLibraryDirectory().getChildFile ("Deleted Piano.qvbundle");
    // create() makes the missing parent folders too, so this also creates the bundle folder.
    ASSERT_TRUE (folder.getChildFile ("Piano.qvpreset").create());
    processor->getDatabase().addSampleLibrary ("Deleted Piano", juce::URL (folder), "8", {}, {}, QVVersion (1, 0, 0));
    // The product row records version 1.0.0 next to the library entry, so that deletion has both
    // kinds of record to deal with.
    processor->getDatabase().addOrUpdateProduct (8, "Deleted Piano", {}, QVVersion (1, 0, 0), QVVersion (1, 0, 0), {}, {}, {}, 0.0f,
                                                 {}, -1, {}, {}, false, {}, false, 0, {}, {});

    auto product = storeProduct ("8", "Deleted Piano");
    qvtest::installAt (*product, QVVersion (1, 0, 0));
    auto& dialog = openDetail (product);
    EXPECT_EQ (dialog.getActionButton().getButtonText(), "LOAD");

    dialog.handleOptionsMenuResult (1);
    auto* question = dynamic_cast<QVYesNoModal*> (dialogs->manager.getTopModal());
    ASSERT_NE (question, nullptr);
    question->getYesButton().triggerClick();
    qvtest::dispatchPosted();

    EXPECT_FALSE (folder.exists());
    const auto trashInfo = qvtest::homeFolder().getChildFile (".local/share/Trash/info");
    // On Linux a trashed item gets a .trashinfo file in the trash's info folder. The wildcard
    // allows for a suffix added to the name when an item of that name is already there.
    EXPECT_FALSE (trashInfo.findChildFiles (juce::File::findFiles, false, "Deleted Piano*.trashinfo").isEmpty());
    EXPECT_TRUE (processor->getDatabase().getSampleLibrariesByProductId ("8").isEmpty());
    // With no library left for the product, the dialog that stayed open goes back to the caption
    // for nothing installed.
    EXPECT_EQ (dialog.getActionButton().getButtonText(), "DOWNLOAD");
}

//==============================================================================
TEST_F (QVStorePagesTest, TheTrackCaptionNamesTheTrackAndItsPlaceAmongSeveral)
{
    auto& dialog = openDetail (productWithTracks ({ "Intro", "", "" }, { "/d/1.wav", "/d/2.wav", "/d/3.wav" }));
    EXPECT_EQ (dialog.getTrackCaption().getText(), "Intro (1 of 3)");
    // The track buttons wrap around: going back from the first of three tracks, index 0, leads to
    // the last, index 2.
    EXPECT_TRUE (dialog.getPreviousTrackButton().isEnabled());

    dialog.getPreviousTrackButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (dialog.currentTrackIndex, 2);
    // An untitled track has no name to show while it is idle, so the caption reads "LISTEN"; once
    // it plays, it is named by its number, as the next test shows.
    EXPECT_EQ (dialog.getTrackCaption().getText(), "LISTEN");
    EXPECT_EQ (dialog.getPlayButton().getButtonText(), "PLAY");

    dialogs->manager.closeAllModals();
    auto& single = openDetail (productWithTracks ({ "Only" }, { "/d/1.wav" }));
    // With a single track the place is left out, as "(1 of 1)" would say nothing, and there is no
    // other track to move to.
    EXPECT_EQ (single.getTrackCaption().getText(), "Only");
    EXPECT_FALSE (single.getNextTrackButton().isEnabled());

    dialogs->manager.closeAllModals();
    auto& none = openDetail (storeProduct ("9", "Silent"));
    EXPECT_FALSE (none.getPlayButton().isVisible());
}

TEST_F (QVStorePagesTest, ATrackLoadsPlaysAndStopsAtItsEnd)
{
    // 5 ms of audio, answered late enough that "LOADING..." is seen first on any machine.
    auto track = QVStoreStub::binaryReply (200, wavOf (220));
    track.delayMs = 300;
    stub.script ("/d/2.wav", track);
    stub.script ("/d/3.wav", QVStoreStub::reply (404, "gone"));

    auto& dialog = openDetail (productWithTracks ({ "Intro", "", "" }, { "/d/1.wav", "/d/2.wav", "/d/3.wav" }));
    auto& player = processor->getDemoTrackPlayer();

    // This moves to the second track, the untitled one whose reply is delayed; the first has no
    // scripted reply here.
    dialog.getNextTrackButton().triggerClick();
    qvtest::dispatchPosted();
    dialog.getPlayButton().triggerClick();
    qvtest::dispatchPosted (1);   // the click, not yet the track it asks for
    EXPECT_EQ (dialog.getPlayButton().getButtonText(), "LOADING...");

    ASSERT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog.getPlayButton().getButtonText() == "STOP"; }));
    EXPECT_EQ (dialog.getTrackCaption().getText(), "Track 2 (2 of 3)");
    EXPECT_EQ (dialog.getPositionSlider().getMinimum(), 0.0);
    // The audio lasts 220 / 44100, about 0.005 seconds, yet the slider runs to 0.01, so its end is
    // not simply the track's length.
    EXPECT_EQ (dialog.getPositionSlider().getMaximum(), 0.01);
    EXPECT_TRUE (player.demoTrackPlaying());

    // The audio side reports the end; the next tick, a fraction of a second away while a
    // track plays, shows it.
    EXPECT_TRUE (dialog.isTimerRunning());
    EXPECT_LT (dialog.getTimerInterval(), 200);
    // The flag is set by hand, so the test does not depend on an audio device playing the track
    // through.
    processor->getSampler().demoTrackFinished = true;
    ASSERT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog.getPlayButton().getButtonText() == "PLAY"; }));
    EXPECT_EQ (dialog.getTrackCaption().getText(), "LISTEN");

    // A track that cannot be fetched.
    dialog.getNextTrackButton().triggerClick();
    qvtest::dispatchPosted();
    dialog.getPlayButton().triggerClick();
    // The stub answers 404 for the third track. The button reports it, and the loading flag must
    // be cleared as well, or the dialog would still count as fetching.
    ASSERT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog.getPlayButton().getButtonText() == "UNAVAILABLE"; }));
    EXPECT_FALSE (dialog.demoTrackLoading);
}

TEST_F (QVStorePagesTest, ClosingTheDialogStopsItsTrack)
{
    // 44100 frames at 44100 Hz make one second, far longer than the 5 ms track of the test before.
    stub.script ("/d/1.wav", QVStoreStub::binaryReply (200, wavOf (44100)));
    auto& dialog = openDetail (productWithTracks ({ "Intro" }, { "/d/1.wav" }));
    dialog.getPlayButton().triggerClick();
    ASSERT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog.getPlayButton().getButtonText() == "STOP"; }));

    dialogs->manager.closeAllModals();
    // No messages are pumped after the close, so the track has to stop as part of closing and not
    // at a later timer tick.
    EXPECT_FALSE (processor->getDemoTrackPlayer().demoTrackPlaying());
}

//==============================================================================
namespace
{
    // Adds the browser to the dialog fixture. It is given the same dialog manager, so what it
    // opens can be inspected there.
    class QVSampleStoreBrowserTest : public QVStorePagesTest
    {
    protected:
        QVSampleStoreBrowserTest()
        {
            browser = std::make_unique<QVSampleStoreBrowser> (processor.get(), &manager(), &dialogs->manager, nullptr);
            browser->setSize (1000, 600);
        }

        ~QVSampleStoreBrowserTest() override
        {
            // Dialogs opened by the browser go first, then the browser, and after that the base
            // fixture's manager and processor, which the browser was given pointers to.
            dialogs->manager.closeAllModals();
            browser.reset();
        }

        // A catalogue of n titled products arrives.
        void catalogueOf (int count)
        {
            juce::Array<juce::var> objects;

            for (int i = 0; i < count; ++i)
            {
                // The var made from this object takes shared ownership of it, so it is not deleted
                // here.
                auto* object = new juce::DynamicObject();
                object->setProperty ("id", juce::String (i + 1));
                object->setProperty ("title", "Library " + juce::String (i + 1));
                object->setProperty ("sort_order", i);
                objects.add (juce::var (object));
            }

            // The JSON goes straight to the manager's reply handler: the list is parsed as a
            // fetched one would be, but without a request or any waiting.
            manager().handleCatalogReply (juce::JSON::toString (juce::var (objects)), {});
        }

        std::unique_ptr<QVSampleStoreBrowser> browser;
    };
}

TEST_F (QVSampleStoreBrowserTest, ATileOpensItsDetailsSizedByTheManager)
{
    catalogueOf (3);
    auto& grid = browser->getTileGrid();
    ASSERT_EQ (grid.QVTileGrid::getNumTiles(), 3);

    struct Case { int width, height, dialogWidth, dialogHeight; };

    // The dialog follows the manager's size within limits. 600 by 400 gives 550 by 360, and 2000
    // by 1000 stops at 1000 by 720. At 500 by 300 the dialog stays at 550 by 340 and is larger
    // than the manager itself.
    for (const auto& c : { Case { 600, 400, 550, 360 }, Case { 2000, 1000, 1000, 720 }, Case { 500, 300, 550, 340 } })
    {
        dialogs->manager.setSize (c.width, c.height);
        grid.tileClicked (&grid, grid.getTile (1), 1);
        const auto dialog = browser->getDetailModal();
        ASSERT_NE (dialog, nullptr);
        // Tile 1 is the second one, and the catalogue numbers its titles from 1.
        EXPECT_EQ (dialog->activeProduct->title, "Library 2");
        EXPECT_EQ (dialog->getWidth(), c.dialogWidth) << c.width;
        EXPECT_EQ (dialog->getHeight(), c.dialogHeight) << c.width;
        dialogs->manager.closeAllModals();
    }
}

TEST_F (QVSampleStoreBrowserTest, LogoutIsImmediateAndLoginOpensTheAccountDialog)
{
    auto& grid = browser->getTileGrid();
    grid.getLoginButton().triggerClick();
    qvtest::dispatchPosted();
    ASSERT_EQ (dialogs->manager.getNumModals(), 1);
    EXPECT_TRUE (dialogs->manager.getTopModal()->isAccountSignInDialog());
    dialogs->manager.closeAllModals();

    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":"T1","expires_in":7200})"));
    manager().login ("a@b.c", "pw");
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return manager().isLoggedIn(); }));
    EXPECT_EQ (grid.getLoginButton().getButtonText(), "LOGOUT");

    grid.getLoginButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_FALSE (manager().isLoggedIn());
    // Logging out asks nothing: the same button that opened a dialog before now leaves none open.
    EXPECT_EQ (dialogs->manager.getNumModals(), 0);
    EXPECT_EQ (grid.getLoginButton().getButtonText(), "LOGIN");
}

TEST_F (QVSampleStoreBrowserTest, LeavingAndComingBackKeepsThePageAndScrollOrTheLastPageLeft)
{
    auto& grid = browser->getTileGrid();
    // 75 products make pages of 30, 30 and 15, so index 2 is the last page.
    catalogueOf (75);
    grid.setPage (2);
    grid.getViewport().setViewPosition (0, 120);
    // The viewport limits the position to what its content allows, so the value it settled on is
    // read back and compared later, not the 120 asked for.
    const auto scrolled = grid.getViewport().getViewPositionY();
    ASSERT_GT (scrolled, 0);

    browser->releaseProducts();
    EXPECT_EQ (grid.QVTileGrid::getNumTiles(), 0);

    // The flag makes the next list update return to the page and scroll position held before the
    // release, where an ordinary update starts at the first page.
    browser->restoreViewOnNextUpdate = true;
    browser->productListChanged();
    EXPECT_EQ (grid.pageIndex, 2);
    EXPECT_EQ (grid.getViewport().getViewPositionY(), scrolled);
    EXPECT_EQ (grid.getPageLabel().getText(), "Page 3 of 3");

    // Meanwhile what the grid shows shrank: a search keeps the titles holding a "1".
    browser->releaseProducts();
    // The field is set directly and not through the search box, so nothing refreshes until the
    // list update below.
    grid.searchText = "1";
    browser->restoreViewOnNextUpdate = true;
    browser->productListChanged();
    // Rounds up to whole pages. Of "Library 1" to "Library 75", 17 titles contain a "1", so (17 +
    // 29) / 30 = 1 page; the remembered index 2 no longer exists and the view falls back to index
    // 0.
    const auto pages = (grid.shownProducts.size() + 29) / 30;
    ASSERT_LT (pages, 3);
    EXPECT_EQ (grid.pageIndex, pages - 1);
    EXPECT_EQ (grid.getPageLabel().getText(), "Page " + juce::String (pages) + " of " + juce::String (pages));

    // A list update while shown starts at the first page.
    catalogueOf (75);
    EXPECT_EQ (grid.pageIndex, 0);
}

TEST_F (QVStorePagesTest, TheDialogNeverWaitsForItsPictureNorHoldsADownloadBehindIt)
{
    // A picture dripping slower than any transfer would wait for.
    auto dripping = QVStoreStub::binaryReply (200, qvtest::pngOf (qvtest::noisePicture (64, 64, false)));
    dripping.dripBytesPerSecond = 50;
    stub.script ("/img/slow.png", dripping);
    // The 404 ends the download right after it asks for its address, and that request is all the
    // test counts.
    stub.script ("/store/api/products/7/download-url", QVStoreStub::reply (404, "Not here"));
    // The deadline is shared by all products, so it is put back to the default further down. At 50
    // bytes a second, 4000 ms lets through about 200 bytes of the picture.
    QVStoreProduct::setMediaDeadlineMs (4000);

    auto product = storeProduct ("7", "Strings");
    product->thumbnailUrl = stub.addressOf ("/img/slow.png");
    QVStoreProduct::getCacheFileForAddress ("Images", product->thumbnailUrl).deleteFile();

    const auto before = juce::Time::getMillisecondCounterHiRes();
    auto& dialog = openDetail (product);
    // The limit of 3000 ms lies below the picture's deadline of 4000 ms, so a dialog that waited
    // for the picture to give up would fail here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 3000.0) << "the dialog opened without waiting for its picture";
    // The picture's request has to have reached the stub before the download starts; otherwise
    // there would be nothing for it to be held behind.
    ASSERT_TRUE (stub.waitForRequests (1, 10000));

    // While the picture drips, a download asks for its address at once.
    manager().download ("7", false);
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return stub.countRequests ("/store/api/products/7/download-url") == 1; }, 3000));

    // The picture's deadline ends its load; the dialog waits no more.
    ASSERT_TRUE (qvtest::pumpUntil ([&product] { return ! product->imageLoading.load(); }));
    // The load was cut off, so the cover stays empty and no partly received picture is shown.
    EXPECT_FALSE (dialog.getCoverImage().getImage().isValid());
    QVStoreProduct::setMediaDeadlineMs (QVStoreProduct::defaultMediaDeadlineMs);

    // A picture that arrives after the dialog opened is shown in it.
    stub.script ("/img/late.png", QVStoreStub::binaryReply (200, qvtest::pngOf (qvtest::noisePicture (8, 8, false))));
    auto late = storeProduct ("8", "Late");
    late->thumbnailUrl = stub.addressOf ("/img/late.png");
    // With no cached copy, the picture has to come over the network after the dialog is open. Its
    // width of 8 identifies it in the check below.
    QVStoreProduct::getCacheFileForAddress ("Images", late->thumbnailUrl).deleteFile();
    auto& second = openDetail (late);
    ASSERT_TRUE (qvtest::pumpUntil ([&second] { return second.getCoverImage().getImage().getWidth() == 8; }));
}

// A store that answers with hostile data: nothing it sends crashes the program, holds its
// requests, fills its memory or disk, or goes unsaid.

#include "online/QVOnlineTestHelpers.h"

#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVScopedSmallDisk.h"
#include "online/QVArchiveTransfer.h"
#include "shared/QVLoggerTestHelpers.h"

namespace qvhostilestoretest
{
    using qvtest::QVStoreStub;

    // Well-formed JSON of 200000 characters, far below the 1 MB and 32 MB limits tried further
    // down, so a refusal cannot come from its size or from a missing bracket.
    const juce::String nestedJson = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);

    // At the default 200 bytes a second a body of 4000 characters takes 20 seconds, ten times the
    // 2 seconds that the deadline sentences below name.
    QVStoreStub::Reply dripping (const juce::String& body, int bytesPerSecond = 200)
    {
        auto made = QVStoreStub::reply (200, body);
        made.dripBytesPerSecond = bytesPerSecond;
        return made;
    }

    // A whole library archive: one preset in a folder.
    juce::MemoryBlock libraryArchive()
    {
        // The zip is read back into memory before the folder goes out of scope, so the returned
        // bytes do not depend on a file.
        qvtest::TempFolder temp;
        juce::MemoryBlock data;
        qvtest::writeZip (temp / "Strings.zip", { { "Strings/A.qvpreset", "<Quorvantelisk/>" } }).loadFileAsData (data);
        return data;
    }

    // The body has no end of its own: a test that uses this reply finishes only if the receiving
    // side breaks off.
    QVStoreStub::Reply endless()
    {
        auto made = QVStoreStub::reply (200);
        made.endless = true;
        return made;
    }

    // Each test starts with a running processor and a catalogue of one product, id 7, so download
    // ("7", ...) has something to refer to. Expected results are compared as the exact text the
    // listener recorded.
    class QVHostileStoreTest : public qvtest::OnlineManagerTest
    {
    protected:
        QVHostileStoreTest()
        {
            startProcessor();
            manager().handleCatalogReply (R"([{"id":7,"title":"Strings","version":"1.0.0"}])", {});
            // Whatever the catalogue reply told the listeners is dropped, because firstEvent reads
            // entry 0 and would otherwise return it as the outcome of a test's first call.
            listener.events.clear();
        }

        // The first thing the listeners were told after the call, waited for.
        juce::String firstEvent (int timeoutMs = 30000)
        {
            // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
            // value. After a time-out the failure is recorded and entry 0 of the empty list reads
            // as an empty string.
            EXPECT_TRUE (qvtest::pumpUntil ([this] { return ! listener.events.isEmpty(); }, timeoutMs));
            const auto event = listener.events[0];
            // Clears everything, not just the entry returned, so the next call waits for an event
            // of its own.
            listener.events.clear();
            return event;
        }

        // Scripts the first of the two requests a download makes: the store is asked for an
        // address, and the archive is then fetched from there.
        void offerDownloadAddress (const QVStoreStub::Reply& reply)
        {
            stub.script ("/store/api/products/7/download-url", reply);
        }

        // Scripts both requests of a download. The address points back at the stub, so the given
        // reply is what the archive request receives.
        void offerArchive (const QVStoreStub::Reply& reply)
        {
            offerDownloadAddress (QVStoreStub::reply (200, R"({"url":")" + stub.addressOf ("/files/Strings.zip") + R"("})"));
            stub.script ("/files/Strings.zip", reply);
        }
    };

TEST_F (QVHostileStoreTest, NestedJsonInAnyReplyIsRefusedWithASentence)
{
    // Both forms of the catalogue get the same answer, because the manager turns to the plain one
    // when the gzipped one is of no use and then reports how the plain one fared.
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, nestedJson));
    stub.script ("/store/product_catalog.json", QVStoreStub::reply (200, nestedJson));
    manager().downloadProductList();
    EXPECT_EQ (firstEvent(), "productListDownloadFailed: Unable to parse the Halvorind server's response.");

    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, nestedJson));
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: Unable to parse the Halvorind server's response.");

    // With 401 the body plays no part in the sentence; with 422 below, a body that cannot be read
    // gives way to the status and its name.
    stub.script ("/store/api/auth/login", QVStoreStub::reply (401, nestedJson));
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: The username or password you entered does not match our records.");

    stub.script ("/store/api/auth/login", QVStoreStub::reply (422, nestedJson));
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: The store answered with status 422 (Unprocessable Entity).");

    offerDownloadAddress (QVStoreStub::reply (200, nestedJson));
    manager().download ("7", false);
    // The comparison is exact, including the space after the last full stop.
    EXPECT_EQ (firstEvent(), "downloadFinished: false 7 Unable to parse a download URL for this sample library. ");
    // None of the three login replies above may leave a token behind.
    EXPECT_FALSE (manager().isLoggedIn());
}

TEST_F (QVHostileStoreTest, AnAnswerTooLargeForItsKindIsCutOffWhereItsLimitLies)
{
    // Created before the first request, so that the messages of every transfer in this test can be
    // looked up at its end.
    const qvtest::FreshLogger logger (200);

    // The limits are what is tried here: a slow machine's deadline must not end a transfer first.
    manager().setRequestDeadlineMs (120000);
    // Longer than one request's 120 second deadline, so a transfer that the deadline ended would
    // show up as a wrong sentence and not as a wait that ran out.
    constexpr int waitMs = 180000;

    // A 64 MB token, an endless catalogue and an endless download address.
    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":")" + juce::String::repeatedString ("a", 64 * 1024 * 1024) + "\"}"));
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent (waitMs), "loginFailed: The store sent more than 1 MB.");
    // A token over the limit is neither held in memory nor written to disk.
    EXPECT_FALSE (manager().isLoggedIn());
    EXPECT_FALSE (getTokenFile().exists());

    stub.script ("/store/product_catalog.json.gz", endless());
    stub.script ("/store/product_catalog.json", endless());
    // The stub's byte count keeps running and already holds the login's share, so only the
    // difference says what the catalogue cost.
    const auto sentBefore = stub.getBytesSent();
    manager().downloadProductList();
    EXPECT_EQ (firstEvent (waitMs), "productListDownloadFailed: The store sent more than 32 MB.");
    // Two endless replies are fetched, gzipped and plain. Each may cost the 32 MB limit plus what
    // was already under way when the manager hung up, hence the factor of 2.
    EXPECT_LT (stub.getBytesSent() - sentBefore, 2 * (QVOnlineManager::maxCatalogueBytes + QVStoreStub::bytesInFlightAtMost()));

    // A catalogue of a few kilobytes that unpacks to 40 MB.
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, "[" + juce::String::repeatedString (" ", 40 * 1024 * 1024) + "]"));
    // The unpacked 40 MB are over the 32 MB limit, although they are a valid empty list. The plain
    // catalogue is tried next, and its 404 text is what the listener hears: had the gzipped one
    // been accepted, no failure would be reported.
    stub.script ("/store/product_catalog.json", QVStoreStub::reply (404, "Not found"));
    manager().downloadProductList();
    EXPECT_EQ (firstEvent (waitMs), "productListDownloadFailed: Not found");

    // The download address has the small limit of 1 MB, like the login, and not the catalogue's 32
    // MB.
    offerDownloadAddress (endless());
    manager().download ("7", false);
    EXPECT_EQ (firstEvent (waitMs), "downloadFinished: false 7 Unable to find a download URL for this sample library. The store sent more than 1 MB.");

    // Each is in the log with what it was.
    const auto logged = logger.messages().joinIntoString ("\n");
    // The listener is told "The store sent more than", while the log words it as an answer that
    // "did not arrive", so both texts are checked separately.
    EXPECT_TRUE (logged.contains ("did not arrive: it sent more than 32 MB.")) << logged;
    EXPECT_TRUE (logged.contains ("did not arrive: it sent more than 1 MB.")) << logged;
}

TEST_F (QVHostileStoreTest, ADrippingAnswerEndsWithASentenceByItsDeadline)
{
    // Data keeps arriving the whole time, so a time-out that starts afresh with each byte would
    // not end these transfers; a deadline on the whole answer does.
    const auto body = juce::String::repeatedString ("x", 4000);

    stub.script ("/store/api/auth/login", dripping (body));
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: The store did not send its whole answer within 2 seconds.");

    stub.script ("/store/product_catalog.json.gz", dripping (body));
    stub.script ("/store/product_catalog.json", dripping (body));
    manager().downloadProductList();
    EXPECT_EQ (firstEvent(), "productListDownloadFailed: The store did not send its whole answer within 2 seconds.");

    offerDownloadAddress (dripping (body));
    manager().download ("7", false);
    EXPECT_EQ (firstEvent(), "downloadFinished: false 7 Unable to find a download URL for this sample library. "
                             "The store did not send its whole answer within 2 seconds.");

    // Here nothing arrives at all, which gets a sentence of its own: "did not answer" instead of
    // "did not send its whole answer".
    auto silent = QVStoreStub::reply (200);
    silent.silent = true;
    stub.script ("/store/api/auth/login", silent);
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: The store did not answer within 2 seconds.");
}

TEST_F (QVHostileStoreTest, ACatalogueOfMoreProductsThanTheStoreMayListIsRefusedWhole)
{
    juce::String catalogue ("[");

    // Runs from 1 to the limit plus one, so 20001 products. At about 25 characters each they come
    // to some 500 KB, far below 32 MB, so it is the count that refuses them and not the size.
    for (int i = 1; i <= QVOnlineManager::maxCatalogueProducts + 1; ++i)
        catalogue << (i > 1 ? "," : "") << R"({"id":)" << i << R"(,"title":"P"})";

    stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, catalogue + "]"));
    manager().downloadProductList();

    EXPECT_EQ (firstEvent(), "productListDownloadFailed: The store's catalogue lists 20001 products, more than the 20000 it may list.");
    // The single product is the one the fixture loaded. A list cut down to 20000, or one merged
    // with the old, would have another size. The ASSERT also guards the index in the next line.
    ASSERT_EQ (manager().getProducts().size(), 1);
    EXPECT_EQ (manager().getProducts()[0]->id, "7");
}

TEST_F (QVHostileStoreTest, AnArchiveAnsweredWithoutOneIsReportedWithItsStatus)
{
    // The status names are part of the expected text. 302 stands among the errors here: for an
    // archive a redirect counts as a failure.
    const std::pair<int, const char*> answers[] {
        { 302, "Unable to download the file. Status code: 302 (Found). The server sent no archive." },
        { 404, "Unable to download the file. Status code: 404 (Not Found). The server sent no archive." },
        { 500, "Unable to download the file. Status code: 500 (Internal Server Error). The server sent no archive." },
    };

    for (const auto& [status, expected] : answers)
    {
        SCOPED_TRACE (status);
        // The body is a complete library, so a download that looked at the body and not at the
        // status would install it and fail the database check below.
        auto answer = QVStoreStub::binaryReply (status, libraryArchive());
        // Matters for the 302: a redirect that was followed would reach the stub and be counted
        // under this path.
        answer.headers.set ("Location", stub.addressOf ("/files/Elsewhere.zip"));
        offerArchive (answer);

        manager().download ("7", false);
        EXPECT_EQ (firstEvent(), juce::String ("downloadFinished: false 7 ") + expected);
        EXPECT_TRUE (processor->getDatabase().getSampleLibrariesByProductId ("7").isEmpty());
        EXPECT_EQ (stub.countRequests ("/files/Elsewhere.zip"), 0);
    }
}

TEST_F (QVHostileStoreTest, ALoginErrorPageIsSaidInASentenceNotShown)
{
    // About 42000 characters, well inside the 1 MB limit, so the page arrives whole and leaving it
    // out of the message is a choice made on its content.
    const auto page = "<html><body>" + juce::String::repeatedString ("<p>Internal error</p>", 2000) + "</body></html>";
    stub.script ("/store/api/auth/login", QVStoreStub::reply (500, page));

    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: The store answered with status 500 (Internal Server Error).");
}

TEST_F (QVHostileStoreTest, ATokenOrAddressThatWouldChangeARequestIsRefused)
{
    const qvtest::FreshLogger logger (200);

    // A token with a line break would add a header of the server's choosing to every request.
    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":"abc\r\nX-Injected: 1","expires_in":86400})"));
    // In the raw string the line break is still written as JSON escapes; it becomes a real one
    // when the reply is parsed, so the token has to be checked after parsing.
    manager().login ("a@b.c", "secret");
    EXPECT_EQ (firstEvent(), "loginFailed: The server's response held an access token that cannot be used.");
    EXPECT_FALSE (manager().isLoggedIn());
    EXPECT_FALSE (getTokenFile().exists());

    // A further request is needed to show that the refused token is not in use, since the login
    // request went out before the token came.
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, "[]"));
    manager().downloadProductList();
    // The text does not matter here; the wait makes sure the catalogue request has been recorded
    // before the loop reads the list.
    firstEvent();

    for (const auto& request : stub.getRequests())
    {
        EXPECT_EQ (request.header ("X-Injected"), "") << request.path;
        EXPECT_EQ (request.header ("Authorization"), "") << request.path;
    }

    EXPECT_TRUE (logger.messages().joinIntoString ("\n").contains ("The store login in the server's response was refused: "
                                                                   "it holds a line break or another control character."));

    // One an earlier run kept is not sent either.
    stopProcessor();
    // Written straight to the file while no processor runs, so the one started next finds it as a
    // kept login. This literal is not raw, so it holds a real line break.
    ASSERT_TRUE (QVTokenFile (getTokenFile()).write ("abc\nX-Injected: 1"));
    startProcessor();
    // Drops the requests made so far, so that the one counted below is this call's.
    stub.clearRequests();
    qvtest::CallResult result;
    // The third argument says that no account is needed. The call is therefore sent without a
    // token instead of being refused, and its headers can be examined.
    manager().doQVCall (manager().makeStoreUrl ("/api/thing"), false, false, false, result.recorder());
    ASSERT_TRUE (qvtest::pumpUntil ([&result] { return result.called; }));
    ASSERT_EQ (stub.getRequests().size(), 1u);
    EXPECT_EQ (stub.getRequests()[0].header ("Authorization"), "");
    EXPECT_EQ (stub.getRequests()[0].header ("X-Injected"), "");

    // A product id or an archive address that would change the request is not used.
    manager().handleCatalogReply (R"([{"id":"7/../../api/auth/refresh","title":"Odd"},{"id":7,"title":"Strings"}])", {});
    listener.events.clear();
    // The id becomes part of the request's path, where its ".." steps would lead out of the
    // products folder to another address of the store.
    manager().download ("7/../../api/auth/refresh", false);
    EXPECT_EQ (firstEvent(), "downloadFinished: false 7/../../api/auth/refresh This sample library cannot be downloaded: "
                             "the store gave it an unusable id.");

    offerDownloadAddress (QVStoreStub::reply (200, R"({"url":")" + stub.addressOf ("/files/Strings.zip") + R"(\r\nX-Injected: 1"})"));
    manager().download ("7", false);
    EXPECT_EQ (firstEvent(), "downloadFinished: false 7 The download address the store gave for this sample library cannot be used.");
    // The address is refused as a whole: it is not cut at the line break and fetched up to there.
    EXPECT_EQ (stub.countRequests ("/files/Strings.zip"), 0);
}

// The archive's disk keeps its room however long the server goes on: an endless archive
// stops where the disk's reserve begins, with a sentence saying so.
TEST (QVHostileArchive, AnEndlessArchiveStopsWhereTheDiskMustKeepItsRoom)
{
    // The folder is declared before the disk, so it is destroyed after it, once the mount inside
    // it has been dealt with.
    qvtest::TempFolder temp;
    qvtest::ScopedSmallDisk disk (temp / "Small", "size=100m");

    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";

    struct Listener : juce::URL::DownloadTaskListener
    {
        // The result is stored before done is set, so whoever sees done also sees the right
        // result. Both are atomic because the call may come from another thread than the one
        // waiting.
        void finished (juce::URL::DownloadTask*, bool success) override  { succeeded = success; done = true; }
        std::atomic<bool> done { false }, succeeded { false };
    };

    QVStoreStub stub;
    stub.script ("/files/Endless.zip", endless());

    // Declared before the transfer, which is given a reference to it, so that it outlives the
    // transfer.
    Listener listener;
    const auto target = temp / "Small/Endless.zip";
    auto transfer = QVArchiveTransfer::start (juce::URL (stub.addressOf ("/files/Endless.zip")), target, listener, 1000);
    ASSERT_NE (transfer, nullptr);
    ASSERT_TRUE (qvtest::pumpUntil ([&listener] { return listener.done.load(); }, 60000));

    EXPECT_FALSE (listener.succeeded.load());
    // The status is 200, so the server did nothing that counts as an error and the reason given is
    // the disk's.
    EXPECT_TRUE (transfer->getFailure().startsWith ("Unable to download the file. Status code: 200 (OK). The archive was not kept: "
                                                    "the disk holding " + (temp / "Small").getFullPathName() + " is full: "))
        << transfer->getFailure();
    // Of the disk's 100 MB the file may take 64 MB and 1 MB of slack, which leaves at least 35 MB.
    // A file that has already been removed has size 0 and passes as well.
    EXPECT_LE (target.getSize(), 64 * 1024 * 1024 + 1024 * 1024);
}

// A product's archive may hold any number of files: it is unpacked and installed behind the
// loading dialog, with progress, while the window's own timers keep running.
TEST_F (QVHostileStoreTest, AProductOf65000EntriesIsInstalledBehindTheLoadingDialog)
{
    qvtest::TempFolder temp;
    std::vector<qvtest::RawZipEntry> entries { qvtest::storedEntry ("Strings/A.qvpreset", "<Quorvantelisk/>") };

    // Counting from 1 gives 64999 files, 65000 entries with the preset. That stays below the 65535
    // that a plain zip's 16-bit entry count can express.
    for (int i = 1; i < 65000; ++i)
        entries.push_back (qvtest::storedEntry ("Strings/Samples/" + juce::String (i) + ".txt", "x"));

    juce::MemoryBlock body;
    ASSERT_TRUE (qvtest::writeRawZip (temp / "Strings.zip", entries).loadFileAsData (body));
    offerArchive (QVStoreStub::binaryReply (200, body));

    auto& files = processor->getFileManager();
    // Set before the download starts, so that the library is installed in the temporary folder.
    files.sampleLibraryDirectory = temp / "Library";
    files.sampleLibraryDirectory.createDirectory();
    manager().setRequestDeadlineMs (60000);

    // Counts what the window's thread sees while the installation runs.
    struct Watch : juce::Timer
    {
        // The timer fires on the message thread, which is also the one pumping in firstEvent, so
        // the plain counters need no lock. If the installation blocked that thread, no ticks would
        // be counted.
        explicit Watch (QVFileManager& fileManager) : files (fileManager) { startTimer (20); }
        // JUCE wants a timer stopped before its derived part is gone; otherwise a late callback
        // could reach destroyed members.
        ~Watch() override { stopTimer(); }

        void timerCallback() override
        {
            // Ticks during the download itself do not count, as they would say nothing about the
            // installation.
            if (! files.isOpeningInBackground())
                return;

            ++ticksWhileInstalling;
            const auto progress = files.loadState.progress.load();
            // Once true it stays true. The ends are left out because 0 and 1 could be seen without
            // any progress being reported in between.
            sawProgressBetween = sawProgressBetween || (progress > 0.0 && progress < 1.0);
        }

        QVFileManager& files;
        int ticksWhileInstalling = 0;
        bool sawProgressBetween = false;
    } watch (files);

    manager().download ("7", false);
    EXPECT_EQ (firstEvent (240000), "downloadFinished: true 7 ");

    EXPECT_GT (watch.ticksWhileInstalling, 5);
    EXPECT_TRUE (watch.sawProgressBetween);
    // By the time the listener hears of success the background work must be over, not merely
    // nearly done.
    EXPECT_FALSE (files.isOpeningInBackground());

    const auto rows = processor->getDatabase().getSampleLibrariesByProductId ("7");
    ASSERT_EQ (rows.size(), 1);
    // The 65000 entries less the preset, which lies one folder above Samples.
    EXPECT_EQ (rows[0].file_url.getLocalFile().getChildFile ("Samples").getNumberOfChildFiles (juce::File::findFiles), 64999);
}

} // namespace qvhostilestoretest

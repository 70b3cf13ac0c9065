/*
 * Tests the account side of the online manager against a scripted store stub, and the token file
 * on its own. A manager test scripts the replies, starts the processor, calls the manager and
 * pumps until the stub's request log or the listener's events show that the reply has arrived;
 * then it compares requests, events, settings file and token file. Anything that stands for an
 * earlier run must be on disk before startProcessor(). Table tests reuse one stub and one
 * listener, so each round must clear what it counts. Tests move the variable now instead of
 * waiting.
 */
#include "online/QVOnlineTestHelpers.h"

#include "shared/QVLoggerTestHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using qvtest::QVStoreStub;

    // Counted in milliseconds, like now and the stored expiry: 59 minutes are 59 * 60000 =
    // 3540000.
    constexpr juce::int64 minute = 60 * 1000;

    class QVAccountTest : public qvtest::OnlineManagerTest
    {
    protected:
        // Reads through a QVTokenFile of its own, so the answer is what is on disk and not what
        // the manager holds in memory. A failed read gives the marker text and a missing file an
        // empty string, so a test that expects no token cannot pass on a read error.
        static juce::String storedToken()
        {
            return QVTokenFile (getTokenFile()).read().value_or ("<unreadable>");
        }

        // Gives the permission bits of the token file, or -1 if stat() fails, which no real mode
        // can equal. The mask 0777 drops the file type bits, so an owner-only file compares equal
        // to 0600.
        static int tokenFileMode()
        {
            struct stat info {};
            return ::stat (getTokenFile().getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
        }

        void scriptEmptyCatalogue()
        {
            stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, "[]"));
        }
    };
}

TEST_F (QVAccountTest, ALoginStoresTheTokenOutsideTheSettingsAndFetchesTheCatalogue)
{
    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":"T1","expires_in":7200})"));
    scriptEmptyCatalogue();
    startProcessor();

    manager().login ("a@b.c", "pw");
    // Reaching the stub is not the end: the second wait gives the manager time to apply the reply.
    // Its result is not checked because the exact event list below fails if the event is missing.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return stub.countRequests ("/store/product_catalog.json.gz") == 1; }));
    qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); });

    const auto requests = stub.getRequests();
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].path, "/store/api/auth/login");
    EXPECT_EQ (requests[0].body, "email=a%40b.c&password=pw");
    EXPECT_EQ (requests[0].header ("Accept"), "application/json");
    EXPECT_EQ (requests[0].header ("Authorization"), "");
    EXPECT_EQ (requests[1].method, "GET");
    EXPECT_EQ (requests[1].header ("Authorization"), "Bearer T1");

    EXPECT_EQ (listener.events.joinIntoString (","), "loggedIn,productListChanged");
    EXPECT_TRUE (manager().isLoggedIn());
    EXPECT_EQ (manager().getEmail(), "a@b.c");

    EXPECT_EQ (readSetting ("loginEmail"), "a@b.c");
    // The reply counts in seconds from now, the setting holds an absolute time in milliseconds:
    // 7200 becomes now + 7200000.
    EXPECT_EQ (readSetting ("loginJwtExpiresAt"), juce::String (now + 7200 * 1000));
    EXPECT_FALSE (settingsFileText().contains ("T1"));
    EXPECT_FALSE (settingsFileText().contains ("loginJwtToken"));
    EXPECT_EQ (storedToken(), "T1");
    EXPECT_EQ (tokenFileMode(), 0600);

    // Nothing the login wrote to the log gives the token or the password away.
    const auto log = QVLogger::getInstance()->getLogFile().loadFileAsString();
    EXPECT_FALSE (log.contains ("T1"));
    EXPECT_FALSE (log.contains ("password=pw"));
}

TEST_F (QVAccountTest, AFailedLoginIsExplained)
{
    struct Case
    {
        const char* name;
        QVStoreStub::Reply reply;
        juce::String message;
    };

    // An error or message text outweighs a token: the two rows that also send X still fail, and X
    // must not be stored. Status 401 and a 200 reply whose error is "unauthorized" are worded
    // differently. If the body is empty, as in the last row, a general text takes over.
    const Case cases[] {
        { "wrong password",     QVStoreStub::reply (401, R"({"error":"Unauthorized"})"),     "The username or password you entered does not match our records." },
        { "html page",          QVStoreStub::reply (200, "<html>"),                           "Unable to parse the Halvorind server's response." },
        { "unauthorised reply", QVStoreStub::reply (200, R"({"error":"unauthorized"})"),     "The username or password you have entered is invalid." },
        { "error and token",    QVStoreStub::reply (200, R"({"error":"bad","access_token":"X"})"), "The token was not valid. Server response: bad" },
        { "message and token",  QVStoreStub::reply (200, R"({"message":"m","access_token":"X"})"), "Server response: m" },
        { "no token",           QVStoreStub::reply (200, R"({"expires_in":60})"),            "The server's response did not contain the expected access token." },
        { "server error",       QVStoreStub::reply (500, R"({"message":"down"})"),           "Server response: down" },
        { "empty error text",   QVStoreStub::reply (500, ""),                                 "An unknown error occurred when trying to reach the Halvorind server." },
    };

    startProcessor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listener.events.clear();
        stub.script ("/store/api/auth/login", c.reply);

        manager().login ("a@b.c", "pw");
        ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! listener.events.isEmpty(); }));

        EXPECT_EQ (listener.events.joinIntoString (","), "loginFailed: " + c.message);
        EXPECT_FALSE (manager().isLoggedIn());
        EXPECT_EQ (storedToken(), "");
        EXPECT_EQ (readSetting ("loginEmail"), "");
    }

    // Checked once after the loop: the request log is not cleared between rounds, so this covers
    // all eight failures.
    EXPECT_EQ (stub.countRequests ("/store/product_catalog.json.gz"), 0);
}

TEST_F (QVAccountTest, ALoginAnswered201LogsInLike200)
{
    stub.script ("/store/api/auth/login", QVStoreStub::reply (201, R"({"access_token":"T1","expires_in":60})"));
    scriptEmptyCatalogue();
    startProcessor();

    manager().login ("a@b.c", "pw");
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("loggedIn"); }));
    EXPECT_EQ (storedToken(), "T1");
}

TEST_F (QVAccountTest, RegistrationReportsOnlyToItsCallback)
{
    struct Case
    {
        const char* name;
        QVStoreStub::Reply reply;
        bool success;
        int status;
        juce::String errorMessage;
        juce::String token;
    };

    // Field messages are joined in the order sent, each followed by a space, which gives "taken
    // short " with one at the end. If errors is not an object, the message is used instead. A 201
    // without a token is a success, but a 200 without one is not. The row with a token must stay
    // last, because what it stores is not removed and would show up in any row after it.
    const Case cases[] {
        { "field errors",      QVStoreStub::reply (422, R"({"errors":{"email":["taken"],"password":["short"]}})"), false, 422, "taken short ", "" },
        { "no errors object",  QVStoreStub::reply (422, R"({"errors":"no","message":"Invalid"})"),                false, 422, "Server response: Invalid", "" },
        { "created, no token", QVStoreStub::reply (201, R"({"ok":true})"),                                        true,  201, "", "" },
        { "no token",          QVStoreStub::reply (200, R"({})"),                                                 false, 200, "The server's response did not contain the expected access token.", "" },
        { "token",             QVStoreStub::reply (200, R"({"access_token":"R1","expires_in":60})"),              true,  200, "", "R1" },
    };

    startProcessor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this, getRequests()[0] below would still be the first round's request.
        stub.clearRequests();
        stub.script ("/store/api/auth/register", c.reply);

        qvtest::CallResult result;
        manager().registerUser ("n@b.c", "Ann", "Lee", "secret", result.recorder());
        ASSERT_TRUE (qvtest::pumpUntil ([&result] { return result.called; }));

        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.statusCode, c.status);
        EXPECT_EQ (result.errorMessage, c.errorMessage);
        EXPECT_EQ (storedToken(), c.token);
        EXPECT_EQ (readSetting ("loginEmail"), c.token.isEmpty() ? "" : "n@b.c");
        EXPECT_EQ (stub.getRequests()[0].body, "email=n%40b.c&password=secret&first_name=Ann&last_name=Lee");
    }

    // The last row did store a token, yet registering raises no login event and starts no
    // catalogue download; the outcome goes to the callback alone.
    EXPECT_TRUE (listener.events.isEmpty());
    EXPECT_EQ (stub.countRequests ("/store/product_catalog.json.gz"), 0);
}

TEST_F (QVAccountTest, TheStartUpCheckKeepsATokenWithAnHourLeftAndRefreshesOthers)
{
    struct Case
    {
        const char* name;
        juce::String token;
        juce::String storedExpiry;       // relative minutes, or as written
        QVStoreStub::Reply refreshReply;
        int refreshes;
        juce::String events;
        bool catalogueFetched;
        juce::String catalogueToken;
    };

    const auto fresh = QVStoreStub::reply (200, R"({"access_token":"T2","expires_in":7200})");

    // An hour left is enough and the limit itself counts: 60 minutes keep T, 59 ask for T2. An
    // expiry of zero, a negative one or a text without a number leads to a refresh as well. After
    // a refused refresh the catalogue is still fetched, without a token; after the reply about a
    // blacklisted token nothing is fetched and no event comes.
    const Case cases[] {
        { "61 minutes left",   "T", "+61",  fresh, 0, "loggedIn,productListChanged", true, "T" },
        { "60 minutes left",   "T", "+60",  fresh, 0, "loggedIn,productListChanged", true, "T" },
        { "59 minutes left",   "T", "+59",  fresh, 1, "loggedIn,productListChanged", true, "T2" },
        { "expiry 0",          "T", "0",    fresh, 1, "loggedIn,productListChanged", true, "T2" },
        { "expiry negative",   "T", "-5",   fresh, 1, "loggedIn,productListChanged", true, "T2" },
        { "expiry no number",  "T", "soon", fresh, 1, "loggedIn,productListChanged", true, "T2" },
        { "refresh refused",   "T", "+59",  QVStoreStub::reply (401, R"({"message":"no"})"), 1, "productListChanged", true, "" },
        { "blacklisted",       "T", "+59",  QVStoreStub::reply (500, R"({"message":"The token has been blacklisted"})"), 1, "", false, "" },
        { "no token at all",   "",  "",     fresh, 0, "productListChanged", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Stopped first, so that no running processor holds or rewrites the files while they are
        // deleted; the next one must find only what this round writes.
        stopProcessor();
        getTokenFile().deleteFile();
        getSettingsFile().deleteFile();
        listener.events.clear();
        stub.clearRequests();

        if (c.token.isNotEmpty())
        {
            ASSERT_TRUE (QVTokenFile (getTokenFile()).write (c.token));
        }

        // A leading + marks minutes from now. Any other text is stored as written, so the manager
        // has to cope with "soon" and "-5" itself.
        const auto expiry = c.storedExpiry.startsWithChar ('+') ? juce::String (now + c.storedExpiry.getLargeIntValue() * minute)
                                                                 : c.storedExpiry;
        if (expiry.isNotEmpty())
            writeSettings ({ { "loginJwtExpiresAt", expiry } });

        stub.script ("/store/api/auth/refresh", c.refreshReply);
        stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, "[]"));
        startProcessor();

        const qvtest::FreshLogger logger (QVLogger::warning);
        manager().refreshTokenAndDownloadCatalogIfNeeded();

        // The refresh and a catalogue are waited for as long as a loaded machine may need;
        // where no catalogue comes, a moment after the refresh gives a wrong one the chance
        // to show.
        qvtest::pumpUntil ([this, &c] { return stub.countRequests ("/store/api/auth/refresh") >= c.refreshes; });
        qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }, c.catalogueFetched ? 10000 : 1500);

        EXPECT_EQ (stub.countRequests ("/store/api/auth/refresh"), c.refreshes);
        EXPECT_EQ (listener.events.joinIntoString (","), c.events);
        EXPECT_EQ (stub.countRequests ("/store/product_catalog.json.gz"), c.catalogueFetched ? 1 : 0);

        for (const auto& request : stub.getRequests())
        {
            if (request.path == "/store/api/auth/refresh")
            {
                // The refresh is authorised by the token it is to replace, so T is expected here
                // even where T2 goes out afterwards.
                EXPECT_EQ (request.header ("Authorization"), "Bearer T");
            }

            if (request.path == "/store/product_catalog.json.gz")
            {
                EXPECT_EQ (request.header ("Authorization"), c.catalogueToken.isEmpty() ? juce::String() : "Bearer " + c.catalogueToken);
            }
        }

        const auto warnings = logger.messages();

        if (juce::String (c.name) == "blacklisted")
        {
            ASSERT_EQ (warnings.size(), 1);
            EXPECT_TRUE (warnings[0].startsWith ("Not logged in. Status code: 500")) << warnings[0];
        }
    }
}

TEST_F (QVAccountTest, TheCheckReadsTheTokenAgainSoAnotherInstancesLoginIsSeen)
{
    // Two hours are above the one-hour limit, so the check has no reason to refresh and the token
    // it sends is the one it read.
    storeEarlierLogin ("A", 2 * 3600 * 1000);
    scriptEmptyCatalogue();
    startProcessor();

    // Another instance stores a newer token meanwhile.
    ASSERT_TRUE (QVTokenFile (getTokenFile()).write ("B"));

    manager().refreshTokenAndDownloadCatalogIfNeeded();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return stub.countRequests ("/store/product_catalog.json.gz") == 1; }));
    EXPECT_EQ (stub.getRequests().back().header ("Authorization"), "Bearer B");
    EXPECT_TRUE (manager().isLoggedIn());
    // The first download must be fully applied before the events are cleared, or its late
    // productListChanged would land in the second half of the test.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }));

    // Another instance logs out: this one follows at its next check.
    ASSERT_TRUE (QVTokenFile (getTokenFile()).remove());
    listener.events.clear();
    // Two hours later the catalogue is due again, and the stored expiry is reached exactly. A
    // token still held would therefore have caused a refresh; the count of 0 below shows that the
    // missing file was noticed first.
    now += 2 * 3600 * 1000;
    manager().refreshTokenAndDownloadCatalogIfNeeded();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return stub.countRequests ("/store/product_catalog.json.gz") == 2; }));

    EXPECT_FALSE (manager().isLoggedIn());
    EXPECT_TRUE (listener.events.contains ("loggedOut"));
    EXPECT_EQ (stub.countRequests ("/store/api/auth/refresh"), 0);
    EXPECT_EQ (stub.getRequests().back().header ("Authorization"), "");
}

TEST_F (QVAccountTest, ALoginTheTokenStoreRefusesLastsForThisRun)
{
    // A folder where the token file belongs: nothing can be written there.
    ASSERT_TRUE (getTokenFile().createDirectory());
    // The guard also runs when an ASSERT leaves the test early; otherwise the folder would stay in
    // the way of the token file in later tests.
    const auto cleanUp = juce::ScopeGuard { [] { getTokenFile().deleteRecursively(); } };

    // Valid for 4 hours: after the 3601 seconds added below, 10799 are left, well above the hour
    // that would call for a refresh.
    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":"T1","expires_in":14400})"));
    scriptEmptyCatalogue();
    startProcessor();

    manager().login ("a@b.c", "pw");
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }));
    EXPECT_TRUE (manager().isLoggedIn());
    EXPECT_FALSE (settingsFileText().contains ("T1"));

    // The check has nothing to read back, so it keeps the token it holds.
    now += 3601 * 1000;
    listener.events.clear();
    manager().refreshTokenAndDownloadCatalogIfNeeded();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }));
    EXPECT_FALSE (listener.events.contains ("loggedOut"));
    EXPECT_EQ (stub.getRequests().back().header ("Authorization"), "Bearer T1");
}

TEST_F (QVAccountTest, ATokenInTheSettingsFileMovesToTheTokenStoreAtStart)
{
    writeSettings ({ { "loginEmail", "a@b.c" }, { "loginJwtToken", "OLD" },
                     { "loginJwtExpiresAt", juce::String (now + 2 * 3600 * 1000) } });
    scriptEmptyCatalogue();
    startProcessor();

    // The move happens during the start, before any check runs: key and value leave the settings,
    // and the token file gets the same owner-only mode as after a login.
    EXPECT_FALSE (settingsFileText().contains ("loginJwtToken"));
    EXPECT_FALSE (settingsFileText().contains ("OLD"));
    EXPECT_EQ (storedToken(), "OLD");
    EXPECT_EQ (tokenFileMode(), 0600);
    EXPECT_EQ (manager().getEmail(), "a@b.c");

    manager().refreshTokenAndDownloadCatalogIfNeeded();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return stub.countRequests ("/store/product_catalog.json.gz") == 1; }));
    EXPECT_EQ (stub.getRequests().back().header ("Authorization"), "Bearer OLD");
}

TEST_F (QVAccountTest, LogoutForgetsEverythingEvenWhenNobodyWasLoggedIn)
{
    storeEarlierLogin ("T", 2 * 3600 * 1000);
    startProcessor();

    // The second round logs out with nothing stored. It must still report loggedOut once and must
    // not fail over the missing token file or settings.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        listener.events.clear();
        manager().logout();

        EXPECT_EQ (listener.events.joinIntoString (","), "loggedOut");
        EXPECT_FALSE (manager().isLoggedIn());
        EXPECT_EQ (manager().getEmail(), "");
        EXPECT_FALSE (getTokenFile().exists());
        EXPECT_FALSE (settingsFileText().contains ("loginEmail"));
        EXPECT_FALSE (settingsFileText().contains ("loginJwtExpiresAt"));
    }

    // Nothing was sent, and no token goes out afterwards.
    stub.script ("/store/api/thing", QVStoreStub::reply (200, "{}"));
    qvtest::CallResult result;
    manager().doQVCall (manager().makeStoreUrl ("/api/thing"), false, false, false, result.recorder());
    ASSERT_TRUE (qvtest::pumpUntil ([&result] { return result.called; }));
    ASSERT_EQ (stub.getRequests().size(), 1u);
    EXPECT_EQ (stub.getRequests()[0].header ("Authorization"), "");
}

TEST_F (QVAccountTest, TheAutoLoginAddressNeedsALoginAndAWebSiteTheStoreMayUse)
{
    storeEarlierLogin ("T", 2 * 3600 * 1000);
    scriptEmptyCatalogue();
    startProcessor();

    // A token is held but not yet confirmed: no address.
    EXPECT_TRUE (manager().getAutoLoginUrl ("/my-account/").isEmpty());

    manager().refreshTokenAndDownloadCatalogIfNeeded();
    // No pumping in between: with two hours left the check confirms the login before it returns,
    // not when the catalogue arrives.
    ASSERT_TRUE (manager().isLoggedIn());

    processor->getUserSettings()->setValue ("storeWebsiteUrl", "https://www.halvorind.example");
    const auto address = manager().getAutoLoginUrl ("/my-account/");
    EXPECT_EQ (address.getDomain(), "www.halvorind.example");
    EXPECT_EQ (address.getParameterValues()[address.getParameterNames().indexOf ("JWT")], "T");
    EXPECT_EQ (address.getParameterValues()[address.getParameterNames().indexOf ("redirectUrl")], "{{site_url}}/my-account/");
    EXPECT_EQ (address.getParameterValues()[address.getParameterNames().indexOf ("rest_route")], "/token-login/v1/autologin");

    // The host is the same as above and only the scheme differs; without https no address is
    // handed out, and so no token.
    processor->getUserSettings()->setValue ("storeWebsiteUrl", "http://www.halvorind.example");
    EXPECT_TRUE (manager().getAutoLoginUrl ("/my-account/").isEmpty());
}

TEST_F (QVAccountTest, TheDeviceTokenGoesOutWithTheRequestDigest)
{
    stub.script ("/store/api/push-notifications/save-token", QVStoreStub::reply (500, R"({"message":"nope"})"));
    startProcessor();
    const qvtest::FreshLogger logger (QVLogger::warning);

    manager().registerDeviceToken ("");
    qvtest::pumpFor (200);   // time for a request that must not be made
    EXPECT_TRUE (stub.getRequests().empty());

    manager().registerDeviceToken ("D1");
    // Two warnings: one from the blank token, which was refused without a request, and one from
    // the failed send.
    ASSERT_TRUE (qvtest::pumpUntil ([&logger] { return logger.messages().size() == 2; }));

    const auto request = stub.getRequests().at (0);
    EXPECT_EQ (request.body, "token=D1&k=" + manager().makeRequestTimeDigest());

    const auto messages = logger.messages();
    EXPECT_EQ (messages[0], "registerDeviceToken() called with blank token.");
    EXPECT_EQ (messages[1], "Unable to send device token to QV servers. HTTP Status: 500 Error message: Server response: nope");
}

TEST (QVTokenFile, TheTokenFileIsOwnerOnlyAndReplacedWhole)
{
    qvtest::TempFolder folder;
    const auto file = folder / "StoreLoginToken";
    QVTokenFile store (file);

    // A missing file is not an error: read() returns a value, the empty string. No value at all is
    // kept for a file that exists but cannot be accepted.
    EXPECT_EQ (store.read().value_or ("<failed>"), "");

    // Even with a umask that would let everybody read new files.
    const auto oldMask = ::umask (0);
    // umask() applies to the whole process, so the old one is put back right after the write,
    // before anything else creates a file.
    EXPECT_TRUE (store.write ("first"));
    ::umask (oldMask);

    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    EXPECT_TRUE (store.write ("second"));
    EXPECT_EQ (store.read().value_or ("<failed>"), "second");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file stays";

    EXPECT_TRUE (store.remove());
    EXPECT_TRUE (store.remove());
    EXPECT_FALSE (file.exists());

    // A link put in the file's place is not followed.
    const auto elsewhere = folder / "elsewhere";
    elsewhere.replaceWithText ("not a token");
    ASSERT_TRUE (elsewhere.createSymbolicLink (file, true));
    EXPECT_FALSE (store.read().has_value());
}

// A pipe or an oversized file in the token file's place: the read answers at once, says
// why, and a new login can still be saved over it.
TEST (QVTokenFile, APipeOrAnOversizedFileIsRefusedAtOnce)
{
    qvtest::TempFolder folder;
    const auto file = folder / "StoreLoginToken";
    QVTokenFile store (file);

    const struct { const char* name; std::function<void()> make; const char* reason; } cases[] =
    {
        { "fifo",      [&file] { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
                       "is a pipe, device or socket, not a regular file" },
        { "oversized", [&file] { file.replaceWithText ({});
                                 // Growing the empty file with truncate() gives it a size of
                                 // 1048576 bytes, above the limit of 65536, without writing them.
                                 ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 1024 * 1024), 0); },
                       "is larger than 65536 bytes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // mkfifo() needs a free path, and the oversized case must not start from the token saved
        // in the round before.
        file.deleteFile();
        c.make();

        qvtest::FreshLogger logger (200);
        // Opening a pipe for reading normally waits for a writer, and here there is none, so a
        // read that did not refuse it would hang the test.
        EXPECT_FALSE (store.read().has_value());
        EXPECT_TRUE (logger.messages().joinIntoString ("\n").contains (c.reason)) << logger.messages().joinIntoString ("\n");

        EXPECT_TRUE (store.write ("fresh"));
        EXPECT_EQ (store.read().value_or ("<failed>"), "fresh");
    }
}

/*
 * These tests send calls through the online manager to a stub store on this computer and compare
 * what the callback receives with what the stub recorded. The fixture starts a processor, and its
 * call helper pumps the message loop until the reply is in, so a test scripts the stub first and
 * reads its requests afterwards. Tests that need a login stop the processor, store a token and
 * start it again. The address rule is tried twice: through real calls that must not arrive, and
 * directly on the function that decides.
 */
#include "online/QVOnlineTestHelpers.h"

#include "online/QVStoreAddresses.h"

#include <juce_cryptography/juce_cryptography.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using qvtest::QVStoreStub;

    // A loopback port that refuses connections for as long as the object lives.
    class RefusingPort
    {
    public:
        // Binding to port 0 lets the system pick a free one, which getsockname then reads back.
        // The socket is bound but does not listen, so connections are refused, and holding it
        // keeps other programs from taking the port meanwhile.
        RefusingPort()
        {
            socketHandle = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            // Passed by value to bind but by address to getsockname, which reads it as the room
            // available and writes back the size used.
            socklen_t length = sizeof (address);
            ::bind (socketHandle, reinterpret_cast<sockaddr*> (&address), length);
            ::getsockname (socketHandle, reinterpret_cast<sockaddr*> (&address), &length);
            // The port is kept in network byte order in the address and must be turned round
            // before it can go into a URL.
            port = ntohs (address.sin_port);
        }

        ~RefusingPort() { ::close (socketHandle); }

        int socketHandle = -1, port = 0;
    };

    // The processor started here has no login; tests that need one replace it.
    class QVOnlineRequestTest : public qvtest::OnlineManagerTest
    {
    protected:
        QVOnlineRequestTest() { startProcessor(); }

        // Turns the asynchronous call into a waiting one. If no reply comes in time, the failure
        // is recorded with the URL and the result is returned with called still false, so the test
        // goes on to its own checks.
        qvtest::CallResult call (const juce::URL& url, bool post, bool requiresAccount, int timeoutMs = 5000)
        {
            qvtest::CallResult result;
            manager().doQVCall (url, post, requiresAccount, false, result.recorder());
            EXPECT_TRUE (qvtest::pumpUntil ([&result] { return result.called; }, timeoutMs)) << url.toString (true);
            return result;
        }
    };
}

TEST_F (QVOnlineRequestTest, AnAccountCallWithoutATokenIsRefusedBeforeItReturns)
{
    qvtest::CallResult result;
    manager().doQVCall (manager().makeStoreUrl ("/api/auth/refresh"), true, true, false, result.recorder());

    // Nothing has pumped the message loop yet, so the callback must have run inside doQVCall
    // itself.
    EXPECT_TRUE (result.called);
    EXPECT_FALSE (result.success);
    // -1 stands for a call that was refused for lack of a token; a call that was tried and got no
    // connection reports 0, as the next test shows.
    EXPECT_EQ (result.statusCode, -1);
    EXPECT_EQ (result.responseText, "");
    EXPECT_EQ (result.errorMessage, "This API call requires authentication.");
    EXPECT_EQ (result.headers.size(), 0);

    qvtest::pumpFor (300);   // time for a request that must not be made
    EXPECT_TRUE (stub.getRequests().empty());
}

TEST_F (QVOnlineRequestTest, RepliesReachTheCallerAsSuccessOrWithTheServersExplanation)
{
    RefusingPort refusing;

    // The stub takes the request but sends nothing, so the body "late" must not turn up anywhere.
    auto silent = QVStoreStub::reply (200, "late");
    silent.silent = true;

    struct Case
    {
        const char* name;
        QVStoreStub::Reply reply;
        bool refused;
        bool success;
        int status;
        juce::String errorMessage;
    };

    // For an error status the text is chosen in steps: a "message" wins over an "error", an
    // "error" alone is used, and when both are empty the body is passed on as it came. So
    // {"error":"x","message":"y"} gives "Server response: y", while plain text stands without that
    // prefix.
    const Case cases[] {
        { "200 body",            QVStoreStub::reply (200, "fine"),                           false, true,  200, "" },
        { "302 counts as success", QVStoreStub::reply (302, ""),                            false, true,  302, "" },
        { "message wins",        QVStoreStub::reply (422, R"({"error":"x","message":"y"})"), false, false, 422, "Server response: y" },
        { "error alone",         QVStoreStub::reply (422, R"({"error":"x"})"),               false, false, 422, "Server response: x" },
        { "both empty",          QVStoreStub::reply (422, R"({"error":"","message":""})"),   false, false, 422, R"({"error":"","message":""})" },
        { "plain text",          QVStoreStub::reply (404, "Not here"),                       false, false, 404, "Not here" },
        { "silent",              silent,                                                     false, false, 0,   "Unknown error when trying to connect." },
        { "refused",             {},                                                         true,  false, 0,   "Unknown error when trying to connect." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stub.script ("/store/api/thing", c.reply);

        // The refused case goes to the port where nobody listens, so its empty scripted reply is
        // not used.
        const auto url = c.refused ? juce::URL ("http://127.0.0.1:" + juce::String (refusing.port) + "/store/api/thing")
                                   : manager().makeStoreUrl ("/api/thing");
        const auto result = call (url, false, false);

        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.statusCode, c.status);
        EXPECT_EQ (result.errorMessage, c.errorMessage);

        // The silent and refused cases have status 0 and no body to compare.
        if (c.status >= 200 && ! c.reply.silent)
        {
            EXPECT_EQ (result.responseText, c.reply.body);
        }
    }
}

TEST_F (QVOnlineRequestTest, EveryCallCarriesTheTokenOnceOneIsHeld)
{
    // The fixture's processor was started without a login. It is stopped before the token is
    // stored, so that the next one finds it when it starts.
    stopProcessor();
    storeEarlierLogin ("T", 24 * 3600 * 1000);
    startProcessor();

    stub.script ("/store/api/thing", QVStoreStub::reply (200, "{}"));

    // With the account and without: both carry the token.
    call (manager().makeStoreUrl ("/api/thing"), false, true);
    // The parameter of a POST travels in the body as "k=1", which the last checks confirm.
    call (manager().makeStoreUrl ("/api/thing").withParameter ("k", "1"), true, false);

    const auto requests = stub.getRequests();
    // Exactly the two calls: with a stored login, starting the processor has sent nothing of its
    // own here. The order checked below is the order of the calls.
    ASSERT_EQ (requests.size(), 2u);

    for (const auto& request : requests)
    {
        EXPECT_EQ (request.header ("Accept"), "application/json");
        EXPECT_EQ (request.header ("Authorization"), "Bearer T");
    }

    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[1].method, "POST");
    EXPECT_EQ (requests[1].body, "k=1");
    EXPECT_EQ (requests[1].header ("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F (QVOnlineRequestTest, AnUnauthorisedAccountCallStartsOneRefreshWhoseOutcomeTheCallerGets)
{
    // The success and status fields describe what the caller of the first request gets, which
    // after a refresh is the refresh's result and not the original 401. An empty tokenAfterwards
    // means that no token is held any more.
    struct Case
    {
        const char* name;
        QVStoreStub::Reply refreshReply;
        bool requiresAccount;
        int refreshes;
        bool success;
        int status;
        juce::String tokenAfterwards;
    };

    const Case cases[] {
        { "refresh succeeds",     QVStoreStub::reply (200, R"({"access_token":"T2","expires_in":3600})"), true,  1, true,  200, "T2" },
        { "refresh answered 401", QVStoreStub::reply (401, R"({"message":"expired"})"),                  true,  1, false, 401, "" },
        { "no account needed",    QVStoreStub::reply (200, R"({"access_token":"T2","expires_in":3600})"), false, 0, false, 401, "T" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case changes the login: the first leaves T2 and the second leaves none. So every
        // round starts again from a stored "T".
        stopProcessor();
        storeEarlierLogin ("T", 24 * 3600 * 1000);
        startProcessor();
        // The counts below are per case, so earlier requests must go.
        stub.clearRequests();
        stub.script ("/store/api/thing", QVStoreStub::reply (401, R"({"message":"Token expired"})"));
        // Scripted in the third case too, where it must not be asked for: a refresh sent by
        // mistake would succeed and show up in the count and in the token.
        stub.script ("/store/api/auth/refresh", c.refreshReply);

        const auto result = call (manager().makeStoreUrl ("/api/thing"), false, c.requiresAccount);
        qvtest::pumpFor (300);   // time for a repeated call that must not be made

        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.statusCode, c.status);
        EXPECT_EQ (stub.countRequests ("/store/api/thing"), 1) << "the call itself is never repeated";
        EXPECT_EQ (stub.countRequests ("/store/api/auth/refresh"), c.refreshes);

        // The refresh identifies itself with the old token, even though the store has just refused
        // it. Without a refresh, as in the third case, the loop checks nothing.
        for (const auto& request : stub.getRequests())
            if (request.path == "/store/api/auth/refresh")
            {
                EXPECT_EQ (request.header ("Authorization"), "Bearer T");
            }

        // What the next call carries shows which token is held now.
        stub.script ("/store/api/next", QVStoreStub::reply (200, "{}"));
        // Sent as a call that needs no account, because after a failed refresh an account call
        // would be refused before it reached the stub.
        call (manager().makeStoreUrl ("/api/next"), false, false);
        const auto requests = stub.getRequests();
        EXPECT_EQ (requests.back().header ("Authorization"), c.tokenAfterwards.isEmpty() ? juce::String() : "Bearer " + c.tokenAfterwards);
    }
}

TEST_F (QVOnlineRequestTest, TheRequestDigestChangesWithTheLocalClockHour)
{
    const auto at = [this] (int hour, int minute, int second)
    {
        // The months of juce::Time count from 0, so 2 is March, and the last argument makes the
        // time local. The fixture's clock is set to it before the digest is made.
        now = juce::Time (2024, 2, 12, hour, minute, second, 0, true).toMilliseconds();
        return manager().makeRequestTimeDigest();
    };

    const auto tenOClock = at (10, 0, 0);
    // The digest is the MD5 of the start of the hour, in whole seconds and written as decimal
    // text. On a computer set to UTC that is "1710237600".
    const auto hourStartSeconds = juce::Time (2024, 2, 12, 10, 0, 0, 0, true).toMilliseconds() / 1000;

    EXPECT_EQ (tenOClock, juce::MD5 (juce::String (hourStartSeconds).toUTF8()).toHexString());
    EXPECT_EQ (tenOClock.length(), 32);
    // One second before eleven still rounds down to ten o'clock, so the digest is the same; at
    // eleven it changes.
    EXPECT_EQ (at (10, 59, 59), tenOClock);
    EXPECT_NE (at (11, 0, 0), tenOClock);
}

TEST_F (QVOnlineRequestTest, OnlyHttpsOrThisComputerIsEverContacted)
{
    const juce::String port (stub.getPort());

    // Each of these would reach the stub if it were sent.
    const char* refusedForms[] {
        "ftp://127.0.0.1:PORT/store/api/thing",
        "http://0.0.0.0:PORT/store/api/thing",
        "http://2130706433:PORT/store/api/thing",
        "http://[::ffff:127.0.0.1]:PORT/store/api/thing",
        "http://me@127.0.0.1:PORT/store/api/thing",
    };

    stub.script ("/store/api/thing", QVStoreStub::reply (200, "{}"));

    for (const auto* form : refusedForms)
    {
        SCOPED_TRACE (form);
        const auto result = call (juce::URL (juce::String (form).replace ("PORT", port)), false, false);

        EXPECT_FALSE (result.success);
        // A forbidden address looks to the caller like a failed connection, with 0 and the same
        // sentence, so the empty request list below is what shows that nothing was sent.
        EXPECT_EQ (result.statusCode, 0);
        EXPECT_EQ (result.errorMessage, "Unknown error when trying to connect.");
    }

    EXPECT_TRUE (stub.getRequests().empty());

    // The counterpart: same port and path, but a permitted host. It shows that the refusals came
    // from the form of the address and not from a stub out of reach.
    EXPECT_TRUE (call (juce::URL ("http://localhost:" + port + "/store/api/thing"), false, false).success);
    EXPECT_EQ (stub.countRequests ("/store/api/thing"), 1);
}

TEST (QVStoreAddresses, OnlyHttpsOrHttpToThisComputerIsPermitted)
{
    // Scheme and host are compared without regard to case. Loopback must be written as four plain
    // decimal numbers beginning with 127, so the short form 127.1 and the octal 0177.0.0.1 are
    // refused, as is a longer name that merely begins with localhost. A user name rules out even
    // https, and so does a port that is not a number.
    const std::pair<const char*, bool> cases[] {
        { "https://store.halvorind.example/store", true },
        { "HTTPS://Store.Example:8443/store",      true },
        { "http://127.0.0.1:8080/store",           true },
        { "http://127.255.1.9/store",              true },
        { "http://localhost/store",                true },
        { "HTTP://LOCALHOST:80",                   true },
        { "http://[::1]:8080/store",               true },
        { "http://store.example/store",            false },
        { "http://128.0.0.1/store",                false },
        { "http://127.0.0.256/store",              false },
        { "http://127.1/store",                    false },
        { "http://0177.0.0.1/store",               false },
        { "http://localhost.example/store",        false },
        { "http://127.0.0.1.example/store",        false },
        { "http://[::2]/store",                    false },
        { "https://user:pw@store.example/store",   false },
        { "http://localhost@store.example/",       false },
        { "https://store.example:port/",           false },
        { "file:///etc/passwd",                    false },
        { "store.example/store",                   false },
        { "",                                      false },
    };

    for (const auto& [address, permitted] : cases)
        EXPECT_EQ (QVStoreAddresses::isPermittedAddress (address), permitted) << address;
}

TEST_F (QVOnlineRequestTest, TheServiceAddressIsASetting)
{
    EXPECT_EQ (manager().makeStoreUrl ("/api/auth/login").toString (false), stub.getServiceAddress() + "/api/auth/login");

    // Changed while the processor runs, so the setting has to be read afresh for each address. The
    // slash at its end must not lead to a double one before "x".
    processor->getUserSettings()->setValue ("storeServiceUrl", stub.getServiceAddress() + "/");
    EXPECT_EQ (manager().makeStoreUrl ("/x").toString (false), stub.getServiceAddress() + "/x");
}

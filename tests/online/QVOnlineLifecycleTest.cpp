#include "online/QVOnlineTestHelpers.h"

#include "online/QVNamedLock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using qvtest::QVStoreStub;

    class QVOnlineLifecycleTest : public qvtest::OnlineManagerTest {};
}

TEST_F (QVOnlineLifecycleTest, AReplyPostedForAManagerThatIsGoneDoesNothing)
{
    stub.script ("/store/api/thing", QVStoreStub::reply (200, "{}"));

    auto manager = std::make_unique<QVOnlineManager> (nullptr);
    bool called = false;

    manager->doHttpCall (juce::URL (stub.getServiceAddress() + "/api/thing"), "Accept: application/json", false, false,
                         [&called] (bool, int, const juce::String&, const juce::String&, const juce::StringPairArray&) { called = true; });

    // The reply is read and posted while the message loop does not run...
    ASSERT_TRUE (stub.waitForRequests (1, 5000));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));   // a loaded machine may post it later: the check holds either way

    // ...and reaches the loop only after the manager is gone.
    manager.reset();
    qvtest::pumpFor (200);   // time for a callback that must not come

    EXPECT_FALSE (called);
}

TEST_F (QVOnlineLifecycleTest, RepliesArrivingWhileTheProcessorIsDestroyedAreDropped)
{
    startProcessor();
    auto delayed = QVStoreStub::reply (200, "{}");
    delayed.delayMs = 300;
    stub.script ("/store/api/thing", delayed);

    bool called = false;
    manager().doQVCall (manager().makeStoreUrl ("/api/thing"), false, false, false,
                        [&called] (bool, int, const juce::String&, const juce::String&, const juce::StringPairArray&) { called = true; });

    ASSERT_TRUE (stub.waitForRequests (1, 5000));
    manager().setProcessor (nullptr);   // what the processor's destructor does first
    manager().setShuttingDown();
    qvtest::pumpFor (600);   // past the reply's 300 ms: time for a callback that must not come

    EXPECT_FALSE (called);
}

TEST_F (QVOnlineLifecycleTest, ClosingDoesNotWaitForAServerThatNeverAnswers)
{
    startProcessor();
    manager().setConnectionTimeoutMs (QVOnlineManager::defaultConnectionTimeoutMs);

    auto silent = QVStoreStub::reply (200);
    silent.silent = true;
    stub.script ("/store/api/thing", silent);

    manager().doQVCall (manager().makeStoreUrl ("/api/thing"), false, false, false, {});
    ASSERT_TRUE (stub.waitForRequests (1, 5000));

    // Waiting for the server would take the whole connection time-out; closing takes a
    // fraction of it even on a loaded machine.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    stopProcessor();

    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, QVOnlineManager::defaultConnectionTimeoutMs / 2.0);
}

TEST (QVNamedLock, AnotherThreadWaitsWhileTheSameThreadNeverWaitsAgain)
{
    std::atomic<bool> otherHasIt { false };
    std::thread other;

    {
        const QVNamedLock outer ("api");
        ASSERT_TRUE (outer.isHeld());

        // Nested on the same thread: returns at once, holding nothing.
        {
            const QVNamedLock nested ("api");
            EXPECT_FALSE (nested.isHeld());
        }

        // "refresh-catalog" is a lock of its own and may be taken inside "api".
        {
            const QVNamedLock catalogue ("refresh-catalog");
            EXPECT_TRUE (catalogue.isHeld());
        }

        other = std::thread ([&otherHasIt]
        {
            const QVNamedLock waiting ("api");
            otherHasIt = waiting.isHeld();
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (200));   // time for a take that must not happen
        EXPECT_FALSE (otherHasIt) << "the other thread must wait while this one holds the name";
        EXPECT_TRUE (QVNamedLock::isRegistered ("api"));
    }

    other.join();
    EXPECT_TRUE (otherHasIt);

    // Released with nobody waiting: the name leaves the registry.
    EXPECT_FALSE (QVNamedLock::isRegistered ("api"));
    EXPECT_FALSE (QVNamedLock::isRegistered ("refresh-catalog"));
}

TEST_F (QVOnlineLifecycleTest, AListenerThatStartsTheTokenCheckAgainDoesNotDeadlock)
{
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, "[]"));
    storeEarlierLogin ("T", 2 * 3600 * 1000);
    startProcessor();

    struct ReEntering : public QVOnlineManager::Listener
    {
        explicit ReEntering (QVOnlineManager& m) : manager (m) {}
        void loggedIn() override { ++calls; manager.refreshTokenAndDownloadCatalogIfNeeded(); }
        QVOnlineManager& manager;
        int calls = 0;
    } reEntering (manager());

    manager().addListener (&reEntering);
    manager().refreshTokenAndDownloadCatalogIfNeeded();
    manager().removeListener (&reEntering);

    EXPECT_EQ (reEntering.calls, 1);
    EXPECT_TRUE (manager().isLoggedIn());
}

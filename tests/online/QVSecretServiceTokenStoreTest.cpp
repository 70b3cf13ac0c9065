#include "online/QVOnlineTestHelpers.h"

#include "online/QVSecretServiceTokenStore.h"

#include <cstdlib>

// These run inside a private D-Bus session with an unlocked test keyring, which the ctest
// entry "SecretServiceTokenStoreUnderKeyring" sets up (tests/online/with_test_keyring.sh);
// that entry reports clearly when no keyring daemon can be started. Run without it they
// are skipped.
namespace
{
    class QVSecretServiceTokenStoreTest : public qvtest::OnlineManagerTest
    {
    protected:
        void SetUp() override
        {
            if (std::getenv ("QV_TEST_SECRET_SERVICE") == nullptr)
                GTEST_SKIP() << "needs the private keyring session of tests/online/with_test_keyring.sh";

            ASSERT_TRUE (QVSecretServiceTokenStore::serviceAnswers())
                << "the keyring daemon was started, but no Secret Service answers on the session bus";

            QVSecretServiceTokenStore().remove();
        }
    };
}

TEST_F (QVSecretServiceTokenStoreTest, TheDesktopSecretStoreHoldsTheTokenUntilLogout)
{
    stub.script ("/store/api/auth/login", qvtest::QVStoreStub::reply (200, R"({"access_token":"T1","expires_in":7200})"));
    stub.script ("/store/product_catalog.json.gz", qvtest::QVStoreStub::gzipReply (200, "[]"));
    startProcessor();

    ASSERT_NE (dynamic_cast<QVSecretServiceTokenStore*> (manager().getTokenStore()), nullptr);

    manager().login ("a@b.c", "pw");
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("loggedIn"); }));

    EXPECT_EQ (QVSecretServiceTokenStore().read().value_or ("<unreadable>"), "T1");
    EXPECT_FALSE (getTokenFile().exists());
    EXPECT_FALSE (settingsFileText().contains ("T1"));

    // A new start finds the login there.
    stopProcessor();
    startProcessor();
    manager().refreshTokenAndDownloadCatalogIfNeeded();
    EXPECT_TRUE (manager().isLoggedIn());

    manager().logout();
    EXPECT_EQ (QVSecretServiceTokenStore().read().value_or ("<unreadable>"), "");
}

#include "online/QVOnlineTestHelpers.h"

namespace
{
    class QVOnlineStartupTest : public qvtest::OnlineManagerTest {};
}

// The processor's timer asks the online manager for its token check 5 to 10 seconds after
// the start-up delay; without a login that check ends in a catalogue download.
TEST_F (QVOnlineStartupTest, TheProcessorStartsTheTokenCheckAfterItsStartUpDelay)
{
    stub.script ("/store/product_catalog.json.gz", qvtest::QVStoreStub::gzipReply (200, "[]"));
    writeSettings ({ { "storeServiceUrl", stub.getServiceAddress() } });

    const auto beforeConstruction = juce::Time::getMillisecondCounterHiRes();
    processor = std::make_unique<QVAudioProcessor>();
    manager().addListener (&listener);

    // A loaded machine may stretch every step after the chosen moment, so the wait is
    // generous and only the moment itself is held to its bounds.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }, 60000));
    const auto listed = juce::Time::getMillisecondCounterHiRes();

    const auto delay = processor->getScheduledRefreshDelay();
    EXPECT_GE (delay, 5000);
    EXPECT_LE (delay, 10000);
    EXPECT_GE (listed - beforeConstruction, (double) (processor->getStartupDelayMilliseconds() + delay));
    EXPECT_EQ (stub.countRequests ("/store/api/auth/refresh"), 0);
    EXPECT_EQ (stub.countRequests ("/store/product_catalog.json.gz"), 1);

    // Its work done, the processor's timer stops.
    EXPECT_FALSE (processor->isTimerRunning());
}

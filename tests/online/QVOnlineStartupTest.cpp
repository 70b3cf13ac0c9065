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

    // The construction itself, which a loaded machine can stretch, counts only towards the
    // lower bound.
    const auto beforeConstruction = juce::Time::getMillisecondCounterHiRes();
    processor = std::make_unique<QVAudioProcessor>();
    const auto afterConstruction = juce::Time::getMillisecondCounterHiRes();
    manager().addListener (&listener);

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }, 12000));
    const auto now = juce::Time::getMillisecondCounterHiRes();

    EXPECT_GE (now - beforeConstruction, 5000.0);
    EXPECT_LT (now - afterConstruction, 11500.0);
    EXPECT_EQ (stub.countRequests ("/store/api/auth/refresh"), 0);
    EXPECT_EQ (stub.countRequests ("/store/product_catalog.json.gz"), 1);

    // Its work done, the processor's timer stops.
    EXPECT_FALSE (processor->isTimerRunning());
}

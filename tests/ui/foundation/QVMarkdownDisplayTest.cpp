/*
 * Checks how QVMarkdownDisplay fetches, caches and shows the pictures a markdown text refers to.
 * The fixture empties the cache folder around each test and runs a loopback server. A typical test
 * builds a display, keeps the message loop turning until the download has succeeded or failed, and
 * then counts pixels in a snapshot, red for the served picture and the placeholder colour for a
 * missing one. Request counts on the server show whether the cache or the network was used.
 */
#include "QVMessagePump.h"
#include "online/QVStoreStub.h"
#include "shared/QVHelpers.h"
#include "shared/QVTestPictures.h"
#include "ui/foundation/QVMarkdownDisplay.h"
#include "ui/foundation/QVLoopbackImageServer.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    class QVMarkdownDisplayTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The folder is shared by all displays, so a file left there could answer in the
            // server's place and upset the request counts.
            QVMarkdownDisplay::getCacheFolder().deleteRecursively();
            server.serve ("/a.png", qvtest::makePng (40, 30, juce::Colours::red), "image/png");
        }

        void TearDown() override
        {
            QVMarkdownDisplay::getCacheFolder().deleteRecursively();
        }

        // Counts exact matches only, so a picture has to be drawn opaque and unscaled for its full
        // area to be found.
        static int countPixels (const juce::Image& image, juce::uint32 argb)
        {
            int count = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    count += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;

            return count;
        }

        std::unique_ptr<QVMarkdownDisplay> makeDisplay (const juce::String& markdown)
        {
            auto display = std::make_unique<QVMarkdownDisplay>();
            display->setSize (500, 700);
            display->setMarkdownText (markdown);
            return display;
        }

        qvtest::LoopbackImageServer server;
    };

    constexpr juce::uint32 placeholder = QVMarkdownDisplay::placeholderColour;
    constexpr juce::uint32 red = 0xffff0000;
}

TEST_F (QVMarkdownDisplayTest, CacheFilesAreNamedByTheAddressHash)
{
    // With a different hash, files already cached would sit under names that are no longer looked
    // up, so the exact name is checked.
    EXPECT_EQ (QVMarkdownDisplay::getCacheFileFor ("http://127.0.0.1/a.png").getFileName(), "893e2ae2b8965228.img");
    EXPECT_EQ (QVMarkdownDisplay::getCacheFileFor ("http://127.0.0.1/a.png").getParentDirectory(),
               getSettingsDirectory().getChildFile ("Cache/StoreImages"));
}

TEST_F (QVMarkdownDisplayTest, RelativeReferencesShowNothingAndAskNobody)
{
    // The server does have /a.png, but neither reference names a host, so there is no address to
    // ask.
    auto display = makeDisplay ("Text\n\n![cover](images/a.png)\n\n![other](/a.png)");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);   // time for a request that must not be made

    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_TRUE (display->getPendingDownloads().isEmpty());
    EXPECT_EQ (countPixels (qvtest::snapshot (*display, "markdown-relative"), placeholder), 0);
}

TEST_F (QVMarkdownDisplayTest, APictureDownloadsOnceIntoTheCacheAndTheTextShowsIt)
{
    const auto address = server.url ("/a.png");
    const auto cacheFile = QVMarkdownDisplay::getCacheFileFor (address);

    // Two references to the same picture.
    auto display = makeDisplay ("Intro\n\n![first](" + address + ")\n\nMiddle ![again](" + address + ")");

    // Meanwhile, two faint 400 x 225 boxes.
    const auto before = qvtest::snapshot (*display, "markdown-placeholders");
    // The test has not pumped the message loop since the display was made, so both pictures are
    // still boxes, 180,000 pixels in all. The address they share is pending only once.
    EXPECT_EQ (countPixels (before, placeholder), 2 * 400 * 225);
    EXPECT_EQ (display->getPendingDownloads(), juce::StringArray (address));

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return countPixels (qvtest::snapshot (*display, "markdown-downloaded"), red) > 0; }, 10000));

    const auto after = qvtest::snapshot (*display, "markdown-downloaded");
    // The picture is drawn at its own 40 x 30 size, twice 1,200 pixels, and one request served
    // both references.
    EXPECT_EQ (countPixels (after, red), 2 * 40 * 30);
    EXPECT_EQ (countPixels (after, placeholder), 0);
    EXPECT_EQ (server.countRequests ("/a.png"), 1);
    EXPECT_TRUE (display->getPendingDownloads().isEmpty());

    // The cache holds the bytes as served, under the final name only.
    juce::MemoryBlock cached;
    ASSERT_TRUE (cacheFile.loadFileAsData (cached));
    EXPECT_EQ (cached, qvtest::makePng (40, 30, juce::Colours::red));
    EXPECT_FALSE (cacheFile.getSiblingFile (cacheFile.getFileName() + ".part").exists());

    // A new display answers from the cache at once.
    auto second = makeDisplay ("![cached](" + address + ")");
    // Nothing is pumped between making this display and the snapshot, so a picture that needed a
    // download would still be a box here.
    EXPECT_EQ (countPixels (qvtest::snapshot (*second, "markdown-from-cache"), red), 40 * 30);
    EXPECT_EQ (server.countRequests ("/a.png"), 1);
}

TEST_F (QVMarkdownDisplayTest, AnswersThatAreNotPicturesAreNeitherCachedNorAskedAgain)
{
    const juce::String page ("<html><body>Error</body></html>");
    server.serve ("/page.png", juce::MemoryBlock (page.toRawUTF8(), page.getNumBytesAsUTF8()), "text/html");
    server.serve ("/empty.png", {}, "image/png");

    // Three ways to fail: a page sent with status 200, an empty body that claims to be a PNG, and
    // a path the server does not know, which gets a 404.
    for (const juce::String path : { "/page.png", "/empty.png", "/missing.png" })
    {
        const auto address = server.url (path);
        auto display = makeDisplay ("![x](" + address + ")");

        // A failure leaves the placeholder as it was, so the wait is on the list of failed
        // addresses instead of on pixels.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return display->getFailedDownloads().contains (address); }, 10000)) << path;
        EXPECT_TRUE (display->getPendingDownloads().isEmpty());
        EXPECT_FALSE (QVMarkdownDisplay::getCacheFileFor (address).exists()) << path;
        EXPECT_EQ (QVMarkdownDisplay::getCacheFolder().findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);

        // Rendering again keeps the placeholder and asks the server nothing more.
        display->setMarkdownText ("Again ![x](" + address + ")");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);   // as above: no request may come
        EXPECT_EQ (server.countRequests (path), 1) << path;
        EXPECT_EQ (countPixels (qvtest::snapshot (*display, "markdown-failed"), placeholder), 400 * 225) << path;
    }
}

TEST_F (QVMarkdownDisplayTest, ACachedFileThatNoLongerDecodesIsFetchedAgain)
{
    const auto address = server.url ("/a.png");
    const auto cacheFile = QVMarkdownDisplay::getCacheFileFor (address);
    cacheFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (cacheFile.replaceWithText ("not a picture"));

    auto display = makeDisplay ("![x](" + address + ")");

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return countPixels (qvtest::snapshot (*display, "markdown-refetched"), red) == 40 * 30; }, 10000));
    // The one request shows that the bad file was not taken as an answer; afterwards the cache
    // must hold a picture that decodes.
    EXPECT_EQ (server.countRequests ("/a.png"), 1);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (cacheFile).isValid());
}

TEST_F (QVMarkdownDisplayTest, DestroyingTheDisplayCancelsAHangingDownload)
{
    server.hang ("/slow.png");
    const auto address = server.url ("/slow.png");

    auto display = makeDisplay ("![slow](" + address + ")\n\n![fine](" + server.url ("/a.png") + ")");
    // Both requests must have arrived before the display goes, so that the hanging download is
    // truly under way. The pending list then falls from two to one when /a.png is done, which
    // leaves only the hanging one.
    ASSERT_TRUE (server.waitForRequests (2, 5000));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return display->getPendingDownloads().size() == 1; }, 10000));

    // The hanging job would hold its pool thread for the 10-second connection time-out, and
    // the display would wait the whole of its stop time-out for it; cancelled, it ends
    // before that wait is over.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    display.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, (double) QVMarkdownDisplay::jobStopTimeoutMs);

    // The posted result of the cancelled job finds the display gone and does nothing; the
    // download that had finished stays in the cache.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (QVMarkdownDisplay::getCacheFileFor (address).exists());
    EXPECT_TRUE (QVMarkdownDisplay::getCacheFileFor (server.url ("/a.png")).existsAsFile());
}

TEST_F (QVMarkdownDisplayTest, ANewDisplayTrimsTheCacheOldestFirst)
{
    const auto folder = QVMarkdownDisplay::getCacheFolder();
    folder.createDirectory();

    // 30 files of 1 MiB written in shuffled order; file k was last changed k hours ago.
    const juce::MemoryBlock mebibyte (1024 * 1024, true);
    const auto now = juce::Time::getCurrentTime();
    juce::Array<int> order;
    // 7 and 30 have no common factor, so k * 7 % 30 gives each number from 0 to 29 once: 0, 7, 14,
    // 21, 28, 5 and so on.
    for (int k = 0; k < 30; ++k)
        order.add ((k * 7) % 30);

    for (auto k : order)
    {
        const auto file = folder.getChildFile ("file" + juce::String (k) + ".img");
        ASSERT_TRUE (file.replaceWithData (mebibyte.getData(), mebibyte.getSize()));
        // Set after the write, which would otherwise leave the file dated now.
        ASSERT_TRUE (file.setLastModificationTime (now - juce::RelativeTime::hours (k)));
    }

    // Files that are not pictures of the cache are neither counted nor deleted.
    const auto other = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (other.replaceWithData (mebibyte.getData(), mebibyte.getSize()));
    // Thirty days makes this the oldest file in the folder, the first to go if the trimming looked
    // at every file.
    ASSERT_TRUE (other.setLastModificationTime (now - juce::RelativeTime::days (30)));

    // Building the display is enough to trim; it needs no text.
    QVMarkdownDisplay display;

    juce::int64 total = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.img"))
        total += file.getSize();

    // The limit is 25 x 1,048,576 bytes, so 25 of the 30 files fill it exactly and may stay.
    EXPECT_LE (total, 26214400);
    EXPECT_TRUE (other.existsAsFile());

    // Five mebibytes over the limit: the five oldest went.
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ (folder.getChildFile ("file" + juce::String (k) + ".img").existsAsFile(), k < 25) << "file " << k;

    // Under the limit nothing more goes.
    QVMarkdownDisplay another;
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.img").size(), 25);
}

TEST_F (QVMarkdownDisplayTest, DamagedAndEndlessPicturesFailWithoutHarmAndStopWithTheDisplay)
{
    for (const auto& [name, data] : qvtest::damagedPictures())
    {
        SCOPED_TRACE (name);
        const auto path = "/damaged-" + juce::String (name).replaceCharacter (' ', '-') + ".png";
        // The content type claims a picture, so it is the data that has to make the download fail.
        server.serve (path, data, "image/png");
        const auto address = server.url (path);
        auto display = makeDisplay ("![x](" + address + ")");

        ASSERT_TRUE (qvtest::pumpUntil ([&] { return display->getFailedDownloads().contains (address); }, 20000));
        EXPECT_FALSE (QVMarkdownDisplay::getCacheFileFor (address).exists());
    }

    // A picture that never ends stops at the limit of a picture...
    qvtest::QVStoreStub store;
    auto endless = qvtest::QVStoreStub::reply (200);
    endless.endless = true;
    store.script ("/endless.png", endless);
    const auto address = store.addressOf ("/endless.png");

    {
        auto display = makeDisplay ("![x](" + address + ")");
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return display->getFailedDownloads().contains (address); }, 60000));
        // Bytes can be sent that the display has not read when it gives up, so the limit is
        // widened by what may be in flight.
        EXPECT_LT (store.getBytesSent(), QVMarkdownDisplay::maxPictureBytes + qvtest::QVStoreStub::bytesInFlightAtMost());
    }

    // ...and stops with its display when that goes first.
    endless.dripBytesPerSecond = 100000;
    store.script ("/slow-endless.png", endless);
    const auto slowAddress = store.addressOf ("/slow-endless.png");
    auto display = makeDisplay ("![x](" + slowAddress + ")");
    const auto started = store.getBytesSent();
    // At 100,000 bytes a second this takes about half a second, and the display is then destroyed
    // in the middle of the transfer.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return store.getBytesSent() > started + 50000; }, 10000));
    display.reset();

    auto last = store.getBytesSent();
    // The transfer counts as ended once 300 ms pass without a new byte. One still running would
    // add about 30,000 in that time, so the counts would keep differing until the 10 seconds are
    // up.
    const auto stopped = qvtest::pumpUntil ([&]
    {
        juce::Thread::sleep (300);
        const auto now = store.getBytesSent();
        const auto same = now == last;
        last = now;
        return same;
    }, 10000);

    EXPECT_TRUE (stopped) << "the picture's transfer goes on after its display went";
}

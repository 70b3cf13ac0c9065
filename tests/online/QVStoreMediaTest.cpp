/*
 * Checks how a product fetches pictures and demo tracks from a local stub server, decodes them and
 * keeps copies on disk, and how a whole reply body is read into memory. Each test scripts the
 * stub's replies, starts a load on the task runner and waits with pumpUntil until a counter or
 * flag shows that it has finished. The stub's request log then tells whether the network or the
 * cached copy was used. For this the cache folders are emptied before each test.
 */
#include "online/QVOnlineTestHelpers.h"

#include "shared/TaskRunner.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    using qvtest::QVStoreStub;

    juce::MemoryBlock pngOf (juce::Colour colour)
    {
        juce::Image picture (juce::Image::ARGB, 4, 3, true);
        picture.clear (picture.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock stereoWavOf (int frames)
    {
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            audio.setSample (0, i, 0.25f);
            audio.setSample (1, i, -0.25f);
        }

        // The writer takes ownership of this raw stream once it has been created, and deletes it
        // at the end of the block below. The bytes therefore have to be copied out while the
        // writer is still alive.
        auto* out = new juce::MemoryOutputStream();
        juce::MemoryBlock data;

        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out, 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
            // A WAV header holds the length of the audio, which is known only after the samples
            // are written. Flushing brings the header up to date; without it the copy taken next
            // could announce the wrong length.
            writer->flush();
            data = out->getMemoryBlock();
        }

        return data;
    }

    juce::File cacheFolder (const juce::String& name)
    {
        return qvtest::homeFolder().getChildFile (".cache/Quorvantelisk").getChildFile (name);
    }

    class QVStoreMediaTest : public ::testing::Test
    {
    protected:
        QVStoreMediaTest()
        {
            // The stub's port is part of each address and so of each cache name. Should the system
            // hand out the same port again, a copy left by an earlier run would answer in place of
            // the stub and upset the request counts.
            cacheFolder ("Images").deleteRecursively();
            cacheFolder ("DemoTracks").deleteRecursively();
            formats.registerBasicFormats();
        }

        std::shared_ptr<QVStoreProduct> productShowing (const juce::String& path)
        {
            auto product = std::make_shared<QVStoreProduct>();
            product->thumbnailUrl = stub.addressOf (path);
            return product;
        }

        // Asks for the picture and counts the callbacks.
        void askForImage (QVStoreProduct& product)
        {
            product.getImageAsync (runner, [this] { ++callbacks; });
        }

        // Members are destroyed in reverse order, so the runner goes before the stub that its
        // tasks fetch from.
        QVStoreStub stub;
        TaskRunner runner { "Store media test" };
        juce::AudioFormatManager formats;
        int callbacks = 0;
    };
}

TEST_F (QVStoreMediaTest, APictureIsFetchedOnceAndKeptUnderItsAddress)
{
    stub.script ("/img/cover.png", QVStoreStub::binaryReply (200, pngOf (juce::Colours::red)));
    auto product = productShowing ("/img/cover.png");

    askForImage (*product);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return callbacks == 1; }));
    EXPECT_TRUE (product->image.isValid());
    EXPECT_EQ (product->image.getPixelAt (1, 1), juce::Colours::red);
    EXPECT_EQ (stub.countRequests ("/img/cover.png"), 1);

    // The name is the 64-bit hash of the full address, port and query included, followed by the
    // extension.
    const auto expectedFile = cacheFolder ("Images").getChildFile (juce::String (product->thumbnailUrl.hashCode64()) + ".png");
    EXPECT_TRUE (expectedFile.existsAsFile()) << expectedFile.getFullPathName();
    EXPECT_EQ (QVStoreProduct::getCacheFileForAddress ("Images", product->thumbnailUrl), expectedFile);

    // Released and asked for again, or asked for by another product: read from the cache.
    product->releaseImage();
    EXPECT_FALSE (product->image.isValid());
    askForImage (*product);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return callbacks == 2; }));

    auto sameAddress = productShowing ("/img/cover.png");
    // This product has loaded nothing itself and is given no runner, so a valid picture straight
    // from the call can only come from the file the first product left. The request count stays at
    // 1.
    EXPECT_TRUE (sameAddress->getImage().isValid());
    EXPECT_EQ (stub.countRequests ("/img/cover.png"), 1);

    // Another address is another file, even with the same extension.
    const auto sized = QVStoreProduct::getCacheFileForAddress ("Images", stub.addressOf ("/img/cover.png?size=2"));
    EXPECT_NE (sized, expectedFile);
    EXPECT_EQ (sized.getFileExtension(), ".png");
}

TEST_F (QVStoreMediaTest, CacheNamesKeepOnlyAPlainExtension)
{
    // The query is cut off before the extension is taken, and its case is kept. A dot in a folder
    // name does not count, and an ending with a hyphen or with twelve letters is dropped
    // altogether, leaving the bare hash as the name.
    const std::pair<const char*, const char*> cases[] {
        { "/img/cover.jpeg", ".jpeg" },
        { "/img/cover.PNG?x=1", ".PNG" },
        { "/img/cover", "" },
        { "/img.v2/cover", "" },
        { "/img/cover.tar-gz", "" },
        { "/img/cover.averylongext", "" },
    };

    for (const auto& [path, extension] : cases)
    {
        const auto address = stub.addressOf (path);
        const auto file = QVStoreProduct::getCacheFileForAddress ("Images", address);
        EXPECT_EQ (file.getFileName(), juce::String (address.hashCode64()) + extension) << path;
        EXPECT_EQ (file.getParentDirectory(), cacheFolder ("Images"));
    }
}

TEST_F (QVStoreMediaTest, OneLoadServesOverlappingRequestsAndAReleaseDropsItsResult)
{
    auto slow = QVStoreStub::binaryReply (200, pngOf (juce::Colours::blue));
    // The delay keeps the first load under way while the second request or the release is made.
    // Without it the load might be over already and nothing would overlap.
    slow.delayMs = 300;
    stub.script ("/img/a.png", slow);
    stub.script ("/img/b.png", slow);

    // Two requests while the first is on its way: one fetch, one callback.
    auto product = productShowing ("/img/a.png");
    askForImage (*product);
    askForImage (*product);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return callbacks == 1; }));
    qvtest::pumpFor (200);   // time for a second callback that must not come
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (stub.countRequests ("/img/a.png"), 1);

    // Released while loading: that load's picture and callback are dropped; a load asked
    // for after the release is stored.
    callbacks = 0;
    auto other = productShowing ("/img/b.png");
    bool firstCalled = false;
    // This request reports to a flag of its own, so that the shared counter can reach 1 only
    // through the later request.
    other->getImageAsync (runner, [&firstCalled] { firstCalled = true; });
    other->releaseImage();
    // The stub logs a request before it starts the 300 ms delay. Once the count is 1, the released
    // load is waiting for its reply, and the next request is certain to overlap with it.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return stub.countRequests ("/img/b.png") == 1; }));
    askForImage (*other);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return callbacks == 1; }));
    EXPECT_FALSE (firstCalled);
    EXPECT_TRUE (other->image.isValid());
}

TEST_F (QVStoreMediaTest, AFailedOrUndecodableFetchCachesNothingAndIsTriedAgain)
{
    // Each reply is wrong in just one way: the 404 carries a good picture, so only its status can
    // make it fail, and the 200 carries text that no image format can decode.
    const std::pair<const char*, QVStoreStub::Reply> failures[] {
        { "not found", QVStoreStub::binaryReply (404, pngOf (juce::Colours::green)) },
        { "no picture", QVStoreStub::reply (200, "<html>no picture</html>") },
    };

    for (const auto& [name, failure] : failures)
    {
        SCOPED_TRACE (name);
        stub.clearRequests();
        // The failure is used up by the first request; the good reply stays for the second and
        // also serves the damaged-file check after the loop.
        stub.script ("/img/c.png", { failure, QVStoreStub::binaryReply (200, pngOf (juce::Colours::green)) });
        auto product = productShowing ("/img/c.png");
        const auto cacheFile = QVStoreProduct::getCacheFileForAddress ("Images", product->thumbnailUrl);
        // Both rounds use the same address, so the picture cached at the end of the first would
        // otherwise keep the second from fetching at all.
        cacheFile.deleteFile();

        askForImage (*product);
        // A failed load makes no callback, so its end can only be seen from the loading flag.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! product->imageLoading.load(); }));
        EXPECT_EQ (callbacks, 0);
        EXPECT_FALSE (cacheFile.exists());

        askForImage (*product);
        ASSERT_TRUE (qvtest::pumpUntil ([this] { return callbacks == 1; }));
        EXPECT_TRUE (cacheFile.existsAsFile());
        EXPECT_EQ (stub.countRequests ("/img/c.png"), 2);
        callbacks = 0;
    }

    // A damaged cache file is replaced by a fresh copy.
    auto product = productShowing ("/img/c.png");
    const auto cacheFile = QVStoreProduct::getCacheFileForAddress ("Images", product->thumbnailUrl);
    cacheFile.replaceWithText ("damaged");
    askForImage (*product);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return callbacks == 1; }));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (cacheFile).isValid());
}

TEST_F (QVStoreMediaTest, ADemoTrackIsDecodedFromItsCachedCopy)
{
    // The test has a stub of its own, because it must be able to shut it down halfway through.
    auto store = std::make_unique<QVStoreStub>();
    auto product = std::make_shared<QVStoreProduct>();
    product->demoTracks.add ({ "Intro", store->addressOf ("/audio/intro.wav") });
    store->script ("/audio/intro.wav", QVStoreStub::binaryReply (200, stereoWavOf (44100)));

    struct Result
    {
        bool called = false, success = false;
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        double sampleRate = -1.0;
    };

    const auto load = [&] (int index)
    {
        // The callback shares ownership of the result, so a late call still has somewhere to write
        // after a failed assertion has ended the test.
        auto result = std::make_shared<Result>();
        product->loadDemoTrackAudioAsync (index, runner, formats, [result] (bool ok, std::shared_ptr<juce::AudioBuffer<float>> audio, double rate)
        {
            result->called = true;
            result->success = ok;
            result->audio = std::move (audio);
            result->sampleRate = rate;
        });
        return result;
    };

    // With a single track only index 0 is valid; these are its neighbours on either side. The
    // failure must arrive through the callback later, with a rate of 0.0 that differs from the
    // initial -1.0.
    for (const auto index : { -1, 1 })
    {
        const auto result = load (index);
        EXPECT_FALSE (result->called) << "never before the call returns";
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return result->called; }));
        EXPECT_FALSE (result->success);
        EXPECT_EQ (result->audio, nullptr);
        EXPECT_EQ (result->sampleRate, 0.0);
    }

    auto result = load (0);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return result->called; }));
    ASSERT_TRUE (result->success);
    ASSERT_NE (result->audio, nullptr);
    EXPECT_EQ (result->audio->getNumChannels(), 2);
    EXPECT_EQ (result->audio->getNumSamples(), 44100);
    // Channel 1 was written as -0.25 and channel 0 as 0.25, so swapped channels would show here.
    // The tolerance leaves room for rounding to 16 bits.
    EXPECT_NEAR (result->audio->getSample (1, 100), -0.25f, 0.001f);
    EXPECT_EQ (result->sampleRate, 44100.0);
    EXPECT_TRUE (QVStoreProduct::getCacheFileForAddress ("DemoTracks", product->demoTracks[0].url).existsAsFile());

    EXPECT_EQ (store->countRequests ("/audio/intro.wav"), 1);

    // With the store gone, the cached copy still plays.
    store.reset();
    result = load (0);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return result->called; }));
    EXPECT_TRUE (result->success);
    EXPECT_EQ (result->audio->getNumSamples(), 44100);
}

TEST_F (QVStoreMediaTest, AWholeBodyIsReadOnlyFromASuccessfulReply)
{
    // This is more than the 65536 bytes the stub sends in one piece, so the body goes out as 65536
    // and then 4464 bytes.
    juce::MemoryBlock large (70000);
    large.fillWith (3);
    stub.script ("/data/large.bin", QVStoreStub::binaryReply (200, large));
    stub.script ("/data/missing.bin", QVStoreStub::binaryReply (404, large));

    struct Case { const char* path; bool cancelled; bool expected; size_t size; };

    for (const auto& [path, cancelled, expected, size] : { Case { "/data/large.bin", false, true, 70000 },
                                                           Case { "/data/missing.bin", false, false, 0 },
                                                           Case { "/data/large.bin", true, false, 0 } })
    {
        stub.clearRequests();
        // The old content shows that the block is replaced, not added to: success must give 70000
        // bytes rather than 70003, and failure must leave it empty.
        juce::MemoryBlock block ("old", 3);
        // A structured binding cannot be captured by a lambda in C++17, hence the plain copy.
        const auto isCancelled = cancelled;

        EXPECT_EQ (readEntireBinaryStreamCancellable (juce::URL (stub.addressOf (path)), block,
                                                      [isCancelled] { return isCancelled; }, 2000), expected) << path;
        EXPECT_EQ (block.getSize(), size) << path;

        if (cancelled)
        {
            EXPECT_TRUE (stub.getRequests().empty()) << "nothing is sent once cancelled";
        }
        else if (expected)
        {
            EXPECT_EQ (block, large);
        }
    }
}

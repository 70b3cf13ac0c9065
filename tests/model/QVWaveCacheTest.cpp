#include "model/QVWaveCache.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVAudioFileTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    class QVWaveCacheTest : public ::testing::Test
    {
    protected:
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVWaveCache& cache = processor->getWaveCache();
    };
}

TEST_F (QVWaveCacheTest, OneFilePerExactPathText)
{
    const auto before = cache.getNumFiles();

    const auto lower = cache.getOrCreateFile ("Samples/a.wav");
    const auto upper = cache.getOrCreateFile ("Samples/A.wav");

    EXPECT_NE (lower, upper);
    EXPECT_EQ (cache.getOrCreateFile ("Samples/a.wav"), lower);
    EXPECT_EQ (lower->pathText, "Samples/a.wav");
    EXPECT_EQ (cache.getNumFiles(), before + 2);

    // Removing drops the cache's reference only; the next request makes a new file.
    cache.removeFile (lower.get());
    EXPECT_EQ (cache.getNumFiles(), before + 1);
    EXPECT_EQ (lower->getReferenceCount(), 1);
    const auto again = cache.getOrCreateFile ("Samples/a.wav");
    EXPECT_NE (again, lower);

    // A stale file of the same path leaves the cached one alone.
    cache.removeFile (lower.get());
    EXPECT_EQ (cache.getOrCreateFile ("Samples/a.wav"), again);
    EXPECT_EQ (cache.getNumFiles(), before + 2);

    // Unloading a preset empties the cache; files still held stay usable.
    cache.clear();
    EXPECT_EQ (cache.getNumFiles(), 0);
    EXPECT_EQ (upper->pathText, "Samples/A.wav");
}

TEST_F (QVWaveCacheTest, APathResolvesAgainstThePresetFolderIgnoringCase)
{
    qvtest::TempFolder temp;
    const auto wav = qvtest::writeIndexWav (temp / "Sub/Kick.wav", 10);
    processor->getFileManager().presetFolder = temp.get();

    const auto file = cache.getOrCreateFile ("sub\\kick.WAV");
    EXPECT_EQ (file->getResolvedFile(), wav);
    EXPECT_FALSE (file->loaded);
}

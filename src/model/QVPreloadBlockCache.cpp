#include "model/QVPreloadBlockCache.h"

QVPreloadBlockCache& QVPreloadBlockCache::instance()
{
    // Never destroyed: sounds may release their blocks during static destruction.
    static auto* cache = new QVPreloadBlockCache();
    return *cache;
}

QVPreloadBlockCache::Key QVPreloadBlockCache::keyFor (const QVZoneAudio& audio, int requestedPreloadSize,
                                                      bool keepsReleaseTail) noexcept
{
    Key key;
    key.source = audio.source.get();
    key.requestedPreloadSize = requestedPreloadSize;
    key.playableLength = audio.playableLength;
    key.start = audio.start;
    key.end = audio.end;
    key.loopStart = audio.loopStart;
    key.loopEnd = audio.loopEnd;
    key.loopCrossfade = audio.loopCrossfade;
    key.loopEnabled = audio.loopEnabled;
    key.crossfadeMode = audio.crossfadeMode;
    key.keepsReleaseTail = keepsReleaseTail;
    return key;
}

std::shared_ptr<const QVPreloadBlock> QVPreloadBlockCache::getOrBuild (const Key& key, QVSampleSource::Ptr source,
                                                                       const std::function<void (QVPreloadBlock&)>& build)
{
    auto& cache = instance();

    {
        const std::lock_guard<std::mutex> held (cache.lock);

        if (const auto found = cache.blocks.find (key); found != cache.blocks.end())
            if (auto block = found->second.lock())
                return block;
    }

    // Built outside the lock: reading the frames goes to the disk. Two zones building the
    // same block at once both succeed; the later one is listed.
    struct Holder
    {
        QVPreloadBlock block;
        QVSampleSource::Ptr source;
    };

    auto holder = std::make_shared<Holder>();
    holder->source = std::move (source);
    build (holder->block);
    std::shared_ptr<const QVPreloadBlock> block (holder, &holder->block);

    const std::lock_guard<std::mutex> held (cache.lock);
    cache.blocks[key] = block;

    // Entries whose zones have all gone are dropped now and then, so the list stays in
    // proportion to the blocks in use.
    if (cache.blocks.size() >= cache.pruneAt)
    {
        std::erase_if (cache.blocks, [] (const auto& entry) { return entry.second.expired(); });
        cache.pruneAt = std::max<size_t> (64, cache.blocks.size() * 2);
    }

    return block;
}

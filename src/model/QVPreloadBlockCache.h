#pragma once

#include "snapshot/QVZoneAudio.h"

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Zones that play the same stretch of the same file the same way (round robins, a sample
// spread over keys or velocity layers) share one preload instead of each holding a copy:
// a preset of thousands of such zones would otherwise fill and keep hundreds of megabytes of
// identical frames. Any thread that prepares zones may call it; the audio thread never does.
class QVPreloadBlockCache
{
public:
    // What a preload is built from: the file's audio, the zone's range and loop as they
    // are read, the requested preload size and whether the release tail is kept.
    struct Key
    {
        const QVSampleSource* source = nullptr;
        int requestedPreloadSize = 0;
        int playableLength = 0, start = 0, end = 0, loopStart = 0, loopEnd = 0, loopCrossfade = 0;
        bool loopEnabled = false;
        int crossfadeMode = 0;
        bool keepsReleaseTail = false;

        auto operator<=> (const Key&) const = default;
    };

    static Key keyFor (const QVZoneAudio& audio, int requestedPreloadSize, bool keepsReleaseTail) noexcept;

    // The block a zone with this key already uses, or the one build makes, which from then
    // on is handed to every zone asking with the same key while any zone still holds it.
    // The block keeps its file's audio alive, so a key's file cannot be replaced by another
    // at the same address while the key is listed. build may throw; nothing is kept then.
    static std::shared_ptr<const QVPreloadBlock> getOrBuild (const Key& key, QVSampleSource::Ptr source,
                                                             const std::function<void (QVPreloadBlock&)>& build);

private:
    static QVPreloadBlockCache& instance();

    std::mutex lock;
    std::map<Key, std::weak_ptr<const QVPreloadBlock>> blocks;
    size_t pruneAt = 64;
};

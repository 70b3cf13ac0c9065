/*
 * Turns store catalogue entries into product objects, keeps them in the database, and loads their
 * pictures and demo tracks in the background. A product is filled either from a catalogue object
 * or from a saved record, and both routes share one parser for the demo track list. Media loads
 * run as tasks on a runner: they look in a cache file named after the address, fetch under a size
 * and time limit when that fails, and hand the result back through the message thread. Picture
 * loads also share a loading flag and a generation counter with the release of the picture, so
 * that a late result cannot bring back a picture already released.
 */
#include "online/QVStoreProduct.h"

#include "library/database/QVDatabase.h"
#include "shared/TaskRunner.h"
#include "shared/QVBoundedJson.h"
#include "shared/QVHelpers.h"
#include "shared/QVPictureDecoder.h"
#include "shared/QVRegularFile.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "online/QVHttpExchange.h"
#include "online/QVStoreAddresses.h"
#include "online/QVStoreValues.h"

#include <juce_events/juce_events.h>

#include <regex>

namespace
{
    void logError (const juce::String& message)
    {
        // Without a logger the message is dropped, so media loads work the same whether or not
        // logging is set up.
        if (auto* logger = QVLogger::getInstance())
            logger->logError (message);
    }

    // Named for this file: a batch that compiles the online sources together holds another.
    void logMediaWarning (const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (message);
    }

    // One deadline for the pictures and demo tracks of all products. It is atomic because worker
    // tasks read it while another thread may set it; a fetch reads it once at its start, so a
    // change applies from the next fetch on.
    std::atomic<int> mediaDeadlineMs { QVStoreProduct::defaultMediaDeadlineMs };

    // Pictures and demo tracks come from the catalogue's addresses: fetched only where the
    // store itself may be reached (a redirect too), or from a local regular file, within
    // the size and time their kind is given. False with the reason, for the log.
    bool fetch (const juce::String& address, juce::int64 maxBytes, juce::MemoryBlock& data, juce::String& failure)
    {
        QVHttpLimits limits;
        limits.maxBytes = maxBytes;
        limits.deadlineMs = mediaDeadlineMs.load();

        // An address has to pass both tests. The check is handed to the exchange rather than made
        // once here, so that it can also be put to the target of a redirect.
        const auto permitted = [] (const juce::String& target)
        {
            return QVStoreValues::isUsableAddress (target) && QVStoreAddresses::isPermittedAddress (target);
        };

        return QVHttpExchange::fetch (address, limits, permitted, {}, data, failure);
    }

    // Log text for an address: a local one appears without its path.
    juce::String describeAddress (const juce::String& address)
    {
        return juce::URL (address).isLocalFile() ? juce::String ("a local file") : QVStoreAddresses::describeForLog (address);
    }

    // The picture from the cache file, else from the address (cached once it decodes). A
    // cache file that does not decode is deleted, so the next load fetches it again. What
    // cannot be fetched or decoded is logged, with its reason.
    juce::Image loadImageThroughCache (const juce::String& title, const juce::String& address, const juce::File& cacheFile)
    {
        juce::String failure;

        // Only a regular file of a picture's size is read; anything else is fetched again
        // and replaced.
        if (QVRegularFile::isReadable (cacheFile, QVStoreProduct::maxPictureBytes))
        {
            auto cached = QVPictureDecoder::decodeFile (cacheFile, failure);

            // A cached picture that decodes is final: the address is not asked again, so a new
            // picture published under the same address does not show while this file stays.
            if (cached.isValid())
                return cached;

            cacheFile.deleteFile();
        }

        juce::MemoryBlock data;

        if (! fetch (address, QVStoreProduct::maxPictureBytes, data, failure))
        {
            // The fetch can fail without giving a reason, and then nothing is logged.
            if (failure.isNotEmpty())
                logMediaWarning ("The picture of the store's " + title.quoted() + " was not fetched: the address at "
                            + describeAddress (address) + " " + failure + ".");

            return {};
        }

        // Decoding comes before the cache is written, so bytes that are no picture, such as an
        // error page, are not stored under this address.
        auto picture = QVPictureDecoder::decode (data, failure);

        if (! picture.isValid())
        {
            logMediaWarning ("The picture of the store's " + title.quoted() + " (from " + describeAddress (address) + ") was not shown: it "
                        + failure + ".");
            return {};
        }

        // The cache file is empty when no cache folder could be had. Neither that nor a failed
        // write costs the caller the picture, which is already decoded in memory; it is just
        // fetched again next time.
        if (cacheFile != juce::File() && ! replaceFileAtomically (cacheFile, data))
            logError ("Unable to write image to cache: " + cacheFile.getFullPathName());

        return picture;
    }
}

void QVStoreProduct::setMediaDeadlineMs (int milliseconds) noexcept
{
    mediaDeadlineMs = milliseconds;
}

// Does not return null: an object that is not a catalogue object gives a product with its default
// values.
std::shared_ptr<QVStoreProduct> QVStoreProduct::fromCatalogObject (const juce::var& object)
{
    auto product = std::make_shared<QVStoreProduct>();
    product->updateFromCatalogObject (object);
    return product;
}

// Merges rather than replaces: a key absent from the object leaves its field as it was, so an
// object holding just a price changes nothing but the price.
void QVStoreProduct::updateFromCatalogObject (const juce::var& object)
{
    const auto* fields = object.getDynamicObject();

    if (fields == nullptr)
        return;

    // Each value converts the way juce::var converts it: a number asked for as text gives
    // its decimal form, a text asked for as a number its leading number or 0.
    const auto readText = [fields] (const juce::Identifier& key, juce::String& field)
    {
        if (fields->hasProperty (key))
            field = fields->getProperty (key).toString();
    };

    namespace id_ = QVIdentifiers;

    readText (id_::id, id);
    readText (id_::title, title);
    readText (id_::price, price);
    readText (id_::thumbnail, thumbnailUrl);
    readText (id_::short_description, shortDescription);
    readText (id_::long_description, longDescription);
    readText (id_::long_description_markdown, longDescriptionMarkdown);
    readText (id_::url, url);
    readText (id_::publisher_name, publisherName);
    readText (id_::publisher_id, publisherId);
    readText (id_::installation_directory, installationDirectory);

    if (fields->hasProperty (id_::price_raw))
        priceRaw = (float) (double) fields->getProperty (id_::price_raw);

    if (fields->hasProperty (id_::version))
        version = QVVersion (fields->getProperty (id_::version).toString());

    // The catalogue counts in seconds, the field in milliseconds: 1700000000 becomes
    // 1700000000000. The value is widened to 64 bits before the multiplication because the product
    // does not fit in 32.
    if (fields->hasProperty (id_::release_date))
        releaseDate = (juce::int64) fields->getProperty (id_::release_date) * 1000;

    if (fields->hasProperty (id_::preserve_archive_hierarchy))
        preserveArchiveHierarchy = (bool) fields->getProperty (id_::preserve_archive_hierarchy);

    if (fields->hasProperty (id_::sort_order))
        sortOrder = (int) fields->getProperty (id_::sort_order);

    // A key that is present but holds no array empties the list, unlike a missing key, which keeps
    // the tracks already there.
    if (fields->hasProperty (id_::demo_tracks))
        demoTracks = parseDemoTracks (fields->getProperty (id_::demo_tracks));
}

// The counterpart of saveToDatabase. It does not fill installedLibraries, which isUpdateAvailable
// needs before it can report anything.
std::shared_ptr<QVStoreProduct> QVStoreProduct::fromProductRecord (const QVProductRecord& row)
{
    auto product = std::make_shared<QVStoreProduct>();

    product->id = juce::String (row.product_id);
    product->title = row.name;
    // Rebuilds the text form that saveToDatabase takes apart again: 12.5 becomes "$12.50", whose
    // first character is dropped on saving.
    product->price = "$" + juce::String (row.price, 2);
    product->priceRaw = row.price;
    // The query part is kept, since the cache file name is computed from the full address and the
    // fetch needs it too.
    product->thumbnailUrl = row.cover_art_url.toString (true);
    product->shortDescription = row.short_description;
    product->longDescription = row.long_description;
    product->longDescriptionMarkdown = row.long_description_markdown;
    product->url = row.online_url.toString (true);
    product->version = row.latest_version;
    product->downloadedVersion = row.downloaded_version;
    product->publisherName = row.publisher_name;
    product->publisherId = juce::String (row.publisher_id);
    product->releaseDate = row.release_date.toMilliseconds();
    product->installationDirectory = row.installation_directory;
    product->preserveArchiveHierarchy = row.preserve_archive_hierarchy;
    product->sortOrder = row.sort_order;

    // Written by saveToDatabase, but read back from a file like any other.
    if (juce::var tracks; row.demo_tracks_json.isNotEmpty())
    {
        juce::String problem;

        // Text that is too large or does not parse leaves the product without demo tracks; the
        // rest of the record is still used.
        if (QVBoundedJson::parse (row.demo_tracks_json, maxDemoTracksJsonBytes, tracks, problem))
            product->demoTracks = parseDemoTracks (tracks);
    }

    return product;
}

// Stores the price taken from the shown text, not priceRaw, so after a reload both come from that
// one number. A publisher id that does not begin with a number is stored as 0.
int QVStoreProduct::saveToDatabase (QVDatabase& database) const
{
    // The shown price loses its currency sign: "$12.99" is stored as 12.99.
    const auto storedPrice = price.substring (1).getFloatValue();

    return database.addOrUpdateProduct (getProductNumber(),
                                        title,
                                        juce::URL (thumbnailUrl),
                                        version,
                                        downloadedVersion,
                                        shortDescription,
                                        longDescription,
                                        longDescriptionMarkdown,
                                        storedPrice,
                                        publisherName,
                                        publisherId.getIntValue(),
                                        juce::Time (releaseDate),
                                        juce::URL (url),
                                        false,
                                        installationDirectory,
                                        preserveArchiveHierarchy,
                                        sortOrder,
                                        writeDemoTracksJson (demoTracks),
                                        {});
}

// Elements that are no objects or have no address are left out, while a missing title is kept as
// empty text. Track indices therefore count the kept tracks: if the second of three elements lacks
// an address, the third becomes index 1.
juce::Array<QVStoreProduct::DemoTrack> QVStoreProduct::parseDemoTracks (const juce::var& value)
{
    juce::Array<DemoTrack> tracks;

    if (const auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
        {
            if (! element.isObject())
                continue;

            const auto trackUrl = element.getProperty (QVIdentifiers::url, {}).toString();

            if (trackUrl.isEmpty())
                continue;

            tracks.add ({ element.getProperty (QVIdentifiers::title, {}).toString(), trackUrl });
        }
    }

    return tracks;
}

juce::String QVStoreProduct::writeDemoTracksJson (const juce::Array<DemoTrack>& tracks)
{
    juce::Array<juce::var> elements;

    for (const auto& track : tracks)
    {
        // The var made from this pointer below takes shared ownership of the object, so it needs
        // no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty (QVIdentifiers::title, track.title);
        object->setProperty (QVIdentifiers::url, track.url);
        elements.add (juce::var (object));
    }

    // Written on a single line. An empty list gives "[]", which parseDemoTracks reads back as an
    // empty list.
    return juce::JSON::toString (juce::var (elements), true);
}

bool QVStoreProduct::isUpdateAvailable() const
{
    // All three conditions must hold: something is installed, a downloaded version with a major
    // number other than 0 is recorded, and the catalogue's is newer. Downloaded 1.2 against 1.3
    // gives true; 1.3 against 1.3 gives false.
    return ! installedLibraries.isEmpty() && downloadedVersion.major != 0 && downloadedVersion < version;
}

//==============================================================================
juce::File QVStoreProduct::getCacheFileForAddress (const juce::String& cacheFolderName, const juce::String& address)
{
    const auto folder = getCacheDirectory (cacheFolderName);

    // An empty result tells the callers there is no cache. Pictures then load without one, whereas
    // demo tracks fail, because they are read from the file.
    if (folder == juce::File())
        return {};

    // The name is the decimal hash of the whole address, so the same address leads to the same
    // file in every session and no character of the address's path reaches the file system except
    // a plain extension.
    auto name = juce::String (address.hashCode64());
    const auto extension = getFileExtensionFromUrl (juce::URL (address));

    // Whatever follows the last dot of an address without a file extension is no name
    // part: the file then has no extension.
    static const std::regex plainExtension ("^\\.[A-Za-z0-9]{1,8}$");

    // One to eight letters or digits after the dot pass: ".jpg" is added, ".jpg_large" is not.
    if (std::regex_match (extension.toStdString(), plainExtension))
        name += extension;

    return folder.getChildFile (name);
}

// The product must be owned by a shared_ptr, or the weak pointer taken here is empty and the
// result is discarded. The callback runs on the message thread, and just when a picture arrived; a
// call made while a load is under way returns at once and its callback is dropped.
void QVStoreProduct::getImageAsync (TaskRunner& runner, std::function<void()> callback)
{
    // The address is tested first: the exchange sets the flag, and with nothing to load no task
    // would clear it again.
    if (thumbnailUrl.isEmpty() || imageLoading.exchange (true))
        return;

    const auto cacheFile = getCacheFileForAddress ("Images", thumbnailUrl);
    const auto generation = imageGeneration.load();

    // The task works on copies of the title and address and does not touch the product, which may
    // change or be destroyed meanwhile. The weak pointer does not keep it alive.
    runner.addTask ([weak = weak_from_this(), title = title, address = thumbnailUrl, cacheFile, generation, callback = std::move (callback)]() mutable
    {
        auto picture = loadImageThroughCache (title, address, cacheFile);

        // The picture is assigned on the message thread, not by the worker, so code drawing it
        // there does not see it change halfway.
        juce::MessageManager::callAsync ([weak, picture, generation, callback = std::move (callback)]
        {
            const auto product = weak.lock();

            // A release since this load began has its own say over imageLoading.
            if (product == nullptr || product->imageGeneration.load() != generation)
                return;

            // Cleared before the picture is looked at, so that a failed load can be tried again by
            // a later call.
            product->imageLoading = false;

            if (! picture.isValid())
                return;

            product->image = picture;

            if (callback != nullptr)
                callback();
        });
    });
}

void QVStoreProduct::releaseImage()
{
    // Example: load A starts at generation 0, a release makes it 1, then load B starts with 1.
    // When A finishes its number no longer matches, so it neither sets the picture nor clears the
    // flag that now belongs to B.
    ++imageGeneration;
    image = juce::Image();
    imageLoading = false;
}

// Every path posts the callback once, with success false and no audio on failure, unlike
// getImageAsync, which stays silent. The product itself is not captured, so the result arrives
// even if the product is gone; the format manager is captured by reference and must outlive the
// task.
void QVStoreProduct::loadDemoTrackAudioAsync (int index, TaskRunner& runner, juce::AudioFormatManager& formatManager,
                                              DemoTrackCallback callback)
{
    // Even an immediate failure goes through the message queue, so the callback does not run
    // inside the call that passed it in.
    const auto post = [] (DemoTrackCallback toCall, bool success, std::shared_ptr<juce::AudioBuffer<float>> audio, double rate)
    {
        juce::MessageManager::callAsync ([toCall = std::move (toCall), success, audio = std::move (audio), rate]
        {
            if (toCall != nullptr)
                toCall (success, audio, rate);
        });
    };

    if (! juce::isPositiveAndBelow (index, demoTracks.size()))
    {
        post (std::move (callback), false, nullptr, 0.0);
        return;
    }

    // A copy of the address, since the track list may be replaced before the task runs.
    const auto address = demoTracks.getReference (index).url;
    const auto cacheFile = getCacheFileForAddress ("DemoTracks", address);

    runner.addTask ([address, cacheFile, &formatManager, post, callback = std::move (callback)]() mutable
    {
        if (cacheFile == juce::File())
        {
            post (std::move (callback), false, nullptr, 0.0);
            return;
        }

        // A FIFO or a device in the cache is never opened, nor a file larger than a demo
        // track: the track is fetched again and put in its place.
        if (! QVRegularFile::isReadable (cacheFile, maxDemoTrackBytes))
        {
            juce::MemoryBlock data;
            juce::String failure;

            // An empty body counts as a failure too, so no empty file is put in the cache.
            if (! fetch (address, maxDemoTrackBytes, data, failure) || data.isEmpty())
            {
                if (failure.isNotEmpty())
                    logMediaWarning ("A demo track was not fetched: the address at " + describeAddress (address) + " " + failure + ".");

                post (std::move (callback), false, nullptr, 0.0);
                return;
            }

            if (! replaceFileAtomically (cacheFile, data))
                logError ("Unable to write demo track to cache: " + cacheFile.getFullPathName());
        }

        // The file is tested again because the write above may have failed; a missing or
        // unsuitable file then gives no reader and ends in the failure path below.
        std::unique_ptr<juce::AudioFormatReader> reader (QVRegularFile::isReadable (cacheFile, maxDemoTrackBytes) ? formatManager.createReaderFor (cacheFile)
                                                                                                                  : nullptr);
        const auto problem = reader == nullptr ? juce::String ("is not audio the program reads") : checkDemoTrackSize (*reader, cacheFile.getSize());

        if (problem.isNotEmpty())
        {
            // Not audio after all (an error page, a damaged file): fetched again next time.
            logMediaWarning ("A demo track (from " + describeAddress (address) + ") was not played: it " + problem + ".");
            // The reader holds the file open, and on Windows an open file generally cannot be
            // deleted, so it is closed first.
            reader.reset();
            cacheFile.deleteFile();
            post (std::move (callback), false, nullptr, 0.0);
            return;
        }

        // The header's numbers size this buffer, which is why checkDemoTrackSize has to come
        // before it.
        auto audio = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (audio.get(), 0, (int) reader->lengthInSamples, 0, true, true);
        // The samples keep the file's own rate, so the rate travels with them for the receiver to
        // play them at the right speed.
        post (std::move (callback), true, std::move (audio), reader->sampleRate);
    });
}

// Returns the end of a sentence that begins with "it", for the log, or empty text when the track
// may be loaded. Compares the header's claims with the limits before any sample memory is
// reserved.
juce::String QVStoreProduct::checkDemoTrackSize (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    if (reader.numChannels < 1 || reader.numChannels > (unsigned int) maxDemoTrackChannels)
        return "has " + juce::String (reader.numChannels) + " channels";

    if (reader.lengthInSamples <= 0 || reader.sampleRate <= 0.0)
        return "holds no sound";

    // An uncompressed file holds its samples: a header announcing more than the file's
    // bytes lies, and the buffer is never sized from it.
    const auto format = reader.getFormatName();

    // Compressed formats skip this test, as their file is rightly smaller than the decoded
    // samples.
    if ((format.containsIgnoreCase ("WAV") || format.containsIgnoreCase ("AIFF")) && reader.bitsPerSample > 0)
    {
        // Bits are rounded up to whole bytes, so 12 bits take 2 and 24 take 3. One second of
        // 24-bit stereo at 44100 Hz needs 44100 * 2 * 3 = 264600 bytes; a smaller file cannot hold
        // it.
        const auto bytesNeeded = reader.lengthInSamples * (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);

        if (bytesNeeded > fileBytes)
            return "announces " + QVRegularFile::describeSize (bytesNeeded) + " of samples in a file of "
                   + QVRegularFile::describeSize (fileBytes);
    }

    // The limit counts samples over all channels, so a stereo track may last half as long as a
    // mono one: a minute of stereo at 44100 Hz counts as 5292000.
    if (reader.lengthInSamples * (juce::int64) reader.numChannels > maxDemoTrackSamples)
        return "is longer than a demo track may be (" + juce::String (reader.lengthInSamples) + " frames of "
               + juce::String (reader.numChannels) + " channels)";

    return {};
}

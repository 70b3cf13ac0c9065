#pragma once

#include "library/database/QVProductRecord.h"
#include "library/database/QVSampleLibraryRecord.h"
#include "model/QVVersion.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>

class QVDatabase;
class TaskRunner;

// One entry of the store's catalogue as the program holds it: what the store pages show,
// what downloading and installing the product needs, and what of it is installed here.
// Always made with std::make_shared and held by std::shared_ptr: the product list, the
// store pages and background image and demo-track work share it.
//
// The fields are read and written on the message thread, except the cover-image state,
// which background work may touch through its atomics.
class QVStoreProduct : public std::enable_shared_from_this<QVStoreProduct>
{
public:
    struct DemoTrack
    {
        juce::String title;
        juce::String url;
    };

    QVStoreProduct() = default;

    //==============================================================================
    // The catalogue: a JSON array of objects, one per product.

    // A new product from one catalogue object; keys it lacks keep their defaults.
    static std::shared_ptr<QVStoreProduct> fromCatalogObject (const juce::var& object);

    // Overwrites the fields whose keys the object holds; absent keys leave fields alone.
    // Neither the installed libraries nor the downloaded version are touched.
    void updateFromCatalogObject (const juce::var& object);

    //==============================================================================
    // The products table

    // A product from a table row. Installed libraries are not read here.
    static std::shared_ptr<QVStoreProduct> fromProductRecord (const QVProductRecord& row);

    // Inserts the product's row or updates the row of the same product number. Returns
    // what QVDatabase::addOrUpdateProduct returns.
    int saveToDatabase (QVDatabase& database) const;

    // The id as the table's product number: its leading digits, 0 when it has none.
    int getProductNumber() const  { return id.getIntValue(); }

    //==============================================================================
    // Demo tracks: an array of {"title", "url"} objects. Elements that are no object or
    // have no url are skipped.
    static juce::Array<DemoTrack> parseDemoTracks (const juce::var& value);

    // One line of JSON; "[]" for none.
    static juce::String writeDemoTracksJson (const juce::Array<DemoTrack>& tracks);

    //==============================================================================
    // Whether the store offers a newer version of what is installed: something of the
    // product is installed, its installed version is 1.0.0 or later and below the
    // catalogue's version.
    bool isUpdateAvailable() const;

    //==============================================================================
    // The cover image and the demo tracks are fetched once and kept in the user's cache
    // folder ("Images", "DemoTracks"), one file per address. A fetch may take at most the
    // media deadline and hold at most the bytes of its kind; a picture is decoded through
    // QVPictureDecoder, a demo track only when its length fits a demo track.

    static constexpr juce::int64 maxPictureBytes = 16 * 1024 * 1024;
    static constexpr juce::int64 maxDemoTrackBytes = 128 * 1024 * 1024;
    static constexpr int maxDemoTrackChannels = 8;
    static constexpr juce::int64 maxDemoTrackSamples = 1 << 25;        // all channels: 128 MB decoded
    static constexpr juce::int64 maxDemoTracksJsonBytes = 1024 * 1024;
    static constexpr int defaultMediaDeadlineMs = 120000;

    // Tests shorten the deadline of picture and demo-track fetches. Any thread.
    static void setMediaDeadlineMs (int milliseconds) noexcept;

    // Loads the cover image on the runner unless a load is already under way; the callback
    // runs on the message thread once image holds the picture. A load that fails, or that
    // releaseImage overtook, ends without calling it. Message thread.
    void getImageAsync (TaskRunner& runner, std::function<void()> callback);

    // Forgets the decoded image; a load under way ends without storing its picture.
    // Message thread.
    void releaseImage();

    using DemoTrackCallback = std::function<void (bool success, std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate)>;

    // Decodes one demo track on the runner; the callback is called exactly once, on the
    // message thread (also for an index out of range), unless the runner is destroyed
    // first. The format manager must outlive the task. Message thread.
    void loadDemoTrackAudioAsync (int index, TaskRunner& runner, juce::AudioFormatManager& formatManager,
                                  DemoTrackCallback callback);

    // Empty when the reader's audio may be decoded as a demo track; otherwise why not: too
    // many channels, longer than maxDemoTrackSamples, or (for WAV and AIFF) more samples
    // announced than a file of fileBytes holds.
    static juce::String checkDemoTrackSize (const juce::AudioFormatReader& reader, juce::int64 fileBytes);

    // The cache file of an address in the named cache folder: the decimal signed 64-bit
    // hash of the address text, with the extension of the address's file name when it is
    // a plain one (a dot and 1 to 8 letters or digits). An empty juce::File when the cache
    // folder cannot be made.
    static juce::File getCacheFileForAddress (const juce::String& cacheFolderName, const juce::String& address);

    //==============================================================================
    juce::String id;
    juce::String title;
    juce::String price;                 // as shown, "$12.99"
    float priceRaw = 0.0f;              // for sorting
    juce::String thumbnailUrl;
    juce::String shortDescription;
    juce::String longDescription;
    juce::String longDescriptionMarkdown;
    juce::String url;                   // the product's web page
    QVVersion version;                  // latest offered by the store
    QVVersion downloadedVersion;        // last installed here; 0.0.0 when none
    juce::Array<QVSampleLibraryRecord> installedLibraries;
    juce::String publisherName;
    juce::String publisherId;
    juce::int64 releaseDate = 0;        // milliseconds since 1970
    juce::String installationDirectory; // below the sample-library folder; empty for its top
    bool preserveArchiveHierarchy = false;
    int sortOrder = 0;
    juce::Array<DemoTrack> demoTracks;

    // The cover image: a load is under way; the number of releases so far (a load started
    // before the last release is dropped); the decoded picture (message thread only).
    std::atomic<bool> imageLoading { false };
    std::atomic<int> imageGeneration { 0 };
    juce::Image image;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVStoreProduct)
};

#include "online/QVStoreProduct.h"

#include "library/database/QVDatabase.h"
#include "model/QVIdentifiers.h"

std::shared_ptr<QVStoreProduct> QVStoreProduct::fromCatalogObject (const juce::var& object)
{
    auto product = std::make_shared<QVStoreProduct>();
    product->updateFromCatalogObject (object);
    return product;
}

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

    if (fields->hasProperty (id_::release_date))
        releaseDate = (juce::int64) fields->getProperty (id_::release_date) * 1000;

    if (fields->hasProperty (id_::preserve_archive_hierarchy))
        preserveArchiveHierarchy = (bool) fields->getProperty (id_::preserve_archive_hierarchy);

    if (fields->hasProperty (id_::sort_order))
        sortOrder = (int) fields->getProperty (id_::sort_order);

    if (fields->hasProperty (id_::demo_tracks))
        demoTracks = readDemoTracks (fields->getProperty (id_::demo_tracks));
}

std::shared_ptr<QVStoreProduct> QVStoreProduct::fromProductRecord (const QVProductRecord& row)
{
    auto product = std::make_shared<QVStoreProduct>();

    product->id = juce::String (row.product_id);
    product->title = row.name;
    product->price = "$" + juce::String (row.price, 2);
    product->priceRaw = row.price;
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

    if (row.demo_tracks_json.isNotEmpty())
        product->demoTracks = readDemoTracks (juce::JSON::parse (row.demo_tracks_json));

    return product;
}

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

juce::Array<QVStoreProduct::DemoTrack> QVStoreProduct::readDemoTracks (const juce::var& value)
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
        auto* object = new juce::DynamicObject();
        object->setProperty (QVIdentifiers::title, track.title);
        object->setProperty (QVIdentifiers::url, track.url);
        elements.add (juce::var (object));
    }

    return juce::JSON::toString (juce::var (elements), true);
}

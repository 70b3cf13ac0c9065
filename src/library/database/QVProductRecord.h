#pragma once

#include "model/QVVersion.h"

#include <juce_core/juce_core.h>

// A row of `products`: one entry of the store's catalogue as last received. `id` is the
// row id (-1: no row); `product_id` is the catalogue's own number, unique in the table.
// The fields are declared in this order, which differs from the table's column order.
struct QVProductRecord
{
    int id = -1;
    int product_id = -1;
    juce::String name;
    QVVersion latest_version;
    QVVersion downloaded_version;
    juce::URL cover_art_url;
    juce::String short_description;
    juce::String long_description;
    juce::String long_description_markdown;
    float price = 0.0f;
    juce::String publisher_name;
    int publisher_id = -1;
    juce::Time release_date;
    juce::URL online_url;
    bool for_patrons_only = false;
    juce::String installation_directory;
    bool preserve_archive_hierarchy = false;
    int sort_order = 0;
    juce::String demo_tracks_json { "[]" };    // the demo tracks as JSON text
    juce::String trial_of_product_id;
};

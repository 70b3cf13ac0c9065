#pragma once

#include "ui/foundation/BarelyMLDisplay.h"

#include <juce_events/juce_events.h>

#include <memory>

// A store product's long description: Markdown shown by the markup display, with the
// pictures it refers to taken from a disk cache shared by every display and every run.
// Pictures not yet cached download in the background (two at a time per display) while a
// faint placeholder stands in; when downloads finish the text is shown again with them.
// Message thread only; the downloads run on the display's own pool.
class QVMarkdownDisplay : public BarelyMLDisplay,
                          public BarelyMLDisplay::FileSource,
                          private juce::AsyncUpdater
{
public:
    // Biggest total of cached pictures left after a display is made.
    static constexpr juce::int64 cacheLimitBytes = 25 * 1024 * 1024;

    // How long a download may take to connect, and in all; the most a picture may hold.
    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int downloadDeadlineMs = 60000;
    static constexpr juce::int64 maxPictureBytes = 16 * 1024 * 1024;

    // How long the destructor waits for running downloads to end after cancelling them.
    static constexpr int jobStopTimeoutMs = 4000;

    // What stands in for a picture not downloaded yet (or that failed).
    static constexpr int placeholderWidth = 400, placeholderHeight = 225;
    static constexpr juce::uint32 placeholderColour = 0x11000000;

    QVMarkdownDisplay();
    ~QVMarkdownDisplay() override;

    // The named colours of the text, "#" and hex digits by name, replaced as a whole.
    // "default" colours the text and its headings, "linkcolour" the links; other names are
    // kept for markup that names them.
    void setColourTable (const juce::StringPairArray& table);
    const juce::StringPairArray& getColourTable() const noexcept  { return colourTable; }

    // Shows the text; the same text again changes nothing.
    void setMarkdownText (const juce::String& newMarkdown);
    const juce::String& getMarkdownText() const noexcept  { return markdownText; }

    // Answers the picture of a reference: from the cache when there, otherwise the
    // placeholder while it downloads; null for references that are not web addresses.
    std::unique_ptr<juce::Drawable> getDrawableForReference (const juce::String& reference) override;

    // Starts one background download of the address into the file.
    void startDownload (const juce::String& address, const juce::File& target);

    // "Cache" / "StoreImages" in the settings folder.
    static juce::File getCacheFolder();

    // The cache file of an address: its 64-bit string hash in lowercase hexadecimal
    // without leading zeros, then ".img".
    static juce::File getCacheFileFor (const juce::String& address);

    // Deletes the oldest ".img" files of the folder until they take at most the limit.
    static void trimCache (const juce::File& folder, juce::int64 limitBytes);

    // Addresses downloading now, and those that failed (not asked for again while this
    // display lives).
    const juce::StringArray& getPendingDownloads() const noexcept  { return pendingDownloads; }
    const juce::StringArray& getFailedDownloads() const noexcept   { return failedDownloads; }

private:
    class DownloadJob;
    struct Cancellation;

    void handleAsyncUpdate() override;
    void render();
    void downloadFinished (const juce::String& address, bool succeeded);

    juce::String markdownText;
    juce::StringArray pendingDownloads;
    juce::StringArray failedDownloads;
    juce::ThreadPool downloadPool { 2 };
    std::shared_ptr<bool> aliveFlag;

    // Lets the destructor stop running downloads.
    std::shared_ptr<Cancellation> cancellation;

    juce::StringPairArray colourTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMarkdownDisplay)
};

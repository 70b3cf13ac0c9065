/*
 * Shows Markdown text whose web pictures come from a disk cache, and fills that cache in the
 * background. The display is its own file source: a web reference is answered with the cached
 * picture, or with a placeholder while a DownloadJob is queued for it. The job runs on a pool
 * thread, writes the cache file and posts its result to the message thread, where a success
 * renders the whole text again and a failure is remembered. The pending and failed lists are used
 * without a lock, so they must stay on the message thread.
 */
#include "ui/foundation/QVMarkdownDisplay.h"

#include "shared/QVHelpers.h"
#include "shared/QVRegularFile.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

// The connections of running downloads. The destructor cancels them all, so a download
// blocked in its connect or in a stalled read returns within a second instead of holding
// a pool thread until its 10-second time-out (which would end in JUCE killing the thread).
struct QVMarkdownDisplay::Cancellation
{
    // False once cancelled: the job must not start its connection.
    bool add (juce::WebInputStream* stream)
    {
        const std::lock_guard<std::mutex> hold (lock);

        if (cancelled)
            return false;

        // Registered under the lock that cancelAll takes, so a stream is either in the set in time
        // to be cancelled or refused by the check above.
        streams.insert (stream);
        return true;
    }

    // Must run before the stream goes out of scope. It waits for a cancelAll in progress, so a
    // stream is not destroyed while cancel() is being called on it.
    void remove (juce::WebInputStream* stream)
    {
        const std::lock_guard<std::mutex> hold (lock);
        streams.erase (stream);
    }

    void cancelAll()
    {
        const std::lock_guard<std::mutex> hold (lock);
        cancelled = true;

        for (auto* stream : streams)
            stream->cancel();
    }

    std::mutex lock;
    bool cancelled = false;
    // Not owned: each stream is a local variable of a running download().
    std::set<juce::WebInputStream*> streams;
};

//==============================================================================
// One picture download on a pool thread. It never touches the display: it posts its
// result, and the posted call checks the display's alive flag on the message thread.
class QVMarkdownDisplay::DownloadJob : public juce::ThreadPoolJob
{
public:
    DownloadJob (QVMarkdownDisplay* displayToTell, juce::String addressToLoad, juce::File targetFile,
                 std::shared_ptr<bool> alive, std::shared_ptr<Cancellation> cancellationToUse)
        : juce::ThreadPoolJob ("Markdown picture"),
          display (displayToTell),
          address (std::move (addressToLoad)),
          target (std::move (targetFile)),
          aliveFlag (std::move (alive)),
          cancellation (std::move (cancellationToUse))
    {
    }

    JobStatus runJob() override
    {
        const auto succeeded = download();

        // The lambda holds copies, not the job, because the pool deletes the job soon after runJob
        // returns. The alive flag is shared, so it can still be read when the display is gone.
        juce::MessageManager::callAsync ([display = display, address = address, succeeded, alive = aliveFlag]
        {
            if (*alive)
                display->downloadFinished (address, succeeded);
        });

        return jobHasFinished;
    }

private:
    // Fetches into memory, checks that the bytes decode as a picture, then puts them in the cache.
    // False on cancellation, an empty answer, data that is no picture, or a failed write or
    // rename.
    bool download()
    {
        juce::MemoryBlock data;

        {
            juce::WebInputStream stream (juce::URL (address), false);
            stream.withConnectionTimeout (connectionTimeoutMs);

            if (! cancellation->add (&stream))
                return false;

            // A failed connection leaves the block empty, which the check below turns into a
            // failed download.
            if (stream.connect (nullptr))
                stream.readIntoMemoryBlock (data);

            cancellation->remove (&stream);
        }

        // Decoding here keeps an error page sent in place of a picture out of the cache.
        if (data.isEmpty() || ! juce::ImageFileFormat::loadFrom (data.getData(), data.getSize()).isValid())
            return false;

        // Written under another name and then renamed, so that no display ever reads a
        // half-written picture under its final name.
        target.getParentDirectory().createDirectory();
        // For "1af.img" this is "1af.img.part", which trimCache's "*.img" pattern does not match,
        // so a file still being written is neither counted nor deleted.
        const auto partial = target.getSiblingFile (target.getFileName() + ".part");

        return partial.replaceWithData (data.getData(), data.getSize()) && partial.moveFileTo (target);
    }

    // Used only inside the posted call, after the alive flag has been checked; the job itself must
    // not follow it.
    QVMarkdownDisplay* display;
    juce::String address;
    juce::File target;
    std::shared_ptr<bool> aliveFlag;
    std::shared_ptr<Cancellation> cancellation;
};

//==============================================================================
QVMarkdownDisplay::QVMarkdownDisplay()
    : aliveFlag (std::make_shared<bool> (true)),
      cancellation (std::make_shared<Cancellation>())
{
    setFileSource (this);

    // Vertical scrolling stays possible even without a visible bar; horizontal scrolling is
    // switched off.
    for (auto* child : getChildren())
        if (auto* scroller = dynamic_cast<juce::Viewport*> (child))
            scroller->setScrollBarsShown (true, false, true, false);

    trimCache (getCacheFolder(), cacheLimitBytes);
}

// The order matters. The flag goes false first, so results already posted do nothing; the streams
// are cancelled before the pool is waited for, since a blocked job could not end in time
// otherwise. The pending update is dropped before the members it would render from are destroyed.
QVMarkdownDisplay::~QVMarkdownDisplay()
{
    *aliveFlag = false;
    cancellation->cancelAll();
    downloadPool.removeAllJobs (true, jobStopTimeoutMs);
    cancelPendingUpdate();
    aliveFlag.reset();
    setFileSource (nullptr);
}

void QVMarkdownDisplay::setMarkdownText (const juce::String& newMarkdown)
{
    if (newMarkdown == markdownText)
        return;

    markdownText = newMarkdown;
    render();
}

void QVMarkdownDisplay::render()
{
    setMarkupString (convertFromMarkdown (markdownText));
}

// Several downloads finishing close together share one update, so the text is rendered once for
// them. It calls render directly because setMarkdownText would return early on the unchanged text.
void QVMarkdownDisplay::handleAsyncUpdate()
{
    render();
}

std::unique_ptr<juce::Drawable> QVMarkdownDisplay::getDrawableForReference (const juce::String& reference)
{
    if (! reference.startsWithIgnoreCase ("http"))
        return nullptr;

    const auto file = getCacheFileFor (reference);

    // Only a regular file of a picture's size is read; anything else in the cache is
    // fetched again and replaced.
    if (QVRegularFile::isReadable (file, 64 * QVRegularFile::megabyte))
    {
        const auto image = juce::ImageFileFormat::loadFrom (file);

        if (image.isValid())
        {
            auto drawable = std::make_unique<juce::DrawableImage>();
            drawable->setImage (image);
            return drawable;
        }

        // A file that does not decode is removed, and the code below may then download it afresh.
        file.deleteFile();
    }

    // Each render asks for the pictures again, so without these two lists every render would queue
    // another job for a picture still loading or already failed.
    if (! failedDownloads.contains (reference) && ! pendingDownloads.contains (reference))
    {
        pendingDownloads.add (reference);
        startDownload (reference, file);
    }

    auto placeholder = std::make_unique<juce::DrawableRectangle>();
    placeholder->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, (float) placeholderWidth, (float) placeholderHeight)));
    placeholder->setFill (juce::Colour (placeholderColour));
    placeholder->setStrokeFill (juce::Colours::transparentBlack);
    return placeholder;
}

void QVMarkdownDisplay::startDownload (const juce::String& address, const juce::File& target)
{
    // The second argument hands the job to the pool, which deletes it when it is done.
    downloadPool.addJob (new DownloadJob (this, address, target, aliveFlag, cancellation), true);
}

void QVMarkdownDisplay::downloadFinished (const juce::String& address, bool succeeded)
{
    // Removed first, so that the coming render may ask for the picture again if its cache file has
    // vanished meanwhile.
    pendingDownloads.removeString (address);

    if (succeeded)
        triggerAsyncUpdate();
    else
        failedDownloads.add (address);
}

//==============================================================================
juce::File QVMarkdownDisplay::getCacheFolder()
{
    return getSettingsDirectory().getChildFile ("Cache").getChildFile ("StoreImages");
}

juce::File QVMarkdownDisplay::getCacheFileFor (const juce::String& address)
{
    // Unsigned, so that the shift below brings in zeros. A negative signed value would keep its
    // sign bits and the loop would not end.
    auto hash = (juce::uint64) address.hashCode64();
    juce::String digits;

    // Takes the lowest four bits each time and puts their digit in front: 0x1af gives "f", "af",
    // "1af". Testing at the end makes a hash of 0 give "0" instead of an empty name.
    do
    {
        digits = juce::String::charToString ("0123456789abcdef"[hash & 15]) + digits;
        hash >>= 4;
    }
    while (hash != 0);

    return getCacheFolder().getChildFile (digits + ".img");
}

void QVMarkdownDisplay::trimCache (const juce::File& folder, juce::int64 limitBytes)
{
    if (! folder.isDirectory())
        return;

    struct Entry
    {
        juce::File file;
        juce::int64 modified;
    };

    std::vector<Entry> entries;
    juce::int64 total = 0;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.img"))
    {
        total += file.getSize();
        entries.push_back ({ file, file.getLastModificationTime().toMilliseconds() });
    }

    if (total <= limitBytes)
        return;

    // Oldest first by modification time; files with equal times keep the order in which they were
    // found.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.modified < b.modified; });

    // With files of 10, 10 and 10 MB and a limit of 25 MB, the total of 30 falls to 20 after the
    // oldest goes, and the loop stops.
    for (const auto& entry : entries)
    {
        if (total <= limitBytes)
            break;

        // Read before deleting, because a deleted file reports a size of 0. A file that cannot be
        // deleted stays in the total, so the next oldest is tried.
        const auto size = entry.file.getSize();

        if (entry.file.deleteFile())
            total -= size;
    }
}

void QVMarkdownDisplay::setColourTable (const juce::StringPairArray& table)
{
    colourTable = table;

    // "#rgb" and "#rrggbb", as the table writes them.
    const auto parse = [] (const juce::String& text, juce::Colour fallback)
    {
        auto hex = text.trim().trimCharactersAtStart ("#");

        // Doubles each digit: "f80" becomes "ff8800".
        if (hex.length() == 3)
            hex = juce::String::charToString (hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];

        if (hex.length() != 6 || ! hex.containsOnly ("0123456789abcdefABCDEF"))
            return fallback;

        // The table gives no alpha, so full opacity is added: "ff8800" becomes 0xffff8800.
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) hex.getHexValue32()));
    };

    // Starts from the current colours, so a name that is absent or malformed leaves its colour as
    // it was.
    auto shown = getColours();
    shown.text = parse (table.getValue ("default", {}), shown.text);
    shown.heading = shown.text;
    shown.link = parse (table.getValue ("linkcolour", {}), shown.link);
    setColours (shown);
}

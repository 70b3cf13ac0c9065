#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Fetches one product archive into a file on a thread of its own, through libcurl. It
// connects on that thread too, with a connection time-out, so a slow or silent server
// never holds up the message thread; it follows no redirect, speaks only HTTP and HTTPS
// and always verifies certificates.
//
// The server decides nothing of what the transfer may take: the archive is at most what
// the server announced, and never more than maxArchiveBytes (an archive the program reads
// cannot be larger); the disk keeps the room QVLibraryInstaller::checkRoomFor keeps free
// (checked for the announced length before the body, and as the body grows); a transfer
// that receives nothing for a while, or runs past its deadline, is given up. Only a status
// of 200 to 299 counts as a finished download: an error page or a redirect is not an
// archive. getFailure() says, as a sentence, why a transfer failed.
//
// The listener hears progress (from the first block of the body on; the total is -1 when
// the server gave no length) and, unless the transfer was cancelled, finished, both on the
// transfer's thread. statusCode() is the server's status, -1 when no response arrived.
// Destroying the transfer cancels it and waits for its thread, which is woken at once even
// while it waits for the network.
class QVArchiveTransfer : public juce::URL::DownloadTask,
                          private juce::Thread
{
public:
    // Zip archives without their 64-bit extension, the only ones the program reads, end
    // within 4 GB.
    static constexpr juce::int64 maxArchiveBytes = 0xffffffffLL;
    static constexpr int defaultDeadlineMs = 6 * 3600 * 1000;

    // Starts the transfer; null when the target file cannot be opened for writing (an
    // existing file there is deleted first).
    static std::unique_ptr<QVArchiveTransfer> start (const juce::URL& url, const juce::File& target,
                                                     juce::URL::DownloadTaskListener& listener,
                                                     int connectionTimeoutMs, int deadlineMs = defaultDeadlineMs);

    ~QVArchiveTransfer() override;

    // Why the transfer failed, as a sentence for the user ("Unable to download the file.
    // Status code: 404 (Not Found)."); empty when it did not. Read it once the listener
    // heard finished.
    juce::String getFailure() const  { return failure; }

private:
    QVArchiveTransfer (const juce::URL& url, std::unique_ptr<juce::FileOutputStream> file,
                       juce::URL::DownloadTaskListener& listener, int connectionTimeoutMs, int deadlineMs);

    bool checkRoom (juce::int64 bytes);
    static size_t headerCallback (char* data, size_t size, size_t count, void* transfer);

    void run() override;
    bool transfer();
    size_t write (const char* data, size_t size);
    static size_t writeCallback (char* data, size_t size, size_t count, void* transfer);

    const juce::String address;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    juce::URL::DownloadTaskListener& listener;
    const int connectionTimeoutMs;
    const int deadlineMs;

    void* easy = nullptr;                   // the transfer's own curl handles, made on its
    void* multi = nullptr;                  // thread; multi is woken by the destructor
    std::atomic<bool> cancelled { false };
    bool bodyStarted = false;

    // The transfer's thread writes these before it tells the listener finished.
    juce::String reasonPhrase;              // of the last status line
    juce::String failure;
    juce::String refusal;                   // why the body was refused as it came (size, disk)
    juce::int64 roomCheckedUpTo = 0;        // bytes the disk was last found to have room for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVArchiveTransfer)
};

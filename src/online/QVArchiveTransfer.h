#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Fetches one product archive into a file on a thread of its own, through libcurl. It
// connects on that thread too, with a connection time-out, so a slow or silent server
// never holds up the message thread; it follows no redirect, speaks only HTTP and HTTPS
// and always verifies certificates.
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
    // Starts the transfer; null when the target file cannot be opened for writing (an
    // existing file there is deleted first).
    static std::unique_ptr<QVArchiveTransfer> start (const juce::URL& url, const juce::File& target,
                                                     juce::URL::DownloadTaskListener& listener,
                                                     int connectionTimeoutMs);

    ~QVArchiveTransfer() override;

private:
    QVArchiveTransfer (const juce::URL& url, std::unique_ptr<juce::FileOutputStream> file,
                       juce::URL::DownloadTaskListener& listener, int connectionTimeoutMs);

    void run() override;
    bool transfer();
    size_t write (const char* data, size_t size);
    static size_t writeCallback (char* data, size_t size, size_t count, void* transfer);

    const juce::String address;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    juce::URL::DownloadTaskListener& listener;
    const int connectionTimeoutMs;

    void* easy = nullptr;                   // the transfer's own curl handles, made on its
    void* multi = nullptr;                  // thread; multi is woken by the destructor
    std::atomic<bool> cancelled { false };
    bool bodyStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVArchiveTransfer)
};

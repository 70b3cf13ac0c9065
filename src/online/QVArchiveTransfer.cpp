#include "online/QVArchiveTransfer.h"

#include <curl/curl.h>

namespace
{
    constexpr int blockSize = 32768;

    // A transfer that has received nothing for this long (or the connection time-out,
    // when longer) is given up.
    constexpr long stallLimitSeconds = 30;
}

std::unique_ptr<QVArchiveTransfer> QVArchiveTransfer::start (const juce::URL& url, const juce::File& target,
                                                             juce::URL::DownloadTaskListener& listener,
                                                             int connectionTimeoutMs)
{
    target.deleteFile();
    auto file = target.createOutputStream ((size_t) blockSize);

    if (file == nullptr)
        return nullptr;

    std::unique_ptr<QVArchiveTransfer> transfer (new QVArchiveTransfer (url, std::move (file), listener, connectionTimeoutMs));

    if (transfer->multi == nullptr)
        return nullptr;

    transfer->startThread();
    return transfer;
}

QVArchiveTransfer::QVArchiveTransfer (const juce::URL& url, std::unique_ptr<juce::FileOutputStream> file,
                                      juce::URL::DownloadTaskListener& listenerToTell, int timeoutMs)
    : juce::Thread ("Product download"),
      address (url.toString (true)),
      fileStream (std::move (file)),
      listener (listenerToTell),
      connectionTimeoutMs (timeoutMs)
{
    targetLocation = fileStream->getFile();

    // Made here so that the destructor can always wake the thread through it.
    multi = curl_multi_init();
}

QVArchiveTransfer::~QVArchiveTransfer()
{
    cancelled = true;
    signalThreadShouldExit();

    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));

    waitForThreadToExit (-1);

    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));
}

void QVArchiveTransfer::run()
{
    error = ! transfer();

    if (fileStream != nullptr)
    {
        fileStream->flush();
        error = error || fileStream->getStatus().failed();
        fileStream.reset();
    }

    if (contentLength > 0 && downloaded < contentLength)
        error = true;

    finished = true;

    if (! cancelled)
        listener.finished (this, ! error);
}

bool QVArchiveTransfer::transfer()
{
    auto* handle = curl_easy_init();

    if (handle == nullptr)
        return false;

    easy = handle;
    const auto stallSeconds = juce::jmax (stallLimitSeconds, (long) (connectionTimeoutMs + 999) / 1000);

    curl_easy_setopt (handle, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) connectionTimeoutMs);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, &QVArchiveTransfer::writeCallback);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, this);

    auto* multiHandle = static_cast<CURLM*> (multi);
    curl_multi_add_handle (multiHandle, handle);

    int running = 1;

    while (running > 0 && ! cancelled)
    {
        if (curl_multi_perform (multiHandle, &running) != CURLM_OK)
            break;

        if (running > 0 && ! cancelled)
            curl_multi_poll (multiHandle, nullptr, 0, 1000, nullptr);
    }

    auto result = CURLE_ABORTED_BY_CALLBACK;
    int remaining = 0;

    while (auto* message = curl_multi_info_read (multiHandle, &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;

    long status = 0;
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
    httpCode = status > 0 ? (int) status : -1;

    curl_multi_remove_handle (multiHandle, handle);
    curl_easy_cleanup (handle);
    easy = nullptr;

    return result == CURLE_OK && ! cancelled && status > 0;
}

size_t QVArchiveTransfer::writeCallback (char* data, size_t size, size_t count, void* transfer)
{
    return static_cast<QVArchiveTransfer*> (transfer)->write (data, size * count);
}

size_t QVArchiveTransfer::write (const char* data, size_t size)
{
    if (cancelled)
        return 0;

    if (! bodyStarted)
    {
        bodyStarted = true;
        curl_off_t length = -1;
        curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        contentLength = length >= 0 ? (juce::int64) length : -1;
        listener.progress (this, 0, contentLength);
    }

    // Returning less than was handed over makes curl end the transfer with an error.
    if (! fileStream->write (data, size))
        return 0;

    downloaded += (juce::int64) size;
    listener.progress (this, downloaded, contentLength);
    return size;
}

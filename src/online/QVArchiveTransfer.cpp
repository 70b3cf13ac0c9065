/*
 * Downloads one archive over HTTP straight into a file on a background thread and reports to a
 * listener. start opens the target and launches the thread; run calls transfer, where libcurl
 * hands headers and body to the callbacks on that same thread, then turns the outcome into the
 * failure text and the last call to the listener. A callback that stops the body leaves its reason
 * in refusal for run to add. The destructor reaches the running thread through the cancelled flag
 * and the multi handle, and frees that handle only after the thread has ended.
 */
#include "online/QVArchiveTransfer.h"

#include "loading/QVLibraryInstaller.h"
#include "online/QVHttpExchange.h"
#include "shared/QVRegularFile.h"

#include <curl/curl.h>

namespace
{
    constexpr int blockSize = 32768;

    // A transfer that has received nothing for this long (or the connection time-out,
    // when longer) is given up.
    constexpr long stallLimitSeconds = 30;

    // Without an announced length, the room on the disk is looked at again after this much.
    constexpr juce::int64 roomCheckStep = 64 * 1024 * 1024;
}

std::unique_ptr<QVArchiveTransfer> QVArchiveTransfer::start (const juce::URL& url, const juce::File& target,
                                                             juce::URL::DownloadTaskListener& listener,
                                                             int connectionTimeoutMs, int deadlineMs)
{
    // JUCE opens an existing file at its end, so without this the new archive would be appended to
    // the old bytes.
    target.deleteFile();
    auto file = target.createOutputStream ((size_t) blockSize);

    if (file == nullptr)
        return nullptr;

    std::unique_ptr<QVArchiveTransfer> transfer (new QVArchiveTransfer (url, std::move (file), listener, connectionTimeoutMs, deadlineMs));

    // Checked before the thread starts, because transfer uses multi without testing it.
    if (transfer->multi == nullptr)
        return nullptr;

    transfer->startThread();
    return transfer;
}

QVArchiveTransfer::QVArchiveTransfer (const juce::URL& url, std::unique_ptr<juce::FileOutputStream> file,
                                      juce::URL::DownloadTaskListener& listenerToTell, int timeoutMs, int deadline)
    : juce::Thread ("Product download"),
      address (url.toString (true)),
      fileStream (std::move (file)),
      listener (listenerToTell),
      connectionTimeoutMs (timeoutMs),
      deadlineMs (deadline)
{
    // Kept apart from the stream, which run releases before the listener is told.
    targetLocation = fileStream->getFile();

    // Made here so that the destructor can always wake the thread through it.
    multi = curl_multi_init();
}

QVArchiveTransfer::~QVArchiveTransfer()
{
    // The flag is set before the wake-up, so the thread finds it when curl_multi_poll returns and
    // leaves its loop.
    cancelled = true;
    signalThreadShouldExit();

    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));

    // Waits without a time limit. The listener must therefore not destroy the transfer from inside
    // its callback, as the thread would then wait for itself.
    waitForThreadToExit (-1);

    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));
}

void QVArchiveTransfer::run()
{
    error = ! transfer();

    // The file is flushed and closed before the listener hears finished. Buffered bytes may fail
    // to reach the disk only at the flush, so the stream's status is asked after it.
    if (fileStream != nullptr)
    {
        fileStream->flush();
        error = error || fileStream->getStatus().failed();
        fileStream.reset();
    }

    if (contentLength > 0 && downloaded < contentLength)
        error = true;

    if (error && ! cancelled)
    {
        failure = "Unable to download the file. Status code: " + juce::String (httpCode)
                  + (reasonPhrase.isNotEmpty() ? " (" + reasonPhrase + ")" : juce::String()) + ".";

        // The causes go from the most exact to the most general: a recorded refusal, no response
        // (-1), a status outside 200 to 299. What remains is a good status whose transfer did not
        // complete.
        if (refusal.isNotEmpty())
            failure << " " << refusal;
        else if (httpCode < 0)
            failure << " The server could not be reached.";
        else if (httpCode < 200 || httpCode > 299)
            failure << " The server sent no archive.";
        else
            failure << " The transfer broke off after " << QVRegularFile::describeSize (downloaded) << ".";
    }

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
    // The connection time-out is rounded up to whole seconds: 45500 ms gives 46, while 10000 ms
    // gives 10 and so the 30 of stallLimitSeconds.
    const auto stallSeconds = juce::jmax (stallLimitSeconds, (long) (connectionTimeoutMs + 999) / 1000);

    curl_easy_setopt (handle, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which do not suit a process with several
    // threads.
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) connectionTimeoutMs);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt (handle, CURLOPT_TIMEOUT_MS, (long) deadlineMs);
    // This stops an archive whose announced length is too large; write applies the same bound when
    // no length was announced.
    curl_easy_setopt (handle, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) maxArchiveBytes);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, &QVArchiveTransfer::writeCallback);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, &QVArchiveTransfer::headerCallback);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, this);

    auto* multiHandle = static_cast<CURLM*> (multi);
    curl_multi_add_handle (multiHandle, handle);

    int running = 1;

    while (running > 0 && ! cancelled)
    {
        if (curl_multi_perform (multiHandle, &running) != CURLM_OK)
            break;

        // Sleeps until there is network activity, a wake-up or a second has passed. A wake-up sent
        // just before the call is not lost: the poll then returns at once.
        if (running > 0 && ! cancelled)
            curl_multi_poll (multiHandle, nullptr, 0, 1000, nullptr);
    }

    // Stays in place when the loop ends before curl has reported the transfer as done.
    auto result = CURLE_ABORTED_BY_CALLBACK;
    int remaining = 0;

    while (auto* message = curl_multi_info_read (multiHandle, &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;

    long status = 0;
    // The status has to be read while the handle still exists, so this comes before the cleanup.
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
    httpCode = status > 0 ? (int) status : -1;

    curl_multi_remove_handle (multiHandle, handle);
    curl_easy_cleanup (handle);
    easy = nullptr;

    // A reason left by write is kept, since curl itself reports a refused block only as a write
    // error.
    if (refusal.isEmpty())
    {
        if (result == CURLE_FILESIZE_EXCEEDED)
            refusal = "The server announced more than the " + QVRegularFile::describeSize (maxArchiveBytes) + " an archive may hold.";
        else if (result == CURLE_OPERATION_TIMEDOUT && status > 0)
            refusal = "The server sent too little for too long.";
    }

    // A redirect or an error page is no archive, however completely it arrived.
    return result == CURLE_OK && ! cancelled && status >= 200 && status <= 299;
}

size_t QVArchiveTransfer::headerCallback (char* data, size_t size, size_t count, void* transfer)
{
    const auto bytes = size * count;
    const auto line = QVHttpExchange::bodyText (juce::MemoryBlock (data, bytes));

    // Dropping the text up to the second space turns "HTTP/1.1 404 Not Found" into "Not Found"; a
    // status line without a phrase gives an empty text. A later response replaces the phrase of an
    // earlier one.
    if (line.startsWith ("HTTP/"))
        static_cast<QVArchiveTransfer*> (transfer)->reasonPhrase = line.fromFirstOccurrenceOf (" ", false, false)
                                                                         .fromFirstOccurrenceOf (" ", false, false).trim()
                                                                         .substring (0, 100);

    return bytes;
}

bool QVArchiveTransfer::checkRoom (juce::int64 bytes)
{
    const auto room = QVLibraryInstaller::checkRoomFor (bytes, targetLocation.getParentDirectory(), "the download");

    if (room.wasOk())
        return true;

    refusal = "The archive was not kept: " + room.getErrorMessage() + ".";
    return false;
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
        // The headers are complete once the first body block arrives, so the length can be asked
        // here. A response without a body never gets this far and causes no progress call.
        bodyStarted = true;
        curl_off_t length = -1;
        curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        contentLength = length >= 0 ? (juce::int64) length : -1;

        // An announced archive must fit on the disk before a byte of it is written.
        if (contentLength > 0)
        {
            if (! checkRoom (contentLength))
                return 0;

            // The total cannot pass the announced length, so this mark keeps the periodic check
            // below from running.
            roomCheckedUpTo = contentLength;
        }

        listener.progress (this, 0, contentLength);
    }

    // Returning less than was handed over makes curl end the transfer with an error.
    const auto limit = contentLength > 0 ? juce::jmin (contentLength, maxArchiveBytes) : maxArchiveBytes;

    // Tested before writing: with 1000 bytes announced and 900 stored, a block of 200 is refused
    // whole, not cut to fit.
    if (downloaded + (juce::int64) size > limit)
    {
        refusal = contentLength > 0 ? "The server sent more than the " + QVRegularFile::describeSize (contentLength) + " it announced."
                                    : "The server sent more than the " + QVRegularFile::describeSize (maxArchiveBytes) + " an archive may hold.";
        return 0;
    }

    // Without an announced length the disk is looked at again every so often.
    if (downloaded + (juce::int64) size > roomCheckedUpTo)
    {
        // The first block asks for 64 MB of room and sets the mark there; the next check comes
        // when a block would carry the total past that mark.
        if (! checkRoom (roomCheckStep))
            return 0;

        roomCheckedUpTo = downloaded + roomCheckStep;
    }

    if (! fileStream->write (data, size))
    {
        refusal = "The archive could not be written to " + targetLocation.getParentDirectory().getFullPathName() + ".";
        return 0;
    }

    // Counted only after the stream took the block, so run compares the announced length with
    // bytes really handed over.
    downloaded += (juce::int64) size;
    listener.progress (this, downloaded, contentLength);
    return size;
}

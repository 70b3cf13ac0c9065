/*
 * Carries out HTTP requests with libcurl on the calling thread and keeps the answer in memory,
 * within limits on size and time. perform makes one exchange and follows no redirect; fetch builds
 * on it, following redirects itself so that each address can be put to the caller's test and all
 * hops share one deadline. An exchange can be stopped through a QVHttpCancelSwitch, whose lock
 * guards the pointer to the running curl handle, or through a callback or the thread's exit flag.
 * gunzipToText and bodyText turn received bytes into text.
 */
#include "online/QVHttpExchange.h"

#include "shared/QVRegularFile.h"

#include <curl/curl.h>

namespace
{
    // Headers are a few hundred bytes; a server sending more is not answering.
    constexpr size_t maxHeaderBytes = 256 * 1024;
    // This counts redirects, not requests: fetch sends at most six requests, the first and five
    // more.
    constexpr int maxFetchRedirects = 5;

    // Lives on perform's stack and reaches the callbacks as their user pointer. curl calls them
    // from within curl_multi_perform on the same thread, so it needs no lock.
    struct Transfer
    {
        juce::int64 maxBytes = 0;
        juce::MemoryBlock body;
        size_t bodyBytes = 0;   // what of body holds the answer; the rest is room to grow
        // Keys are compared with their case, so two headers are joined only when they are spelled
        // alike.
        juce::StringPairArray headers { false };
        juce::String reasonPhrase;
        size_t headerBytes = 0;
        bool tooLarge = false;
    };

    // Appends with the block's room doubling: growing it piece by piece would copy a large
    // answer once for every piece curl hands over.
    void appendGrowing (juce::MemoryBlock& block, size_t& used, const void* data, size_t bytes)
    {
        // A full block of 65536 bytes that gets 16384 more grows to 131072. The bytes beyond used
        // are uninitialised, so the caller must trim the block to used before passing it on.
        if (used + bytes > block.getSize())
            block.setSize (juce::jmax (used + bytes, block.getSize() * 2, (size_t) 65536), false);

        block.copyFrom (data, (int) used, bytes);
        used += bytes;
    }

    size_t writeBody (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;

        // Returning less than was handed over ends the transfer with an error.
        if ((juce::int64) (transfer.bodyBytes + bytes) > transfer.maxBytes)
        {
            // Noted here because curl reports a refused block only as a write error, which perform
            // could not tell from other failures.
            transfer.tooLarge = true;
            return 0;
        }

        appendGrowing (transfer.body, transfer.bodyBytes, data, bytes);
        return bytes;
    }

    size_t writeHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        // The count is not reset at a new status line, so the headers of interim responses use up
        // the same allowance.
        transfer.headerBytes += bytes;

        if (transfer.headerBytes > maxHeaderBytes)
        {
            transfer.tooLarge = true;
            return 0;
        }

        const auto line = QVHttpExchange::bodyText (juce::MemoryBlock (data, bytes)).trimEnd();

        // Every response (a "100 Continue" before the real one, say) starts its headers anew.
        if (line.startsWith ("HTTP/"))
        {
            transfer.headers.clear();
            transfer.reasonPhrase = line.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false).trim();
            return bytes;
        }

        // Only the first colon splits, so a value may hold colons itself. The blank line that ends
        // the headers has none and is passed over.
        if (const auto colon = line.indexOfChar (':'); colon > 0)
        {
            const auto key = line.substring (0, colon).trim();
            const auto value = line.substring (colon + 1).trim();
            // A repeated header is joined to the earlier one: "Via: a" and then "Via: b" are kept
            // as "a,b".
            const auto earlier = transfer.headers.getValue (key, {});
            transfer.headers.set (key, earlier.isEmpty() ? value : earlier + "," + value);
        }

        return bytes;
    }

    // The URL's parameters as JUCE would send them in a form-encoded body.
    juce::String formBody (const juce::URL& url)
    {
        juce::String body;
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();

        for (int i = 0; i < names.size(); ++i)
        {
            if (i > 0)
                body << '&';

            body << juce::URL::addEscapeChars (names[i], true);

            // An empty value drops the equals sign too: q with value a, followed by flag without
            // one, gives "q=a&flag".
            if (values[i].isNotEmpty())
                body << '=' << juce::URL::addEscapeChars (values[i], true);
        }

        return body;
    }

    juce::String userAgent()
    {
        const auto* version = curl_version_info (CURLVERSION_NOW);
        return juce::String ("curl/") + (version != nullptr ? version->version : "");
    }
}

//==============================================================================
void QVHttpCancelSwitch::cancel()
{
    // Held across the wake-up as well, because perform must take this lock to clear running before
    // it frees the handle. perform leaves the flag set, so a later exchange with the same switch
    // stops too.
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    // Wakes the running exchange at once from its wait on the network.
    if (running != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (running));
}

bool QVHttpCancelSwitch::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

//==============================================================================
juce::String QVHttpExchange::Reply::describeStatus() const
{
    return juce::String (statusCode) + (reasonPhrase.isNotEmpty() ? " (" + reasonPhrase + ")" : juce::String());
}

juce::String QVHttpExchange::describeDuration (int milliseconds)
{
    // 1000 gives "1 second", 30000 gives "30 seconds" and 1500 gives "1.5 seconds".
    if (milliseconds % 1000 == 0)
        return juce::String (milliseconds / 1000) + (milliseconds == 1000 ? " second" : " seconds");

    return juce::String (milliseconds / 1000.0, 1) + " seconds";
}

bool QVHttpExchange::isSafeHeaderLine (const juce::String& line)
{
    // A colon in first place would mean an empty header name, so the test is for a position above
    // 0.
    if (line.isEmpty() || line.length() > 8192 || line.indexOfChar (':') <= 0)
        return false;

    // A line break inside a line would begin another header in the request. Tabs are refused along
    // with the other control characters; characters above 0x7f pass.
    for (auto c : line)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

// Returns nullopt only when the exchange was stopped; everything else gives a Reply. Its connected
// flag is set once a complete response with a status has arrived, whatever the status, so a 404
// counts. Otherwise failure holds a phrase without a subject, such as "could not be reached", to
// be put after a name.
std::optional<QVHttpExchange::Reply> QVHttpExchange::perform (const Request& request, QVHttpCancelSwitch* cancelSwitch)
{
    Reply reply;

    for (const auto& line : request.headers)
    {
        if (! isSafeHeaderLine (line))
        {
            reply.failure = "was not asked: a request header holds a line break or another control character";
            return reply;
        }
    }

    // Freed last: the transfer may read the header list until its handles are gone.
    curl_slist* headerList = nullptr;
    // Guards run in reverse order of declaration, so this one, declared before the guard for the
    // handles, runs after it. The list is captured by reference because it is still null here.
    const juce::ScopeGuard freeHeaders { [&headerList] { curl_slist_free_all (headerList); } };

    auto* easy = curl_easy_init();
    auto* multi = curl_multi_init();

    // Covers every way out from here on, including the case that only one of the two handles could
    // be made.
    const juce::ScopeGuard release { [&]
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);

        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);
    } };

    if (easy == nullptr || multi == nullptr)
    {
        reply.failure = "could not be asked (out of memory)";
        return reply;
    }

    Transfer transfer;
    transfer.maxBytes = request.limits.maxBytes;

    // A GET carries the parameters in the address; a POST leaves them out there and sends them as
    // the body.
    const auto address = request.url.toString (! request.post);
    const auto body = formBody (request.url);
    const auto agent = userAgent();

    for (const auto& line : request.headers)
        headerList = curl_slist_append (headerList, line.toRawUTF8());

    // The default type is added only when the caller gave none, so the request does not carry two.
    if (request.post && ! request.headers.joinIntoString ("\n").containsIgnoreCase ("Content-Type:"))
        headerList = curl_slist_append (headerList, "Content-Type: application/x-www-form-urlencoded");

    curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.toRawUTF8());
    // curl reads 0 as its default connection time-out, and as no limit at all for the whole
    // transfer, so both values are kept at 1 ms or more.
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, request.limits.connectionTimeoutMs));
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) juce::jmax (1, request.limits.deadlineMs));
    curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.limits.maxBytes);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, &transfer);

    if (headerList != nullptr)
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList);

    if (request.post)
    {
        curl_easy_setopt (easy, CURLOPT_POST, 1L);
        // The size must be set before the body: CURLOPT_COPYPOSTFIELDS copies at once and takes
        // the number of bytes from this option.
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getNumBytesAsUTF8());
        curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, body.toRawUTF8());
    }

    const auto stopRequested = [&request, cancelSwitch]
    {
        // The thread test gives false on a thread JUCE did not start, so such callers depend on
        // the switch or the callback.
        return (cancelSwitch != nullptr && cancelSwitch->isCancelled())
               || (request.shouldStop != nullptr && request.shouldStop())
               || juce::Thread::currentThreadShouldExit();
    };

    if (cancelSwitch != nullptr)
    {
        // Testing the flag and registering the handle under one lock leaves no gap: a cancel
        // either comes first and is seen here, or comes later and finds a handle to wake.
        const std::lock_guard<std::mutex> guard (cancelSwitch->lock);

        if (cancelSwitch->cancelled)
            return std::nullopt;

        cancelSwitch->running = multi;
    }

    // Declared after the guard that frees the handles and so run before it: the switch forgets the
    // handle while it still exists.
    const juce::ScopeGuard unregister { [cancelSwitch]
    {
        if (cancelSwitch != nullptr)
        {
            const std::lock_guard<std::mutex> guard (cancelSwitch->lock);
            cancelSwitch->running = nullptr;
        }
    } };

    curl_multi_add_handle (multi, easy);

    for (int running = 1; running > 0;)
    {
        if (stopRequested())
            return std::nullopt;

        if (curl_multi_perform (multi, &running) != CURLM_OK)
            break;

        // Only the switch can wake this wait. The callback and the thread's exit flag are looked
        // at between waits, hence the short 100 ms.
        if (running > 0)
            curl_multi_poll (multi, nullptr, 0, 100, nullptr);
    }

    // A stop that arrives during the last step still wins over a finished answer.
    if (stopRequested())
        return std::nullopt;

    // Remains the result if curl_multi_perform failed and no completion message was queued.
    auto result = CURLE_FAILED_INIT;
    int remaining = 0;

    while (auto* message = curl_multi_info_read (multi, &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;

    long status = 0;
    curl_off_t connectedAfter = 0;
    char* redirect = nullptr;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo (easy, CURLINFO_CONNECT_TIME_T, &connectedAfter);
    // The text belongs to the easy handle, so it is copied into the reply before the guard frees
    // that handle.
    curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &redirect);

    reply.statusCode = (int) juce::jmax (0L, status);
    reply.reasonPhrase = transfer.reasonPhrase;
    reply.headers = transfer.headers;
    // Cuts off the spare room appendGrowing left, so that the reply's size is the number of bytes
    // received.
    transfer.body.setSize (transfer.bodyBytes);
    reply.body = std::move (transfer.body);

    if (redirect != nullptr)
        reply.redirectTarget = juce::String::fromUTF8 (redirect);

    if (result == CURLE_OK && reply.statusCode > 0)
    {
        reply.connected = true;
        return reply;
    }

    // Two ways lead here: a callback refused data as it came, or curl saw an announced length
    // above the limit. The header count tells which of the two messages fits.
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
    {
        reply.tooLarge = true;
        reply.failure = transfer.headerBytes > maxHeaderBytes ? "sent more than " + QVRegularFile::describeSize ((juce::int64) maxHeaderBytes) + " of headers"
                                                              : "sent more than " + QVRegularFile::describeSize (request.limits.maxBytes);
    }
    else if (connectedAfter <= 0)
    {
        // No connection was made, so a time-out while connecting ends here too, and timedOut is
        // not set for it.
        reply.failure = "could not be reached";
    }
    else if (result == CURLE_OPERATION_TIMEDOUT)
    {
        // A status means that the headers had begun to arrive, which decides between an incomplete
        // answer and none.
        reply.timedOut = true;
        reply.failure = (reply.statusCode > 0 ? "did not send its whole answer within " : "did not answer within ")
                        + describeDuration (request.limits.deadlineMs);
    }
    else
    {
        reply.failure = juce::String ("broke off the connection (") + curl_easy_strerror (result) + ")";
    }

    return reply;
}

// True means data holds the file's content or the body of a 200 to 299 response. False with an
// empty failure means the fetch was stopped; otherwise failure is a phrase to follow the address.
bool QVHttpExchange::fetch (const juce::String& address, const QVHttpLimits& limits,
                            const std::function<bool (const juce::String&)>& permitted,
                            const std::function<bool()>& shouldStop, juce::MemoryBlock& data, juce::String& failure)
{
    data.reset();
    failure.clear();

    const juce::URL url (address);

    if (url.isLocalFile())
    {
        juce::String reason;

        if (QVRegularFile::read (url.getLocalFile(), limits.maxBytes, data, reason))
            return true;

        failure = "is a file that " + reason;
        return false;
    }

    const auto started = juce::Time::getMillisecondCounter();
    auto current = address;

    for (int hop = 0; hop <= maxFetchRedirects; ++hop)
    {
        // Asked for every hop before anything is sent, so a permitted first address cannot lead on
        // to one that is not.
        if (permitted != nullptr && ! permitted (current))
        {
            failure = hop == 0 ? "is not an address the program fetches from" : "redirects to an address the program does not fetch from";
            return false;
        }

        Request request;
        request.url = juce::URL (current);
        request.limits = limits;
        // All hops draw on one deadline: with 10000 ms allowed and 7000 used, the next request
        // gets 3000. The unsigned subtraction stays right when the millisecond counter wraps
        // around.
        request.limits.deadlineMs = limits.deadlineMs - (int) (juce::Time::getMillisecondCounter() - started);
        request.shouldStop = shouldStop;

        // Tested here because perform would raise a spent deadline to 1 ms and still send the
        // request.
        if (request.limits.deadlineMs <= 0)
        {
            failure = "did not answer within " + describeDuration (limits.deadlineMs);
            return false;
        }

        auto reply = perform (request, nullptr);

        if (! reply.has_value())
            return false;

        if (! reply->connected)
        {
            // The reply's own text names only the time left for this hop, so the message is made
            // anew with the caller's full limit.
            failure = reply->timedOut ? "did not answer within " + describeDuration (limits.deadlineMs) : reply->failure;
            return false;
        }

        const auto target = reply->redirectTarget;

        // A 3xx status without a target cannot be followed and falls through to the status error
        // below.
        if (reply->statusCode >= 300 && reply->statusCode <= 399 && target.isNotEmpty())
        {
            current = target;
            continue;
        }

        if (reply->statusCode < 200 || reply->statusCode > 299)
        {
            failure = "was answered with status " + reply->describeStatus();
            return false;
        }

        data = std::move (reply->body);
        return true;
    }

    // Reached when the sixth response is still a redirect.
    failure = "redirects more than " + juce::String (maxFetchRedirects) + " times";
    return false;
}

bool QVHttpExchange::gunzipToText (const juce::MemoryBlock& block, juce::int64 maxBytes, juce::String& text, juce::String& failure)
{
    juce::MemoryInputStream compressed (block, false);
    juce::GZIPDecompressorInputStream decompressed (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryBlock unpacked;
    size_t unpackedBytes = 0;
    char buffer[32768];

    for (;;)
    {
        const auto got = decompressed.read (buffer, (int) sizeof (buffer));

        if (got <= 0)
            break;

        // Tested after each piece of at most 32768 bytes and before it is stored, so a small block
        // that unpacks to a huge one is given up early.
        if ((juce::int64) (unpackedBytes + (size_t) got) > maxBytes)
        {
            failure = "unpacks to more than " + QVRegularFile::describeSize (maxBytes);
            text.clear();
            return false;
        }

        appendGrowing (unpacked, unpackedBytes, buffer, (size_t) got);
    }

    // Without this trim the unused room at the end of the block would be read as text.
    unpacked.setSize (unpackedBytes);

    text = bodyText (unpacked);
    return true;
}

juce::String QVHttpExchange::bodyText (const juce::MemoryBlock& body)
{
    // A few zero bytes after the end: JUCE's UTF-8 reading trusts a lead byte's length, so
    // a body cut inside a character must not let it read past the block.
    juce::MemoryBlock padded (body.getSize() + 4, true);
    // The padding stays zero, and the length passed on is the body's own, so it does not become
    // part of the text. A body ending in 0xE2, the first of three bytes, makes the reader look two
    // bytes further, still inside the block.
    padded.copyFrom (body.getData(), 0, body.getSize());
    return juce::String::fromUTF8 (static_cast<const char*> (padded.getData()), (int) body.getSize());
}

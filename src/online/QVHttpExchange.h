#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <optional>

// Lets another thread abort the exchange in flight and every later one: the shutting-down
// owner flips it, and a transfer waiting on the network ends at once. Any thread.
class QVHttpCancelSwitch
{
public:
    void cancel();
    bool isCancelled() const;

private:
    friend class QVHttpExchange;

    mutable std::mutex lock;
    void* running = nullptr;   // the running exchange's curl multi handle, woken by cancel()
    bool cancelled = false;
};

// What an exchange may take: the server decides none of it.
struct QVHttpLimits
{
    juce::int64 maxBytes = 1024 * 1024;   // of the body
    int connectionTimeoutMs = 15000;      // to connect
    int deadlineMs = 30000;               // for the whole exchange, from its start
};

// One HTTP exchange through libcurl on the calling thread, bounded in every way a server
// could stretch it: a connection time-out, a deadline for the whole exchange (so a server
// that drips its answer a few bytes at a time is given up like a silent one), and a largest
// body (a longer one is refused as soon as it is announced or passes the limit). Only HTTP
// and HTTPS are spoken; TLS certificates are always verified (libcurl's defaults); the body
// is never decoded on the way (a gzip body stays gzip). Redirects are followed only when
// asked, and only to addresses the caller permits.
//
// The exchange polls its stop conditions at least ten times a second: the cancel switch,
// the caller's own test and whether the calling juce::Thread has been asked to stop.
class QVHttpExchange
{
public:
    struct Request
    {
        juce::URL url;
        bool post = false;                  // the URL's parameters go form-encoded into the body
        juce::StringArray headers;          // "Name: value" lines, checked (see isSafeHeaderLine)
        QVHttpLimits limits;
        int maxRedirects = 0;
        std::function<bool (const juce::String& address)> mayFollow;   // asked before each redirect
        std::function<bool()> shouldStop;   // may be empty
    };

    struct Reply
    {
        bool connected = false;         // a whole response arrived
        int statusCode = 0;             // 0 when no response arrived
        juce::String reasonPhrase;      // "Not Found", from the status line
        juce::MemoryBlock body;
        juce::StringPairArray headers { false };   // keys compare without regard to case

        // Why no whole response arrived, as the end of a sentence about the server: "did
        // not answer within 30 seconds", "sent more than 1 MB", "could not be reached".
        // Empty when connected.
        juce::String failure;
        bool timedOut = false;
        bool tooLarge = false;

        // Where a redirect answer points, resolved against the address asked (not followed).
        juce::String redirectTarget;

        // The status and its phrase for a sentence: "404 (Not Found)".
        juce::String describeStatus() const;
    };

    // Performs the exchange. Nothing when it was stopped (the switch, the caller's test or
    // the thread); a reply otherwise. The switch may be null.
    static std::optional<Reply> perform (const Request& request, QVHttpCancelSwitch* cancelSwitch);

    // Reads what the address holds, into data: a local file only when it is a regular file
    // of at most maxBytes, anything else with a GET of the same limits that must be answered
    // with a status of 200 to 299, following up to 5 redirects the permit check allows
    // (the first address is checked too). False with the reason (the end of a sentence
    // about the address) otherwise; false without one when it was stopped.
    static bool fetch (const juce::String& address, const QVHttpLimits& limits,
                       const std::function<bool (const juce::String&)>& permitted,
                       const std::function<bool()>& shouldStop, juce::MemoryBlock& data, juce::String& failure);

    // The gzip-compressed block's text, unless it would be longer than maxBytes once
    // decompressed (a small body can unpack to gigabytes) or is damaged: then false, with
    // the reason.
    static bool gunzipToText (const juce::MemoryBlock& block, juce::int64 maxBytes, juce::String& text, juce::String& failure);

    // The body as text (UTF-8). Safe for any bytes, a character cut off at the end included.
    static juce::String bodyText (const juce::MemoryBlock& body);

    // Whether a header line may be sent: "Name: value" of printable characters (no line
    // break, no other control character), at most 8192 characters.
    static bool isSafeHeaderLine (const juce::String& line);

    // "30 seconds", "1.5 seconds": a duration for messages.
    static juce::String describeDuration (int milliseconds);
};

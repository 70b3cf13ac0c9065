#pragma once

#include <juce_core/juce_core.h>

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
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;
};

// One HTTP exchange with the store's web service, run on the online manager's worker
// thread: opens the address, sends the request, reads the whole reply in 32768-byte
// chunks (so a stop request is seen between chunks) and, when asked, un-gzips it. No
// redirect is followed; TLS certificates are always verified (libcurl's defaults).
class QVHttpExchange
{
public:
    struct Reply
    {
        bool connected = false;         // a response arrived
        int statusCode = 0;             // 0 when none arrived
        juce::String text;
        // Keys compare without regard to case. JUCE 7.0.5's curl stream drops the first
        // header line of a reply; web servers put Date or Server there.
        juce::StringPairArray headers;
    };

    // Performs the exchange. Returns nothing when it was cancelled or its thread was asked
    // to stop; a reply otherwise, with connected false when no response arrived. An
    // address that is neither HTTPS nor HTTP to this machine is not contacted at all and
    // counts as no connection. Worker thread.
    static std::optional<Reply> perform (const juce::URL& url, const juce::String& headers, bool post, bool gzipped,
                                         int connectionTimeoutMs, QVHttpCancelSwitch& cancelSwitch);

    // Empties the block, then appends the stream in chunks of 32768 bytes until a chunk
    // comes back short (true). False, with the block emptied, as soon as the calling
    // thread is a juce::Thread that has been asked to stop.
    static bool readStreamIntoMemoryBlock (juce::InputStream& stream, juce::MemoryBlock& block);

    // The gzip-compressed block's text; whatever decompresses before an error.
    static juce::String gunzipToText (const juce::MemoryBlock& block);

    static constexpr int chunkSize = 32768;
};

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qvtest
{
    // A stand-in for the store's web service on 127.0.0.1 (a port of its own), speaking
    // just enough HTTP/1.1 for the online manager: one request per connection, answered
    // from a script, each connection on a thread of its own (a slow answer holds up no
    // other). Every request is logged. Besides well-behaved answers it gives the hostile
    // ones a server may send: silence, a body that stops, drips or never ends.
    class QVStoreStub
    {
    public:
        struct Request
        {
            juce::String method, path, query;   // path without the query; query without "?"
            juce::StringPairArray headers;      // keys compare without regard to case
            juce::String body;

            juce::String header (const juce::String& name) const  { return headers.getValue (name, {}); }
        };

        struct Reply
        {
            int status = 200;
            juce::String body;
            juce::MemoryBlock data;         // a binary body, sent in place of body when not empty
            juce::StringPairArray headers;
            bool gzip = false;              // send the body gzip-compressed
            int delayMs = 0;                // wait this long before answering
            bool silent = false;            // read the request and never answer
            int truncateAfter = -1;         // announce the whole body, send this many bytes, close
            int stallAfter = -1;            // announce the whole body, send this many bytes, then nothing
            int dripBytesPerSecond = 0;     // send the body at this pace (in pieces ten times a second)
            bool endless = false;           // announce no length and send the body, then zeros, until the
                                            // client goes or the stub stops
        };

        static Reply reply (int status, const juce::String& body = {})
        {
            Reply made;
            made.status = status;
            made.body = body;
            return made;
        }

        static Reply binaryReply (int status, const juce::MemoryBlock& data)
        {
            Reply made;
            made.status = status;
            made.data = data;
            return made;
        }

        // The same, sent gzip-compressed (as the service sends "product_catalog.json.gz").
        static Reply gzipReply (int status, const juce::String& body)
        {
            auto made = reply (status, body);
            made.gzip = true;
            return made;
        }

        QVStoreStub();
        ~QVStoreStub();

        int getPort() const noexcept  { return port; }

        // "http://127.0.0.1:<port>/store": the service address of the stub's store.
        juce::String getServiceAddress() const;

        // "http://127.0.0.1:<port>" followed by the path.
        juce::String addressOf (const juce::String& path) const;

        // Replies for a path (with its "/store" prefix), used in order; the last one stays
        // for every later request. Unscripted paths get 404 "Not found".
        void script (const juce::String& path, std::vector<Reply> replies);
        void script (const juce::String& path, Reply single)  { script (path, std::vector<Reply> { std::move (single) }); }

        // Paths without a script are answered from the files below the folder (200 with the
        // file's bytes, read at each request; 404 when there is none). A file named like the
        // path plus ".qvstub" changes the answer, one word and number a line: "status 302",
        // "drip 200" (bytes a second), "endless", "silent", "stall 100", "truncate 100",
        // "delay 500" (milliseconds). With such a file the path's own file may be missing
        // (an empty body).
        void serveFolder (const juce::File& folder);

        // How many bytes of bodies the stub has sent, over all requests.
        juce::int64 getBytesSent() const noexcept  { return bytesSent.load(); }

        // The most a connection's socket buffers (the stub's send buffer and the client's
        // receive buffer, as this system lets them grow) can hold beyond what the client read:
        // the stub counts those bytes as sent though no client ever took them.
        static juce::int64 bytesInFlightAtMost();

        std::vector<Request> getRequests() const;
        int countRequests (const juce::String& path) const;
        void clearRequests();

        // Waits until at least count requests have come in; false after the time-out.
        bool waitForRequests (int count, int timeoutMs) const;

    private:
        void serve();
        void handle (int connection);
        Reply nextReply (const juce::String& path);
        bool sendBody (int connection, const juce::MemoryBlock& body, size_t bytesToSend, const Reply& answer);
        void hold (int connection);

        int listener = -1;
        int port = 0;
        std::atomic<bool> stopping { false };
        std::thread thread;

        mutable std::mutex lock;
        mutable std::condition_variable requestArrived;
        std::vector<Request> requests;
        std::map<juce::String, std::deque<Reply>> scripts;
        juce::File servedFolder;
        std::vector<int> heldConnections;   // the silent and stalled ones, closed when the stub stops
        std::vector<std::thread> connectionThreads;
        std::atomic<juce::int64> bytesSent { 0 };
    };
}

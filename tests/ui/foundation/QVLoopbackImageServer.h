#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qvtest
{
    // A minimal HTTP/1.0 server on 127.0.0.1 (a port of its own) that answers GET requests
    // from a table of paths, one request per connection. Paths not in the table get 404
    // with an HTML page. A path can be made to hang: the server reads the request and never
    // answers until it is destroyed. Every request path is logged.
    class LoopbackImageServer
    {
    public:
        LoopbackImageServer();
        ~LoopbackImageServer();

        int getPort() const noexcept  { return port; }

        // "http://127.0.0.1:<port>" followed by the path.
        juce::String url (const juce::String& path) const;

        void serve (const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType);
        void hang (const juce::String& path);

        std::vector<juce::String> getRequests() const;
        int countRequests (const juce::String& path) const;

        // Waits until at least count requests have come in; false after the time-out.
        bool waitForRequests (int count, int timeoutMs) const;

    private:
        struct Answer
        {
            juce::MemoryBlock body;
            juce::String contentType;
            bool hangs = false;
        };

        void run();
        void handle (std::unique_ptr<juce::StreamingSocket> connection);

        juce::StreamingSocket listener;
        int port = 0;
        std::atomic<bool> stopping { false };
        std::thread thread;
        std::vector<std::thread> handlers;

        mutable std::mutex lock;
        std::map<juce::String, Answer> answers;
        std::vector<juce::String> requests;
    };

    // A PNG of one colour.
    juce::MemoryBlock makePng (int width, int height, juce::Colour colour);
}

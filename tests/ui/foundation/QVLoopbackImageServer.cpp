/*
 * Answers HTTP requests from a table of canned bodies on the loopback interface. run() accepts
 * connections on one thread and gives each its own thread in handle(), which reads the request,
 * logs its path, copies the answer from the table and writes it. The table and the log are shared
 * with the test's thread under lock, and the stopping flag ends the loops when the server is
 * destroyed.
 */
#include "ui/foundation/QVLoopbackImageServer.h"

#include <juce_graphics/juce_graphics.h>

namespace qvtest
{
    LoopbackImageServer::LoopbackImageServer()
    {
        // Port 0 lets the system pick a free one; it is read back before the thread starts, so
        // url() can be used as soon as the server exists.
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        thread = std::thread ([this] { run(); });
    }

    LoopbackImageServer::~LoopbackImageServer()
    {
        // The flag goes up before the listener closes, so an accept woken by the close finds it
        // set and leaves the loop. The accept thread is joined first because run() adds to
        // handlers; after that the vector no longer changes.
        stopping = true;
        listener.close();
        thread.join();

        for (auto& handler : handlers)
            handler.join();
    }

    juce::String LoopbackImageServer::url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (port) + path;
    }

    void LoopbackImageServer::serve (const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType)
    {
        const std::lock_guard<std::mutex> hold (lock);
        answers[path] = { body, contentType, false };
    }

    void LoopbackImageServer::hang (const juce::String& path)
    {
        const std::lock_guard<std::mutex> hold (lock);
        answers[path] = { {}, {}, true };
    }

    std::vector<juce::String> LoopbackImageServer::getRequests() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return requests;
    }

    int LoopbackImageServer::countRequests (const juce::String& path) const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return (int) std::count (requests.begin(), requests.end(), path);
    }

    bool LoopbackImageServer::waitForRequests (int count, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // getRequests() holds the lock only for its copy, so handlers can log new paths during the
        // sleep.
        while ((int) getRequests().size() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    void LoopbackImageServer::run()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection == nullptr)
                continue;

            if (stopping)
                break;

            // Each connection on its own thread, so a hanging answer blocks nobody else.
            auto* raw = connection.release();
            // Ownership passes through the raw pointer: the unique_ptr made in the new thread
            // deletes the socket when handle() is done.
            handlers.emplace_back ([this, raw] { handle (std::unique_ptr<juce::StreamingSocket> (raw)); });
        }
    }

    void LoopbackImageServer::handle (std::unique_ptr<juce::StreamingSocket> connection)
    {
        juce::String request;
        char buffer[1024];

        // Headers may come in several pieces, so it reads until the blank line; the 50 ms waits
        // let it notice stopping.
        while (! request.contains ("\r\n\r\n") && ! stopping)
        {
            if (connection->waitUntilReady (true, 50) <= 0)
                continue;

            const auto got = connection->read (buffer, sizeof (buffer), false);

            if (got <= 0)
                return;

            request += juce::String::fromUTF8 (buffer, got);
        }

        // The path is the second word of the first line: GET /a.png HTTP/1.1 gives /a.png.
        const auto path = request.upToFirstOccurrenceOf ("\r\n", false, false).fromFirstOccurrenceOf (" ", false, false)
                                 .upToFirstOccurrenceOf (" ", false, false);
        Answer answer;
        auto known = false;

        {
            // The path is logged before an answer goes out, so hanging and unknown paths count
            // too. The answer is copied so that the lock is free again before the wait or the
            // writes below.
            const std::lock_guard<std::mutex> hold (lock);
            requests.push_back (path);

            if (const auto found = answers.find (path); found != answers.end())
            {
                answer = found->second;
                known = true;
            }
        }

        if (answer.hangs)
        {
            while (! stopping)
                juce::Thread::sleep (10);

            return;
        }

        if (! known)
        {
            const juce::String page ("<html><body>Not found</body></html>");
            answer.body.append (page.toRawUTF8(), page.getNumBytesAsUTF8());
            answer.contentType = "text/html";
        }

        const auto header = juce::String (known ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                            + "Content-Type: " + answer.contentType + "\r\n"
                            + "Content-Length: " + juce::String ((juce::int64) answer.body.getSize()) + "\r\n"
                            + "Connection: close\r\n\r\n";

        connection->write (header.toRawUTF8(), (int) header.getNumBytesAsUTF8());

        if (answer.body.getSize() > 0)
            connection->write (answer.body.getData(), (int) answer.body.getSize());

        connection->close();
    }

    juce::MemoryBlock makePng (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }
}

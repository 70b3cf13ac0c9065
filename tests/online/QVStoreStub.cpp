/*
 * Runs a small HTTP server on the loopback interface that logs requests and answers them from
 * scripts or files, with faults on demand. The constructor opens the port and starts the listening
 * thread, which gives each accepted connection a thread of its own to read the request, log it,
 * choose a reply and send it. One mutex guards the log, the scripts, the served folder and the
 * list of held connections. All waits are cut into short steps that look at the stopping flag,
 * which lets the destructor join the threads soon after setting it.
 */
#include "online/QVStoreStub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qvtest
{
    namespace
    {
        // Sends everything unless the client goes away or the stub stops: a client that
        // stops reading never holds a connection's thread for good.
        bool sendAll (int connection, const void* data, size_t size, const std::atomic<bool>& stopping)
        {
            auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                // Waiting at most 100 ms at a time brings the loop back to the stopping flag even
                // when the client has stopped reading and the buffer stays full.
                pollfd writable { connection, POLLOUT, 0 };

                if (stopping)
                    return false;

                if (::poll (&writable, 1, 100) <= 0)
                    continue;

                // A writable socket may still have less room than is asked for, so the call must
                // not block. MSG_NOSIGNAL turns a vanished client into an error return; otherwise
                // SIGPIPE could end the whole test program.
                const auto sent = ::send (connection, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);

                if (sent <= 0)
                {
                    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;

                    return false;
                }

                // A send may take only part of the data: if 40000 of 65536 bytes go out, the next
                // round starts 40000 further on with 25536 left.
                bytes += sent;
                size -= (size_t) sent;
            }

            return true;
        }

        juce::String reasonPhrase (int status)
        {
            switch (status)
            {
                case 200: return "OK";
                case 201: return "Created";
                case 302: return "Found";
                case 304: return "Not Modified";
                case 401: return "Unauthorized";
                case 403: return "Forbidden";
                case 404: return "Not Found";
                case 422: return "Unprocessable Entity";
                case 500: return "Internal Server Error";
                // Clients go by the number, so a code not listed, such as 503, is simply sent as
                // "503 Status".
                default:  return "Status";
            }
        }

        juce::MemoryBlock gzipped (const juce::String& text)
        {
            juce::MemoryOutputStream compressed;

            {
                // The compressor writes its last block and the gzip trailer when it is destroyed.
                // The inner scope makes that happen before the result is copied; otherwise the
                // data would be cut short.
                juce::GZIPCompressorOutputStream zipper (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
                zipper.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            }

            return compressed.getMemoryBlock();
        }
    }

    QVStoreStub::QVStoreStub()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        // The port is left at zero, which makes the system pick a free one, so several stubs can
        // run side by side. getsockname then reads back which one it was.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        // If any step fails, the stub stays without a thread and with port 0. The destructor
        // allows for this by checking the thread and the listener first.
        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0
            || ::listen (listener, 16) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ::close (listener);
            listener = -1;
            return;
        }

        // The port is set before the thread starts and does not change afterwards, which is why it
        // is read without the lock.
        port = ntohs (address.sin_port);
        thread = std::thread ([this] { serve(); });
    }

    QVStoreStub::~QVStoreStub()
    {
        // The order matters here: the flag ends the loops, the listening thread is joined before
        // the list it adds to is walked, and the held connections are closed once no thread can
        // add another.
        stopping = true;

        if (thread.joinable())
            thread.join();

        // Only the listening thread adds to the list, and it has ended.
        for (auto& connectionThread : connectionThreads)
            if (connectionThread.joinable())
                connectionThread.join();

        if (listener >= 0)
            ::close (listener);

        for (const auto connection : heldConnections)
            ::close (connection);
    }

    juce::String QVStoreStub::getServiceAddress() const
    {
        return addressOf ("/store");
    }

    juce::String QVStoreStub::addressOf (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (port) + path;
    }

    void QVStoreStub::script (const juce::String& path, std::vector<Reply> replies)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A new script replaces what was left of the old one. An empty list counts as no script,
        // so the path falls back to the served folder or a 404.
        scripts[path] = std::deque<Reply> (replies.begin(), replies.end());
    }

    void QVStoreStub::serveFolder (const juce::File& folder)
    {
        const std::lock_guard<std::mutex> guard (lock);
        servedFolder = folder;
    }

    std::vector<QVStoreStub::Request> QVStoreStub::getRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requests;
    }

    int QVStoreStub::countRequests (const juce::String& path) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        int count = 0;

        for (const auto& request : requests)
            if (request.path == path)
                ++count;

        return count;
    }

    void QVStoreStub::clearRequests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Only the log is emptied. The scripts stay where they are, so a path continues with its
        // next reply.
        requests.clear();
    }

    bool QVStoreStub::waitForRequests (int count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard (lock);
        // The condition is looked at before any waiting, so requests already in the log count too.
        // The lock is released during the wait, which lets the connection threads add to the log.
        return requestArrived.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                        [this, count] { return (int) requests.size() >= count; });
    }

    QVStoreStub::Reply QVStoreStub::nextReply (const juce::String& path)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto found = scripts.find (path);

        if (found == scripts.end() || found->second.empty())
        {
            // Escapes are resolved before the check for "..", so a path written with "%2e%2e" is
            // refused just like one with plain dots. A harmless name such as "a..b" is refused
            // too.
            const auto relative = juce::URL::removeEscapeChars (path).trimCharactersAtStart ("/");

            if (servedFolder != juce::File() && relative.isNotEmpty() && ! relative.contains (".."))
            {
                const auto file = servedFolder.getChildFile (relative);
                const auto directives = file.getSiblingFile (file.getFileName() + ".qvstub");

                if (file.existsAsFile() || directives.existsAsFile())
                {
                    juce::MemoryBlock data;
                    // When only the directives file exists, the data stays empty and the reply is
                    // a 200 without a body, unless a directive changes the status.
                    file.loadFileAsData (data);
                    auto made = binaryReply (200, data);

                    for (const auto& line : juce::StringArray::fromLines (directives.loadFileAsString()))
                    {
                        const auto word = line.upToFirstOccurrenceOf (" ", false, false).trim();
                        // "drip 200" gives the word "drip" and the number 200. A word standing
                        // alone, like "endless", gives 0, which its branch does not use. Unknown
                        // words are passed over.
                        const auto number = line.fromFirstOccurrenceOf (" ", false, false).trim().getIntValue();

                        if (word == "status")        made.status = number;
                        else if (word == "drip")     made.dripBytesPerSecond = number;
                        else if (word == "endless")  made.endless = true;
                        else if (word == "silent")   made.silent = true;
                        else if (word == "stall")    made.stallAfter = number;
                        else if (word == "truncate") made.truncateAfter = number;
                        else if (word == "delay")    made.delayMs = number;
                    }

                    return made;
                }
            }

            return reply (404, "Not found");
        }

        // The reply is copied before the queue is shortened, and the last one is never removed: a
        // script of A and B answers A, B, B and so on.
        auto next = found->second.front();

        if (found->second.size() > 1)
            found->second.pop_front();

        return next;
    }

    void QVStoreStub::serve()
    {
        while (! stopping)
        {
            // The time-out lets the loop notice the stopping flag even if no client ever connects.
            pollfd waiting { listener, POLLIN, 0 };

            if (::poll (&waiting, 1, 50) <= 0)
                continue;

            const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection >= 0)
                connectionThreads.emplace_back ([this, connection] { handle (connection); });
        }
    }

    // Keeps the socket open after its thread has ended, so the client sees a live connection on
    // which nothing arrives. Closing it would tell the client that the reply is over.
    void QVStoreStub::hold (int connection)
    {
        const std::lock_guard<std::mutex> guard (lock);
        heldConnections.push_back (connection);
    }

    // Returns true once the requested bytes are out, and false if the client went away or the stub
    // is stopping. At 200 bytes a second a piece is 20 bytes, followed by a pause of about 100 ms;
    // the smallest piece is one byte. An endless reply can only finish with false.
    bool QVStoreStub::sendBody (int connection, const juce::MemoryBlock& body, size_t bytesToSend, const Reply& answer)
    {
        // Ten pieces a second at the dripping pace; everything at once otherwise.
        const auto piece = answer.dripBytesPerSecond > 0 ? (size_t) juce::jmax (1, answer.dripBytesPerSecond / 10)
                                                         : (size_t) 65536;

        const auto sendPiece = [&] (const char* data, size_t size)
        {
            if (! sendAll (connection, data, size, stopping))
                return false;

            // Counted once the socket has taken the whole piece, whether or not the client has
            // read it. Headers are not included.
            bytesSent += (juce::int64) size;

            if (answer.dripBytesPerSecond > 0)
                for (int waited = 0; waited < 100 && ! stopping; waited += 10)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));

            return ! stopping;
        };

        for (size_t sent = 0; sent < bytesToSend;)
        {
            const auto size = juce::jmin (piece, bytesToSend - sent);

            if (! sendPiece (static_cast<const char*> (body.getData()) + sent, size))
                return false;

            sent += size;
        }

        if (! answer.endless)
            return true;

        // The filler has the same piece size as the body, so a dripping reply keeps its pace when
        // it goes on without end.
        const std::vector<char> zeros (piece, 0);

        while (sendPiece (zeros.data(), zeros.size()))
        {
        }

        return false;
    }

    void QVStoreStub::handle (int connection)
    {
        // Reads until the headers are complete and the announced body has arrived.
        std::string received;
        size_t headerEnd = std::string::npos;
        size_t bodyLength = 0;
        bool continued = false;

        for (;;)
        {
            if (headerEnd == std::string::npos)
            {
                // The search covers all that has been received so far, so a blank line split
                // between two reads is still found.
                headerEnd = received.find ("\r\n\r\n");

                if (headerEnd != std::string::npos)
                {
                    const juce::String head (received.substr (0, headerEnd));

                    for (const auto& line : juce::StringArray::fromLines (head))
                    {
                        if (line.startsWithIgnoreCase ("Content-Length:"))
                            bodyLength = (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

                        // A client that sends this header, as curl does for larger bodies, holds
                        // its body back until it gets the interim reply. Without that the body
                        // would come late or not at all.
                        if (line.startsWithIgnoreCase ("Expect:") && line.containsIgnoreCase ("100-continue") && ! continued)
                        {
                            continued = true;
                            sendAll (connection, "HTTP/1.1 100 Continue\r\n\r\n", 25, stopping);
                        }
                    }
                }
            }

            // The 4 is the length of the blank-line marker. With the marker at 120 and an
            // announced body of 30 bytes, the request is complete at 154 bytes. Without a
            // Content-Length it is complete as soon as the headers are.
            if (headerEnd != std::string::npos && received.size() >= headerEnd + 4 + bodyLength)
                break;

            // A request has five seconds to arrive; the stub's end is noticed within 100 ms.
            int ready = 0;

            // The count starts again after every read, so the limit applies to each silence.
            for (int waited = 0; waited < 5000 && ready == 0 && ! stopping; waited += 100)
            {
                pollfd waiting { connection, POLLIN, 0 };
                ready = ::poll (&waiting, 1, 100);
            }

            if (stopping || ready <= 0)
            {
                ::close (connection);
                return;
            }

            char buffer[8192];
            const auto got = ::recv (connection, buffer, sizeof (buffer), 0);

            // Zero means that the client closed its side, a negative value that the read failed.
            // Either way the request is incomplete and is not logged.
            if (got <= 0)
            {
                ::close (connection);
                return;
            }

            received.append (buffer, (size_t) got);
        }

        Request request;
        const auto lines = juce::StringArray::fromLines (juce::String (received.substr (0, headerEnd)));
        // JUCE's string arrays return an empty string for an index out of range, so a malformed
        // request line gives empty fields.
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
        request.method = requestLine[0];
        // "/img/cover.png?size=2" becomes the path "/img/cover.png" and the query "size=2".
        // Scripts are looked up by path alone, so the query does not affect the answer.
        request.path = requestLine[1].upToFirstOccurrenceOf ("?", false, false);
        request.query = requestLine[1].fromFirstOccurrenceOf ("?", false, false);

        // Only the first colon separates name and value, so "Host: localhost:8080" keeps its port.
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].containsChar (':'))
                request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                     lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        request.body = juce::String (received.substr (headerEnd + 4, bodyLength));

        {
            // Logging comes before the reply is chosen or delayed, so a test can wait for a
            // request and act while its answer is still pending.
            const std::lock_guard<std::mutex> guard (lock);
            requests.push_back (request);
        }

        requestArrived.notify_all();

        const auto answer = nextReply (request.path);

        if (answer.silent)
        {
            hold (connection);
            return;
        }

        for (int waited = 0; waited < answer.delayMs && ! stopping; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        juce::MemoryBlock body;

        // Binary data takes precedence and is sent as it is, even with gzip set. Compression adds
        // no header of its own; a reply that needs Content-Encoding has to script it.
        if (! answer.data.isEmpty())
            body = answer.data;
        else if (answer.gzip)
            body = gzipped (answer.body);
        else
            body.append (answer.body.toRawUTF8(), answer.body.getNumBytesAsUTF8());

        juce::String head;
        head << "HTTP/1.1 " << answer.status << " " << reasonPhrase (answer.status) << "\r\n";

        // Like real servers, the stub begins with these two. JUCE 7.0.5's curl stream loses
        // the first header line of a reply, so a scripted header must not come first.
        head << "Date: " << juce::Time::getCurrentTime().formatted ("%a, %d %b %Y %H:%M:%S GMT") << "\r\n"
             << "Server: qv-store-stub\r\n";

        for (const auto& key : answer.headers.getAllKeys())
            head << key << ": " << answer.headers[key] << "\r\n";

        // The full size is announced even when less will be sent, which is how the client can tell
        // that the body is incomplete. An endless reply has no length, so the client reads until
        // the connection closes.
        if (! answer.endless)
            head << "Content-Length: " << (int) body.getSize() << "\r\n";

        head << "Connection: close\r\n\r\n";

        // Stalling wins if both limits are set, and a negative value means no limit. For a body of
        // 500 bytes, a limit of 100 sends 100, and one of 900 sends all 500.
        const auto partial = answer.stallAfter >= 0 ? answer.stallAfter : answer.truncateAfter;
        const auto bytesToSend = partial >= 0 ? juce::jmin ((size_t) partial, body.getSize()) : body.getSize();

        if (sendAll (connection, head.toRawUTF8(), head.getNumBytesAsUTF8(), stopping))
            sendBody (connection, body, bytesToSend, answer);

        if (answer.stallAfter >= 0)
        {
            hold (connection);
            return;
        }

        ::shutdown (connection, SHUT_WR);
        ::close (connection);
    }
}

// With 4194304 as the largest send buffer and 6291456 as the largest receive buffer, the result is
// 10485760 bytes. The same two sizes are the fallbacks if a file cannot be read or has fewer than
// three numbers.
juce::int64 qvtest::QVStoreStub::bytesInFlightAtMost()
{
    // The third number of each is the largest size the system lets a buffer grow to.
    const auto largest = [] (const char* path, juce::int64 fallback)
    {
        const auto fields = juce::StringArray::fromTokens (juce::File (path).loadFileAsString(), true);
        const auto value = fields.size() >= 3 ? fields[2].getLargeIntValue() : 0;
        return value > 0 ? value : fallback;
    };

    return largest ("/proc/sys/net/ipv4/tcp_wmem", 4 * 1024 * 1024) + largest ("/proc/sys/net/ipv4/tcp_rmem", 6 * 1024 * 1024);
}

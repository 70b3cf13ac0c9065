/*
 * Carries SIGINT and SIGTERM from the signal handler to the message thread through a pipe. The
 * handler writes one byte, JUCE's event loop sees the read end become readable, and drain()
 * empties the pipe and calls back once for however many bytes had piled up. The write end is a
 * file-wide atomic, since a signal handler is given no object.
 */
#include "app/QVQuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    std::atomic<int> signalWriteEnd { -1 };

    extern "C" void forwardQuitSignal (int)
    {
        // write() may change errno, which the interrupted code could be about to read.
        const auto savedErrno = errno;
        const auto descriptor = signalWriteEnd.load();

        if (descriptor >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (descriptor, &byte, 1);
        }

        errno = savedErrno;
    }

    void setHandler (int signal, void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (signal, &action, nullptr);
    }
}

QVQuitSignals::QVQuitSignals (std::function<void()> onQuitRequest)
    : callback (std::move (onQuitRequest))
{
    int ends[2];

    // Non-blocking, so that the handler cannot hang on a full pipe and drain() stops at an empty
    // one.
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    signalWriteEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drain(); });

    setHandler (SIGINT, forwardQuitSignal);
    setHandler (SIGTERM, forwardQuitSignal);
}

QVQuitSignals::~QVQuitSignals()
{
    if (readEnd < 0)
        return;

    // Default handling returns before the pipe is closed, so a later signal does not write to a
    // closed descriptor.
    setHandler (SIGINT, SIG_DFL);
    setHandler (SIGTERM, SIG_DFL);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);

    const auto writeEnd = signalWriteEnd.exchange (-1);
    ::close (writeEnd);
    ::close (readEnd);
}

void QVQuitSignals::drain()
{
    char bytes[64];
    auto received = false;

    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        received = true;

    if (received && callback)
        callback();
}

#pragma once

#include <functional>

// Turns SIGINT and SIGTERM into a call on the message thread, so that an interrupted or
// terminated program quits the way closing its window does. The signal handler only writes
// a byte into a pipe that the message loop watches. One instance at a time; message thread.
class QVQuitSignals
{
public:
    // Installs the handlers; each signal then calls `onQuitRequest` on the message thread.
    explicit QVQuitSignals (std::function<void()> onQuitRequest);

    // Restores the default handling of both signals.
    ~QVQuitSignals();

    // Whether the handlers are installed (the pipe could be made).
    bool isActive() const noexcept  { return readEnd >= 0; }

private:
    void drain();

    std::function<void()> callback;
    int readEnd = -1;

    QVQuitSignals (const QVQuitSignals&) = delete;
    QVQuitSignals& operator= (const QVQuitSignals&) = delete;
};

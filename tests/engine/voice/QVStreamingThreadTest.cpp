#include "engine/voice/QVStreamingThread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    // Whether this process may run a thread at the lowest real-time priority: asked of the
    // system with a thread of its own.
    bool systemGrantsRealTimePriority()
    {
        std::atomic<bool> asked { false };
        std::thread probe ([&] { while (! asked.load()) std::this_thread::yield(); });
        sched_param parameters {};
        parameters.sched_priority = sched_get_priority_min (SCHED_FIFO);
        const auto granted = pthread_setschedparam (probe.native_handle(), SCHED_FIFO, &parameters) == 0;
        asked = true;
        probe.join();
        return granted;
    }

    struct Refusals
    {
        std::vector<int> errors;
        std::vector<std::thread::id> threads;

        QVStreamingThread::PriorityRefused callback()
        {
            return [this] (int error)
            {
                errors.push_back (error);
                threads.push_back (std::this_thread::get_id());
            };
        }
    };
}

// Where the system grants real-time priority the thread takes it silently; where it does not,
// the thread says so once, on the thread that built it (whoever logs it is certainly alive
// then), with the system's reason.
TEST (QVStreamingThread, TakesRealTimePriorityWhereGrantedAndOtherwiseSaysSoOnce)
{
    Refusals refusals;
    const auto granted = systemGrantsRealTimePriority();

    {
        QVStreamingThread thread (true, {}, refusals.callback());
        EXPECT_EQ (thread.getPriority(), granted ? QVStreamingThread::Priority::realTime : QVStreamingThread::Priority::refused);
    }

    if (granted)
    {
        EXPECT_TRUE (refusals.errors.empty());
    }
    else
    {
        ASSERT_EQ (refusals.errors.size(), 1u);
        EXPECT_NE (refusals.errors[0], 0);
        EXPECT_EQ (refusals.threads[0], std::this_thread::get_id());
    }

    // A thread that is not started asks for nothing and says nothing.
    Refusals none;
    QVStreamingThread manual (false, {}, none.callback());
    EXPECT_EQ (manual.getPriority(), QVStreamingThread::Priority::none);
    EXPECT_TRUE (none.errors.empty());
}

// In a child process: as an ordinary user without the right to real-time priority, builds a
// streaming thread; exits 0 when it was refused and told so exactly once, with the
// permission error.
[[noreturn]] static void buildAsAnOrdinaryUser()
{
    const rlimit none { 0, 0 };
    setrlimit (RLIMIT_RTPRIO, &none);

    // Root keeps the right whatever the limit: become nobody.
    if (geteuid() == 0 && setuid (65534) != 0)
        std::_Exit (3);

    Refusals refusals;

    {
        QVStreamingThread thread (true, {}, refusals.callback());

        if (! thread.isRunning() || thread.getPriority() != QVStreamingThread::Priority::refused)
            std::_Exit (4);
    }

    std::_Exit (refusals.errors.size() == 1 && refusals.errors[0] == EPERM ? 0 : 5);
}

// An ordinary user without the right to real-time priority (as on most desktops until the
// user joins the audio group): the thread is refused, says so exactly once with the
// permission error, and still starts and stops.
TEST (QVStreamingThreadDeathTest, AnOrdinaryUserIsRefusedAndToldOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (buildAsAnOrdinaryUser(), ::testing::ExitedWithCode (0), "");
}

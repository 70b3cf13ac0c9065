/*
 * Checks how raiseOpenFileLimit moves the soft limit on open files towards the hard one, and what
 * it logs on the way. A table test hands it callbacks on a fake in place of the system calls, so
 * failing reads and writes can be produced too, and compares the write and the messages exactly. A
 * second test lets it work on the real process, whose limits differ by machine, so the expected
 * result there is derived from the values read beforehand.
 */
#include "model/QVOpenFileLimit.h"

#include "QVTestEnvironment.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
    // The table expects this text when the limit ends at 1024 or 4096, but not at 8192 or 10000.
    juce::String lowLimitWarning (const char* limit)
    {
        return juce::String ("The open file limit for this process is only ") + limit
             + ", which is low for large sample libraries and may cause samples to fail to load"
               " or the plugin to crash partway through loading. Raising it further requires an"
               " administrator (for example a higher 'nofile' hard limit, then ulimit -n).";
    }

    // Stands in for getrlimit/setrlimit and records what was set.
    struct FakeLimits
    {
        std::optional<rlimit> current;   // empty: reading fails
        bool writeSucceeds = true;
        std::vector<rlimit> written;

        QVOpenFileLimitAccess access()
        {
            // Both callbacks capture this, so the FakeLimits must outlive the returned access
            // object.
            return { [this] (rlimit& out)
                     {
                         if (! current)
                             return false;
                         out = *current;
                         return true;
                     },
                     [this] (const rlimit& in)
                     {
                         // The attempt is recorded before its outcome is applied, so refused
                         // writes can be checked too; current changes only on success, as a real
                         // limit would.
                         written.push_back (in);
                         if (writeSucceeds)
                             current = in;
                         return writeSucceeds;
                     } };
        }
    };
}

TEST (QVOpenFileLimit, RaisesTheSoftLimitAndReports)
{
    struct Case
    {
        const char* name;
        std::optional<rlimit> limits;
        bool writeSucceeds;
        int minimumLevel;
        std::optional<rlim_t> expectedWrite;   // soft limit asked for, if any
        juce::StringArray expectedMessages;
    };

    // With 1024 soft and 4096 hard, the write asks for 4096, and the result is still low, so an
    // info line and a warning follow. If that write fails, the warning names 1024 instead. A
    // minimum level of 300 drops the info line but keeps the warning.
    const Case cases[] = {
        { "low soft, low finite hard", rlimit { 1024, 4096 }, true, 200, 4096,
          { "Raised the open file limit from 1024 to 4096.", lowLimitWarning ("4096") } },
        { "info hidden without detailed logging", rlimit { 1024, 4096 }, true, 300, 4096,
          { lowLimitWarning ("4096") } },
        { "unlimited hard limit", rlimit { 1024, RLIM_INFINITY }, true, 200, std::nullopt, {} },
        { "already at a high hard limit", rlimit { 65536, 65536 }, true, 200, std::nullopt, {} },
        { "raised to exactly 8192", rlimit { 1024, 8192 }, true, 200, 8192,
          { "Raised the open file limit from 1024 to 8192." } },
        { "already at a low hard limit", rlimit { 4096, 4096 }, true, 200, std::nullopt,
          { lowLimitWarning ("4096") } },
        { "setrlimit fails", rlimit { 1024, 4096 }, false, 200, 4096,
          { "Unable to raise the open file limit above 1024.", lowLimitWarning ("1024") } },
        { "setrlimit fails at a high limit", rlimit { 10000, 20000 }, false, 200, 20000,
          { "Unable to raise the open file limit above 10000." } },
        { "getrlimit fails", std::nullopt, true, 200, std::nullopt,
          { "Unable to read this process's open file limit." } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qvtest::FreshLogger logger (c.minimumLevel);

        FakeLimits fake;
        fake.current = c.limits;
        fake.writeSucceeds = c.writeSucceeds;

        raiseOpenFileLimit (fake.access());

        if (c.expectedWrite)
        {
            ASSERT_EQ (fake.written.size(), 1u);
            EXPECT_EQ (fake.written[0].rlim_cur, *c.expectedWrite);
            // The hard limit has to be written back unchanged, since an unprivileged process that
            // lowers it cannot raise it again.
            EXPECT_EQ (fake.written[0].rlim_max, c.limits->rlim_max);
        }
        else
        {
            EXPECT_TRUE (fake.written.empty());
        }

        EXPECT_EQ (logger.messages(), c.expectedMessages);
    }
}

TEST (QVOpenFileLimit, RaisesThisProcessesLimitToItsHardLimit)
{
    qvtest::FreshLogger logger (200);

    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &before), 0);

    // This changes the real process, and the raised limit stays in force for tests that run after
    // it.
    raiseOpenFileLimit();

    rlimit after {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ (after.rlim_max, before.rlim_max);

    if (before.rlim_cur < before.rlim_max && before.rlim_max != RLIM_INFINITY)
    {
        EXPECT_EQ (after.rlim_cur, before.rlim_max);
        // Only membership is checked, because a low hard limit adds the warning as a second
        // message.
        EXPECT_TRUE (logger.messages().contains ("Raised the open file limit from " + juce::String ((juce::uint64) before.rlim_cur)
                                                 + " to " + juce::String ((juce::uint64) before.rlim_max) + "."));
    }
    else
    {
        EXPECT_EQ (after.rlim_cur, before.rlim_cur);
    }
}

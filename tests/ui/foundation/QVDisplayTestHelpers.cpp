#include "ui/foundation/QVDisplayTestHelpers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace qvtest
{
    void skipTestWithoutDisplay()
    {
        if (hasDisplay())
            return;

        runAgainOnOwnDisplayWhenAsked();

        static constexpr const char* reason = "needs an X display, which this run has none of (the test script runs the tests under Xvfb)";

        // Recorded as the test's skip; the exception, which Google Test takes as a result
        // already reported, then ends the test without running the rest of it.
        [] { GTEST_SKIP() << reason; }();
        throw ::testing::AssertionException (::testing::TestPartResult (::testing::TestPartResult::kSkip, __FILE__, __LINE__, reason));
    }
}

/*
 * Pins the running version and tries candidates against it: parts compare as numbers, so 1.100.0
 * is newer, while an empty string or a fourth part is not.
 */
#include "ui/foundation/QVRunningVersion.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

TEST (QVRunningVersionTest, ComparesTheRunningVersionPartByPartAsNumbers)
{
    // The table below is built around this version, so both have to change together.
    EXPECT_EQ (getRunningVersion(), "1.38.0");

    struct Case { const char* version; bool newer; };

    for (const auto& c : { Case { "1.38.1", true }, Case { "1.39", true }, Case { "2", true }, Case { "1.100.0", true },
                           Case { "1.38.0", false }, Case { "1.38", false }, Case { "1.37.99", false }, Case { "0.99.99", false },
                           Case { "", false }, Case { "1.38.0.9", false } })
        EXPECT_EQ (isCurrentVersionOlderThan (c.version), c.newer) << c.version;
}

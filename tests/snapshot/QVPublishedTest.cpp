#include "snapshot/QVPublished.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // Counts how many are alive, and records a value that a reader checks is never torn.
    struct Value
    {
        explicit Value (int n) : number (n), copy (n)  { ++alive; }
        ~Value()                                      { --alive; number = copy = -1; }

        int number, copy;
        static inline std::atomic<int> alive { 0 };
    };
}

TEST (QVPublishedTest, ReplacedValuesLiveUntilTheLastReaderLetsGo)
{
    {
        QVPublished<const Value> published (std::make_shared<Value> (1));
        EXPECT_EQ (published.getLatest()->number, 1);

        auto pinned = published.pin();
        auto copied = pinned;
        QVKeepAlive untyped = pinned.keepAlive();

        published.publish (std::make_shared<Value> (2));
        EXPECT_EQ (published.read()->number, 2);
        EXPECT_EQ (pinned->number, 1) << "a pin keeps the value it took";
        EXPECT_EQ (Value::alive.load(), 2);

        // Each hold counts: the value goes only when the pin, its copy and the untyped hold
        // have all let go, and then only when the writer reclaims.
        pinned.release();
        copied.release();
        EXPECT_EQ (published.reclaim(), 1);
        untyped.release();
        EXPECT_EQ (Value::alive.load(), 2) << "letting go never frees";
        EXPECT_EQ (published.reclaim(), 0);
        EXPECT_EQ (Value::alive.load(), 1);

        // A look in progress holds the value as well.
        {
            const auto look = published.read();
            published.publish (std::make_shared<Value> (3));
            EXPECT_EQ (published.getNumRetired(), 1);
            EXPECT_EQ (look->number, 2);

            auto fromLook = look.pin();
            EXPECT_EQ (fromLook->number, 2);
        }

        EXPECT_EQ (published.reclaim(), 0);

        // A pin brought up to date takes the newest value; one already current is kept.
        auto held = published.pin();
        EXPECT_TRUE (published.isCurrent (held));
        published.publish (nullptr);
        EXPECT_FALSE (published.isCurrent (held));
        published.refresh (held);
        EXPECT_FALSE (held) << "nothing published now";
        EXPECT_FALSE (published.read());
    }

    EXPECT_EQ (Value::alive.load(), 0) << "the publication frees what is left";
}

// Readers on other threads pin, look and let go while the writer publishes and reclaims as
// fast as it can; no reader may ever see a freed or torn value, and in the end everything
// is freed. (Also run under ThreadSanitizer.)
TEST (QVPublishedTest, StressReadersNeverSeeAFreedValue)
{
    QVPublished<const Value> published (std::make_shared<Value> (0));
    std::atomic<bool> stop { false };
    std::atomic<int> errors { 0 };

    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back ([&, r]
        {
            std::vector<QVPublished<const Value>::Pin> held;

            while (! stop.load())
            {
                if (const auto look = published.read(); look && look->number != look->copy)
                    ++errors;

                held.push_back (published.pin());

                if (held.size() > (size_t) (4 + r))
                {
                    for (auto& pin : held)
                        if (pin && pin->number != pin->copy)
                            ++errors;

                    held.clear();
                }
            }
        });
    }

    for (int n = 1; n < 20000; ++n)
        published.publish (std::make_shared<Value> (n));

    stop = true;

    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ (errors.load(), 0);
    EXPECT_EQ (published.reclaim(), 0);
    EXPECT_EQ (Value::alive.load(), 1);
}

// A publication that goes while something still pins one of its values (a voice, a queued
// job): the value lives on until its last holder lets go, and is freed by a later reclaim of
// any publication, never by the holder.
TEST (QVPublishedTest, ValuesOutliveTheirPublicationWhilePinned)
{
    auto owner = std::make_unique<QVPublished<const Value>> (std::make_shared<Value> (7));
    auto pinned = owner->pin();
    QVKeepAlive untyped = pinned.keepAlive();
    owner->publish (std::make_shared<Value> (8));
    auto current = owner->pin();

    owner.reset();
    ASSERT_EQ (Value::alive.load(), 2);
    EXPECT_EQ (pinned->number, 7);
    EXPECT_EQ (current->number, 8);

    QVPublished<const Value> other (std::make_shared<Value> (9));
    pinned.release();
    EXPECT_EQ (other.reclaim(), 0);
    EXPECT_EQ (Value::alive.load(), 3) << "the untyped hold still keeps 7";

    untyped.release();
    current.release();
    EXPECT_EQ (Value::alive.load(), 3) << "letting go never frees";
    other.reclaim();
    EXPECT_EQ (Value::alive.load(), 1);
}

// More looks at once than there are slots: the extra ones hold the value by its count, and
// nothing waits.
TEST (QVPublishedTest, MoreReadersThanSlotsNeverWait)
{
    QVPublished<const Value> published (std::make_shared<Value> (1));
    std::vector<QVPublished<const Value>::Reader> looks;

    for (int i = 0; i < QVPublished<const Value>::maxConcurrentReads + 8; ++i)
        looks.push_back (published.read());

    published.publish (std::make_shared<Value> (2));
    auto beyond = published.pin();
    EXPECT_EQ (beyond->number, 2);
    EXPECT_EQ (published.reclaim(), 1) << "the looks still see 1";

    for (const auto& look : looks)
        EXPECT_EQ (look->number, 1);

    looks.clear();
    EXPECT_EQ (published.reclaim(), 0);
    EXPECT_EQ (Value::alive.load(), 1);
}

#ifndef NDEBUG
// One writer only: a second thread that publishes is stopped in a debug build.
TEST (QVPublishedDeathTest, ASecondWriterThreadIsRefused)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH (
    {
        QVPublished<const Value> published (std::make_shared<Value> (1));
        std::thread other ([&] { published.publish (std::make_shared<Value> (2)); });
        other.join();
    }, "");
}
#endif

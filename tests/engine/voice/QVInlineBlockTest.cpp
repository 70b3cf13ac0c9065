#include "engine/voice/QVInlineBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    struct Element
    {
        int value = 0;
        float weight = 0.0f;
    };
}

// A sequence of sizes on one block, as a player's sub-blocks grow and it is set up again:
// each allocation holds that many value-initialised elements, inside the block while they
// fit and on the heap beyond, whatever the block held before (elements written in an
// earlier allocation never show through).
TEST (QVInlineBlockTest, EachAllocationHoldsZeroedElementsInsideWhileTheyFitAndOnTheHeapBeyond)
{
    QVInlineBlock<Element, 4> block;
    EXPECT_EQ (block.get(), nullptr);

    struct Step
    {
        std::size_t count;
        bool inside;
    };

    const Step steps[] = { { 3, true }, { 4, true }, { 5, false }, { 9, false }, { 2, true }, { 0, false }, { 4, true } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE ("count " + std::to_string (step.count));
        block.allocate (step.count);

        if (step.count == 0)
        {
            EXPECT_EQ (block.get(), nullptr);
            continue;
        }

        ASSERT_NE (block.get(), nullptr);

        const auto* start = reinterpret_cast<const char*> (&block);
        const auto* data = reinterpret_cast<const char*> (block.get());
        EXPECT_EQ (data >= start && data < start + sizeof (block), step.inside);

        for (int i = 0; i < (int) step.count; ++i)
        {
            EXPECT_EQ (block[i].value, 0);
            EXPECT_EQ (block[i].weight, 0.0f);
            block[i] = { 7 + i, 0.5f };
        }

        for (int i = 0; i < (int) step.count; ++i)
            EXPECT_EQ (block[i].value, 7 + i);
    }
}

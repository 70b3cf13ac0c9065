/*
 * Exercises the container that carries modulator outputs from the modulators to whatever applies
 * them. An added output goes into the frame for its 64 samples, and its target joins a list of
 * distinct targets. That list answers whether an effect is modulated at all, while a frame's
 * combine folds the matching outputs into a base value. Voice data can start a block as a copy of
 * the global data and then add its own outputs. Sizes are fixed on construction or by a resize,
 * and what does not fit is dropped.
 */
#include "engine/modulation/QVModulationData.h"

#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qvtest;

TEST (QVModulationData, SizesFramesFromTheBlockAndRejectsNegativeSizes)
{
    // The count rounds up: 100 samples need one full frame and one of 36 samples, and an empty
    // block needs none.
    EXPECT_EQ (QVModulationData::getNumFramesForBlockSize (0), 0);
    EXPECT_EQ (QVModulationData::getNumFramesForBlockSize (1), 1);
    EXPECT_EQ (QVModulationData::getNumFramesForBlockSize (64), 1);
    EXPECT_EQ (QVModulationData::getNumFramesForBlockSize (100), 2);
    EXPECT_EQ (QVModulationData::getNumFramesForBlockSize (512), 8);

    QVModulationData data (3, 4);
    EXPECT_EQ (data.getNumFrames(), 3);
    EXPECT_EQ (data.getOutputsPerFrame(), 4);
    EXPECT_EQ (data.getFramesUsed(), 0);
    ASSERT_NE (data.getFrame (2), nullptr);
    EXPECT_EQ (data.getFrame (2)->getCapacity(), 4);
    // Frames are numbered from 0, so index 3 is one past the end and gives null.
    EXPECT_EQ (data.getFrame (3), nullptr);

    // One negative size makes both sizes zero, although 4 alone would be valid.
    QVModulationData none (-1, 4);
    EXPECT_EQ (none.getNumFrames(), 0);
    EXPECT_EQ (none.getOutputsPerFrame(), 0);
    EXPECT_EQ (none.getFrame (0), nullptr);
}

TEST (QVModulationData, PrepareSharedClearsSameSizedDataAndReplacesOtherSizes)
{
    std::shared_ptr<QVModulationData> data;
    // An empty pointer is filled with new data.
    QVModulationData::prepareShared (data, 8, 2);
    ASSERT_NE (data, nullptr);

    auto* first = data.get();
    data->addOutput (0, effectOutput (levelParameter, 0, 1, 0.5));

    // With equal sizes the same object is kept and emptied, so the pointer stays and nothing of
    // the earlier output remains.
    QVModulationData::prepareShared (data, 8, 2);
    EXPECT_EQ (data.get(), first);
    EXPECT_EQ (data->getFramesUsed(), 0);
    EXPECT_TRUE (data->getTargets().isEmpty());

    // A change in outputs per frame alone is enough to replace the object.
    QVModulationData::prepareShared (data, 8, 3);
    EXPECT_NE (data.get(), first);
    EXPECT_EQ (data->getOutputsPerFrame(), 3);
}

TEST (QVModulationData, WhatDoesNotFitTheSizesIsDroppedNotGrown)
{
    QVModulationData data (2, 2);

    // The three effect indices make three different targets, so the limit on the target list is
    // reached along with the limit on the frame.
    for (int i = 0; i < 3; ++i)
        data.addOutput (0, effectOutput (levelParameter, i, 1, i));

    // The frame keeps two outputs and the data two targets: the audio thread never grows it.
    EXPECT_EQ (data.getFrame (0)->getNumOutputs(), 2);
    EXPECT_EQ (data.getFramesUsed(), 1);
    EXPECT_EQ (data.getTargets().size(), 2);

    // A frame beyond the sized count is dropped: a block longer than the prepared one
    // loses its tail's modulation, not its real-time safety.
    data.addOutput (4, effectOutput (levelParameter, 0, 1, 1.0));
    EXPECT_EQ (data.getNumFrames(), 2);
    EXPECT_EQ (data.getFramesUsed(), 1);
    EXPECT_EQ (data.getFrame (4), nullptr);
}

TEST (QVModulationData, TargetsAreDistinctByCodesIndicesAndTagOrder)
{
    QVModulationData data (1, 8);

    // Behaviour and value are not part of a target's identity. Tags are, and their order counts.
    data.addOutput (0, makeOutput (2, 5, 59, 1, 0, 1, 0.1, { 3, 4 }));
    data.addOutput (0, makeOutput (2, 5, 59, 1, 0, 2, 0.2, { 3, 4 }));   // same target, other behaviour
    data.addOutput (0, makeOutput (2, 5, 59, 1, 0, 1, 0.1, { 4, 3 }));   // tags in another order
    data.addOutput (0, makeOutput (2, 5, 59, 1, 1, 1, 0.1, { 3, 4 }));   // another effect index

    auto noTags = makeOutput (2, 5, 59, 1, 0, 1, 0.1);
    noTags.tags[0] = 99;                                                 // beyond the count: ignored
    data.addOutput (0, noTags);
    data.addOutput (0, makeOutput (2, 5, 59, 1, 0, 1, 0.1));

    // The four targets are tags 3,4, tags 4,3, effect index 1 and no tags. The frame still keeps
    // all six outputs, repeats included.
    EXPECT_EQ (data.getTargets().size(), 4);
    EXPECT_EQ (data.getFrame (0)->getNumOutputs(), 6);
}

TEST (QVModulationData, MatchesScopeByTagThenGroupThenEffectIndex)
{
    struct Case
    {
        const char* what;
        QVModulationOutput target;
        int groupIndex, effectIndex;
        std::vector<int> tags;
        bool expected;
    };

    // A shared tag settles the group question by itself, as in the first row where groups 7 and 1
    // differ. Otherwise groups must be equal, except that a caller with neither group nor tags
    // accepts any group. The effect index is one-sided: -1 from the caller means any effect, but
    // -1 in the target does not match a caller asking for effect 0.
    const Case cases[] {
        { "shared tag, other group",              makeOutput (2, 5, 59, 7, 0, 0, 0, { 3, 4 }), 1, 0, { 9, 4 }, true },
        { "no shared tag: groups must agree",     makeOutput (2, 5, 59, 7, 0, 0, 0, { 3 }),    1, 0, { 9 },    false },
        { "no shared tag, same group",            makeOutput (2, 5, 59, 1, 0, 0, 0, { 3 }),    1, 0, { 9 },    true },
        { "caller with tags and no group",        makeOutput (2, 5, 59, 7, 0, 0, 0),           -1, 0, { 9 },   false },
        { "caller without group or tags",         makeOutput (2, 5, 59, 7, 0, 0, 0),           -1, 0, {},      true },
        { "caller group against target group",    makeOutput (2, 5, 59, 7, 0, 0, 0),           7, 0, {},       true },
        { "caller group against no target group", makeOutput (2, 5, 59, -1, 0, 0, 0),          7, 0, {},       false },
        { "other effect index",                   makeOutput (2, 5, 59, 7, 1, 0, 0),           7, 0, {},       false },
        { "caller asks any effect",               makeOutput (2, 5, 59, 7, 1, 0, 0),           7, -1, {},      true },
        { "target without effect index",          makeOutput (2, 5, 59, 7, -1, 0, 0),          7, 0, {},       false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An empty tag list is passed with a count of 0, so its pointer is not to be read.
        EXPECT_EQ (c.target.matchesScope (c.groupIndex, c.effectIndex, c.tags.data(), (int) c.tags.size()), c.expected);
    }
}

TEST (QVModulationData, EffectTargetingNeedsUsedFramesTypeLevelAndParameter)
{
    QVModulationData data (2, 4);
    // The arguments are level, parameter, group index, effect index, tags and tag count. The
    // binding type is not passed; it is fixed to effects.
    EXPECT_FALSE (data.isEffectTargeted (3, 59, -1, 0, nullptr, 0));

    data.addOutput (0, effectOutput (59, 0, 1, 0.25));
    data.addOutput (0, makeOutput (3, 1, 33, -1, 1, 1, 0.25));   // amp, not effect

    EXPECT_TRUE (data.isEffectTargeted (3, 59, -1, 0, nullptr, 0));
    // This query and the next two each differ from the stored effect output in one point: level,
    // parameter, then effect index.
    EXPECT_FALSE (data.isEffectTargeted (2, 59, -1, 0, nullptr, 0));
    EXPECT_FALSE (data.isEffectTargeted (3, 26, -1, 0, nullptr, 0));
    EXPECT_FALSE (data.isEffectTargeted (3, 59, -1, 1, nullptr, 0));
    // Level, parameter and effect index all agree with the amp output here, so the type alone
    // makes this false.
    EXPECT_FALSE (data.isEffectTargeted (3, 33, -1, 1, nullptr, 0));

    // Frames gone, targets kept in storage: nothing counts as targeted.
    data.resize (0, 4);
    // The used count is cut to the new frame count of 0, and that alone turns the query below
    // false.
    EXPECT_EQ (data.getFramesUsed(), 0);
    EXPECT_FALSE (data.getTargets().isEmpty());
    EXPECT_FALSE (data.isEffectTargeted (3, 59, -1, 0, nullptr, 0));
}

TEST (QVModulationData, ResizeKeepsOutputsOnlyWhileTheCapacityStays)
{
    QVModulationData data (3, 2);
    data.addOutput (0, effectOutput (59, 0, 1, 0.5));
    // Frame 1 is left empty. The used count is the highest written frame plus one, so it is 3 here
    // and is cut to 2 by the first resize.
    data.addOutput (2, effectOutput (59, 0, 1, 0.7));

    data.resize (2, 2);
    EXPECT_EQ (data.getNumFrames(), 2);
    EXPECT_EQ (data.getFramesUsed(), 2);
    ASSERT_EQ (data.getFrame (0)->getNumOutputs(), 1);
    EXPECT_DOUBLE_EQ (data.getFrame (0)->getOutput (0).value, 0.5);

    // A new capacity per frame empties the frames that existed before as well as the added ones.
    data.resize (4, 5);
    EXPECT_EQ (data.getNumFrames(), 4);

    for (int h = 0; h < 4; ++h)
    {
        EXPECT_EQ (data.getFrame (h)->getCapacity(), 5);
        EXPECT_EQ (data.getFrame (h)->getNumOutputs(), 0);
    }

    // A negative size leaves the data as it was; the valid capacity of 3 is not taken either.
    data.resize (-1, 3);
    EXPECT_EQ (data.getNumFrames(), 4);
    EXPECT_EQ (data.getOutputsPerFrame(), 5);
}

TEST (QVModulationData, ClearZeroesWrittenOutputsAndResetForBlockOnlyForgetsThem)
{
    QVModulationData data (2, 2);
    data.addOutput (1, makeOutput (2, 5, 59, 4, 1, 2, 0.5, { 7 }));

    data.resetForBlock();
    EXPECT_EQ (data.getFramesUsed(), 0);
    EXPECT_EQ (data.getFrame (1)->getNumOutputs(), 0);
    EXPECT_TRUE (data.getTargets().isEmpty());
    // Reads the slot directly, past the output count of 0, to show that a reset for a block lowers
    // the counts and leaves the stored values.
    EXPECT_EQ (data.getFrame (1)->begin()[0].level, 2);   // storage untouched

    // Written again so that the frame counts an output when clear runs, since the reset took the
    // count to 0.
    data.addOutput (1, makeOutput (2, 5, 59, 4, 1, 2, 0.5, { 7 }));
    data.clear();

    const auto& cleared = data.getFrame (1)->begin()[0];
    EXPECT_EQ (cleared.level, 0);
    EXPECT_EQ (cleared.type, 0);
    EXPECT_EQ (cleared.parameter, 0);
    // A cleared index is -1, meaning none, because 0 is a valid group or effect.
    EXPECT_EQ (cleared.groupIndex, -1);
    EXPECT_EQ (cleared.effectIndex, -1);
    EXPECT_EQ (cleared.tagCount, 0);
    EXPECT_EQ (data.getNumFrames(), 2);
    EXPECT_EQ (data.getOutputsPerFrame(), 2);
}

TEST (QVModulationData, CopyGlobalOutputsStartsAVoiceBlockFromTheGlobalOne)
{
    QVModulationData global (3, 2);
    global.addOutput (0, effectOutput (59, 0, 1, 0.1));
    global.addOutput (1, effectOutput (59, 0, 1, 0.2));
    global.addOutput (1, effectOutput (26, 0, 1, 0.3));

    // A voice data smaller than the global one keeps what fits; its stale third frame is forgotten.
    QVModulationData voice (3, 1);
    // Left over from an earlier block in a frame the global data does not use. If the copy kept
    // it, the used count would be 3 and the old 9.0 would still apply.
    voice.addOutput (2, effectOutput (33, 0, 1, 9.0));

    voice.copyGlobalOutputs (global);
    EXPECT_EQ (voice.getOutputsPerFrame(), 1);
    EXPECT_EQ (voice.getFramesUsed(), 2);
    // The global data has two targets, but the list is limited like the frames to one, so the
    // second is dropped.
    EXPECT_EQ (voice.getTargets().size(), 1);
    EXPECT_EQ (voice.getFrame (0)->getNumOutputs(), 1);
    ASSERT_EQ (voice.getFrame (1)->getNumOutputs(), 1);
    EXPECT_DOUBLE_EQ (voice.getFrame (1)->getOutput (0).value, 0.2);
    EXPECT_EQ (voice.getFrame (2)->getNumOutputs(), 0);

    // Sized for the global outputs and one of its own, the voice's own outputs follow the global ones.
    QVModulationData roomy (3, 3);
    roomy.copyGlobalOutputs (global);
    EXPECT_EQ (roomy.getTargets().size(), 2);
    ASSERT_EQ (roomy.getFrame (1)->getNumOutputs(), 2);
    EXPECT_DOUBLE_EQ (roomy.getFrame (1)->getOutput (1).value, 0.3);
    // Order matters: the global add comes first, giving (1 + 0.1) * 2 = 2.2. With the voice's
    // multiply first it would be 1 * 2 + 0.1 = 2.1.
    roomy.addOutput (0, effectOutput (59, 0, 2, 2.0));
    EXPECT_FLOAT_EQ (roomy.getFrame (0)->combine (1.0f, 3, 5, 59, -1, 0, nullptr, 0), (1.0f + 0.1f) * 2.0f);
}

// A sub-block that starts after a MIDI event inside the block reads the global frames its
// own samples lie in, not the block's first ones.
TEST (QVModulationData, AVoiceSubBlockReadsTheGlobalFramesItsSamplesLieIn)
{
    QVModulationData global (4, 1);

    // Behaviour 0 replaces, so combining from 0 returns the frame's own value and shows which
    // global frame was copied.
    for (int h = 0; h < 4; ++h)
        global.addOutput (h, effectOutput (59, 0, 0, 0.1 * (h + 1)));

    struct Case
    {
        int firstSample;
        std::vector<double> values;   // of the voice's frames 0, 1, ...
    };

    // The first global frame is the first sample divided by 64, rounded down: 63 gives 0, 100
    // gives 1 and 200 gives 3. Sample 256 gives 4, past the last frame, so nothing is left to
    // copy.
    const Case cases[] {
        { 0,   { 0.1, 0.2, 0.3, 0.4 } },
        { 63,  { 0.1, 0.2, 0.3, 0.4 } },
        { 64,  { 0.2, 0.3, 0.4 } },
        { 100, { 0.2, 0.3, 0.4 } },
        { 200, { 0.4 } },
        { 256, {} },
    };

    // One object serves all cases, so each copy must also forget the longer one before it.
    QVModulationData voice (4, 2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstSample);
        voice.copyGlobalOutputs (global, c.firstSample);
        ASSERT_EQ (voice.getFramesUsed(), (int) c.values.size());

        // combine works in single precision, so the expected value is narrowed to float before the
        // comparison.
        for (int h = 0; h < (int) c.values.size(); ++h)
            EXPECT_DOUBLE_EQ (voice.getFrame (h)->combine (0.0f, 3, 5, 59, -1, 0, nullptr, 0), (float) c.values[(size_t) h]);

        // The target is listed even for sample 256, where no frame was copied, and repeated copies
        // do not add it again.
        EXPECT_EQ (voice.getTargets().size(), 1);
    }
}

TEST (QVModulationData, CombineAppliesMatchingOutputsInOrder)
{
    QVModulationData data (1, 8);
    data.addOutput (0, effectOutput (59, 0, 1, 0.25));                     // add
    // The outputs to be skipped carry 100, so applying one by mistake would be plain in the
    // result.
    data.addOutput (0, effectOutput (59, 1, 0, 100.0));                    // other effect: skipped
    data.addOutput (0, effectOutput (59, 0, 2, 2.0));                      // multiply
    data.addOutput (0, effectOutput (26, 0, 0, 100.0));                    // other parameter: skipped
    data.addOutput (0, makeOutput (2, 5, 59, -1, 0, 0, 100.0));            // other level: skipped
    data.addOutput (0, effectOutput (59, 0, 3, 0.1));                      // modulate adds

    const auto* frame = data.getFrame (0);
    // Step by step: 0.5 + 0.25 = 0.75, times 2 is 1.5, plus 0.1 is 1.6.
    EXPECT_FLOAT_EQ (frame->combine (0.5f, 3, 5, 59, -1, 0, nullptr, 0), (0.5f + 0.25f) * 2.0f + 0.1f);

    // A replace discards what came before it, so as the last output it decides the result alone.
    data.addOutput (0, effectOutput (59, 0, 0, 0.3));                      // replace
    EXPECT_FLOAT_EQ (frame->combine (0.5f, 3, 5, 59, -1, 0, nullptr, 0), 0.3f);

    // The running value is rounded to single precision after every step.
    QVModulationData precise (1, 2);
    // Neighbouring floats just above 1 are about 1.2e-7 apart, so adding 1.0e-9 rounds back to 1.
    precise.addOutput (0, effectOutput (59, 0, 1, 1.0e-9));
    precise.addOutput (0, effectOutput (59, 0, 1, 1.0e-9));
    EXPECT_EQ (precise.getFrame (0)->combine (1.0f, 3, 5, 59, -1, 0, nullptr, 0), 1.0f);
}

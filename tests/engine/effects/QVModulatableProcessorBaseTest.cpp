/*
 * Checks how the effect base class cuts a block at modulation frames, keeps a disabled effect from
 * running and picks up edited settings. A probe subclass does no audio work: it logs the calls the
 * base makes, and the tests compare those logs with the expected ranges and values. The helper run
 * hands a block and optional modulation data to processWithModulation, which reaches the probe
 * through its overrides. The logs grow until a test clears them, so a second run is judged either
 * on cleared logs or on the sum.
 */
#include "engine/effects/QVModulatableProcessorBase.h"

#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace qvtest;

namespace
{
    // Records what the base asks of an effect.
    class ProbeProcessor : public QVModulatableProcessorBase
    {
    public:
        void applySettings() override         { ++settingsApplied; }
        bool canSkipWhenIdle() const override  { return false; }

        // Two codes are offered, 26 and levelParameter, so an output that targets either one makes
        // the probe count as modulated.
        bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                          int effectIndex, const int* tags, int tagCount) const override
        {
            return isAnyParameterTargeted (data, { 26, levelParameter }, level, groupIndex, effectIndex, tags, tagCount);
        }

        void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                   int effectIndex, const int* tags, int tagCount) override
        {
            // combineFrame starts from a base of 0.0f, so a frame that replaces the value is
            // logged as it is. A null frame is logged as -1.0f, which keeps it apart from the
            // frame values 0, 1 and 2 used below.
            framesApplied.push_back (frame == nullptr ? -1.0f
                                                      : combineFrame (*frame, 0.0f, levelParameter, level, groupIndex,
                                                                      effectIndex, tags, tagCount));
        }

        void process (juce::AudioBuffer<float>&, int start, int n) override
        {
            chunks.emplace_back (start, n);
        }

        int settingsApplied = 0;
        std::vector<float> framesApplied;
        std::vector<std::pair<int, int>> chunks;
    };

    using Chunks = std::vector<std::pair<int, int>>;
}

class QVModulatableProcessorBaseTest : public EffectFixture
{
protected:
    // The group index is -1 and the tag list is empty, which leaves the level and the effect index
    // to match an output by. The default index 0 fits outputs built with 0 as their second
    // argument.
    void run (std::shared_ptr<QVModulationData> data, int numSamples, int effectIndex = 0)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        probe.processWithModulation (buffer, midi, data, instrumentLevel, -1, effectIndex, nullptr, 0);
    }

    ProbeProcessor probe;
};

TEST_F (QVModulatableProcessorBaseTest, ATargetedEffectRunsInChunksAfterEachUsedFrame)
{
    // Frame h carries the value h, so the applied values name the frames.
    run (dataWithFrames (3, effectOutput (levelParameter, 0, 0, 0.0), 1.0), 150);
    // 150 samples are cut every 64: 64 + 64 = 128, which leaves 22 for the last chunk.
    EXPECT_EQ (probe.chunks, (Chunks { { 0, 64 }, { 64, 64 }, { 128, 22 } }));
    EXPECT_EQ (probe.framesApplied, (std::vector<float> { 0.0f, 1.0f, 2.0f }));

    // With two used frames the third chunk keeps the values of the second.
    probe.chunks.clear();
    probe.framesApplied.clear();
    run (dataWithFrames (2, effectOutput (levelParameter, 0, 0, 0.0), 1.0), 150);
    EXPECT_EQ (probe.chunks, (Chunks { { 0, 64 }, { 64, 64 }, { 128, 22 } }));
    EXPECT_EQ (probe.framesApplied, (std::vector<float> { 0.0f, 1.0f }));
}

TEST_F (QVModulatableProcessorBaseTest, AnUntargetedEffectRunsTheWholeBlockAtOnce)
{
    auto unused = dataWithFrames (3, effectOutput (levelParameter, 0, 1, 0.5));
    unused->resetForBlock();

    const std::shared_ptr<QVModulationData> cases[] {
        nullptr,                                                   // no data
        unused,                                                    // no used frames
        dataWithFrames (3, effectOutput (levelParameter, 1, 1, 0.5)),   // another effect
        dataWithFrames (3, effectOutput (33, 0, 1, 0.5)),          // a parameter it does not have
    };

    // framesApplied is not cleared inside the loop, so its check also covers the earlier cases:
    // one applied frame would fail all the cases after it too.
    for (const auto& data : cases)
    {
        probe.chunks.clear();
        run (data, 150);
        EXPECT_EQ (probe.chunks, (Chunks { { 0, 150 } }));
        EXPECT_TRUE (probe.framesApplied.empty());
    }

    // The second parameter of the effect is asked too.
    probe.chunks.clear();
    // Code 26 is the other one isModulated offers; three frames over 150 samples give three chunks
    // instead of one.
    run (dataWithFrames (3, effectOutput (26, 0, 1, 0.5)), 150);
    EXPECT_EQ (probe.chunks.size(), 3u);
}

TEST_F (QVModulatableProcessorBaseTest, ADisabledEffectIsNeverProcessed)
{
    probe.enabled = false;
    // The flag has to win both with frames that target the probe and without data, and then in a
    // plain processBlock.
    run (dataWithFrames (3, effectOutput (levelParameter, 0, 1, 0.5)), 150);
    run (nullptr, 150);

    juce::AudioBuffer<float> buffer (2, 32);
    probe.processBlock (buffer, midi);

    EXPECT_TRUE (probe.chunks.empty());
    EXPECT_TRUE (probe.framesApplied.empty());

    // Turning the same probe on again shows that the flag alone kept the logs empty; without
    // modulation the block arrives whole.
    probe.enabled = true;
    probe.processBlock (buffer, midi);
    EXPECT_EQ (probe.chunks, (Chunks { { 0, 32 } }));
}

TEST_F (QVModulatableProcessorBaseTest, TakesTheNewestValuesOfItsOwnSettingBeforeItProcesses)
{
    auto setting = makeSetting ("gain");
    auto other = makeSetting ("gain");

    // Attaching applies the values at once, and attaching the same parameters again applies them
    // again, hence 2.
    probe.setEffectSetting (setting->getParameters());
    probe.setEffectSetting (setting->getParameters());
    EXPECT_EQ (probe.settingsApplied, 2);

    // An edit waits for the next block; that block applies it once, before it is processed.
    setting->effectTree.setProperty (QVIdentifiers::enabled, false, nullptr);
    EXPECT_EQ (probe.settingsApplied, 2);
    EXPECT_TRUE (probe.enabled);
    // An edit is picked up even without modulation data. The count goes from 2 to 3 here and stays
    // there in the next run, where nothing has changed.
    run (nullptr, 32);
    EXPECT_EQ (probe.settingsApplied, 3);
    EXPECT_FALSE (probe.enabled);
    EXPECT_TRUE (probe.chunks.empty()) << "disabled by the edit before the block";
    run (nullptr, 32);
    EXPECT_EQ (probe.settingsApplied, 3);

    // Another setting's edits change nothing; after moving to it, the first's do not either.
    other->effectTree.setProperty (QVIdentifiers::level, 0.25, nullptr);
    probe.refreshSettings();
    EXPECT_EQ (probe.settingsApplied, 3);

    // Moving to the other setting applies at once, 3 to 4, and brings enabled back to true, since
    // that setting was edited in its level alone.
    probe.setEffectSetting (other->getParameters());
    EXPECT_EQ (probe.settingsApplied, 4);
    EXPECT_TRUE (probe.enabled);
    // The probe is already enabled, so the count, not the flag, tells whether this edit got
    // through.
    setting->effectTree.setProperty (QVIdentifiers::enabled, true, nullptr);
    probe.refreshSettings();
    EXPECT_EQ (probe.settingsApplied, 4);
    EXPECT_EQ (probe.getEffectSetting(), other->getParameters());
}

TEST_F (QVModulatableProcessorBaseTest, AProcessorHoldsNoValuesOnceDestroyed)
{
    auto setting = makeSetting ("gain");

    {
        ProbeProcessor temporary;
        temporary.setEffectSetting (setting->getParameters());
        // The edit replaces the current values while temporary still holds the ones it took, so
        // reclaim reports 1. The inner scope matters: the destructor has to run before the last
        // reclaim, which then reports 0.
        setting->effectTree.setProperty (QVIdentifiers::enabled, false, nullptr);
        EXPECT_EQ (setting->getParameters()->reclaim(), 1) << "the values it took are held";
    }

    EXPECT_EQ (setting->getParameters()->reclaim(), 0);
}

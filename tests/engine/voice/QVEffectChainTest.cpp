/*
 * Checks how an effect chain turns a list of effect settings into a row of live processors, and
 * what it keeps when the list changes. Settings are published as parameter objects, the chain is
 * updated from those, prepared for a sample rate and block size, and then run on buffers filled
 * with ones, with modulation frames beside them. Object identity is the main evidence: a pointer
 * taken before an update and compared after it shows whether a processor and its running state
 * survived. Gain effects serve for most value checks, since their base, target and current levels
 * can be read directly.
 */
#include "engine/voice/QVEffectChain.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/effects/QVEQProcessor.h"
#include "engine/effects/QVFilterProcessor.h"
#include "engine/effects/QVGainProcessor.h"
#include "engine/effects/QVReverbProcessor.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

using namespace qvtest;

namespace
{
    using ChainSettings = juce::Array<std::shared_ptr<QVEffectSetting>>;
}

// The chain member borrows the tempo manager of the base fixture's processor. Base members are
// built before it and destroyed after it, so the chain does not outlive that processor.
class QVEffectChainTest : public EffectFixture
{
protected:
    static std::shared_ptr<QVEffectSetting> gainSetting (double level)
    {
        return makeSetting ("gain", { { "levelUnit", "linear" }, { "level", level } });
    }

    // Null both when the slot is empty and when it holds another kind of processor, so a null
    // result alone does not prove an empty slot.
    QVGainProcessor* gainAt (int slot) const  { return dynamic_cast<QVGainProcessor*> (chain.getProcessor (slot)); }

    // A chain filled from the settings' publications, as the engine fills it.
    static void update (QVEffectChain& target, const ChainSettings& settings)
    {
        QVEffectChain::Settings parameters;

        // A null setting is passed on as a null entry instead of being skipped, which keeps the
        // settings behind it at their own positions.
        for (const auto& setting : settings)
            parameters.push_back (setting != nullptr ? setting->getParameters() : nullptr);

        target.updateFromSettings (parameters);
    }

    QVEffectChain chain { processor->getTempoManager() };
};

TEST_F (QVEffectChainTest, EveryTypeCodeHasItsProcessorName)
{
    // Several type names share one processor name: lowpass, bandpass and highpass all give Filter,
    // and peak, notch and both shelves give EQ. This grouping decides later whether a processor
    // can be kept when its type changes.
    const std::pair<const char*, const char*> types[] {
        { "chorus", "Chorus" },           { "convolution", "Convolution" },      { "delay", "Delay" },
        { "gain", "Gain" },               { "lowpass", "Filter" },               { "lowpass_4pl", "Filter" },
        { "lowpass_1pl", "OnePoleLowPass" }, { "bandpass", "Filter" },           { "highpass", "Filter" },
        { "phaser", "Phaser" },           { "reverb", "Reverb" },                { "wave_folder", "WaveFolder" },
        { "wave_shaper", "WaveShaper" },  { "peak", "EQ" },                      { "notch", "EQ" },
        { "pitch_shift", "PitchShift" },  { "stereo_simulator", "StereoSimulator" }, { "bit_crusher", "BitCrusher" },
        { "compressor", "Compressor" },   { "stutter", "Gate" },                 { "low_shelf", "EQ" },
        { "high_shelf", "EQ" },
    };

    for (const auto& [type, name] : types)
    {
        SCOPED_TRACE (type);
        const int code = QVEffectSetting::getTypeCode (type);
        // The assertion ends the whole test at the first type without a name, so later types go
        // unchecked until that one is mended.
        ASSERT_NE (QVEffectFactory::getProcessorName (code), nullptr);
        EXPECT_STREQ (QVEffectFactory::getProcessorName (code), name);
    }

    // Codes without a processor must give null and not some neighbour's name; 5 shows that such a
    // code can also lie between valid ones.
    EXPECT_EQ (QVEffectFactory::getProcessorName (0), nullptr);
    EXPECT_EQ (QVEffectFactory::getProcessorName (5), nullptr);
    EXPECT_EQ (QVEffectFactory::getProcessorName (23), nullptr);

    auto made = QVEffectFactory::createProcessor (QVEffectSetting::gainEffect, processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "Gain");
}

TEST_F (QVEffectChainTest, EveryKindIsKeptAcrossUpdatesAndAcrossTypesOfOneKind)
{
    // Pairs of types: the second takes over the first's processor (same kind) or gets a
    // processor of its own.
    struct Case
    {
        const char* first;
        const char* second;
        // True when the second update must leave the very same object in slot 0, false when it
        // must put another one there.
        bool kept;
    };

    // Kind follows the processor, not the likeness of the names: lowpass_4pl and lowpass share
    // Filter, while lowpass_1pl has a processor of its own and so cannot hand over to lowpass.
    const Case cases[] {
        { "lowpass", "bandpass", true },       { "bandpass", "highpass", true },
        { "lowpass_4pl", "lowpass", true },    { "lowpass_1pl", "lowpass_1pl", true },
        { "peak", "notch", true },             { "low_shelf", "high_shelf", true },
        { "delay", "delay", true },            { "chorus", "chorus", true },
        { "reverb", "reverb", true },          { "wave_shaper", "wave_shaper", true },
        { "wave_folder", "wave_folder", true },
        { "lowpass", "lowpass_1pl", false },   { "peak", "gain", false },
        { "wave_shaper", "wave_folder", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " then " + c.second);
        QVEffectChain typeChain (processor->getTempoManager());
        // Prepared while still empty, so the sample rate checked below can only have come from the
        // update that made the processor.
        typeChain.prepare (256, 2, false, 48000.0);

        update (typeChain, { makeSetting (c.first) });
        auto* made = typeChain.getProcessor (0);
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (made->getName(), QVEffectFactory::getProcessorName (QVEffectSetting::getTypeCode (c.first)));
        EXPECT_EQ (made->getSampleRate(), 48000.0);

        // The setting made for the first update is gone by now, as its list was a temporary;
        // whether the processor stays depends on the kinds alone.
        update (typeChain, { makeSetting (c.second) });
        ASSERT_NE (typeChain.getProcessor (0), nullptr);
        EXPECT_EQ (typeChain.getProcessor (0) == made, c.kept);
    }

    // A filter that changes type keeps its response in step with the setting.
    QVEffectChain filterChain (processor->getTempoManager());
    update (filterChain, { makeSetting ("lowpass") });
    update (filterChain, { makeSetting ("highpass") });
    // This chain is never prepared, so the new response has to come from the update itself.
    EXPECT_EQ (dynamic_cast<QVFilterProcessor*> (filterChain.getProcessor (0))->getKind(), QVFilterProcessor::highPass);
}

TEST_F (QVEffectChainTest, UpdatingWithTheSameSettingsKeepsEveryProcessor)
{
    ChainSettings settings { gainSetting (0.5), gainSetting (0.25) };
    update (chain, settings);
    // Stops here if a slot is missing, because the pointers taken next are dereferenced.
    ASSERT_EQ (chain.getActiveCount(), 2);

    auto* first = gainAt (0);
    auto* second = gainAt (1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getBaseLevel(), 0.5f);

    // The settings are applied again: a level published since shows at once.
    settings[0]->level = 0.75f;
    // The new level is written to the setting, then published, then applied by the update; the
    // base level goes from 0.5 to 0.75 on the same object.
    settings[0]->publish();
    update (chain, settings);
    EXPECT_EQ (gainAt (0), first);
    EXPECT_EQ (gainAt (1), second);
    EXPECT_EQ (first->getBaseLevel(), 0.75f);

    // A kept processor takes a new setting object of its kind.
    auto replacement = gainSetting (0.1);
    update (chain, { replacement, settings[1] });
    EXPECT_EQ (gainAt (0), first);
    // The kept processor must point at the replacement's parameters, not merely have copied its
    // level of 0.1.
    EXPECT_EQ (first->getEffectSetting(), replacement->getParameters());

    // Nothing holds the values of the setting it left.
    settings[0]->publish();
    // Zero means that no old values are still waiting for a reader: the update above made slot 0
    // let go of this setting.
    EXPECT_EQ (settings[0]->getParameters()->reclaim(), 0);
}

TEST_F (QVEffectChainTest, AProcessorOfAnotherKindIsReplacedAndSurplusSlotsEmptied)
{
    update (chain, { gainSetting (0.5), gainSetting (0.5), gainSetting (0.5) });
    auto* first = gainAt (0);
    ASSERT_EQ (chain.getActiveCount(), 3);

    // Three gains shrink to one: slot 0 keeps its object, and slots 1 and 2 are emptied instead of
    // going on with their old effects.
    update (chain, { gainSetting (0.2) });
    EXPECT_EQ (gainAt (0), first);
    EXPECT_EQ (chain.getProcessor (1), nullptr);
    EXPECT_EQ (chain.getProcessor (2), nullptr);
    EXPECT_EQ (chain.getActiveCount(), 1);

    // Another kind replaces the gain; gain comes back as a new object.
    update (chain, { makeSetting ("peak") });
    // The cast fails because an EQ now sits in the slot; the next check confirms that it isn't
    // simply empty.
    EXPECT_EQ (gainAt (0), nullptr);
    EXPECT_NE (dynamic_cast<QVEQProcessor*> (chain.getProcessor (0)), nullptr);
    EXPECT_EQ (chain.getActiveCount(), 1);

    update (chain, { gainSetting (0.2) });
    EXPECT_NE (gainAt (0), nullptr);

    // An empty setting in the list empties its slot.
    update (chain, ChainSettings { std::shared_ptr<QVEffectSetting>(), gainSetting (0.3) });
    // A null setting holds its place: the gain stays in slot 1 and does not move down to 0. The
    // active count is 1 because it counts processors, not slots.
    EXPECT_EQ (chain.getProcessor (0), nullptr);
    EXPECT_NE (gainAt (1), nullptr);
    EXPECT_EQ (chain.getActiveCount(), 1);
}

TEST_F (QVEffectChainTest, HoldsAtMostSixteenEffects)
{
    // One past the limit, and well past it: the surplus is dropped in both cases, and the first
    // sixteen still play.
    for (const int count : { 17, 20 })
    {
        ChainSettings settings;

        for (int i = 0; i < count; ++i)
            settings.add (gainSetting (0.5));

        update (chain, settings);
        EXPECT_EQ (chain.getActiveCount(), 16);
        EXPECT_EQ (chain.getNumSlots(), 16);
        // Index 16 is the first setting beyond the limit. A count of 1 is the setting's own
        // reference, so the chain kept none.
        EXPECT_EQ (settings[16]->getParameters().use_count(), 1) << "the seventeenth is taken by no processor";
    }
}

TEST_F (QVEffectChainTest, AnUnknownTypeTakesNoSlotAndTheEffectsAfterItMoveUp)
{
    // The effect index of a binding counts the effects the chain plays: with an unknown type
    // first, the gain is the second effect, and updating again never doubles anything.
    ChainSettings settings { makeSetting ("no_such_effect"), makeSetting ("reverb"), gainSetting (0.5) };

    // The first round fills an empty chain; the next two update a filled one, where slots counted
    // wrongly would add a processor or shift one.
    for (int round = 0; round < 3; ++round)
    {
        update (chain, settings);
        EXPECT_EQ (chain.getActiveCount(), 2);
        EXPECT_NE (dynamic_cast<QVReverbProcessor*> (chain.getProcessor (0)), nullptr);
        EXPECT_NE (gainAt (1), nullptr);
        // Three settings give two slots: unlike a null setting, an unknown type leaves no gap.
        EXPECT_EQ (chain.getNumSlots(), 2);
    }

    // An unprepared chain does not run its processors, so the modulation below would never reach
    // the gain.
    chain.prepare (256, 2, false, 48000.0);
    auto buffer = makeOnes (2, 64);
    // Aimed at effect 1, the gain's slot in the chain, although the gain stands at index 2 in the
    // settings list.
    auto data = dataWithFrames (1, effectOutput (levelParameter, 1, 0, 0.25));
    chain.process (buffer, midi, data);
    // The modulated value takes the place of the setting's level: 0.25, not 0.5 times 0.25.
    EXPECT_EQ (gainAt (1)->getTargetGain(), 0.25f);

    // A type that becomes known again takes its place back, and the others follow it.
    update (chain, { makeSetting ("peak"), makeSetting ("reverb"), gainSetting (0.5) });
    // With peak in front, the reverb moves from slot 0 to 1 and the gain from 1 to 2, so a binding
    // by effect index now has to count one further.
    EXPECT_NE (dynamic_cast<QVEQProcessor*> (chain.getProcessor (0)), nullptr);
    EXPECT_NE (dynamic_cast<QVReverbProcessor*> (chain.getProcessor (1)), nullptr);
    EXPECT_NE (gainAt (2), nullptr);
}

TEST_F (QVEffectChainTest, PreparesItsProcessorsOnceUnlessForced)
{
    auto setting = gainSetting (1.0);
    update (chain, { setting });
    EXPECT_FALSE (chain.isPrepared());

    // An unprepared chain passes the buffer unchanged.
    auto data = std::shared_ptr<QVModulationData>();
    auto buffer = makeOnes (2, 16);
    setting->effectTree.setProperty (QVIdentifiers::level, 0.5, nullptr);
    chain.process (buffer, midi, data);
    // The buffer still holds its ones although the level was set to 0.5, so the gain did not run.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);

    chain.prepare (512, 2, false, 48000.0);
    EXPECT_TRUE (chain.isPrepared());
    EXPECT_EQ (chain.getSampleRate(), 48000.0);
    EXPECT_EQ (chain.getBlockSize(), 512);
    EXPECT_EQ (gainAt (0)->getSampleRate(), 48000.0);

    // A ramp in progress shows whether prepare reset the processor.
    setting->effectTree.setProperty (QVIdentifiers::level, 1.0, nullptr);
    // The level goes back up to 1.0, but the buffer has only 16 samples, too few for the gain to
    // finish its ramp.
    chain.process (buffer, midi, data);
    const float midRamp = gainAt (0)->getCurrentGain();
    ASSERT_LT (midRamp, 1.0f);

    chain.prepare (512, 2, false, 48000.0);
    // Preparing again with the same values leaves the ramp where it was; a reset here would make
    // the sound jump.
    EXPECT_EQ (gainAt (0)->getCurrentGain(), midRamp);

    chain.prepare (512, 2, true, 48000.0);
    // The forced call does reset: the current gain lands on the setting's 1.0 at once, without the
    // rest of the ramp.
    EXPECT_EQ (gainAt (0)->getCurrentGain(), 1.0f);

    // A processor made for a prepared chain is prepared at once.
    update (chain, { setting, gainSetting (0.5) });
    EXPECT_EQ (gainAt (1)->getSampleRate(), 48000.0);
    EXPECT_EQ (gainAt (1)->getBlockSize(), 512);
}

TEST_F (QVEffectChainTest, BusAndGroupChainsPassTheirLevelGroupAndTags)
{
    update (chain, { gainSetting (1.0) });
    chain.prepare (256, 2, false, 48000.0);

    QVEffectChain groupChain (processor->getTempoManager(), 4);
    const int tags[] { 11 };
    // The group chain answers to group 4 and to tag 11; the last argument is the length of the tag
    // array.
    groupChain.setGroup (4, tags, 1);
    update (groupChain, { gainSetting (1.0) });
    groupChain.prepare (256, 2, false, 48000.0);

    struct Case
    {
        const char* what;
        QVModulationOutput output;
        bool busModulated, groupModulated;
    };

    // The last two rows both name group 5, which is not this chain's group. Only the one that also
    // carries tag 11 gets through, so a shared tag is enough without a matching group.
    const Case cases[] {
        { "instrument level",         makeOutput (3, 5, 59, -1, 0, 0, 0.5),        true,  false },
        { "group level, group 4",     makeOutput (2, 5, 59, 4, 0, 0, 0.5),         false, true },
        { "group level, group 5",     makeOutput (2, 5, 59, 5, 0, 0, 0.5),         false, false },
        { "group level, shared tag",  makeOutput (2, 5, 59, 5, 0, 0, 0.5, { 11 }), false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (auto* target : { &chain, &groupChain })
        {
            auto* gain = dynamic_cast<QVGainProcessor*> (target->getProcessor (0));
            // The two chains are reused for all the cases, so each case starts from a reset gain.
            gain->reset();

            auto buffer = makeOnes (2, 64);
            auto data = dataWithFrames (1, c.output);
            target->process (buffer, midi, data);

            const bool expected = target == &chain ? c.busModulated : c.groupModulated;
            // A chain that takes the output aims at its 0.5; one that ignores it stays at the
            // setting's 1.0.
            EXPECT_EQ (gain->getTargetGain(), expected ? 0.5f : 1.0f);
        }
    }
}

TEST_F (QVEffectChainTest, CopiesTheEngineSettingAndResetsItsProcessors)
{
    // Set while the chain is still empty, so the update has to hand the flag to the processors it
    // makes. The later call with false has to reach processors that already exist.
    chain.setDisableWhenNotInUse (true);
    const auto first = gainSetting (0.5);
    update (chain, { first, gainSetting (0.5) });
    EXPECT_TRUE (gainAt (0)->disableWhenNotInUse);
    EXPECT_TRUE (gainAt (1)->disableWhenNotInUse);

    chain.setDisableWhenNotInUse (false);
    EXPECT_FALSE (gainAt (0)->disableWhenNotInUse);

    chain.prepare (256, 2, false, 48000.0);
    first->effectTree.setProperty (QVIdentifiers::level, 2.0, nullptr);
    // Nothing has been processed since the level changed, so the current gain has not yet reached
    // 2.0; the reset takes it there without a ramp.
    EXPECT_NE (gainAt (0)->getCurrentGain(), 2.0f);
    chain.resetProcessors();
    EXPECT_EQ (gainAt (0)->getCurrentGain(), 2.0f);
}

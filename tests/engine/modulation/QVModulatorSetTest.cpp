/*
 * Follows a modulator set from its XML elements to the outputs it writes. Creating the set picks
 * the elements of one scope and reuses modulators that still fit; rendering then cuts a block into
 * frames, writes one output per binding and advances the modulators. Inputs such as controller
 * values, velocity and pressure are put into the set before rendering. Edits to the elements reach
 * a modulator's settings when they are taken, either by takeSettings or by the next render.
 */
#include "engine/modulation/QVModulatorSet.h"

#include "engine/modulation/QVEnvelopeModulator.h"
#include "engine/modulation/QVMPEPressureModulator.h"
#include "engine/modulation/QVMidiCCModulator.h"
#include "engine/modulation/QVModulatorTestHelpers.h"
#include "engine/modulation/QVRandomModulator.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qvtest;

// TEST_F takes the suite name from the class, so this empty subclass gives these tests a suite of
// their own on the shared fixture.
class QVModulatorSetTest : public ModulatorFixture {};

namespace
{
    // The set owns the modulators. The pointers serve to compare identity across rebuilds and must
    // not be followed once the set has dropped the object.
    std::vector<QVModulator*> modulatorsOf (const QVModulatorSet& set)
    {
        std::vector<QVModulator*> result;

        for (int i = 0; i < set.getNumModulators(); ++i)
            result.push_back (set.getModulator (i));

        return result;
    }

    std::vector<juce::String> kindsOf (const QVModulatorSet& set)
    {
        std::vector<juce::String> result;

        for (auto* modulator : modulatorsOf (set))
            result.push_back (modulator->type.toString());

        return result;
    }

    using Kinds = std::vector<juce::String>;
}

TEST_F (QVModulatorSetTest, EachScopeTakesItsOwnChildrenAndKeepsThemAcrossRebuilds)
{
    const auto modulators = parse (R"(<modulators>
        <random mode="periodic"><binding type="effect" level="instrument" parameter="LEVEL"/></random>
        <envelope scope="voice"/>
        <midiCC scope="global" number="7"/>
        <midiVelocity scope="Voice"/>
        <random scope="both"/>
        <notAModulator/>
        <mpeTimbre scope="voice"/>
    </modulators>)");

    auto global = makeSet (modulators, QVModulatorSet::globalScope);
    auto voice = makeSet (modulators, QVModulatorSet::voiceScope);

    // A missing scope counts as global. The match is exact, so "Voice" and "both" land in neither
    // set, and an element of unknown kind is passed over.
    EXPECT_EQ (kindsOf (*global), (Kinds { "random", "midiCC" }));
    EXPECT_EQ (kindsOf (*voice), (Kinds { "envelope", "mpeTimbre" }));
    EXPECT_EQ (global->getTotalNumBindings(), 1);

    // Equal pointers after the rebuilds show that the objects themselves were kept, not just
    // modulators of the same kinds.
    const auto globalObjects = modulatorsOf (*global);
    const auto voiceObjects = modulatorsOf (*voice);

    for (int round = 0; round < 3; ++round)
    {
        global->createFromValueTree (modulators, QVModulatorSet::globalScope, 48000.0);
        voice->createFromValueTree (modulators, QVModulatorSet::voiceScope, 48000.0);
        EXPECT_EQ (modulatorsOf (*global), globalObjects);
        EXPECT_EQ (modulatorsOf (*voice), voiceObjects);
    }

    global->removeAllModulators();
    EXPECT_EQ (global->getNumModulators(), 0);
}

TEST_F (QVModulatorSetTest, AModulatorIsReusedOnlyAtItsPositionAndKind)
{
    auto modulators = parse (R"(<modulators>
        <random mode="periodic" frequency="1"/>
        <envelope/>
        <midiCC/>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::globalScope);
    auto* random = dynamic_cast<QVRandomModulator*> (set->getModulator (0));
    auto* envelope = set->getModulator (1);
    ASSERT_NE (random, nullptr);

    // 1,000 samples stay well inside the 48,000-sample period of 1 Hz, which leaves the counter in
    // mid-run for the rebuild to preserve.
    random->skipSamples (1000);
    const int counter = random->getCounter();
    ASSERT_GT (counter, 0);

    // The random modulator keeps its running state; at a new rate it takes the new period.
    set->createFromValueTree (modulators, QVModulatorSet::globalScope, 96000.0);
    EXPECT_EQ (set->getModulator (0), random);
    EXPECT_EQ (random->getCounter(), counter);
    // 96,000 samples per second at 1 Hz make a period of 96,000 samples, while the counter above
    // stays where it was.
    EXPECT_EQ (random->getPeriod(), 96000.0f);
    EXPECT_EQ (set->getSampleRate(), 96000);

    // An element of another kind at position 1 replaces the envelope; a shorter list drops the rest.
    modulators.removeChild (1, nullptr);
    // The random element is now the second child, yet its modulator is reused below: positions
    // count the modulators made, not the children, so an unknown element does not shift them.
    modulators.addChild (parse ("<unknown/>"), 0, nullptr);
    set->createFromValueTree (modulators, QVModulatorSet::globalScope, 96000.0);
    EXPECT_EQ (kindsOf (*set), (Kinds { "random", "midiCC" }));
    EXPECT_EQ (set->getModulator (0), random);
    EXPECT_NE (set->getModulator (1), envelope);

    // The sample rate is kept as a whole number.
    set->createFromValueTree (modulators, QVModulatorSet::globalScope, 44100.9);
    // The fraction is cut off; rounding would give 44,101.
    EXPECT_EQ (set->getSampleRate(), 44100);
}

TEST_F (QVModulatorSetTest, ABlockIsCutIntoFramesOfSixtyFourSamples)
{
    const auto modulators = parse (R"(<modulators>
        <envelope scope="voice" attack="0.01" attackCurve="0" sustain="0.5">
            <binding type="effect" level="group" parameter="LEVEL" groupIndex="2" effectIndex="1" tags="bright,dark"/>
        </envelope>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::voiceScope);
    // An identical set stepped by hand, one sample at a time, gives the values the rendered one
    // must match.
    auto reference = makeSet (modulators, QVModulatorSet::voiceScope);
    set->getModulator (0)->noteStarted();
    reference->getModulator (0)->noteStarted();

    // One slot per binding in each frame is what a render needs; with fewer, outputs would be
    // dropped.
    auto data = std::make_shared<QVModulationData> (2, set->getTotalNumBindings());
    // 100 samples make a frame of 64 and a shorter one of 36. The attack of 0.01 s lasts 480
    // samples, so the block ends while the envelope still rises.
    set->renderBlock (data, 100);

    ASSERT_EQ (data->getFramesUsed(), 2);
    ASSERT_EQ (data->getFrame (0)->getNumOutputs(), 1);
    ASSERT_EQ (data->getFrame (1)->getNumOutputs(), 1);

    const auto& first = data->getFrame (0)->getOutput (0);
    EXPECT_EQ (first.level, 2);
    EXPECT_EQ (first.type, 5);
    EXPECT_EQ (first.parameter, 59);
    EXPECT_EQ (first.groupIndex, 2);
    EXPECT_EQ (first.effectIndex, 1);
    EXPECT_EQ (first.tagCount, 2);
    // A binding without modBehavior gets 0, which replaces.
    EXPECT_EQ (first.behaviour, 0);
    EXPECT_EQ (first.value, 0.0);   // the output before the block's first sample

    // Frame 1 holds the output after 64 samples; the block advanced the envelope 100.
    auto* stepped = reference->getModulator (0);

    for (int i = 0; i < 64; ++i)
        stepped->getNextValue();

    EXPECT_DOUBLE_EQ (data->getFrame (1)->getOutput (0).value, stepped->getCurrentOutput());

    // 36 more samples bring the reference to 100. Had the short last frame advanced a full 64, the
    // rendered envelope would be 28 samples ahead.
    for (int i = 64; i < 100; ++i)
        stepped->getNextValue();

    const auto& rendered = dynamic_cast<QVEnvelopeModulator*> (set->getModulator (0))->getEnvelope();
    const auto& expected = dynamic_cast<QVEnvelopeModulator*> (stepped)->getEnvelope();
    EXPECT_EQ (rendered.state, expected.state);
    EXPECT_EQ (rendered.samplesRemaining, expected.samplesRemaining);
    EXPECT_EQ (set->getModulator (0)->getCurrentOutput(), stepped->getCurrentOutput());

    // Nothing is written for an empty pointer or an empty block.
    std::shared_ptr<QVModulationData> none;
    set->renderBlock (none, 100);
    // The used count is still 2 from the first render, so it is reset before the empty block to
    // show that nothing is written.
    data->resetForBlock();
    set->renderBlock (data, 0);
    EXPECT_EQ (data->getFramesUsed(), 0);
}

TEST_F (QVModulatorSetTest, ADisabledModulatorAdvancesAndWritesNeutralOutputs)
{
    const auto modulators = parse (R"(<modulators>
        <random mode="periodic" frequency="1000" seed="5" enabled="false">
            <binding type="effect" level="instrument" parameter="LEVEL" modBehavior="multiply"/>
            <binding type="effect" level="instrument" parameter="FX_MIX" effectIndex="3"/>
        </random>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::globalScope);
    auto* random = dynamic_cast<QVRandomModulator*> (set->getModulator (0));
    EXPECT_FALSE (random->enabled);
    // Taken before rendering, because a disabled modulator keeps running and its counter must move
    // by the 10 samples of the block.
    const int counterBefore = random->getCounter();

    auto data = std::make_shared<QVModulationData> (1, 2);
    set->renderBlock (data, 10);

    ASSERT_EQ (data->getFrame (0)->getNumOutputs(), 2);

    // Neutral means adding 0, whatever the binding asks for. A zero sent with the first binding's
    // multiply would silence the parameter instead of leaving it alone.
    for (const auto& output : *data->getFrame (0))
    {
        EXPECT_EQ (output.behaviour, 1);
        EXPECT_EQ (output.value, 0.0);
    }

    EXPECT_EQ (random->getCounter(), counterBefore + 10);
    // The neutral output still registers its target, so the effect counts as targeted while the
    // modulator is off.
    EXPECT_TRUE (data->isEffectTargeted (3, 33, -1, 3, nullptr, 0));

    // Enabled again through the element, it writes its behaviour and value.
    modulators.getChild (0).setProperty (QVIdentifiers::enabled, true, nullptr);
    // Without the reset the two old neutral outputs would still fill the frame, and the new ones
    // would be dropped.
    data->resetForBlock();
    set->renderBlock (data, 10);
    EXPECT_EQ (data->getFrame (0)->getOutput (0).behaviour, 2);
    EXPECT_DOUBLE_EQ (data->getFrame (0)->getOutput (0).value, random->getOutput());
}

TEST_F (QVModulatorSetTest, MpeKindsRunOnlyWithMpeInput)
{
    const auto modulators = parse (R"(<modulators>
        <mpePressure scope="voice"><binding type="effect" level="group" parameter="LEVEL"/></mpePressure>
        <mpeTimbre scope="voice"><binding type="effect" level="group" parameter="FX_MIX"/></mpeTimbre>
        <midiVelocity scope="voice"><binding type="effect" level="group" parameter="FX_DRIVE"/></midiVelocity>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::voiceScope);
    // Pressure and timbre are raw 14-bit values with 16383 as full scale, while velocity is
    // already a fraction of 1.
    set->pressure = 16383;
    set->timbre = 8192;
    set->velocity = 0.75f;
    EXPECT_EQ (set->getTotalNumBindings(), 3);

    // Room is reserved for all three bindings, including those that stay silent without MPE input,
    // so turning it on later needs no new size.
    auto data = std::make_shared<QVModulationData> (2, set->getTotalNumBindings());
    set->renderBlock (data, 128);

    // Without MPE input only the velocity writes; the pressure did not move.
    for (int h = 0; h < 2; ++h)
    {
        ASSERT_EQ (data->getFrame (h)->getNumOutputs(), 1);
        // Code 22 is FX_DRIVE, the velocity's binding. It sits at index 0 because the skipped
        // modulators leave no gap.
        EXPECT_EQ (data->getFrame (h)->getOutput (0).parameter, 22);
    }

    EXPECT_DOUBLE_EQ (data->getFrame (1)->getOutput (0).value, 0.75);
    auto* pressure = dynamic_cast<QVMPEPressureModulator*> (set->getModulator (0));
    EXPECT_EQ (pressure->getInput(), 0.0f);
    EXPECT_EQ (pressure->getOutput(), 0.0f);

    set->mpeInput = true;
    data->resetForBlock();
    set->renderBlock (data, 128);
    ASSERT_EQ (data->getFrame (1)->getNumOutputs(), 3);
    // Outputs follow the order of the modulators: pressure at full scale first, then timbre at
    // just over one half.
    EXPECT_DOUBLE_EQ (data->getFrame (1)->getOutput (0).value, 1.0);
    EXPECT_NEAR (data->getFrame (1)->getOutput (1).value, 8192.0 / 16383.0, 1.0e-6);
}

TEST_F (QVModulatorSetTest, ControllerInputsComeFromTheSetsChannelOrTheModulatorsOwn)
{
    const auto modulators = parse (R"(<modulators>
        <midiCC number="7"/>
        <midiCC number="7" channel="2"/>
        <midiCC number="7" channel="0"/>
        <midiCC number="7" channel="17"/>
        <midiCC number="200"/>
        <midiVelocity/>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::globalScope);
    // Rows are numbered from 0 and channels from 1, so channel 2 reads row 1.
    set->controllerValues[0][7] = 0.5f;
    set->controllerValues[1][7] = 0.9f;
    set->controllerValues[2][7] = 0.3f;

    // No modulator here has a binding, so the frame needs no room; the test reads the modulators
    // themselves.
    auto data = std::make_shared<QVModulationData> (1, 0);
    set->renderBlock (data, 64);

    const auto value = [&set] (int i) { return set->getModulator (i)->getCurrentOutput(); };
    EXPECT_EQ (value (0), 0.5f);   // the global set's channel is 1
    EXPECT_EQ (value (1), 0.9f);
    // Channels 0 and 17 lie outside 1 to 16 and count as no channel of their own, so the set's
    // channel is used.
    EXPECT_EQ (value (2), 0.5f);
    EXPECT_EQ (value (3), 0.5f);
    EXPECT_EQ (value (4), 0.0f);   // no such controller: the value stays
    EXPECT_EQ (value (5), 0.0f);   // no velocity in the global set

    // Modulators without their own channel now read row 2, while the one on channel 2 keeps its
    // 0.9.
    set->channel = 3;
    set->renderBlock (data, 64);
    EXPECT_EQ (value (0), 0.3f);
    EXPECT_EQ (value (1), 0.9f);
    EXPECT_EQ (value (3), 0.3f);
}

TEST_F (QVModulatorSetTest, BindingsTranslateAndKeepTheirOwnAmount)
{
    const auto modulators = parse (R"(<modulators>
        <midiVelocity scope="voice" modAmount="0.5">
            <binding type="effect" level="group" parameter="LEVEL" modAmount="0.2"
                     translation="linear" translationOutputMin="10" translationOutputMax="20"/>
            <binding type="effect" level="group" parameter="LEVEL" modBehavior="modulate"
                     translation="linear" translationOutputMin="10" translationOutputMax="20"/>
        </midiVelocity>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::voiceScope);
    set->velocity = 1.0f;

    auto data = std::make_shared<QVModulationData> (1, 2);
    set->renderBlock (data, 64);

    EXPECT_EQ (set->getModulator (0)->getCurrentOutput(), 0.5f);
    ASSERT_EQ (data->getFrame (0)->getNumOutputs(), 2);
    // The binding's modAmount of 0.2 plays no part; only the modulator's 0.5 scales the velocity
    // before the translation.
    EXPECT_DOUBLE_EQ (data->getFrame (0)->getOutput (0).value, 15.0);   // 0.5 over 0..1 onto 10..20
    EXPECT_EQ (data->getFrame (0)->getOutput (1).behaviour, 3);
    // The translation gives 15 as before, and an input of 0 would give 10. Modulate sends the
    // difference of 5, so an input at rest adds nothing.
    EXPECT_DOUBLE_EQ (data->getFrame (0)->getOutput (1).value, 5.0);    // measured from the neutral point

    // The binding's own amount is its own business.
    modulators.getChild (0).getChild (0).setProperty (QVIdentifiers::modAmount, 0.9, nullptr);
    EXPECT_EQ (set->getModulator (0)->getCurrentOutput(), 0.5f);

    // The modulator's attributes are re-read when they change, and take effect when the
    // audio thread takes them.
    modulators.getChild (0).setProperty (QVIdentifiers::modAmount, 2.0, nullptr);
    EXPECT_EQ (set->getModulator (0)->getCurrentOutput(), 0.5f);
    set->takeSettings();
    // An amount of 2 at full velocity ends at 1.0, not 2.0. The output is worked out anew when the
    // settings are taken, with no block rendered in between.
    EXPECT_EQ (set->getModulator (0)->getCurrentOutput(), 1.0f);
}

TEST_F (QVModulatorSetTest, ArpeggiatorParametersFollowTheFirstMatchingBinding)
{
    const auto modulators = parse (R"(<modulators>
        <midiCC number="1" enabled="false">
            <binding type="arpeggiator" level="instrument" parameter="LEVEL" modBehavior="replace"/>
        </midiCC>
        <midiCC number="1">
            <binding type="arpeggiator" level="group" parameter="LEVEL"/>
            <binding type="arpeggiator" level="instrument" parameter="FX_MIX"/>
            <binding type="arpeggiator" level="instrument" parameter="LEVEL" modBehavior="add"/>
        </midiCC>
        <midiCC number="1">
            <binding type="arpeggiator" level="instrument" parameter="LEVEL" modBehavior="multiply"/>
        </midiCC>
    </modulators>)");

    auto set = makeSet (modulators, QVModulatorSet::globalScope);
    set->controllerValues[0][1] = 0.25f;
    auto data = std::make_shared<QVModulationData> (1, 8);
    // Rendering carries the controller value of 0.25 into the modulators, which the lookups below
    // then use.
    set->renderBlock (data, 64);

    // The disabled modulator is passed over, and so is the group-level binding, which would have
    // replaced the value with 0.25. The instrument-level add gives 10 + 0.25, and the search ends
    // there, so the later multiply is not applied.
    EXPECT_DOUBLE_EQ (set->getModulatedParameter (59, 10.0), 10.25);
    EXPECT_DOUBLE_EQ (set->getModulatedParameter (33, 10.0), 0.25);     // no behaviour: replaced
    EXPECT_DOUBLE_EQ (set->getModulatedParameter (22, 10.0), 10.0);     // no binding

    modulators.getChild (1).setProperty (QVIdentifiers::enabled, false, nullptr);
    // With the second modulator off, the third is the first match: 10 * 0.25 = 2.5. The edit
    // counts at once, without a render or takeSettings.
    EXPECT_DOUBLE_EQ (set->getModulatedParameter (59, 10.0), 2.5);
}

TEST_F (QVModulatorSetTest, ANewControllerModulatorStartsFromTheLastReceivedValue)
{
    // Rows are channels from 0 and columns are controller numbers. Values are raw, so 127 becomes
    // 1.0 and 64 becomes 64 / 127.
    int received[16][128] {};
    received[0][74] = 127;
    received[4][74] = 64;

    QVModulatorSet set (processor->getInstrument());
    // This must come before the set is created from the elements, because a controller modulator
    // takes its starting value when it is made.
    set.setLastReceivedControllerValues (received);

    const auto modulators = parse (R"(<modulators>
        <midiCC number="74"/>
        <midiCC number="74" channel="5"/>
        <midiCC number="-1"/>
    </modulators>)");
    set.createFromValueTree (modulators, QVModulatorSet::globalScope, 48000.0);

    EXPECT_EQ (set.getModulator (0)->getCurrentOutput(), 1.0f);
    EXPECT_EQ (set.getModulator (1)->getCurrentOutput(), 64.0f / 127.0f);
    // Controller -1 does not exist, so the modulator starts from 0.
    EXPECT_EQ (set.getModulator (2)->getCurrentOutput(), 0.0f);
    // Channel 17 is outside the table and reads as 0.
    EXPECT_EQ (set.getLastReceivedControllerValue (17, 74), 0);

    // Live edits are read at once and taken by the audio thread at its next block.
    auto* cc = dynamic_cast<QVMidiCCModulator*> (set.getModulator (2));
    ASSERT_NE (cc, nullptr);
    modulators.getChild (2).setProperty (QVIdentifiers::number, 10, nullptr);
    // The channel may be given as text; "16" is read as the number.
    modulators.getChild (2).setProperty (QVIdentifiers::channel, "16", nullptr);
    set.takeSettings();
    EXPECT_EQ (cc->getControllerNumber(), 10);
    EXPECT_TRUE (cc->hasOwnChannel());
    EXPECT_EQ (cc->getChannel(), 16);
    // Text that is no channel number removes the modulator's own channel, so it goes back to
    // following the set's.
    modulators.getChild (2).setProperty (QVIdentifiers::channel, "voice", nullptr);
    set.takeSettings();
    EXPECT_FALSE (cc->hasOwnChannel());
}

// Every numeric attribute of every effect type and modulator kind, and of zones, groups,
// oscillators, tags and buses, set to a value that is not finite (nan, inf, -inf) or that no
// preset means (1e38, -1e38), loaded and played through the program's own loading road and
// processor. It fails on a crash or a sanitizer report (the process dies), on a JUCE assertion,
// on output that is not finite or leaves full scale, and on silence where the attributes'
// defaults sound: a value that is not finite counts as absent.

#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <mutex>
#include <streambuf>
#include <vector>

// Named, not anonymous: a batched build compiles several test files as one.
namespace qvnumberfuzz
{
    const char* const nonFiniteValues[] { "nan", "inf", "-inf" };
    const char* const absurdValues[] { "1e38", "-1e38" };

    // Every attribute an `effect` element is read as a number from.
    const char* const effectNumbers[] {
        "frequency", "resonance", "level", "threshold", "release", "damping", "roomSize", "wetLevel", "dryWet", "mix",
        "modDepth", "modRate", "centerFrequency", "feedback", "delayTime", "stereoOffset", "feedbackCutoff", "drive",
        "outputLevel", "driveBoost", "gain", "q", "pitchShift", "algorithm", "width", "bitDepth", "sampleRateReduction",
        "ratio", "attack", "inputGain", "outputGain", "amount",
    };

    // Each effect type with the attributes its processor reads.
    struct EffectType
    {
        const char* type;
        std::vector<const char*> numbers;
        std::vector<const char*> modulated;     // binding parameter names
    };

    const std::vector<EffectType>& effectTypes()
    {
        static const std::vector<EffectType> types {
            { "chorus", { "mix", "modDepth", "modRate" }, { "FX_MIX", "FX_MOD_DEPTH", "FX_MOD_RATE" } },
            { "convolution", { "mix" }, {} },
            { "delay", { "wetLevel", "dryWet", "delayTime", "stereoOffset", "feedback", "feedbackCutoff" },
                       { "FX_WET_LEVEL", "FX_DELAY_TIME", "FX_STEREO_OFFSET", "FX_FEEDBACK", "FX_FEEDBACK_CUTOFF" } },
            { "gain", { "level" }, { "LEVEL" } },
            { "lowpass", { "frequency", "resonance" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE" } },
            { "lowpass_4pl", { "frequency", "resonance" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE" } },
            { "lowpass_1pl", { "frequency" }, { "FX_FILTER_FREQUENCY" } },
            { "bandpass", { "frequency", "resonance" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE" } },
            { "highpass", { "frequency", "resonance" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE" } },
            { "phaser", { "mix", "modRate", "modDepth", "centerFrequency", "feedback" },
                        { "FX_MIX", "FX_MOD_DEPTH", "FX_MOD_RATE", "FX_CENTER_FREQUENCY", "FX_FEEDBACK" } },
            { "reverb", { "roomSize", "damping", "wetLevel", "dryWet" },
                        { "FX_REVERB_WET_LEVEL", "FX_REVERB_ROOM_SIZE", "FX_REVERB_DAMPING" } },
            { "wave_folder", { "drive", "threshold" }, { "FX_DRIVE", "FX_THRESHOLD" } },
            { "wave_shaper", { "drive", "outputLevel", "driveBoost" }, { "FX_DRIVE", "FX_OUTPUT_LEVEL", "FX_DRIVE_BOOST" } },
            { "peak", { "frequency", "q", "gain" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_Q", "FX_FILTER_GAIN" } },
            { "notch", { "frequency", "q" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_Q" } },
            { "low_shelf", { "frequency", "q", "gain" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_Q", "FX_FILTER_GAIN" } },
            { "high_shelf", { "frequency", "q", "gain" }, { "FX_FILTER_FREQUENCY", "FX_FILTER_Q", "FX_FILTER_GAIN" } },
            { "pitch_shift", { "pitchShift", "mix" }, { "FX_MIX", "FX_PITCH_SHIFT" } },
            { "stereo_simulator", { "delayTime", "width", "modRate", "modDepth", "algorithm" },
                                  { "FX_WIDTH", "FX_DELAY_TIME", "FX_MOD_RATE", "FX_MOD_DEPTH" } },
            { "bit_crusher", { "mix", "bitDepth", "sampleRateReduction" }, { "FX_MIX", "FX_BIT_DEPTH", "FX_SAMPLE_RATE_REDUCTION" } },
            { "compressor", { "threshold", "ratio", "attack", "release", "inputGain", "outputGain" },
                            { "FX_THRESHOLD", "FX_RATIO", "FX_ATTACK", "FX_RELEASE", "FX_INPUT_GAIN", "FX_OUTPUT_GAIN" } },
            { "stutter", { "amount", "mix" }, { "FX_STUTTER_AMOUNT", "FX_MIX" } },
        };

        return types;
    }

    // Each modulator kind with the attributes it reads as numbers.
    struct ModulatorKind
    {
        const char* element;
        std::vector<const char*> numbers;
    };

    const std::vector<ModulatorKind> modulatorKinds {
        { "lfo", { "frequency", "modAmount", "delayTime" } },
        { "envelope", { "attack", "attackCurve", "decay", "decayCurve", "sustain", "release", "releaseCurve", "modAmount" } },
        { "mpePressure", { "risingSmoothingTime", "fallingSmoothingTime", "modAmount" } },
        { "mpeTimbre", { "risingSmoothingTime", "fallingSmoothingTime", "modAmount" } },
        { "midiCC", { "number", "channel", "modAmount" } },
        { "midiVelocity", { "modAmount" } },
        { "random", { "frequency", "seed", "modAmount" } },
    };

    // A binding's own numbers.
    const char* const bindingNumbers[] { "modAmount", "factor", "translationOutputMin", "translationOutputMax", "groupIndex", "effectIndex" };

    // Zone attributes read as numbers, which a zone may also inherit from its group and `groups`.
    const char* const zoneNumbers[] {
        "rootNote", "loNote", "hiNote", "loVel", "hiVel", "tuning", "volume", "pan", "ampVelTrack", "pitchKeyTrack",
        "attack", "decay", "sustain", "release", "attackCurve", "decayCurve", "releaseCurve", "releaseTriggerDecay",
        "legatoInterval", "seqLength", "seqPosition", "glideTime", "polyphony", "output1Volume", "output2Volume",
    };

    // Only sample zones read these.
    const char* const sampleZoneNumbers[] {
        "start", "end", "loopStart", "loopEnd", "loopCrossfade", "silencingDecay", "delay", "retriggerInterval",
        "grainPosition", "grainScan", "grainSize", "grainDensity", "grainPositionScatter", "grainPitchScatter",
        "grainIntervalChance", "grainPanScatter", "grainReverse", "beats", "originalTempo", "sliceEnvelope", "loCC1", "hiCC1",
    };

    // Only oscillator zones read these.
    const char* const oscillatorNumbers[] {
        "damping", "pluckType", "wavetablePosition", "wavetableFrameSize", "numPartials", "harmonicTilt",
        "harmonicOddEvenBalance", "harmonicNormalization", "harmonicPartial1Level", "harmonicPartial2Level",
        "formant1Freq", "formant1Bw", "formant2Freq", "formant2Bw", "formant3Freq", "formant3Bw", "fmAlgorithm",
        "fmFeedback", "fmModulatorAttack", "fmModulatorDecay", "fmCarrierAttack", "fmCarrierDecay",
        "fmOp1Ratio", "fmOp1FixedFreq", "fmOp1Level", "fmOp1Feedback", "fmOp1Attack", "fmOp1Decay", "fmOp1Sustain",
        "fmOp1Release", "fmOp1EgRate1", "fmOp1EgLevel1", "fmOp1VelocitySensitivity", "fmOp1Detune",
        "fmOp2Ratio", "fmOp2FixedFreq", "fmOp2Level", "fmOp2Release",
    };

    const char* const waveforms[] { "sine", "saw", "square", "triangle", "noise", "pluck", "wavetable", "fm",
                                    "harmonic", "harmonic_snapshot", "formant" };

    // The attributes, each with the value; nothing for no value.
    juce::String attributesOf (const std::vector<const char*>& names, const juce::String& value)
    {
        juce::String text;

        if (value.isEmpty())
            return text;

        for (const auto* name : names)
            text << " " << name << "=\"" << value << "\"";

        return text;
    }

    template <size_t n>
    std::vector<const char*> listOf (const char* const (&names)[n])
    {
        return { std::begin (names), std::end (names) };
    }

    // The names of both lists, each once.
    std::vector<const char*> unionOf (std::vector<const char*> names, const std::vector<const char*>& more)
    {
        for (const auto* name : more)
            if (std::find_if (names.begin(), names.end(), [name] (const char* n) { return std::strcmp (n, name) == 0; }) == names.end())
                names.push_back (name);

        return names;
    }

    // An attribute's text unless the attributes already give it.
    juce::String unlessGiven (const juce::String& attributes, const char* name, const juce::String& value)
    {
        return attributes.contains (" " + juce::String (name) + "=") ? juce::String() : " " + juce::String (name) + "=\"" + value + "\"";
    }

    //==============================================================================
    // Keeps what is written to std::cerr, where JUCE reports a failed assertion; any thread
    // may write.
    class CerrCapture : public std::streambuf
    {
    public:
        CerrCapture() : previous (std::cerr.rdbuf (this)) {}
        ~CerrCapture() override { std::cerr.rdbuf (previous); }

        std::string text()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return captured;
        }

    protected:
        int_type overflow (int_type c) override
        {
            if (c != traits_type::eof())
            {
                const std::lock_guard<std::mutex> lock (mutex);
                captured.push_back ((char) c);
            }

            return traits_type::not_eof (c);
        }

        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            captured.append (s, (size_t) n);
            return n;
        }

    private:
        std::mutex mutex;
        std::string captured;
        std::streambuf* previous;
    };
}

using namespace qvnumberfuzz;

//==============================================================================
class QVNumberFuzzTest : public qvtest::PresetLoadingFixture
{
protected:
    void SetUp() override
    {
        PresetLoadingFixture::SetUp();
        processor->prepareToPlay (48000.0, blockSize);
        sinePath = qvtest::writeSineWav (folder / "Samples/sine.wav", 220.0, 1.0).getFullPathName();
    }

    void TearDown() override
    {
        const auto reported = cerrCapture.text();
        EXPECT_EQ (reported.find ("JUCE Assertion failure"), std::string::npos) << reported;
        PresetLoadingFixture::TearDown();
    }

    static constexpr int blockSize = 256;
    static constexpr int numBlocks = 24;

    // Loads the preset as the program opens a file and plays two notes for numBlocks blocks,
    // the notes released after two thirds. Every sample must be finite and within full
    // scale; the result is the render's RMS, or -1 when the preset did not load.
    double loadAndPlay (const juce::String& presetText, const juce::String& what)
    {
        const auto file = writePreset ("p" + juce::String (++presets % 4) + ".qvpreset", presetText);

        if (! open (file).loaded || ! waitForLoad())
        {
            ADD_FAILURE() << "did not load: " << what;
            return -1.0;
        }

        return play (what);
    }

    // Plays the loaded preset as loadAndPlay does.
    double play (const juce::String& what, int blocks = numBlocks)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        double sum = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;

            if (b == 0)
                for (const auto note : { 57, 64 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            if (b == blocks * 2 / 3)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            block.clear();

            {
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (block, midi);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto x = block.getSample (ch, i);

                    if (! std::isfinite (x) || std::abs (x) > 1.0f)
                    {
                        ADD_FAILURE() << "sample " << x << " in block " << b << ": " << what;
                        return 0.0;
                    }

                    sum += (double) x * x;
                }
            }
        }

        return std::sqrt (sum / (2.0 * blocks * blockSize));
    }

    // A value that is not finite counts as absent: where the preset without it sounds, the
    // preset with it sounds as well (the level may differ where a random choice or an
    // effect's tail from the render before differs).
    static void expectSoundsLike (double rms, double reference, const juce::String& what)
    {
        if (reference > 0.01)
        {
            EXPECT_GT (rms, 0.3 * reference) << what << " (the preset without it: " << reference << ")";
        }
    }

    // A group holding a sine zone that sounds on every key, with more in the root and group.
    juce::String preset (const juce::String& groupsAttributes, const juce::String& groupAttributes, const juce::String& zone,
                         const juce::String& rootContent = {}) const
    {
        return "<Quorvantelisk><groups" + groupsAttributes + "><group" + groupAttributes + ">" + zone + "</group></groups>"
               + rootContent + "</Quorvantelisk>";
    }

    juce::String sampleZone (const juce::String& attributes = {}) const
    {
        return "<sample path=\"" + sinePath + "\"" + unlessGiven (attributes, "loNote", "0") + unlessGiven (attributes, "hiNote", "127")
               + unlessGiven (attributes, "rootNote", "57") + attributes + "/>";
    }

    static juce::String oscillatorZone (const juce::String& waveform, const juce::String& attributes = {})
    {
        return "<oscillator waveform=\"" + waveform + "\"" + unlessGiven (attributes, "loNote", "0")
               + unlessGiven (attributes, "hiNote", "127") + attributes + "/>";
    }

    // An LFO whose bindings push each of the parameters far past any range.
    static juce::String wildModulation (const std::vector<const char*>& parameters, const juce::String& level)
    {
        juce::String text ("<modulators><lfo frequency=\"7\">");

        for (const auto* parameter : parameters)
            text << "<binding type=\"effect\" level=\"" << level << "\" groupIndex=\"0\" effectIndex=\"0\" parameter=\"" << parameter
                 << "\" translation=\"linear\" translationOutputMin=\"-3e38\" translationOutputMax=\"3e38\"/>";

        return text + "</lfo></modulators>";
    }

    // The log lines that name the value of the attribute.
    int logLinesNaming (const juce::String& attribute, const juce::String& value) const
    {
        int count = 0;

        for (const auto& message : logger.messages())
            count += message.startsWith ("Not a finite number:") && message.contains (" " + attribute + " = \"" + value + "\"") ? 1 : 0;

        return count;
    }

    CerrCapture cerrCapture;
    qvtest::FreshLogger logger { QVLogger::warning };
    juce::String sinePath;
    int presets = 0;
};

//==============================================================================
// One test per effect type, per modulator kind and per oscillator waveform, so that the
// suite's shares divide the work.
class QVNumberFuzzEffectTest : public QVNumberFuzzTest, public ::testing::WithParamInterface<size_t> {};
class QVNumberFuzzModulatorTest : public QVNumberFuzzTest, public ::testing::WithParamInterface<size_t> {};
class QVNumberFuzzOscillatorTest : public QVNumberFuzzTest, public ::testing::WithParamInterface<size_t> {};

TEST_P (QVNumberFuzzEffectTest, EveryNumber)
{
    const auto& effect = effectTypes()[GetParam()];

    const auto effects = [&effect] (const juce::String& attributes)
    {
        return "<effects><effect type=\"" + juce::String (effect.type) + "\"" + attributes + "/></effects>";
    };

    const auto reference = loadAndPlay (preset ({}, {}, sampleZone(), effects ({})), effect.type);

    // Every number at once, on the main bus; then in a group's chain, modulated past any range.
    for (const auto* value : nonFiniteValues)
    {
        const auto what = juce::String (effect.type) + " with every number " + value;
        const auto rms = loadAndPlay (preset ({}, {}, sampleZone(), effects (attributesOf (listOf (effectNumbers), value))), what);

        // The gate mutes steps at random, so its level is no measure.
        if (std::strcmp (effect.type, "stutter") != 0)
            expectSoundsLike (rms, reference, what);

        // Each value is named once, however often the chains and voices took the settings up.
        for (const auto* attribute : effectNumbers)
            EXPECT_EQ (logLinesNaming (attribute, value), 1) << what << ": " << attribute;
    }

    for (const auto* value : absurdValues)
    {
        const auto attributes = attributesOf (listOf (effectNumbers), value);
        loadAndPlay (preset ({}, {}, sampleZone(), effects (attributes)), juce::String (effect.type) + " with every number " + value);
        loadAndPlay (preset ({}, {}, sampleZone() + effects (attributes), wildModulation (effect.modulated, "group")),
                     juce::String (effect.type) + " in a group, modulated, with every number " + value);
    }

    // One at a time, edited while the effect plays: the road of an edit.
    ASSERT_GE (loadAndPlay (preset ({}, {}, sampleZone(), effects ({})), effect.type), 0.0);
    auto element = processor->getPresetTree().getChildWithName (QVIdentifiers::effects).getChild (0);
    ASSERT_TRUE (element.hasType (QVIdentifiers::effect));

    for (const auto* attribute : effect.numbers)
    {
        for (const auto* value : { "nan", "inf", "-inf", "1e38", "-1e38", "0.5" })
        {
            element.setProperty (juce::Identifier (attribute), value, nullptr);
            play (juce::String (effect.type) + " edited to " + attribute + "=" + value, 6);
        }

        element.removeProperty (juce::Identifier (attribute), nullptr);
    }
}

// Each number alone at values far past its range, on the main bus and in a group's chain: the
// effect holds it to its range and the instrument plays. Silence only where the held value
// itself means silence (a level held to 0).
TEST_P (QVNumberFuzzEffectTest, ExtremeValuesPlay)
{
    const auto& effect = effectTypes()[GetParam()];

    // What silence may follow from: the effect's type, the attribute and its value.
    struct Silent
    {
        const char* type;
        const char* attribute;
        const char* value;
    };

    // A level held to nothing, a one-bit crusher (a sine within full scale rounds to 0), a
    // high-pass or band-pass held to the top of the spectrum: silence is what they mean.
    static const Silent meansSilence[] {
        { "gain", "level", "-1e38" },
        { "wave_shaper", "outputLevel", "-1e38" },
        { "wave_shaper", "drive", "-1e38" },
        { "compressor", "inputGain", "-1e38" },
        { "compressor", "outputGain", "-1e38" },
        { "bit_crusher", "bitDepth", "-1e38" },
        { "highpass", "frequency", "2147483648" },
        { "highpass", "frequency", "1e38" },
        { "bandpass", "frequency", "2147483648" },
        { "bandpass", "frequency", "1e38" },
    };

    const auto silenceAllowed = [&effect] (const char* attribute, const char* value)
    {
        return std::any_of (std::begin (meansSilence), std::end (meansSilence), [&] (const Silent& s) {
            return std::strcmp (s.type, effect.type) == 0 && std::strcmp (s.attribute, attribute) == 0 && std::strcmp (s.value, value) == 0;
        });
    };

    const auto effects = [&effect] (const juce::String& attributes)
    {
        return "<effects><effect type=\"" + juce::String (effect.type) + "\"" + attributes + "/></effects>";
    };

    for (const auto* attribute : effect.numbers)
    {
        for (const auto* value : { "1000", "2147483648", "1e38", "-1e38" })
        {
            const auto attributes = " " + juce::String (attribute) + "=\"" + value + "\"";

            for (const auto onBus : { true, false })
            {
                const auto what = juce::String (effect.type) + " " + attribute + "=" + value + (onBus ? " on the main bus" : " in a group");
                const auto text = onBus ? preset ({}, {}, sampleZone(), effects (attributes)) : preset ({}, {}, sampleZone() + effects (attributes));
                const auto rms = loadAndPlay (text, what);

                EXPECT_TRUE (silenceAllowed (attribute, value) || rms > 1.0e-4) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EffectTypes, QVNumberFuzzEffectTest, ::testing::Range ((size_t) 0, effectTypes().size()),
                          [] (const auto& testCase) { return juce::String (effectTypes()[testCase.param].type).toStdString(); });

TEST_P (QVNumberFuzzModulatorTest, EveryNumber)
{
    const auto& kind = modulatorKinds[GetParam()];

    // The modulator drives the zone's volume and a filter's cutoff.
    const auto modulators = [&kind] (const juce::String& attributes, const juce::String& bindingAttributes)
    {
        return "<modulators><" + juce::String (kind.element) + attributes + ">"
               "<binding type=\"amp\" level=\"group\" position=\"0\" parameter=\"AMP_VOLUME\" modBehavior=\"multiply\"" + bindingAttributes + "/>"
               "<binding type=\"effect\" level=\"instrument\" position=\"0\" parameter=\"FX_FILTER_FREQUENCY\"" + bindingAttributes + "/>"
               "</" + kind.element + "></modulators><effects><effect type=\"lowpass\" frequency=\"2000\"/></effects>";
    };

    for (const auto* scope : { "global", "voice" })
    {
        const auto scoped = juce::String (" scope=\"") + scope + "\"";
        const auto reference = loadAndPlay (preset ({}, {}, sampleZone(), modulators (scoped, {})), kind.element);

        for (const auto* value : nonFiniteValues)
        {
            const auto what = juce::String (kind.element) + " (" + scope + ") with every number " + value;
            const auto hostile = modulators (scoped + attributesOf (kind.numbers, value), attributesOf (listOf (bindingNumbers), value));
            const auto rms = loadAndPlay (preset ({}, {}, sampleZone(), hostile), what);

            // A random modulator's multiply scales the level by values that differ from render
            // to render, down to near silence: only what every render is held to (finite,
            // within full scale, no assertion, the value named once) applies to it.
            if (std::strcmp (kind.element, "random") != 0)
                expectSoundsLike (rms, reference, what);
        }

        for (const auto* value : absurdValues)
            loadAndPlay (preset ({}, {}, sampleZone(), modulators (scoped + attributesOf (kind.numbers, value),
                                                                    attributesOf (listOf (bindingNumbers), value))),
                         juce::String (kind.element) + " (" + scope + ") with every number " + value);
    }
}

INSTANTIATE_TEST_SUITE_P (ModulatorKinds, QVNumberFuzzModulatorTest, ::testing::Range ((size_t) 0, modulatorKinds.size()),
                          [] (const auto& testCase) { return std::string (modulatorKinds[testCase.param].element); });

TEST_P (QVNumberFuzzOscillatorTest, EveryNumber)
{
    const auto* waveform = waveforms[GetParam()];
    const auto names = unionOf (listOf (zoneNumbers), listOf (oscillatorNumbers));
    const auto reference = loadAndPlay (preset ({}, {}, oscillatorZone (waveform)), waveform);

    for (const auto* value : nonFiniteValues)
    {
        const auto what = juce::String (waveform) + " oscillator with every number " + value;
        expectSoundsLike (loadAndPlay (preset ({}, {}, oscillatorZone (waveform, attributesOf (names, value))), what), reference, what);
    }

    for (const auto* value : absurdValues)
        loadAndPlay (preset ({}, {}, oscillatorZone (waveform, attributesOf (names, value))),
                     juce::String (waveform) + " oscillator with every number " + value);
}

INSTANTIATE_TEST_SUITE_P (Waveforms, QVNumberFuzzOscillatorTest, ::testing::Range ((size_t) 0, std::size (waveforms)),
                          [] (const auto& testCase) { return std::string (waveforms[testCase.param]); });

TEST_F (QVNumberFuzzTest, EveryNumberOfZonesGroupsTagsAndBuses)
{
    const auto routed = juce::String (" tags=\"lead\" output2Target=\"BUS_1\"");
    const auto zoneNames = unionOf (listOf (zoneNumbers), listOf (sampleZoneNumbers));
    const std::vector<const char*> groupNames { "volume", "groupVolume", "modVolume", "groupPan", "groupTuning" };
    const std::vector<const char*> groupsNames { "volume", "globalVolume", "globalPan", "globalTuning", "pitchBendRange" };
    const std::vector<const char*> tagNames { "volume", "polyphony" };
    const std::vector<const char*> busNames { "busVolume", "output1Volume" };

    // The zone carries a tag and also sounds through bus 1; every number goes on the zone, its
    // group or `groups`, and on the tag and the bus.
    const auto withNumbers = [&] (const juce::String& value, const juce::String& where)
    {
        const auto onZone = where == "zone" ? attributesOf (zoneNames, value) : juce::String();
        const auto onGroup = where == "group" ? attributesOf (unionOf (zoneNames, groupNames), value) : juce::String();
        const auto onGroups = where == "groups" ? attributesOf (unionOf (zoneNames, groupsNames), value) : juce::String();

        return preset (onGroups, onGroup, sampleZone (routed + onZone),
                       "<tags><tag name=\"lead\"" + attributesOf (tagNames, value) + "/></tags>"
                       "<buses><bus output1Target=\"MAIN_OUTPUT\"" + attributesOf (busNames, value) + "/></buses>");
    };

    const auto reference = loadAndPlay (withNumbers ({}, "none"), "zones");
    ASSERT_GT (reference, 0.01);

    for (const auto* where : { "zone", "group", "groups" })
    {
        for (const auto* value : nonFiniteValues)
        {
            const auto what = juce::String ("every number of the ") + where + " " + value;
            expectSoundsLike (loadAndPlay (withNumbers (value, where), what), reference, what);
        }

        for (const auto* value : absurdValues)
            loadAndPlay (withNumbers (value, where), juce::String ("every number of the ") + where + " " + value);
    }
}

// Whole numbers past the int range, or written with an exponent, neither wrap nor read as
// their leading digits: the zone keeps sounding where the value, held to its range, says it
// does, and the value is named once.
TEST_F (QVNumberFuzzTest, WholeNumbersPastTheirRangeAreHeldAndNamed)
{
    struct Case
    {
        const char* attribute;
        const char* value;
    };

    static const Case cases[] {
        { "hiVel", "2147483648" },
        { "hiVel", "99999999999999999999" },
        { "hiVel", "1e38" },
        { "loVel", "-2147483649" },
        { "hiNote", "1e38" },
        { "hiNote", "4294967360" },
        { "loCC1", "-4294967296" },
    };

    for (const auto& c : cases)
    {
        const auto attributes = " " + juce::String (c.attribute) + "=\"" + c.value + "\"";

        for (const auto* waveform : { "", "sine" })
        {
            const auto zone = *waveform == 0 ? sampleZone (attributes) : oscillatorZone (waveform, attributes);
            const auto what = juce::String (*waveform == 0 ? "sample zone " : "oscillator zone ") + attributes;
            const auto namedSoFar = logger.messages().size();
            EXPECT_GT (loadAndPlay (preset ({}, {}, zone), what), 0.01) << what;

            const auto messages = logger.messages();
            int named = 0;

            for (int i = namedSoFar; i < messages.size(); ++i)
                named += messages[i].startsWith ("Out of range:") && messages[i].contains (" " + juce::String (c.attribute) + " = \"" + c.value + "\"") ? 1 : 0;

            // loCC1 is a sample zone's only.
            EXPECT_EQ (named, *waveform == 0 || std::strcmp (c.attribute, "loCC1") != 0 ? 1 : 0) << what;
        }
    }
}

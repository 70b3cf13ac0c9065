/*
 * Builds effect settings from in-memory `effect` elements and checks what their attributes turn
 * into: type codes, defaults, converted and clamped values, resolved file paths and published
 * snapshots. Each test goes through a helper that makes the element and a fixture method that
 * constructs the setting on it, then compares fields with a table of expected values. The
 * fixture's file manager is shared by the settings of one test, so problems found during
 * construction are read back from it in the order the settings were made. Attribute order is part
 * of the input, because some values depend on whether the type has been read yet. Elements are
 * shared handles, which lets a test change one afterwards and watch the setting follow.
 */
#include "loading/QVFileManager.h"
#include "model/QVEffectSetting.h"
#include "shared/QVIdentifiers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using FloatMember = float QVEffectSetting::*;

    // Pairs a parameter's name with a pointer to its member, so one loop can read every parameter
    // from a setting with `.*` instead of naming each in code.
    struct FloatField
    {
        // Doubles as the key looked up in the expected defaults, so the spelling must match there.
        // A key in those maps that matches no name here would never be checked.
        const char* name;
        FloatMember member;
    };

    // Every float parameter, so a test can tell that nothing else was touched.
    const FloatField floatFields[] =
    {
        { "frequency", &QVEffectSetting::frequency },
        { "resonance", &QVEffectSetting::resonance },
        { "level", &QVEffectSetting::level },
        { "threshold", &QVEffectSetting::threshold },
        { "release", &QVEffectSetting::release },
        { "damping", &QVEffectSetting::damping },
        { "roomSize", &QVEffectSetting::roomSize },
        { "wetLevel", &QVEffectSetting::wetLevel },
        { "mix", &QVEffectSetting::mix },
        { "modDepth", &QVEffectSetting::modDepth },
        { "modRate", &QVEffectSetting::modRate },
        { "centerFrequency", &QVEffectSetting::centerFrequency },
        { "feedback", &QVEffectSetting::feedback },
        { "delayTime", &QVEffectSetting::delayTime },
        { "stereoOffset", &QVEffectSetting::stereoOffset },
        { "feedbackCutoff", &QVEffectSetting::feedbackCutoff },
        { "drive", &QVEffectSetting::drive },
        { "outputLevel", &QVEffectSetting::outputLevel },
        { "driveBoost", &QVEffectSetting::driveBoost },
        { "gain", &QVEffectSetting::gain },
        { "q", &QVEffectSetting::q },
        { "pitchShift", &QVEffectSetting::pitchShift },
        { "width", &QVEffectSetting::width },
        { "bitDepth", &QVEffectSetting::bitDepth },
        { "sampleRateReduction", &QVEffectSetting::sampleRateReduction },
        { "ratio", &QVEffectSetting::ratio },
        { "attack", &QVEffectSetting::attack },
        { "inputGain", &QVEffectSetting::inputGain },
        { "outputGain", &QVEffectSetting::outputGain },
        { "amount", &QVEffectSetting::amount },
    };

    // An `effect` element with the attributes given in order, as "name=value" pairs.
    using Attributes = std::vector<std::pair<const char*, juce::var>>;

    // Order is kept: properties are stored in the order they are first set, so a test can place an
    // attribute before or after `type` and get a different reading.
    juce::ValueTree effectElement (const Attributes& attributes)
    {
        // A ValueTree is a reference-counted handle, so the returned copy and whatever is later
        // built on it refer to the same node.
        juce::ValueTree effect (QVIdentifiers::effect);

        // The null argument means no undo manager takes part. Naming an attribute twice would
        // overwrite its value but leave it in its first position.
        for (const auto& [name, value] : attributes)
            effect.setProperty (juce::Identifier (name), value, nullptr);

        return effect;
    }

    // GoogleTest constructs a new fixture for each test, so the list of preset issues starts empty
    // and no preset folder carries over from another test.
    class QVEffectSettingTest : public ::testing::Test
    {
    protected:
        // Taking the tree by value copies only the handle. The setting therefore works on the
        // caller's own node, and a later `setProperty` by the caller reaches it.
        std::unique_ptr<QVEffectSetting> make (juce::ValueTree effect)
        {
            return std::make_unique<QVEffectSetting> (fileManager, std::move (effect));
        }

        // A fixture member outlives the locals of the test body, so settings held there are
        // destroyed before the file manager they were constructed with.
        QVFileManager fileManager;
    };

}

TEST_F (QVEffectSettingTest, TypeTextsGiveTheirCodes)
{
    // Two texts may share a code: "lowpass" and "lowpass_4pl" both give 6, while "lowpass_1pl"
    // gives 7. No text here gives 5, and "5" itself gives 0, since the text is matched as a name
    // and not parsed as a number.
    const std::pair<const char*, int> cases[] =
    {
        { "chorus", 1 }, { "convolution", 2 }, { "delay", 3 }, { "gain", 4 },
        { "lowpass", 6 }, { "lowpass_4pl", 6 }, { "lowpass_1pl", 7 }, { "bandpass", 8 }, { "highpass", 9 },
        { "phaser", 10 }, { "reverb", 11 }, { "wave_folder", 12 }, { "wave_shaper", 13 },
        { "peak", 14 }, { "notch", 15 }, { "pitch_shift", 16 }, { "stereo_simulator", 17 },
        { "bit_crusher", 18 }, { "compressor", 19 }, { "stutter", 20 }, { "low_shelf", 21 }, { "high_shelf", 22 },
        // Names that are not preset types: the limiter is not a chain effect, "gate" is only
        // the stutter's display name, and a type must not be padded.
        { "limiter", 0 }, { "gate", 0 }, { "flanger", 0 }, { "", 0 }, { " reverb", 0 }, { "5", 0 },
    };

    // The static lookup and a fully constructed setting are both checked, so the two routes to a
    // code cannot drift apart.
    for (const auto& [text, code] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (QVEffectSetting::getTypeCode (text), code);
        EXPECT_EQ (make (effectElement ({ { "type", text } }))->typeCode, code);
    }

    // An element with no `type` at all ends at the same code as an unknown name.
    EXPECT_EQ (make (effectElement ({}))->typeCode, 0);
}

TEST_F (QVEffectSettingTest, MiscasedTypesAreAcceptedWithAWarningAndUnknownOnesReportedAsErrors)
{
    // Each setting is a temporary that is gone by the end of its line, yet what it reported stays
    // in the file manager. The order of these four lines fixes the order of the issues below.
    EXPECT_EQ (make (effectElement ({ { "type", "Reverb" } }))->typeCode, 11);
    EXPECT_EQ (make (effectElement ({ { "type", "flanger" } }))->typeCode, 0);
    EXPECT_EQ (make (effectElement ({ { "type", "STUTTER" } }))->typeCode, 20);
    EXPECT_EQ (make (effectElement ({ { "type", "reverb" } }))->typeCode, 11);   // no issue

    // Four settings leave three issues, because the correctly written "reverb" adds none.
    const auto issues = fileManager.getPresetIssues();
    // This has to stop the test on a mismatch, as the checks below index entries 0 to 2.
    ASSERT_EQ (issues.size(), 3);

    EXPECT_EQ (issues[0].text, "Effect type \"Reverb\" should be lower case (\"reverb\"). Accepted for now.");
    // Severity 0 goes with a type that still works, severity 1 with one that leaves the effect
    // ignored.
    EXPECT_EQ (issues[0].severity, 0);
    EXPECT_EQ (issues[1].text, "Unknown effect type \"flanger\". This effect will be ignored.");
    EXPECT_EQ (issues[1].severity, 1);
    EXPECT_EQ (issues[2].text, "Effect type \"STUTTER\" should be lower case (\"stutter\"). Accepted for now.");
    EXPECT_EQ (issues[2].severity, 0);
}

TEST_F (QVEffectSettingTest, EachTypeDefaultsExactlyItsOwnParameters)
{
    // The square root of one half, written to float precision because the defaults are compared
    // exactly and not within a tolerance.
    constexpr float sqrtHalf = 0.70710677f;

    // Each map lists only the parameters its type fills in; whatever is left out is expected to
    // stay unset. An empty map, as for "lowpass_1pl" and the unknown "flanger", therefore claims
    // that all 30 floats are untouched. The same parameter can differ by type: `threshold` is 0.25
    // for the wave folder and -12 for the compressor.
    const std::pair<const char*, std::map<std::string, float>> cases[] =
    {
        { "chorus",           { { "mix", 0.5f }, { "modDepth", 0.2f }, { "modRate", 0.2f } } },
        { "convolution",      { { "mix", 0.5f }, { "wetLevel", 0.5f }, { "delayTime", 0.5f }, { "stereoOffset", -0.02f },
                                { "feedback", 0.5f }, { "feedbackCutoff", 22000.0f } } },
        { "delay",            { { "wetLevel", 0.5f }, { "delayTime", 0.5f }, { "stereoOffset", -0.02f },
                                { "feedback", 0.5f }, { "feedbackCutoff", 22000.0f } } },
        { "gain",             { { "level", 0.5f } } },
        { "lowpass",          { { "frequency", 22000.0f }, { "resonance", sqrtHalf } } },
        { "lowpass_4pl",      { { "frequency", 22000.0f }, { "resonance", sqrtHalf } } },
        { "lowpass_1pl",      {} },
        { "bandpass",         { { "frequency", 3000.0f }, { "resonance", sqrtHalf } } },
        { "highpass",         { { "frequency", 60.0f }, { "resonance", sqrtHalf } } },
        { "phaser",           { { "mix", 0.8f }, { "modDepth", 0.2f }, { "modRate", 0.2f }, { "centerFrequency", 400.0f },
                                { "feedback", 0.7f } } },
        { "reverb",           { { "damping", 0.3f }, { "roomSize", 0.7f }, { "wetLevel", 0.0f } } },
        { "wave_folder",      { { "drive", 1.0f }, { "threshold", 0.25f } } },
        { "wave_shaper",      { { "drive", 1.0f }, { "outputLevel", 0.1f }, { "driveBoost", 0.0f } } },
        { "peak",             { { "gain", 1.0f }, { "frequency", 22040.0f }, { "q", sqrtHalf } } },
        { "notch",            { { "frequency", 22040.0f }, { "q", sqrtHalf } } },
        { "pitch_shift",      { { "pitchShift", 0.0f }, { "mix", 1.0f } } },
        { "stereo_simulator", { { "delayTime", 0.005f }, { "width", 0.5f }, { "modRate", 0.5f }, { "modDepth", 0.3f } } },
        { "bit_crusher",      { { "bitDepth", 24.0f }, { "sampleRateReduction", 1.0f }, { "mix", 1.0f } } },
        { "compressor",       { { "threshold", -12.0f }, { "ratio", 4.0f }, { "attack", 5.0f }, { "release", 100.0f },
                                { "inputGain", 0.0f }, { "outputGain", 0.0f } } },
        { "stutter",          { { "amount", 0.5f }, { "mix", 1.0f } } },
        { "low_shelf",        { { "gain", 1.0f }, { "frequency", 200.0f }, { "q", sqrtHalf } } },
        { "high_shelf",       { { "gain", 1.0f }, { "frequency", 5000.0f }, { "q", sqrtHalf } } },
        { "flanger",          {} },
    };

    for (const auto& [type, defaults] : cases)
    {
        // Only the type is given, so any value other than `unset` must have come from the
        // defaults.
        const auto setting = make (effectElement ({ { "type", type } }));

        for (const auto& field : floatFields)
        {
            SCOPED_TRACE (juce::String (type) + "." + field.name);
            const auto found = defaults.find (field.name);
            // For "gain", `level` must be 0.5 and the other 29 fields must equal `unset`. The
            // exact comparison also relies on `unset` being equal to itself, which a NaN marker
            // would not be.
            EXPECT_EQ ((*setting).*field.member, found != defaults.end() ? found->second : QVEffectSetting::unset);
        }

        // The non-float members keep their initial values.
        EXPECT_TRUE (setting->enabled) << type;
        // Holds for the peak and shelf types too: their gain has been filled with 1, but a default
        // does not count as a given gain.
        EXPECT_FALSE (setting->gainGiven) << type;
        EXPECT_FALSE (setting->highQuality) << type;
        EXPECT_FALSE (setting->autoBypass) << type;
        // The same code that the text "adt" reads as.
        EXPECT_EQ (setting->algorithm, 2) << type;
        EXPECT_EQ (setting->levelUnit, 0) << type;
        EXPECT_EQ (setting->gainUnit, 0) << type;
        EXPECT_EQ (setting->delayTimeFormat, 0) << type;
        EXPECT_TRUE (setting->irFile.isEmpty()) << type;
    }
}

TEST_F (QVEffectSettingTest, GivenValuesWinOverDefaults)
{
    // Two of the convolution's six parameters are given. They must survive the filling of
    // defaults, while `wetLevel`, left out here, still receives its 0.5.
    const auto convolution = make (effectElement ({ { "type", "convolution" }, { "mix", 0.25 }, { "feedback", 0.1 } }));
    EXPECT_FLOAT_EQ (convolution->mix, 0.25f);
    EXPECT_FLOAT_EQ (convolution->feedback, 0.1f);
    EXPECT_FLOAT_EQ (convolution->wetLevel, 0.5f);

    // A peak given a gain of 0 keeps it; the default only fills a gain never given.
    const auto peak = make (effectElement ({ { "type", "peak" }, { "gain", 0 } }));
    // Zero is a legitimate value, so it cannot serve as the sign of a missing one; if it did, the
    // peak's default of 1 would replace it here.
    EXPECT_EQ (peak->gain, 0.0f);
    EXPECT_TRUE (peak->gainGiven);

    // `dryWet` fills wetLevel too.
    EXPECT_FLOAT_EQ (make (effectElement ({ { "type", "reverb" }, { "dryWet", 0.4 } }))->wetLevel, 0.4f);
}

TEST_F (QVEffectSettingTest, AttributesReadWithTheirConversionsAndClamps)
{
    // One row of input and expectation. The attributes are a list and not a map because their
    // order decides some of the results.
    struct Case
    {
        Attributes attributes;
        // Returning double lets one table cover float, int and bool members: each lambda's result
        // converts, so `enabled` read from "false" arrives as 0 and `highQuality` from "true" as
        // 1.
        std::function<double (const QVEffectSetting&)> field;
        double expected;
        const char* what;
    };

    // Decibels to linear amplitude: -6 gives 10^(-0.3), about 0.501, and 0 gives 1.
    const auto gainOf = [] (double decibels) { return std::pow (10.0, decibels / 20.0); };

    // Some rows show where clamping applies. A gain level of "30" is held at 24 decibels, 10^1.2
    // or about 15.85, while a linear 12 is held at 8. `dryWet` 7 becomes 1, yet `wetLevel` 7 is
    // kept although both write the same field. The compressor's ratio has a floor of 1 but no
    // ceiling. Text without a number, such as "abc", reads as 0 and not as the default.
    const Case cases[] =
    {
        // The gain effect's level: decibels unless linear, and only the leading number counts.
        { { { "type", "gain" }, { "level", "-6" } },                       [] (auto& s) { return s.level; }, gainOf (-6.0), "gain -6" },
        { { { "type", "gain" }, { "level", "-6dB" } },                     [] (auto& s) { return s.level; }, gainOf (-6.0), "gain -6dB" },
        { { { "type", "gain" }, { "level", "-100" } },                     [] (auto& s) { return s.level; }, 0.0, "gain -100" },
        { { { "type", "gain" }, { "level", "-150" } },                     [] (auto& s) { return s.level; }, 0.0, "gain -150" },
        { { { "type", "gain" }, { "level", "30" } },                       [] (auto& s) { return s.level; }, std::pow (10.0, 1.2), "gain 30" },
        { { { "type", "gain" }, { "levelUnit", "Linear" }, { "level", 12 } }, [] (auto& s) { return s.level; }, 8.0, "linear 12" },
        { { { "type", "gain" }, { "levelUnit", "linear" }, { "level", -1 } }, [] (auto& s) { return s.level; }, 0.0, "linear -1" },
        { { { "type", "gain" }, { "levelUnit", "linear" }, { "level", 0.3 } }, [] (auto& s) { return s.level; }, 0.3, "linear 0.3" },
        // The unit is read first, wherever it stands.
        { { { "type", "gain" }, { "level", 2 }, { "levelUnit", "linear" } }, [] (auto& s) { return s.level; }, 2.0, "unit after level" },
        // Another type, or a level read before the type: the shared gain parser.
        { { { "type", "lowpass" }, { "level", "-6" } },                    [] (auto& s) { return s.level; }, -6.0, "filter -6" },
        { { { "type", "lowpass" }, { "level", "-6 dB" } },                 [] (auto& s) { return s.level; }, gainOf (-6.0), "filter -6 dB" },
        { { { "level", "-6" }, { "type", "gain" } },                       [] (auto& s) { return s.level; }, -6.0, "level before type" },

        { { { "type", "stereo_simulator" }, { "width", 2 } },              [] (auto& s) { return s.width; }, 1.0, "width" },
        { { { "type", "bit_crusher" }, { "bitDepth", 40 } },               [] (auto& s) { return s.bitDepth; }, 24.0, "bitDepth high" },
        { { { "type", "bit_crusher" }, { "bitDepth", 0 } },                [] (auto& s) { return s.bitDepth; }, 1.0, "bitDepth low" },
        { { { "type", "bit_crusher" }, { "sampleRateReduction", 64 } },    [] (auto& s) { return s.sampleRateReduction; }, 32.0, "srr" },
        { { { "type", "compressor" }, { "ratio", 0.5 } },                  [] (auto& s) { return s.ratio; }, 1.0, "ratio" },
        { { { "type", "compressor" }, { "ratio", 40 } },                   [] (auto& s) { return s.ratio; }, 40.0, "ratio unbounded above" },
        { { { "type", "stutter" }, { "amount", -3 } },                     [] (auto& s) { return s.amount; }, 0.0, "amount" },
        { { { "type", "reverb" }, { "dryWet", 7 } },                       [] (auto& s) { return s.wetLevel; }, 1.0, "dryWet" },
        { { { "type", "reverb" }, { "wetLevel", 7 } },                     [] (auto& s) { return s.wetLevel; }, 7.0, "wetLevel unclamped" },
        { { { "type", "chorus" }, { "mix", "abc" } },                      [] (auto& s) { return s.mix; }, 0.0, "not a number" },

        { { { "type", "delay" }, { "delayTimeFormat", "musical_time" } },  [] (auto& s) { return s.delayTimeFormat; }, 1, "musical_time" },
        { { { "type", "delay" }, { "delayTimeFormat", "Musical_Time" } },  [] (auto& s) { return s.delayTimeFormat; }, 0, "Musical_Time" },
        { { { "type", "peak" }, { "gainUnit", "Decibels" } },              [] (auto& s) { return s.gainUnit; }, 1, "gainUnit" },
        { { { "type", "peak" }, { "gainUnit", "db" } },                    [] (auto& s) { return s.gainUnit; }, 0, "gainUnit other" },
        { { { "type", "reverb" }, { "algorithm", "Schroeder" } },          [] (auto& s) { return s.algorithm; }, 1, "schroeder" },
        { { { "type", "reverb" }, { "algorithm", "lauridsen" } },          [] (auto& s) { return s.algorithm; }, 0, "lauridsen" },
        { { { "type", "reverb" }, { "algorithm", "adt" } },                [] (auto& s) { return s.algorithm; }, 2, "adt" },
        { { { "type", "reverb" }, { "algorithm", "7" } },                  [] (auto& s) { return s.algorithm; }, 7, "7" },
        { { { "type", "reverb" }, { "enabled", "false" } },                [] (auto& s) { return s.enabled; }, 0, "enabled" },
        { { { "type", "reverb" }, { "highQuality", "true" } },             [] (auto& s) { return s.highQuality; }, 1, "highQuality" },
        { { { "type", "compressor" }, { "autoBypass", 1 } },               [] (auto& s) { return s.autoBypass; }, 1, "autoBypass" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto setting = make (effectElement (c.attributes));
        // The members are floats and the expectations doubles, so 0.3 or a converted decibel value
        // cannot match exactly. The margin is absolute and absorbs that rounding.
        EXPECT_NEAR (c.field (*setting), c.expected, 1.0e-5);
    }
}

TEST_F (QVEffectSettingTest, ImpulseFileResolvesBesideThePresetOrStaysEmpty)
{
    qvtest::TempFolder folder;
    // Must be set before any setting is made, because the relative path is resolved against this
    // folder when the setting reads its attributes.
    fileManager.presetFolder = folder.get();
    // Creates the file with no content, along with its parent folder. It exists, so its path
    // resolves, but no audio reader can be opened on it, which is what the issues further down
    // depend on.
    ASSERT_TRUE ((folder / "IR/hall.wav").create().wasOk());

    EXPECT_EQ (make (effectElement ({ { "type", "convolution" }, { "irFile", "IR/hall.wav" } }))->irFile,
               (folder / "IR/hall.wav").getFullPathName());
    // The doubled backslash is an escape for a single one. A path written with Windows separators
    // must find the same file and come out in the platform's own form.
    EXPECT_EQ (make (effectElement ({ { "type", "convolution" }, { "irFile", "IR\\hall.wav" } }))->irFile,
               (folder / "IR/hall.wav").getFullPathName());
    // The field stays empty for a missing file, so the only trace of the name is the issue, which
    // gives the full path that was tried.
    EXPECT_TRUE (make (effectElement ({ { "type", "convolution" }, { "irFile", "IR/missing.wav" } }))->irFile.isEmpty());

    // Resolving says nothing; the responses that play nothing are listed among the preset's
    // problems: the empty file once for each effect that names it, the missing one once.
    juce::StringArray issues;

    // Only the texts are kept, which lets a single comparison check content, count and order
    // together.
    for (const auto& issue : fileManager.getPresetIssues())
        issues.add (issue.text);

    const auto hall = "Unable to create a reader for Convolution file: " + (folder / "IR/hall.wav").getFullPathName();
    // Follows the order of the three settings made above: two that name the empty file, then the
    // one that names the missing file.
    juce::StringArray expected;
    expected.add (hall);
    expected.add (hall);
    expected.add ("Convolution file doesn't exist: " + (folder / "IR/missing.wav").getFullPathName());
    EXPECT_EQ (issues, expected);
}

TEST_F (QVEffectSettingTest, ChangesAreReadAndPublishedWithoutReapplyingDefaults)
{
    // Kept as a named handle on the node the setting uses, so the edits below act on the setting's
    // own element.
    auto element = effectElement ({ { "type", "wave_folder" } });
    const auto setting = make (element);
    // The published side of the setting. `getLatest` is called anew after each edit, because a
    // snapshot fetched earlier would not show the new value.
    const auto& parameters = *setting->getParameters();

    // Each change is checked twice, in the setting's own field and in the published values, since
    // updating one does not prove that the other followed.
    element.setProperty (QVIdentifiers::threshold, 0.6, nullptr);
    EXPECT_FLOAT_EQ (setting->threshold, 0.6f);
    EXPECT_FLOAT_EQ (parameters.getLatest()->threshold, 0.6f);

    // A removed attribute reads from an empty value; the type's default does not come back.
    element.removeProperty (QVIdentifiers::threshold, nullptr);
    // The wave folder's default is 0.25, so 0 shows that the empty value was converted and the
    // default was not applied again.
    EXPECT_EQ (setting->threshold, 0.0f);
    EXPECT_EQ (parameters.getLatest()->threshold, 0.0f);

    // A new type is read, but its defaults are not applied.
    element.setProperty (QVIdentifiers::type, "chorus", nullptr);
    // The code moves to the chorus, but `mix` stays unset where a setting newly built as a chorus
    // would have 0.5.
    EXPECT_EQ (setting->typeCode, 1);
    EXPECT_EQ (parameters.getLatest()->typeCode, 1);
    EXPECT_EQ (parameters.getLatest()->mix, QVEffectSetting::unset);

    // Another element, even of the same content, is not the setting's: nothing is published.
    const auto before = parameters.pin();
    // A deep copy is a separate node and carries no listeners over, unlike a copied handle, which
    // would still reach the setting.
    auto other = element.createCopy();
    other.setProperty (QVIdentifiers::drive, 3, nullptr);
    EXPECT_TRUE (parameters.isCurrent (before));
    // Still the wave folder's default from construction, not the 3 written to the copy.
    EXPECT_FLOAT_EQ (setting->drive, 1.0f);

    // Once destroyed, the setting no longer listens.
    auto second = make (element);
    second.reset();
    element.setProperty (QVIdentifiers::drive, 2, nullptr);
    EXPECT_FLOAT_EQ (setting->drive, 2.0f);
}

TEST_F (QVEffectSettingTest, ANumberThatIsNotFiniteReadsAsTheTypesDefaultWhenReadAndWhenChanged)
{
    // Attribute and member are held separately because they need not share a name: `dryWet` is
    // read into `wetLevel`.
    struct Case
    {
        const char* type;
        const char* attribute;
        FloatMember member;
        float expected;
    };

    // The expected values are the types' defaults. The last row covers a parameter its type has no
    // default for: a chorus has no frequency, so it must fall back to `unset`.
    const Case cases[] =
    {
        { "stereo_simulator", "modRate", &QVEffectSetting::modRate, 0.5f },
        { "stereo_simulator", "delayTime", &QVEffectSetting::delayTime, 0.005f },
        { "reverb", "wetLevel", &QVEffectSetting::wetLevel, 0.0f },
        { "delay", "dryWet", &QVEffectSetting::wetLevel, 0.5f },
        { "convolution", "feedback", &QVEffectSetting::feedback, 0.5f },
        { "lowpass", "resonance", &QVEffectSetting::resonance, 0.70710677f },
        { "compressor", "outputGain", &QVEffectSetting::outputGain, 0.0f },
        { "bit_crusher", "bitDepth", &QVEffectSetting::bitDepth, 24.0f },
        { "gain", "level", &QVEffectSetting::level, 0.5f },
        { "peak", "gain", &QVEffectSetting::gain, 1.0f },
        { "chorus", "frequency", &QVEffectSetting::frequency, QVEffectSetting::unset },
    };

    // "1e39" is finite as a double but exceeds the float maximum of about 3.4e38, so it turns
    // infinite only when narrowed. "-nandB" has the trailing unit that a gain text may carry.
    for (const auto* text : { "nan", "inf", "-inf", "1e39", "-nandB" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.type) + " " + c.attribute + "=" + text);

            // Before the type is known, and after it.
            for (const auto typeFirst : { false, true })
            {
                const auto element = typeFirst ? effectElement ({ { "type", c.type }, { c.attribute, text } })
                                               : effectElement ({ { c.attribute, text }, { "type", c.type } });
                // `unique_ptr` has no `->*` operator, hence the `get()`. The temporary setting
                // lives until the end of the full expression, long enough for the read.
                EXPECT_EQ (make (element).get()->*c.member, c.expected);
            }

            // Starts from a valid value whose reading differs from the expected one in every row.
            // A bad change that was merely ignored would therefore fail: `modRate` would stay at
            // 0.125 instead of going to 0.5.
            auto element = effectElement ({ { "type", c.type }, { c.attribute, "0.125" } });
            const auto setting = make (element);
            element.setProperty (juce::Identifier (c.attribute), text, nullptr);
            // Unlike a removed attribute, which reads as 0, a number that is not finite brings the
            // type's default back even after construction.
            EXPECT_EQ (setting.get()->*c.member, c.expected);
            // The snapshot holds the base type `QVEffectValues`, while the table's pointers are
            // typed for the derived setting. Converting a member pointer from derived to base
            // needs an explicit cast, and it is valid because the members are declared in the
            // base.
            EXPECT_EQ (setting->getParameters()->getLatest().get()->*static_cast<float QVEffectValues::*> (c.member), c.expected);
        }
    }

    // A peak whose gain is no number is a peak without a gain; the algorithm likewise.
    auto element = effectElement ({ { "type", "peak" }, { "gain", "nan" }, { "algorithm", "inf" } });
    const auto setting = make (element);
    // The attribute is present, so this flag follows whether a usable number was read and not
    // whether the attribute exists.
    EXPECT_FALSE (setting->gainGiven);
    // Keeps its initial value, where "7" in the conversion table was taken over as a number.
    EXPECT_EQ (setting->algorithm, 2);

    // Finite values beyond any sense are read as they are: the processors hold them to range.
    EXPECT_EQ (make (effectElement ({ { "type", "stereo_simulator" }, { "modRate", "1e38" } }))->modRate, 1.0e38f);
}

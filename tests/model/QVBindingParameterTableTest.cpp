/*
 * Pins down the static table that turns binding parameter names into numeric codes and, for a kind
 * of target and an element type, into the attribute to write and the conversion to apply. The
 * first tests fix the two-way mapping between names and codes. The next ones compare the target
 * rows with lists written out by hand, in both directions, so a missing row and a surplus row both
 * fail. The last ones cover rows that carry an action instead of an attribute, the attribute
 * derived from a drawbar index, and the value conversions. The tests share no state and can run in
 * any order.
 */
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{
    using Table = QVBindingParameterTable;
    using Kind = Table::TargetKind;
    using Conversion = Table::Conversion;
    using Action = Table::Action;

    // Gives 0 for a name the table does not know, so a misspelled name in a test shows up as code
    // 0 and not as an error of its own.
    int codeOf (const char* name)
    {
        return Table::getParameterCode (name);
    }

    // Used for failure messages only. The switch has no default, so a compiler that warns about
    // unhandled enumerators can point here when a kind is added; the new kind then belongs in
    // allKinds as well.
    const char* kindName (Kind kind)
    {
        switch (kind)
        {
            case Kind::instrument:         return "instrument";
            case Kind::group:              return "group";
            case Kind::sampleOrOscillator: return "sampleOrOscillator";
            case Kind::oscillator:         return "oscillator";
            case Kind::effect:             return "effect";
            case Kind::modulator:          return "modulator";
            case Kind::bus:                return "bus";
            case Kind::tag:                return "tag";
            case Kind::uiControl:          return "uiControl";
            case Kind::uiGeneral:          return "uiGeneral";
            case Kind::keyboardColor:      return "keyboardColor";
            case Kind::bindingElement:     return "bindingElement";
            case Kind::midiNote:           return "midiNote";
            case Kind::noteSequence:       return "noteSequence";
            case Kind::arpeggiator:        return "arpeggiator";
        }

        // Reached only by a value that has no case above.
        return "?";
    }

    // The tests that walk over the kinds take them from this list. A kind left out here is skipped
    // by them without any failure, so its rows would escape the checks for form, for unknown
    // element types and for inert codes.
    constexpr Kind allKinds[] = { Kind::instrument, Kind::group, Kind::sampleOrOscillator, Kind::oscillator,
                                  Kind::effect, Kind::modulator, Kind::bus, Kind::tag, Kind::uiControl,
                                  Kind::uiGeneral, Kind::keyboardColor, Kind::bindingElement, Kind::midiNote,
                                  Kind::noteSequence, Kind::arpeggiator };

    // Long lists are passed as several adjacent literals that the compiler joins, which is why the
    // continuing pieces start with a space. Without it two names would fuse, as in
    // ENV_DECAY_CURVEENV_RELEASE. Names given twice collapse in the set.
    std::set<std::string> nameSet (const char* spaceSeparated)
    {
        std::set<std::string> names;

        // Two spaces in a row produce an empty token. It has to be dropped, because codes without
        // a name also yield an empty name and would then count as listed.
        for (const auto& token : juce::StringArray::fromTokens (spaceSeparated, " ", {}))
            if (token.isNotEmpty())
                names.insert (token.toStdString());

        return names;
    }

    // Builds 16 names, a volume and a target for each of the outputs 1 to 8. Groups, samples or
    // oscillators, and buses accept the same 16.
    std::set<std::string> outputNames()
    {
        std::set<std::string> names;

        for (int n = 1; n <= 8; ++n)
        {
            names.insert ("OUTPUT_" + std::to_string (n) + "_VOLUME");
            names.insert ("OUTPUT_" + std::to_string (n) + "_TARGET");
        }

        return names;
    }

    // Union of two sets, which the standard library does not offer as an operator. The left
    // operand is taken by value, so the named sets used in the sums below stay unchanged, and
    // names in both operands appear once.
    std::set<std::string> operator+ (std::set<std::string> a, const std::set<std::string>& b)
    {
        a.insert (b.begin(), b.end());
        return a;
    }
}

//==============================================================================
// Names and codes

TEST (QVBindingParameterTable, HoldsEachCodeFrom1To354Once_Except329)
{
    // 354 codes with one gap at 329 leave 353 entries.
    const auto& table = Table::getParameterTable();
    EXPECT_EQ (table.size(), 353u);

    std::set<int> codes;

    // The insert reports false for a code already seen, which catches two names that share a code.
    // The names have to be stored in upper case because the lookup by code hands them out as they
    // are.
    for (const auto& [name, code] : table)
    {
        EXPECT_TRUE (codes.insert (code).second) << "code " << code << " given twice";
        EXPECT_TRUE (name.isNotEmpty());
        EXPECT_EQ (name, name.toUpperCase()) << name;
    }

    // With 353 distinct codes and 353 places found filled here, no code can lie outside 1 to 354.
    // The checks after the loop say the same for both ends, with a clearer message when one is
    // off.
    for (int code = 1; code <= 354; ++code)
        EXPECT_EQ (codes.count (code), code == 329 ? 0u : 1u) << code;

    EXPECT_EQ (codes.count (0), 0u);
    EXPECT_EQ (*codes.begin(), 1);
    EXPECT_EQ (*codes.rbegin(), 354);
}

// The numbers are written out here, not computed, so a wrong base in the rules of the families
// test cannot hide: both tests would have to be wrong in the same way. The samples include the
// first and last members of several numbered families, such as 83 and 146 for the harmonic
// partials.
TEST (QVBindingParameterTable, SpotChecksOfNameAndCodeAcrossTheWholeRange)
{
    const struct { const char* name; int code; } cases[] =
    {
        { "ALL_NOTES_OFF", 1 },                         { "AMP_VOLUME", 4 },
        { "BG_IMAGE", 5 },                              { "BUS_VOLUME", 6 },
        { "ENABLED", 9 },                               { "ENV_SUSTAIN", 16 },
        { "FREQUENCY", 18 },                            { "FX_CENTER_FREQUENCY", 19 },
        { "FX_IR_FILE", 30 },                           { "LOOP_START", 31 },
        { "LOOP_END", 32 },                             { "FX_MIX", 33 },
        { "FX_STUTTER_AMOUNT", 52 },                    { "GLOBAL_TUNING", 55 },
        { "GROUP_TUNING", 56 },                         { "LEVEL", 59 },
        { "MOD_DELAY_TIME", 65 },                       { "OPACITY", 66 },
        { "OSCILLATOR_WAVEFORM", 67 },                  { "OSCILLATOR_WAVETABLE_FRAME_INTERPOLATION", 71 },
        { "OSCILLATOR_FORMANT_PRESET", 76 },            { "OSCILLATOR_FORMANT_1_FREQ", 77 },
        { "OSCILLATOR_FORMANT_3_BW", 82 },              { "OSCILLATOR_HARMONIC_PARTIAL_1_LEVEL", 83 },
        { "OSCILLATOR_HARMONIC_PARTIAL_64_LEVEL", 146 },{ "OSCILLATOR_FM_ALGORITHM", 147 },
        { "OSCILLATOR_FM_OP1_LEVEL", 148 },             { "OSCILLATOR_FM_OP6_FEEDBACK", 165 },
        { "OSCILLATOR_FM_FEEDBACK", 166 },              { "OSCILLATOR_FM_CARRIER_DECAY", 170 },
        { "OSCILLATOR_HARMONIC_PARTIAL_LEVEL", 171 },   { "OSCILLATOR_POLYPHONY", 172 },
        { "OSCILLATOR_FM_OP1_DETUNE", 173 },            { "OSCILLATOR_FM_OP6_EG_TYPE", 226 },
        { "OSCILLATOR_FM_OP1_EG_RATE1", 227 },          { "OSCILLATOR_FM_OP6_EG_RATE4", 250 },
        { "OSCILLATOR_FM_OP1_EG_LEVEL1", 251 },         { "OSCILLATOR_FM_OP6_EG_LEVEL4", 274 },
        { "PLAYBACK_MODE", 275 },                       { "VALUE_TYPE", 276 },
        { "OUTPUT_1_VOLUME", 277 },                     { "OUTPUT_8_TARGET", 292 },
        { "PAN", 293 },                                 { "PATH", 294 },
        { "RATE", 295 },                                { "PITCH_KEY_TRACK", 301 },
        { "SEQ_INDEX", 302 },                           { "SEQ_FOLLOW_GLOBAL_TEMPO", 303 },
        { "SEQ_TRIGGER_BEHAVIOR", 309 },                { "ARP_ENABLED", 310 },
        { "ARP_OVERRIDE_BPM", 319 },                    { "SHAPE", 320 },
        { "TAG_ENABLED", 321 },                         { "TAG_POLYPHONY", 323 },
        { "TEXT", 324 },                                { "HIGHLIGHTED_BACKGROUND_COLOR", 328 },
        { "VALUE", 330 },                               { "VISIBLE", 331 },
        { "X", 332 },                                   { "Y2", 339 },
        { "Y_VALUE", 341 },                             { "GRAIN_POSITION", 342 },
        { "GRAIN_WINDOW", 351 },                        { "SLICE_ENVELOPE", 352 },
        { "SLICE_GRID", 354 },
    };

    for (const auto& c : cases)
    {
        // Checks both directions, since a name could resolve to the right code while the reverse
        // lookup gives another spelling.
        EXPECT_EQ (codeOf (c.name), c.code) << c.name;
        EXPECT_EQ (Table::getParameterName (c.code), juce::String (c.name)) << c.code;
    }
}

// Numbered names get their codes by arithmetic and the remaining runs by counting up from a first
// code. A name inserted in the middle of a family would shift the codes after it, and this test
// shows where the shift starts.
TEST (QVBindingParameterTable, FamiliesFollowTheirCodeRules)
{
    auto expectCode = [] (const std::string& name, int expected)
    {
        EXPECT_EQ (Table::getParameterCode (juce::String (name)), expected) << name;
    };

    // Partials count from 1, so the base is one below the first code: partial 1 is 83 and partial
    // 64 is 146.
    for (int n = 1; n <= 64; ++n)
        expectCode ("OSCILLATOR_HARMONIC_PARTIAL_" + std::to_string (n) + "_LEVEL", 82 + n);

    // Each base is the code just before operator 1. LEVEL runs from 148 to 153, RATIO from 154 and
    // FEEDBACK up to 165. The jump from 159 to 172 leaves room for the unnumbered names 166 to
    // 172, and DETUNE then starts at 173.
    const struct { const char* suffix; int base; } operatorFamilies[] =
    {
        { "LEVEL", 147 }, { "RATIO", 153 }, { "FEEDBACK", 159 }, { "DETUNE", 172 }, { "MODE", 178 },
        { "FIXED_FREQ", 184 }, { "VELOCITY_SENSITIVITY", 190 }, { "ATTACK", 196 }, { "DECAY", 202 },
        { "SUSTAIN", 208 }, { "RELEASE", 214 }, { "EG_TYPE", 220 },
    };

    for (int n = 1; n <= 6; ++n)
    {
        const auto op = "OSCILLATOR_FM_OP" + std::to_string (n) + "_";

        for (const auto& family : operatorFamilies)
            expectCode (op + family.suffix, family.base + n);

        // The envelope codes go through the four stages of one operator before the next operator
        // starts. For rates, operator 1 stage 1 is 226 + 0 + 1 = 227 and operator 6 stage 4 is 226
        // + 20 + 4 = 250; the levels follow directly, from 251 to 274.
        for (int k = 1; k <= 4; ++k)
        {
            expectCode (op + "EG_RATE" + std::to_string (k), 226 + 4 * (n - 1) + k);
            expectCode (op + "EG_LEVEL" + std::to_string (k), 250 + 4 * (n - 1) + k);
        }
    }

    // Volume and target alternate, so the step is two: output 1 has 277 and 278, output 8 has 291
    // and 292.
    for (int n = 1; n <= 8; ++n)
    {
        expectCode ("OUTPUT_" + std::to_string (n) + "_VOLUME", 275 + 2 * n);
        expectCode ("OUTPUT_" + std::to_string (n) + "_TARGET", 276 + 2 * n);
    }

    // Rows with fewer than 14 names are filled up with null pointers, which end the loop below.
    // The third row uses all 14 places, from 302 to 315, so the sequence goes on in the fourth row
    // at 316. The last row starts at 330 because 329 is unused.
    const char* runs[][14] =
    {
        { "OSCILLATOR_FORMANT_1_FREQ", "OSCILLATOR_FORMANT_1_BW", "OSCILLATOR_FORMANT_2_FREQ", "OSCILLATOR_FORMANT_2_BW",
          "OSCILLATOR_FORMANT_3_FREQ", "OSCILLATOR_FORMANT_3_BW" },
        { "GRAIN_POSITION", "GRAIN_SCAN", "GRAIN_SIZE", "GRAIN_DENSITY", "GRAIN_POSITION_SCATTER", "GRAIN_PITCH_SCATTER",
          "GRAIN_INTERVAL_CHANCE", "GRAIN_PAN_SCATTER", "GRAIN_REVERSE", "GRAIN_WINDOW", "SLICE_ENVELOPE",
          "SLICE_LOOP_MODE", "SLICE_GRID" },
        { "SEQ_INDEX", "SEQ_FOLLOW_GLOBAL_TEMPO", "SEQ_PLAYBACK_RATE", "SEQ_TRANSPOSE_WITH_ROOT_NOTE", "SEQ_TRANSPOSE",
          "SEQ_TRACK_MIDI_INPUT_VELOCITY", "SEQ_LOOP_MODE", "SEQ_TRIGGER_BEHAVIOR", "ARP_ENABLED", "ARP_ORDER",
          "ARP_OCTAVE_RANGE", "ARP_OCTAVE_MODE", "ARP_STEP_COUNT", "ARP_GATE_LENGTH" },
        { "ARP_SYNC_DIVISION", "ARP_FOLLOW_GLOBAL_TEMPO", "ARP_RATE_MULTIPLIER", "ARP_OVERRIDE_BPM", "SHAPE",
          "TAG_ENABLED", "TAG_VOLUME", "TAG_POLYPHONY", "TEXT", "TEXT_COLOR", "BACKGROUND_COLOR",
          "HIGHLIGHTED_TEXT_COLOR", "HIGHLIGHTED_BACKGROUND_COLOR" },
        { "VALUE", "VISIBLE", "X", "Y", "WIDTH", "HEIGHT", "X1", "Y1", "X2", "Y2", "X_VALUE", "Y_VALUE" },
    };
    // One first code per row above, in the same order. A row added there needs its code here, or
    // the loop would read past the end of this array.
    const int firstCodes[] = { 77, 342, 302, 316, 330 };

    // The bound on i has to be tested before the pointer: the full third row has no null at its
    // end, so reading on would run into the next row.
    for (size_t run = 0; run < std::size (runs); ++run)
        for (int i = 0; i < 14 && runs[run][i] != nullptr; ++i)
            expectCode (runs[run][i], firstCodes[run] + i);

    // These twelve names hold the codes 19 to 30. The effect names form two lists because
    // LOOP_START and LOOP_END take 31 and 32 between them.
    const char* effectNames[] =
    {
        "FX_CENTER_FREQUENCY", "FX_DELAY_TIME", "FX_DELAY_TIME_FORMAT", "FX_DRIVE", "FX_DRIVE_BOOST", "FX_FEEDBACK",
        "FX_FEEDBACK_CUTOFF", "FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE", "FX_FILTER_Q", "FX_FILTER_GAIN", "FX_IR_FILE",
    };

    for (int i = 0; i < (int) std::size (effectNames); ++i)
        expectCode (effectNames[i], 19 + i);

    const char* laterEffectNames[] =
    {
        "FX_MIX", "FX_MOD_DEPTH", "FX_MOD_RATE", "FX_OUTPUT_LEVEL", "FX_RELEASE", "FX_REVERB_DAMPING",
        "FX_REVERB_ROOM_SIZE", "FX_REVERB_WET_LEVEL", "FX_STEREO_OFFSET", "FX_THRESHOLD", "FX_WET_LEVEL", "FX_WIDTH",
        "FX_PITCH_SHIFT", "FX_BIT_DEPTH", "FX_SAMPLE_RATE_REDUCTION", "FX_RATIO", "FX_ATTACK", "FX_INPUT_GAIN",
        "FX_OUTPUT_GAIN", "FX_STUTTER_AMOUNT",
    };

    // Twenty names follow from 33, so FX_STUTTER_AMOUNT ends the run at 52.
    for (int i = 0; i < (int) std::size (laterEffectNames); ++i)
        expectCode (laterEffectNames[i], 33 + i);
}

// A lookup folds letter case but trims and repairs nothing. Text from a preset with a stray space
// is therefore an unknown name, with code 0, and not a match for the name it resembles.
TEST (QVBindingParameterTable, LookupIgnoresLetterCaseButNotSurroundingText)
{
    // The misses differ from a real name by one small thing: a space or tab at either end, a space
    // or hyphen in place of an underscore, or one more letter. That rules out matching by prefix
    // or after trimming.
    const struct { const char* text; int code; } cases[] =
    {
        { "fx_mix", 33 },
        { "Fx_Mix", 33 },
        { "amp_volume", 4 },
        { "oscillator_fm_op6_eg_level4", 274 },
        { "Seq_Trigger_Behavior", 309 },
        { "x1", 336 },
        { "FX_MIX ", 0 },
        { " AMP_VOLUME", 0 },
        { "AMP_VOLUME\t", 0 },
        { "AMP VOLUME", 0 },
        { "AMP_VOLUMES", 0 },
        { "AMP-VOLUME", 0 },
        { "", 0 },
    };

    // The quotes in the message make leading and trailing blanks visible.
    for (const auto& c : cases)
        EXPECT_EQ (codeOf (c.text), c.code) << "'" << c.text << "'";
}

// Goes from code to name and back for the whole range and a little beyond it on both sides, so the
// reverse lookup is also asked for numbers it does not hold.
TEST (QVBindingParameterTable, EveryCodeRoundTripsThroughItsName)
{
    const auto& table = Table::getParameterTable();

    for (int code = -1; code <= 356; ++code)
    {
        const auto name = Table::getParameterName (code);
        const bool used = code >= 1 && code <= 354 && code != 329;

        // A negative code, 0, the gap at 329, and 355 and 356 must all give an empty name, so a
        // caller can test for emptiness and needs no range check of its own.
        if (! used)
        {
            EXPECT_TRUE (name.isEmpty()) << code;
            continue;
        }

        // Stops the test at the first missing name, since the lookups below mean nothing for an
        // empty one.
        ASSERT_TRUE (name.isNotEmpty()) << code;
        EXPECT_EQ (Table::getParameterCode (name), code) << name;
        EXPECT_EQ (Table::getParameterCode (name.toLowerCase()), code) << name;

        // Looks in the map itself as well, so the public lookup and the table it is based on
        // cannot drift apart.
        const auto found = table.find (name);
        ASSERT_NE (found, table.end()) << name;
        EXPECT_EQ (found->second, code) << name;
    }
}

//==============================================================================
// Targets

TEST (QVBindingParameterTable, RowsAreWellFormedAndUnambiguous)
{
    // The rules for a single row are checked first, then each pair of rows within the same kind.
    // Rows of different kinds may share a code, since a lookup names its kind.
    for (auto kind : allKinds)
    {
        const auto rows = Table::getTargets (kind);
        EXPECT_FALSE (rows.empty()) << kindName (kind);

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            SCOPED_TRACE (std::string (kindName (kind)) + " " + Table::getParameterName (row.code).toStdString());

            EXPECT_TRUE (Table::getParameterName (row.code).isNotEmpty()) << row.code;
            // An attribute is present exactly when the action is a plain write. Code that applies
            // a row may therefore use the attribute after checking the action, but must not touch
            // it for the other actions, where it is null.
            EXPECT_EQ (row.attribute != nullptr, row.action == Action::write);

            // The length can only be taken of a non-null string, and rows with other actions have
            // none.
            if (row.attribute != nullptr)
            {
                EXPECT_GT (std::strlen (row.attribute), 0u);
            }

            // Two rows that could both match one element would make the lookup depend on row order.
            for (size_t j = i + 1; j < rows.size(); ++j)
            {
                const auto& other = rows[j];
                // A null element type stands for any type, so it overlaps with whatever the other
                // row names. The null checks come first and keep strcmp away from null. For
                // example, a modulator row for ENABLED without a type rules out a second ENABLED
                // row for lfo alone.
                const bool typesOverlap = row.elementType == nullptr || other.elementType == nullptr
                                       || std::strcmp (row.elementType, other.elementType) == 0;
                EXPECT_FALSE (row.code == other.code && typesOverlap)
                    << (row.elementType != nullptr ? row.elementType : "any");
            }
        }
    }
}

// Lists what each kind and element type accepts, then asks for the codes 0 to 355 against each
// list. A name added to the table without being added here fails just as a removed one does, so a
// change to the accepted names has to be made in both places.
TEST (QVBindingParameterTable, EachTargetHoldsExactlyTheNamesItAccepts)
{
    // The common part of three columns: the instrument adds two names of its own, and groups and
    // samples or oscillators extend it through zoneProperties.
    const auto soundProperties = nameSet ("AMP_VEL_TRACK AMP_VOLUME ENV_ATTACK ENV_ATTACK_CURVE ENV_DECAY ENV_DECAY_CURVE"
                                          " ENV_RELEASE ENV_RELEASE_CURVE ENV_SUSTAIN LOOP_START LOOP_END GLIDE_MODE"
                                          " GLIDE_TIME HI_NOTE HI_VEL LO_NOTE LO_VEL PAN ROOT_NOTE SAMPLE_START SAMPLE_END"
                                          " SILENCING_DECAY SILENCING_MODE PITCH_KEY_TRACK");
    // Groups and samples or oscillators accept the same names. They differ in the attribute that
    // some of these names write, which a later test covers.
    const auto zoneProperties = soundProperties + outputNames()
                              + nameSet ("AMP_ENV_ENABLED ENABLED GROUP_TUNING GRAIN_POSITION GRAIN_SCAN GRAIN_SIZE"
                                         " GRAIN_DENSITY GRAIN_POSITION_SCATTER GRAIN_PITCH_SCATTER GRAIN_INTERVAL_CHANCE"
                                         " GRAIN_PAN_SCATTER GRAIN_REVERSE GRAIN_WINDOW SLICE_ENVELOPE SLICE_LOOP_MODE SLICE_GRID");

    // Left non-const because the numbered names are added by the loops below.
    auto oscillatorParameters = nameSet ("OSCILLATOR_WAVEFORM OSCILLATOR_DAMPING OSCILLATOR_PLUCK_TYPE"
                                         " OSCILLATOR_WAVETABLE_POSITION OSCILLATOR_HARMONIC_NUM_PARTIALS"
                                         " OSCILLATOR_HARMONIC_TILT OSCILLATOR_HARMONIC_ODD_EVEN_BALANCE"
                                         " OSCILLATOR_HARMONIC_NORMALIZATION OSCILLATOR_FORMANT_PRESET"
                                         " OSCILLATOR_FORMANT_1_FREQ OSCILLATOR_FORMANT_1_BW OSCILLATOR_FORMANT_2_FREQ"
                                         " OSCILLATOR_FORMANT_2_BW OSCILLATOR_FORMANT_3_FREQ OSCILLATOR_FORMANT_3_BW"
                                         " OSCILLATOR_FM_ALGORITHM OSCILLATOR_FM_FEEDBACK OSCILLATOR_FM_MODULATOR_ATTACK"
                                         " OSCILLATOR_FM_MODULATOR_DECAY OSCILLATOR_FM_CARRIER_ATTACK"
                                         " OSCILLATOR_FM_CARRIER_DECAY OSCILLATOR_HARMONIC_PARTIAL_LEVEL OSCILLATOR_POLYPHONY");

    for (int n = 1; n <= 64; ++n)
        oscillatorParameters.insert ("OSCILLATOR_HARMONIC_PARTIAL_" + std::to_string (n) + "_LEVEL");

    // Just three of the numbered operator families have a target. The others, from DETUNE to the
    // envelope levels, have codes but no row in any kind, as the test on commands and inert codes
    // confirms.
    for (int n = 1; n <= 6; ++n)
        for (const char* suffix : { "_LEVEL", "_RATIO", "_FEEDBACK" })
            oscillatorParameters.insert ("OSCILLATOR_FM_OP" + std::to_string (n) + suffix);

    // Shared by three spellings of the same control type: labeled-knob, labeledKnob and control.
    const auto knob = nameSet ("MAX_VALUE MIN_VALUE VALUE_TYPE VALUE ENABLED VISIBLE");
    const auto filter = nameSet ("ENABLED FX_FILTER_FREQUENCY FX_FILTER_RESONANCE");
    const auto shapedFilter = nameSet ("ENABLED FX_FILTER_FREQUENCY FX_FILTER_Q FX_FILTER_GAIN");
    const auto modAmountOnly = nameSet ("ENABLED MOD_AMOUNT");

    // Unknown element types behave differently by kind. An unknown effect accepts nothing, not
    // even ENABLED, and Reverb with a capital shows that the type is matched with its letter case.
    // An unknown modulator still accepts ENABLED, and a control without rows of its own, such as
    // drawbars, still accepts VISIBLE. A null type marks kinds whose rows do not depend on it.
    const struct { Kind kind; const char* elementType; std::set<std::string> names; } cases[] =
    {
        { Kind::instrument, nullptr, soundProperties + nameSet ("ALL_NOTES_OFF GLOBAL_TUNING") },
        { Kind::group, nullptr, zoneProperties },
        { Kind::sampleOrOscillator, nullptr, zoneProperties },
        { Kind::oscillator, nullptr, oscillatorParameters },

        { Kind::effect, "chorus", nameSet ("ENABLED FX_MIX FX_MOD_DEPTH FX_MOD_RATE") },
        { Kind::effect, "convolution", nameSet ("ENABLED FX_MIX FX_IR_FILE") },
        { Kind::effect, "delay", nameSet ("ENABLED FX_WET_LEVEL FX_DELAY_TIME FX_DELAY_TIME_FORMAT FX_STEREO_OFFSET"
                                          " FX_FEEDBACK FX_FEEDBACK_CUTOFF") },
        { Kind::effect, "bandpass", filter },
        { Kind::effect, "lowpass", filter },
        { Kind::effect, "lowpass_1pl", filter },
        { Kind::effect, "lowpass_4pl", filter },
        { Kind::effect, "highpass", filter },
        { Kind::effect, "peak", shapedFilter },
        { Kind::effect, "notch", shapedFilter },
        { Kind::effect, "low_shelf", shapedFilter },
        { Kind::effect, "high_shelf", shapedFilter },
        { Kind::effect, "gain", nameSet ("ENABLED LEVEL") },
        { Kind::effect, "limiter", nameSet ("ENABLED FX_THRESHOLD") },
        { Kind::effect, "phaser", nameSet ("ENABLED FX_MIX FX_MOD_DEPTH FX_MOD_RATE FX_CENTER_FREQUENCY FX_FEEDBACK") },
        { Kind::effect, "pitch_shift", nameSet ("ENABLED FX_MIX FX_PITCH_SHIFT") },
        { Kind::effect, "reverb", nameSet ("ENABLED FX_REVERB_WET_LEVEL FX_REVERB_ROOM_SIZE FX_REVERB_DAMPING") },
        { Kind::effect, "wave_folder", nameSet ("ENABLED FX_DRIVE FX_THRESHOLD") },
        { Kind::effect, "wave_shaper", nameSet ("ENABLED FX_DRIVE FX_OUTPUT_LEVEL FX_DRIVE_BOOST") },
        { Kind::effect, "stereo_simulator", nameSet ("ENABLED FX_WIDTH FX_DELAY_TIME FX_MOD_RATE FX_MOD_DEPTH") },
        { Kind::effect, "bit_crusher", nameSet ("ENABLED FX_MIX FX_BIT_DEPTH FX_SAMPLE_RATE_REDUCTION") },
        { Kind::effect, "compressor", nameSet ("ENABLED FX_THRESHOLD FX_RATIO FX_ATTACK FX_RELEASE FX_INPUT_GAIN"
                                               " FX_OUTPUT_GAIN") },
        { Kind::effect, "stutter", nameSet ("ENABLED FX_STUTTER_AMOUNT FX_MIX") },
        { Kind::effect, "Reverb", {} },
        { Kind::effect, "flanger", {} },

        { Kind::modulator, "lfo", nameSet ("ENABLED FREQUENCY MOD_AMOUNT MOD_DELAY_TIME SHAPE") },
        { Kind::modulator, "random", nameSet ("ENABLED FREQUENCY MOD_AMOUNT") },
        { Kind::modulator, "envelope", nameSet ("ENABLED ENV_ATTACK ENV_ATTACK_CURVE ENV_DECAY ENV_DECAY_CURVE"
                                                " ENV_RELEASE ENV_RELEASE_CURVE ENV_SUSTAIN MOD_AMOUNT MOD_DELAY_TIME") },
        { Kind::modulator, "midiCC", modAmountOnly },
        { Kind::modulator, "midiVelocity", modAmountOnly },
        { Kind::modulator, "mpeTimbre", modAmountOnly },
        { Kind::modulator, "mpePressure", modAmountOnly },
        { Kind::modulator, "somethingElse", nameSet ("ENABLED") },

        { Kind::bus, nullptr, nameSet ("BUS_VOLUME") + outputNames() },
        { Kind::tag, nullptr, nameSet ("AMP_VOLUME TAG_VOLUME TAG_ENABLED TAG_POLYPHONY") },

        { Kind::uiControl, "button", nameSet ("ENABLED VALUE VISIBLE") },
        { Kind::uiControl, "image", nameSet ("PATH OPACITY VISIBLE") },
        { Kind::uiControl, "labeled-knob", knob },
        { Kind::uiControl, "labeledKnob", knob },
        { Kind::uiControl, "control", knob },
        { Kind::uiControl, "label", nameSet ("TEXT VISIBLE") },
        { Kind::uiControl, "menu", nameSet ("VALUE ENABLED TEXT_COLOR BACKGROUND_COLOR HIGHLIGHTED_TEXT_COLOR"
                                            " HIGHLIGHTED_BACKGROUND_COLOR VISIBLE") },
        { Kind::uiControl, "multiFrameImage", nameSet ("PATH CURRENT_FRAME FRAME_RATE OPACITY PLAYBACK_MODE VISIBLE") },
        { Kind::uiControl, "xyPad", nameSet ("X_VALUE Y_VALUE ENABLED VISIBLE") },
        { Kind::uiControl, "rectangle", nameSet ("X Y WIDTH HEIGHT VISIBLE") },
        { Kind::uiControl, "line", nameSet ("X1 Y1 X2 Y2 VISIBLE") },
        { Kind::uiControl, "drawbars", nameSet ("VISIBLE") },

        { Kind::uiGeneral, nullptr, nameSet ("BG_IMAGE") },
        { Kind::keyboardColor, nullptr, nameSet ("LO_NOTE HI_NOTE COLOR ENABLED") },
        { Kind::bindingElement, nullptr, nameSet ("ENABLED SEQ_INDEX SEQ_PLAYBACK_RATE SEQ_TRANSPOSE_WITH_ROOT_NOTE"
                                                  " SEQ_TRANSPOSE SEQ_TRACK_MIDI_INPUT_VELOCITY SEQ_LOOP_MODE"
                                                  " SEQ_TRIGGER_BEHAVIOR") },
        { Kind::midiNote, nullptr, nameSet ("ENABLED") },
        { Kind::noteSequence, nullptr, nameSet ("RATE") },
        { Kind::arpeggiator, nullptr, nameSet ("ARP_ENABLED ARP_ORDER ARP_OCTAVE_RANGE ARP_OCTAVE_MODE ARP_STEP_COUNT"
                                               " ARP_GATE_LENGTH ARP_SYNC_DIVISION ARP_FOLLOW_GLOBAL_TEMPO"
                                               " ARP_RATE_MULTIPLIER ARP_OVERRIDE_BPM") },
    };

    // Collects the kind and type pairs covered by the cases, for the check in the other direction
    // at the end of the test.
    std::set<std::pair<int, std::string>> listedTypes;

    for (const auto& c : cases)
    {
        const juce::String elementType (c.elementType != nullptr ? c.elementType : "");
        SCOPED_TRACE (std::string (kindName (c.kind)) + " " + elementType.toStdString());
        listedTypes.insert ({ (int) c.kind, elementType.toStdString() });

        // Every code: found exactly when the name is listed.
        for (int code = 0; code <= 355; ++code)
        {
            // Codes without a name, such as 0, 329 and 355, give an empty text here. No list
            // contains it, so these codes must find no target.
            const auto name = Table::getParameterName (code).toStdString();
            const bool listed = c.names.count (name) > 0;
            // Compares the two answers instead of testing one of them, so both a surplus and a
            // missing row are reported, with code and name.
            EXPECT_EQ (Table::findTarget (code, c.kind, elementType) != nullptr, listed) << code << " " << name;
        }

        // The loop above goes by code and would not notice a misspelled name in a list, because no
        // code has that name. This check makes such a slip in the test visible.
        for (const auto& name : c.names)
            EXPECT_NE (Table::getParameterCode (juce::String (name)), 0) << "unknown name in the test: " << name;
    }

    // No row is for an element type the cases above do not know.
    for (auto kind : allKinds)
        for (const auto& row : Table::getTargets (kind))
            if (row.elementType != nullptr)
            {
                // Looks at the raw rows, because the lookups above only ask about types listed in
                // the cases. A row for a type missing there would otherwise go unseen.
                EXPECT_EQ (listedTypes.count ({ (int) kind, row.elementType }), 1u) << kindName (kind) << " " << row.elementType;
            }
}

// Checks the attribute and conversion for a sample of names from each kind. The preceding test
// shows that a row exists; this one shows that it writes to the right place in the right form.
TEST (QVBindingParameterTable, RowsWriteTheirAttributeWithTheirConversion)
{
    const auto B = Conversion::boolean;
    const auto I = Conversion::integer;
    const auto F = Conversion::real32;
    const auto S = Conversion::asIs;

    // The same name can lead to different attributes: PAN writes globalPan on the instrument,
    // groupPan on a group and pan on a sample or oscillator. On a tag, two names meet in one
    // attribute, as AMP_VOLUME and TAG_VOLUME both write volume. Conversions depend on the kind
    // too: ENABLED becomes a boolean on most kinds but is passed as it is for tags and keyboard
    // colors, and HI_NOTE is an integer on the instrument but passed as it is for a keyboard
    // color.
    const struct { Kind kind; const char* elementType; const char* name; const char* attribute; Conversion conversion; } cases[] =
    {
        { Kind::instrument, nullptr, "AMP_VOLUME", "volume", S },
        { Kind::instrument, nullptr, "AMP_VEL_TRACK", "ampVelTrack", S },
        { Kind::instrument, nullptr, "GLOBAL_TUNING", "globalTuning", S },
        { Kind::instrument, nullptr, "PAN", "globalPan", S },
        { Kind::instrument, nullptr, "HI_NOTE", "hiNote", I },
        { Kind::instrument, nullptr, "LO_VEL", "loVel", I },
        { Kind::instrument, nullptr, "ROOT_NOTE", "rootNote", I },
        { Kind::instrument, nullptr, "ENV_RELEASE_CURVE", "releaseCurve", S },
        { Kind::instrument, nullptr, "SAMPLE_END", "end", S },
        { Kind::instrument, nullptr, "PITCH_KEY_TRACK", "pitchKeyTrack", S },

        { Kind::group, nullptr, "AMP_VOLUME", "modVolume", S },
        { Kind::group, nullptr, "AMP_ENV_ENABLED", "ampEnvEnabled", B },
        { Kind::group, nullptr, "ENABLED", "enabled", B },
        { Kind::group, nullptr, "GROUP_TUNING", "groupTuning", S },
        { Kind::group, nullptr, "PAN", "groupPan", S },
        { Kind::group, nullptr, "LO_NOTE", "loNote", I },
        { Kind::group, nullptr, "SAMPLE_START", "start", S },
        { Kind::group, nullptr, "SILENCING_MODE", "silencingMode", S },
        { Kind::group, nullptr, "GRAIN_POSITION", "grainPosition", S },
        { Kind::group, nullptr, "GRAIN_PITCH_SCATTER", "grainPitchScatter", S },
        { Kind::group, nullptr, "GRAIN_WINDOW", "grainWindow", S },
        { Kind::group, nullptr, "SLICE_LOOP_MODE", "sliceLoopMode", S },

        { Kind::sampleOrOscillator, nullptr, "AMP_VOLUME", "volume", S },
        { Kind::sampleOrOscillator, nullptr, "GROUP_TUNING", "tuning", S },
        { Kind::sampleOrOscillator, nullptr, "PAN", "pan", S },
        { Kind::sampleOrOscillator, nullptr, "HI_VEL", "hiVel", I },
        { Kind::sampleOrOscillator, nullptr, "ENABLED", "enabled", B },
        { Kind::sampleOrOscillator, nullptr, "GLIDE_TIME", "glideTime", S },
        { Kind::sampleOrOscillator, nullptr, "GRAIN_INTERVAL_CHANCE", "grainIntervalChance", S },
        { Kind::sampleOrOscillator, nullptr, "SLICE_GRID", "sliceGrid", S },

        { Kind::oscillator, nullptr, "OSCILLATOR_WAVEFORM", "waveform", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_PLUCK_TYPE", "pluckType", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_HARMONIC_NUM_PARTIALS", "numPartials", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_HARMONIC_ODD_EVEN_BALANCE", "harmonicOddEvenBalance", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_FORMANT_PRESET", "formantPreset", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_FORMANT_2_BW", "formant2Bw", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_FORMANT_3_FREQ", "formant3Freq", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_FM_ALGORITHM", "fmAlgorithm", I },
        { Kind::oscillator, nullptr, "OSCILLATOR_FM_FEEDBACK", "fmFeedback", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_FM_MODULATOR_DECAY", "fmModulatorDecay", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_FM_CARRIER_ATTACK", "fmCarrierAttack", S },
        { Kind::oscillator, nullptr, "OSCILLATOR_POLYPHONY", "polyphony", I },

        { Kind::effect, "reverb", "FX_REVERB_WET_LEVEL", "wetLevel", S },
        { Kind::effect, "reverb", "FX_REVERB_DAMPING", "damping", S },
        { Kind::effect, "delay", "FX_WET_LEVEL", "wetLevel", S },
        { Kind::effect, "delay", "FX_DELAY_TIME_FORMAT", "delayTimeFormat", S },
        { Kind::effect, "wave_folder", "FX_THRESHOLD", "threshold", S },
        { Kind::effect, "wave_shaper", "FX_DRIVE_BOOST", "driveBoost", S },
        { Kind::effect, "lowpass_1pl", "FX_FILTER_FREQUENCY", "frequency", S },
        { Kind::effect, "high_shelf", "FX_FILTER_GAIN", "gain", S },
        { Kind::effect, "notch", "FX_FILTER_Q", "q", S },
        { Kind::effect, "gain", "LEVEL", "level", S },
        { Kind::effect, "convolution", "FX_IR_FILE", "irFile", S },
        { Kind::effect, "phaser", "FX_CENTER_FREQUENCY", "centerFrequency", S },
        { Kind::effect, "stereo_simulator", "FX_WIDTH", "width", S },
        { Kind::effect, "bit_crusher", "FX_SAMPLE_RATE_REDUCTION", "sampleRateReduction", S },
        { Kind::effect, "compressor", "FX_INPUT_GAIN", "inputGain", S },
        { Kind::effect, "stutter", "FX_STUTTER_AMOUNT", "amount", S },
        { Kind::effect, "compressor", "ENABLED", "enabled", B },
        { Kind::effect, "chorus", "ENABLED", "enabled", B },

        { Kind::modulator, "lfo", "ENABLED", "enabled", B },
        { Kind::modulator, "anything", "ENABLED", "enabled", B },
        { Kind::modulator, "lfo", "MOD_DELAY_TIME", "delayTime", S },
        { Kind::modulator, "lfo", "SHAPE", "shape", S },
        { Kind::modulator, "random", "FREQUENCY", "frequency", S },
        { Kind::modulator, "envelope", "ENV_SUSTAIN", "sustain", S },
        { Kind::modulator, "envelope", "MOD_DELAY_TIME", "delayTime", S },
        { Kind::modulator, "mpePressure", "MOD_AMOUNT", "modAmount", S },

        { Kind::bus, nullptr, "BUS_VOLUME", "busVolume", S },
        { Kind::bus, nullptr, "OUTPUT_5_TARGET", "output5Target", S },

        { Kind::tag, nullptr, "AMP_VOLUME", "volume", S },
        { Kind::tag, nullptr, "TAG_VOLUME", "volume", S },
        { Kind::tag, nullptr, "TAG_ENABLED", "enabled", S },
        { Kind::tag, nullptr, "TAG_POLYPHONY", "polyphony", S },

        { Kind::uiControl, "button", "ENABLED", "enabled", B },
        { Kind::uiControl, "button", "VALUE", "value", S },
        { Kind::uiControl, "button", "VISIBLE", "visible", S },
        { Kind::uiControl, "unknownThing", "VISIBLE", "visible", S },
        { Kind::uiControl, "image", "OPACITY", "opacity", S },
        { Kind::uiControl, "labeled-knob", "VALUE_TYPE", "valueType", S },
        { Kind::uiControl, "labeledKnob", "MAX_VALUE", "maxValue", S },
        { Kind::uiControl, "control", "ENABLED", "enabled", B },
        { Kind::uiControl, "label", "TEXT", "text", S },
        { Kind::uiControl, "menu", "HIGHLIGHTED_BACKGROUND_COLOR", "highlightedBackgroundColor", S },
        { Kind::uiControl, "menu", "ENABLED", "enabled", B },
        { Kind::uiControl, "multiFrameImage", "CURRENT_FRAME", "currentFrame", S },
        { Kind::uiControl, "multiFrameImage", "PLAYBACK_MODE", "playbackMode", S },
        { Kind::uiControl, "xyPad", "Y_VALUE", "yValue", S },
        { Kind::uiControl, "xyPad", "ENABLED", "enabled", B },
        { Kind::uiControl, "rectangle", "HEIGHT", "height", S },
        { Kind::uiControl, "line", "X2", "x2", S },

        { Kind::uiGeneral, nullptr, "BG_IMAGE", "bgImage", S },

        { Kind::keyboardColor, nullptr, "LO_NOTE", "loNote", S },
        { Kind::keyboardColor, nullptr, "HI_NOTE", "hiNote", S },
        { Kind::keyboardColor, nullptr, "COLOR", "color", S },
        { Kind::keyboardColor, nullptr, "ENABLED", "enabled", S },

        { Kind::bindingElement, nullptr, "ENABLED", "enabled", B },
        { Kind::bindingElement, nullptr, "SEQ_INDEX", "seqIndex", F },
        { Kind::bindingElement, nullptr, "SEQ_PLAYBACK_RATE", "seqPlaybackRate", F },
        { Kind::bindingElement, nullptr, "SEQ_TRANSPOSE_WITH_ROOT_NOTE", "seqTransposeWithRootNote", S },
        { Kind::bindingElement, nullptr, "SEQ_TRANSPOSE", "seqTranspose", I },
        { Kind::bindingElement, nullptr, "SEQ_TRACK_MIDI_INPUT_VELOCITY", "seqTrackMidiInputVelocity", F },
        { Kind::bindingElement, nullptr, "SEQ_LOOP_MODE", "seqLoopMode", Conversion::loopModeWord },
        { Kind::bindingElement, nullptr, "SEQ_TRIGGER_BEHAVIOR", "seqTriggerBehavior", Conversion::triggerBehaviorWord },

        { Kind::midiNote, nullptr, "ENABLED", "enabled", B },
        { Kind::noteSequence, nullptr, "RATE", "rate", S },

        { Kind::arpeggiator, nullptr, "ARP_ENABLED", "enabled", B },
        { Kind::arpeggiator, nullptr, "ARP_ORDER", "arpOrder", S },
        { Kind::arpeggiator, nullptr, "ARP_OCTAVE_RANGE", "arpOctaveRange", I },
        { Kind::arpeggiator, nullptr, "ARP_OCTAVE_MODE", "arpOctaveMode", S },
        { Kind::arpeggiator, nullptr, "ARP_STEP_COUNT", "arpStepCount", I },
        { Kind::arpeggiator, nullptr, "ARP_GATE_LENGTH", "arpGateLength", F },
        { Kind::arpeggiator, nullptr, "ARP_SYNC_DIVISION", "arpSyncDivision", S },
        { Kind::arpeggiator, nullptr, "ARP_FOLLOW_GLOBAL_TEMPO", "arpFollowGlobalTempo", B },
        { Kind::arpeggiator, nullptr, "ARP_RATE_MULTIPLIER", "arpRateMultiplier", F },
        { Kind::arpeggiator, nullptr, "ARP_OVERRIDE_BPM", "arpOverrideBpm", F },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (kindName (c.kind)) + " " + (c.elementType != nullptr ? c.elementType : "") + " " + c.name);

        const auto code = codeOf (c.name);
        // Tells a misspelled name in the cases apart from a missing row. As an ASSERT it ends the
        // whole test, so later cases are not reached until it is corrected.
        ASSERT_NE (code, 0);

        const auto* target = Table::findTarget (code, c.kind, c.elementType != nullptr ? c.elementType : "");
        ASSERT_NE (target, nullptr);
        EXPECT_EQ (target->code, code);
        EXPECT_EQ (target->action, Action::write);
        ASSERT_NE (target->attribute, nullptr);
        // Compares the characters, because the row and the case need not share the same string
        // literal.
        EXPECT_STREQ (target->attribute, c.attribute);
        EXPECT_EQ (target->conversion, c.conversion);
    }
}

// The sample of names in the preceding test contains few numbered ones. This test builds code name
// and attribute from the same number, so a row that writes to its neighbour's attribute is found.
TEST (QVBindingParameterTable, NumberedFamiliesWriteTheirNumberedAttribute)
{
    for (int n = 1; n <= 8; ++n)
    {
        const auto number = std::to_string (n);

        for (auto kind : { Kind::group, Kind::sampleOrOscillator, Kind::bus })
        {
            SCOPED_TRACE (std::string (kindName (kind)) + " output " + number);
            // These kinds have no rows tied to an element type, so the lookup can leave it out.
            const auto* volume = Table::findTarget (codeOf (("OUTPUT_" + number + "_VOLUME").c_str()), kind);
            const auto* target = Table::findTarget (codeOf (("OUTPUT_" + number + "_TARGET").c_str()), kind);
            ASSERT_NE (volume, nullptr);
            ASSERT_NE (target, nullptr);
            EXPECT_EQ (std::string (volume->attribute), "output" + number + "Volume");
            EXPECT_EQ (std::string (target->attribute), "output" + number + "Target");
            EXPECT_EQ (volume->conversion, Conversion::asIs);
            EXPECT_EQ (target->conversion, Conversion::asIs);
        }
    }

    // Uses the code rule directly: n = 1 asks for code 83 and expects harmonicPartial1Level, n =
    // 64 asks for 146. A row shifted by one place would show the neighbouring number.
    for (int n = 1; n <= 64; ++n)
    {
        const auto number = std::to_string (n);
        const auto* row = Table::findTarget (82 + n, Kind::oscillator);
        ASSERT_NE (row, nullptr) << n;
        EXPECT_EQ (std::string (row->attribute), "harmonicPartial" + number + "Level");
        EXPECT_EQ (row->conversion, Conversion::asIs);
    }

    for (int n = 1; n <= 6; ++n)
    {
        const auto number = std::to_string (n);
        // The name and the attribute spell the same ending differently, so both are listed:
        // OSCILLATOR_FM_OP2_RATIO has to write fmOp2Ratio.
        const struct { const char* name; const char* attribute; } families[] =
        {
            { "_LEVEL", "Level" }, { "_RATIO", "Ratio" }, { "_FEEDBACK", "Feedback" },
        };

        for (const auto& family : families)
        {
            const auto* row = Table::findTarget (codeOf (("OSCILLATOR_FM_OP" + number + family.name).c_str()), Kind::oscillator);
            ASSERT_NE (row, nullptr) << n << family.name;
            EXPECT_EQ (std::string (row->attribute), "fmOp" + number + family.attribute);
            EXPECT_EQ (row->conversion, Conversion::asIs);
        }
    }
}

TEST (QVBindingParameterTable, GroupAndSoundColumnsDifferOnlyWhereTheLevelsDiffer)
{
    // The group and sample/oscillator columns write the same attributes except for these names.
    const std::set<std::string> differing { "AMP_VOLUME", "GROUP_TUNING", "PAN" };
    const auto groupRows = Table::getTargets (Kind::group);
    // Equal sizes, together with each group row being found in the other column below, mean that
    // both columns cover the same codes; otherwise a surplus row on the sample side would go
    // unnoticed.
    EXPECT_EQ (groupRows.size(), Table::getTargets (Kind::sampleOrOscillator).size());

    for (const auto& row : groupRows)
    {
        const auto name = Table::getParameterName (row.code).toStdString();
        const auto* sound = Table::findTarget (row.code, Kind::sampleOrOscillator);
        ASSERT_NE (sound, nullptr) << name;
        // Conversions must agree even for the three names with differing attributes, so a bound
        // value has the same form at either level.
        EXPECT_EQ (sound->conversion, row.conversion) << name;
        // Checks both ways: the three listed names must really differ, such as modVolume against
        // volume, and the others must be equal. The comparison needs both attributes to be
        // non-null, so it relies on these two kinds holding plain write rows. A row with another
        // action would need to be skipped first.
        EXPECT_EQ (std::strcmp (sound->attribute, row.attribute) == 0, differing.count (name) == 0) << name;

        // Where the instrument column writes the name too, it writes the same attribute,
        // again except for the level-specific names.
        if (const auto* instrument = Table::findTarget (row.code, Kind::instrument))
        {
            EXPECT_EQ (instrument->conversion, row.conversion) << name;

            // Of the differing names the instrument accepts AMP_VOLUME and PAN. GROUP_TUNING has
            // no instrument row, so it does not get this far.
            if (differing.count (name) == 0)
            {
                EXPECT_STREQ (instrument->attribute, row.attribute) << name;
            }
        }
    }
}

// Not each row is a plain write. One name is a command, one needs an index before its attribute is
// known, and a larger group has codes but no rows, so that the names are recognised while binding
// to them has no target.
TEST (QVBindingParameterTable, CommandsAndDerivedAttributesAreActions)
{
    const auto* allNotesOff = Table::findTarget (codeOf ("ALL_NOTES_OFF"), Kind::instrument);
    ASSERT_NE (allNotesOff, nullptr);
    // The command stops note sequences and writes no value, so the row has no attribute.
    EXPECT_EQ (allNotesOff->action, Action::stopAllNoteSequences);
    EXPECT_EQ (allNotesOff->attribute, nullptr);

    // This name carries no partial number, unlike OSCILLATOR_HARMONIC_PARTIAL_1_LEVEL. The
    // attribute follows from a separate index, so the row can only name the action that works it
    // out.
    const auto* partial = Table::findTarget (codeOf ("OSCILLATOR_HARMONIC_PARTIAL_LEVEL"), Kind::oscillator);
    ASSERT_NE (partial, nullptr);
    EXPECT_EQ (partial->action, Action::writeHarmonicPartialOfIndex);
    EXPECT_EQ (partial->attribute, nullptr);

    // Names with a code but no effect when applied have no row anywhere; neither have 0 and 329.
    std::vector<int> inert { 0, 329, codeOf ("OSCILLATOR_WAVETABLE_FRAME_INTERPOLATION"), codeOf ("SEQ_FOLLOW_GLOBAL_TEMPO") };

    // The codes 173 to 274 are contiguous, which lets the range stand for the nine operator
    // families from DETUNE to the envelope levels: 7 families of 6 codes and 2 of 24.
    for (int code = codeOf ("OSCILLATOR_FM_OP1_DETUNE"); code <= codeOf ("OSCILLATOR_FM_OP6_EG_LEVEL4"); ++code)
        inert.push_back (code);

    // 274 - 173 + 1 = 102. If either end of the range were not found, its code would be 0 and this
    // count would be wrong, so the loop below cannot pass by checking too little.
    EXPECT_EQ (inert.size(), 4u + 102u);

    // Goes through the raw rows and not through the lookup, so a row tied to some element type is
    // found as well.
    for (auto kind : allKinds)
        for (const auto& row : Table::getTargets (kind))
            for (auto code : inert)
                EXPECT_NE (row.code, code) << kindName (kind) << " " << Table::getParameterName (code);
}

// The index counts from 0 and the attribute from 1, so index 3 gives harmonicPartial4Level.
TEST (QVBindingParameterTable, HarmonicPartialAttributeComesFromTheDrawbarIndex)
{
    // 0 and 63 are the ends of the valid range. The values just outside it give null, and INT_MIN
    // shows that a far negative index is refused too and not used to reach into the list.
    const struct { int index; const char* attribute; } cases[] =
    {
        { 0, "harmonicPartial1Level" },
        { 3, "harmonicPartial4Level" },
        { 63, "harmonicPartial64Level" },
        { 64, nullptr },
        { -1, nullptr },
        { INT_MIN, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto* attribute = Table::getHarmonicPartialLevelAttribute (c.index);

        // A null attribute in a case means that the index must be refused, so the caller has to
        // check for null before writing.
        if (c.attribute == nullptr)
        {
            EXPECT_EQ (attribute, nullptr) << c.index;
        }
        else
        {
            EXPECT_STREQ (attribute, c.attribute) << c.index;
        }
    }
}

// Fixes the type of the written value as well as its content, including input that does not fit:
// numbers out of range, not-a-number, empty values and text where a number is expected.
TEST (QVBindingParameterTable, ConversionsTurnTheTranslatedValueIntoTheWrittenOne)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // For a boolean, whatever is not zero counts as true, so 0.5 must not be cut to 0 first.
    // Integers are cut towards zero, giving 2 for 2.9 and -2 for -2.9, held at the int limits for
    // huge values, and 0 for not-a-number. A real too large for a float becomes FLT_MAX and not
    // infinity. The loop mode words start at 1, so 0 comes back as the integer 0, while the
    // trigger words start at 0 and 9 still gives the last one. Text passes through both word
    // conversions.
    const struct { juce::var value; Conversion conversion; juce::var expected; } cases[] =
    {
        { 0.25, Conversion::asIs, 0.25 },
        { "soft", Conversion::asIs, "soft" },
        { 0.0, Conversion::boolean, false },
        { 0.5, Conversion::boolean, true },
        { -1.0, Conversion::boolean, true },
        { juce::var(), Conversion::boolean, false },
        { 2.9, Conversion::integer, 2 },
        { 3.7, Conversion::integer, 3 },
        { -2.9, Conversion::integer, -2 },
        { "12", Conversion::integer, 12 },
        { 1.0e12, Conversion::integer, INT_MAX },
        { -1.0e12, Conversion::integer, INT_MIN },
        { nan, Conversion::integer, 0 },
        { 0.1, Conversion::real32, static_cast<double> (0.1f) },
        { 1.0, Conversion::real32, 1.0 },
        { 1.0e300, Conversion::real32, static_cast<double> (FLT_MAX) },
        { 1.0, Conversion::loopModeWord, "forward" },
        { 2.0, Conversion::loopModeWord, "reverse" },
        { 3, Conversion::loopModeWord, "random" },
        { 4.6, Conversion::loopModeWord, "random_no_repeat" },
        { 0.0, Conversion::loopModeWord, 0 },
        { "reverse", Conversion::loopModeWord, "reverse" },
        { 0.0, Conversion::triggerBehaviorWord, "on" },
        { 1.0, Conversion::triggerBehaviorWord, "off" },
        { 2, Conversion::triggerBehaviorWord, "midi_key" },
        { 9.0, Conversion::triggerBehaviorWord, "midi_key" },
        { "off", Conversion::triggerBehaviorWord, "off" },
    };

    for (const auto& c : cases)
    {
        const auto result = Table::convertValue (c.value, c.conversion);
        SCOPED_TRACE (c.value.toString().toStdString() + " -> " + result.toString().toStdString());

        // The type is checked on its own because a var holding 2 and one holding 2.0 compare equal
        // by value. An integer written as a double would slip through a plain comparison.
        EXPECT_TRUE (result.hasSameTypeAs (c.expected));
        EXPECT_TRUE (result.equalsWithSameType (c.expected));
    }

    // A 32-bit real is stored as a double that has lost the precision a float cannot hold.
    const auto narrowed = Table::convertValue (0.1, Conversion::real32);
    // The result is still a double, and 0.1 comes back as about 0.1000000015, the nearest float.
    // Comparing a written value with the original double therefore fails, and a comparison has to
    // narrow both sides.
    EXPECT_TRUE (narrowed.isDouble());
    EXPECT_NE (static_cast<double> (narrowed), 0.1);
}

/*
 * Maps binding parameter names to numeric codes, and codes to the attribute in which each kind of
 * element stores them. getParameterCode turns a name into its code; findTarget takes that code and
 * the kind of element, plus the element's type where rows differ by type, and returns a row with
 * attribute, conversion and action. convertValue then brings a value to the form the attribute
 * holds. Names and rows are compile-time constants, and the map from name to code is built on
 * first use, so there is no setup call to make and no state that changes later.
 */
#include "model/QVBindingParameterTable.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <string_view>

namespace
{
    using Table = QVBindingParameterTable;
    using Target = Table::Target;
    using Conversion = Table::Conversion;
    using Action = Table::Action;

    // Indexed by code; the empty entries are the codes no name has.
    constexpr std::string_view parameterNames[Table::highestCode + 1] =
    {
        {},                                          // 0: no such name
        "ALL_NOTES_OFF",                             // 1
        "AMP_ENV_ENABLED",                           // 2
        "AMP_VEL_TRACK",                             // 3
        "AMP_VOLUME",                                // 4
        "BG_IMAGE",                                  // 5
        "BUS_VOLUME",                                // 6
        "COLOR",                                     // 7
        "CURRENT_FRAME",                             // 8
        "ENABLED",                                   // 9
        "ENV_ATTACK",                                // 10
        "ENV_ATTACK_CURVE",                          // 11
        "ENV_DECAY",                                 // 12
        "ENV_DECAY_CURVE",                           // 13
        "ENV_RELEASE",                               // 14
        "ENV_RELEASE_CURVE",                         // 15
        "ENV_SUSTAIN",                               // 16
        "FRAME_RATE",                                // 17
        "FREQUENCY",                                 // 18
        "FX_CENTER_FREQUENCY",                       // 19
        "FX_DELAY_TIME",                             // 20
        "FX_DELAY_TIME_FORMAT",                      // 21
        "FX_DRIVE",                                  // 22
        "FX_DRIVE_BOOST",                            // 23
        "FX_FEEDBACK",                               // 24
        "FX_FEEDBACK_CUTOFF",                        // 25
        "FX_FILTER_FREQUENCY",                       // 26
        "FX_FILTER_RESONANCE",                       // 27
        "FX_FILTER_Q",                               // 28
        "FX_FILTER_GAIN",                            // 29
        "FX_IR_FILE",                                // 30
        "LOOP_START",                                // 31
        "LOOP_END",                                  // 32
        "FX_MIX",                                    // 33
        "FX_MOD_DEPTH",                              // 34
        "FX_MOD_RATE",                               // 35
        "FX_OUTPUT_LEVEL",                           // 36
        "FX_RELEASE",                                // 37
        "FX_REVERB_DAMPING",                         // 38
        "FX_REVERB_ROOM_SIZE",                       // 39
        "FX_REVERB_WET_LEVEL",                       // 40
        "FX_STEREO_OFFSET",                          // 41
        "FX_THRESHOLD",                              // 42
        "FX_WET_LEVEL",                              // 43
        "FX_WIDTH",                                  // 44
        "FX_PITCH_SHIFT",                            // 45
        "FX_BIT_DEPTH",                              // 46
        "FX_SAMPLE_RATE_REDUCTION",                  // 47
        "FX_RATIO",                                  // 48
        "FX_ATTACK",                                 // 49
        "FX_INPUT_GAIN",                             // 50
        "FX_OUTPUT_GAIN",                            // 51
        "FX_STUTTER_AMOUNT",                         // 52
        "GLIDE_MODE",                                // 53
        "GLIDE_TIME",                                // 54
        "GLOBAL_TUNING",                             // 55
        "GROUP_TUNING",                              // 56
        "HI_NOTE",                                   // 57
        "HI_VEL",                                    // 58
        "LEVEL",                                     // 59
        "LO_NOTE",                                   // 60
        "LO_VEL",                                    // 61
        "MAX_VALUE",                                 // 62
        "MIN_VALUE",                                 // 63
        "MOD_AMOUNT",                                // 64
        "MOD_DELAY_TIME",                            // 65
        "OPACITY",                                   // 66
        "OSCILLATOR_WAVEFORM",                       // 67
        "OSCILLATOR_DAMPING",                        // 68
        "OSCILLATOR_PLUCK_TYPE",                     // 69
        "OSCILLATOR_WAVETABLE_POSITION",             // 70
        "OSCILLATOR_WAVETABLE_FRAME_INTERPOLATION",  // 71
        "OSCILLATOR_HARMONIC_NUM_PARTIALS",          // 72
        "OSCILLATOR_HARMONIC_TILT",                  // 73
        "OSCILLATOR_HARMONIC_ODD_EVEN_BALANCE",      // 74
        "OSCILLATOR_HARMONIC_NORMALIZATION",         // 75
        "OSCILLATOR_FORMANT_PRESET",                 // 76
        "OSCILLATOR_FORMANT_1_FREQ",                 // 77
        "OSCILLATOR_FORMANT_1_BW",                   // 78
        "OSCILLATOR_FORMANT_2_FREQ",                 // 79
        "OSCILLATOR_FORMANT_2_BW",                   // 80
        "OSCILLATOR_FORMANT_3_FREQ",                 // 81
        "OSCILLATOR_FORMANT_3_BW",                   // 82
        "OSCILLATOR_HARMONIC_PARTIAL_1_LEVEL",       // 83
        "OSCILLATOR_HARMONIC_PARTIAL_2_LEVEL",       // 84
        "OSCILLATOR_HARMONIC_PARTIAL_3_LEVEL",       // 85
        "OSCILLATOR_HARMONIC_PARTIAL_4_LEVEL",       // 86
        "OSCILLATOR_HARMONIC_PARTIAL_5_LEVEL",       // 87
        "OSCILLATOR_HARMONIC_PARTIAL_6_LEVEL",       // 88
        "OSCILLATOR_HARMONIC_PARTIAL_7_LEVEL",       // 89
        "OSCILLATOR_HARMONIC_PARTIAL_8_LEVEL",       // 90
        "OSCILLATOR_HARMONIC_PARTIAL_9_LEVEL",       // 91
        "OSCILLATOR_HARMONIC_PARTIAL_10_LEVEL",      // 92
        "OSCILLATOR_HARMONIC_PARTIAL_11_LEVEL",      // 93
        "OSCILLATOR_HARMONIC_PARTIAL_12_LEVEL",      // 94
        "OSCILLATOR_HARMONIC_PARTIAL_13_LEVEL",      // 95
        "OSCILLATOR_HARMONIC_PARTIAL_14_LEVEL",      // 96
        "OSCILLATOR_HARMONIC_PARTIAL_15_LEVEL",      // 97
        "OSCILLATOR_HARMONIC_PARTIAL_16_LEVEL",      // 98
        "OSCILLATOR_HARMONIC_PARTIAL_17_LEVEL",      // 99
        "OSCILLATOR_HARMONIC_PARTIAL_18_LEVEL",      // 100
        "OSCILLATOR_HARMONIC_PARTIAL_19_LEVEL",      // 101
        "OSCILLATOR_HARMONIC_PARTIAL_20_LEVEL",      // 102
        "OSCILLATOR_HARMONIC_PARTIAL_21_LEVEL",      // 103
        "OSCILLATOR_HARMONIC_PARTIAL_22_LEVEL",      // 104
        "OSCILLATOR_HARMONIC_PARTIAL_23_LEVEL",      // 105
        "OSCILLATOR_HARMONIC_PARTIAL_24_LEVEL",      // 106
        "OSCILLATOR_HARMONIC_PARTIAL_25_LEVEL",      // 107
        "OSCILLATOR_HARMONIC_PARTIAL_26_LEVEL",      // 108
        "OSCILLATOR_HARMONIC_PARTIAL_27_LEVEL",      // 109
        "OSCILLATOR_HARMONIC_PARTIAL_28_LEVEL",      // 110
        "OSCILLATOR_HARMONIC_PARTIAL_29_LEVEL",      // 111
        "OSCILLATOR_HARMONIC_PARTIAL_30_LEVEL",      // 112
        "OSCILLATOR_HARMONIC_PARTIAL_31_LEVEL",      // 113
        "OSCILLATOR_HARMONIC_PARTIAL_32_LEVEL",      // 114
        "OSCILLATOR_HARMONIC_PARTIAL_33_LEVEL",      // 115
        "OSCILLATOR_HARMONIC_PARTIAL_34_LEVEL",      // 116
        "OSCILLATOR_HARMONIC_PARTIAL_35_LEVEL",      // 117
        "OSCILLATOR_HARMONIC_PARTIAL_36_LEVEL",      // 118
        "OSCILLATOR_HARMONIC_PARTIAL_37_LEVEL",      // 119
        "OSCILLATOR_HARMONIC_PARTIAL_38_LEVEL",      // 120
        "OSCILLATOR_HARMONIC_PARTIAL_39_LEVEL",      // 121
        "OSCILLATOR_HARMONIC_PARTIAL_40_LEVEL",      // 122
        "OSCILLATOR_HARMONIC_PARTIAL_41_LEVEL",      // 123
        "OSCILLATOR_HARMONIC_PARTIAL_42_LEVEL",      // 124
        "OSCILLATOR_HARMONIC_PARTIAL_43_LEVEL",      // 125
        "OSCILLATOR_HARMONIC_PARTIAL_44_LEVEL",      // 126
        "OSCILLATOR_HARMONIC_PARTIAL_45_LEVEL",      // 127
        "OSCILLATOR_HARMONIC_PARTIAL_46_LEVEL",      // 128
        "OSCILLATOR_HARMONIC_PARTIAL_47_LEVEL",      // 129
        "OSCILLATOR_HARMONIC_PARTIAL_48_LEVEL",      // 130
        "OSCILLATOR_HARMONIC_PARTIAL_49_LEVEL",      // 131
        "OSCILLATOR_HARMONIC_PARTIAL_50_LEVEL",      // 132
        "OSCILLATOR_HARMONIC_PARTIAL_51_LEVEL",      // 133
        "OSCILLATOR_HARMONIC_PARTIAL_52_LEVEL",      // 134
        "OSCILLATOR_HARMONIC_PARTIAL_53_LEVEL",      // 135
        "OSCILLATOR_HARMONIC_PARTIAL_54_LEVEL",      // 136
        "OSCILLATOR_HARMONIC_PARTIAL_55_LEVEL",      // 137
        "OSCILLATOR_HARMONIC_PARTIAL_56_LEVEL",      // 138
        "OSCILLATOR_HARMONIC_PARTIAL_57_LEVEL",      // 139
        "OSCILLATOR_HARMONIC_PARTIAL_58_LEVEL",      // 140
        "OSCILLATOR_HARMONIC_PARTIAL_59_LEVEL",      // 141
        "OSCILLATOR_HARMONIC_PARTIAL_60_LEVEL",      // 142
        "OSCILLATOR_HARMONIC_PARTIAL_61_LEVEL",      // 143
        "OSCILLATOR_HARMONIC_PARTIAL_62_LEVEL",      // 144
        "OSCILLATOR_HARMONIC_PARTIAL_63_LEVEL",      // 145
        "OSCILLATOR_HARMONIC_PARTIAL_64_LEVEL",      // 146
        "OSCILLATOR_FM_ALGORITHM",                   // 147
        "OSCILLATOR_FM_OP1_LEVEL",                   // 148
        "OSCILLATOR_FM_OP2_LEVEL",                   // 149
        "OSCILLATOR_FM_OP3_LEVEL",                   // 150
        "OSCILLATOR_FM_OP4_LEVEL",                   // 151
        "OSCILLATOR_FM_OP5_LEVEL",                   // 152
        "OSCILLATOR_FM_OP6_LEVEL",                   // 153
        "OSCILLATOR_FM_OP1_RATIO",                   // 154
        "OSCILLATOR_FM_OP2_RATIO",                   // 155
        "OSCILLATOR_FM_OP3_RATIO",                   // 156
        "OSCILLATOR_FM_OP4_RATIO",                   // 157
        "OSCILLATOR_FM_OP5_RATIO",                   // 158
        "OSCILLATOR_FM_OP6_RATIO",                   // 159
        "OSCILLATOR_FM_OP1_FEEDBACK",                // 160
        "OSCILLATOR_FM_OP2_FEEDBACK",                // 161
        "OSCILLATOR_FM_OP3_FEEDBACK",                // 162
        "OSCILLATOR_FM_OP4_FEEDBACK",                // 163
        "OSCILLATOR_FM_OP5_FEEDBACK",                // 164
        "OSCILLATOR_FM_OP6_FEEDBACK",                // 165
        "OSCILLATOR_FM_FEEDBACK",                    // 166
        "OSCILLATOR_FM_MODULATOR_ATTACK",            // 167
        "OSCILLATOR_FM_MODULATOR_DECAY",             // 168
        "OSCILLATOR_FM_CARRIER_ATTACK",              // 169
        "OSCILLATOR_FM_CARRIER_DECAY",               // 170
        "OSCILLATOR_HARMONIC_PARTIAL_LEVEL",         // 171
        "OSCILLATOR_POLYPHONY",                      // 172
        "OSCILLATOR_FM_OP1_DETUNE",                  // 173
        "OSCILLATOR_FM_OP2_DETUNE",                  // 174
        "OSCILLATOR_FM_OP3_DETUNE",                  // 175
        "OSCILLATOR_FM_OP4_DETUNE",                  // 176
        "OSCILLATOR_FM_OP5_DETUNE",                  // 177
        "OSCILLATOR_FM_OP6_DETUNE",                  // 178
        "OSCILLATOR_FM_OP1_MODE",                    // 179
        "OSCILLATOR_FM_OP2_MODE",                    // 180
        "OSCILLATOR_FM_OP3_MODE",                    // 181
        "OSCILLATOR_FM_OP4_MODE",                    // 182
        "OSCILLATOR_FM_OP5_MODE",                    // 183
        "OSCILLATOR_FM_OP6_MODE",                    // 184
        "OSCILLATOR_FM_OP1_FIXED_FREQ",              // 185
        "OSCILLATOR_FM_OP2_FIXED_FREQ",              // 186
        "OSCILLATOR_FM_OP3_FIXED_FREQ",              // 187
        "OSCILLATOR_FM_OP4_FIXED_FREQ",              // 188
        "OSCILLATOR_FM_OP5_FIXED_FREQ",              // 189
        "OSCILLATOR_FM_OP6_FIXED_FREQ",              // 190
        "OSCILLATOR_FM_OP1_VELOCITY_SENSITIVITY",    // 191
        "OSCILLATOR_FM_OP2_VELOCITY_SENSITIVITY",    // 192
        "OSCILLATOR_FM_OP3_VELOCITY_SENSITIVITY",    // 193
        "OSCILLATOR_FM_OP4_VELOCITY_SENSITIVITY",    // 194
        "OSCILLATOR_FM_OP5_VELOCITY_SENSITIVITY",    // 195
        "OSCILLATOR_FM_OP6_VELOCITY_SENSITIVITY",    // 196
        "OSCILLATOR_FM_OP1_ATTACK",                  // 197
        "OSCILLATOR_FM_OP2_ATTACK",                  // 198
        "OSCILLATOR_FM_OP3_ATTACK",                  // 199
        "OSCILLATOR_FM_OP4_ATTACK",                  // 200
        "OSCILLATOR_FM_OP5_ATTACK",                  // 201
        "OSCILLATOR_FM_OP6_ATTACK",                  // 202
        "OSCILLATOR_FM_OP1_DECAY",                   // 203
        "OSCILLATOR_FM_OP2_DECAY",                   // 204
        "OSCILLATOR_FM_OP3_DECAY",                   // 205
        "OSCILLATOR_FM_OP4_DECAY",                   // 206
        "OSCILLATOR_FM_OP5_DECAY",                   // 207
        "OSCILLATOR_FM_OP6_DECAY",                   // 208
        "OSCILLATOR_FM_OP1_SUSTAIN",                 // 209
        "OSCILLATOR_FM_OP2_SUSTAIN",                 // 210
        "OSCILLATOR_FM_OP3_SUSTAIN",                 // 211
        "OSCILLATOR_FM_OP4_SUSTAIN",                 // 212
        "OSCILLATOR_FM_OP5_SUSTAIN",                 // 213
        "OSCILLATOR_FM_OP6_SUSTAIN",                 // 214
        "OSCILLATOR_FM_OP1_RELEASE",                 // 215
        "OSCILLATOR_FM_OP2_RELEASE",                 // 216
        "OSCILLATOR_FM_OP3_RELEASE",                 // 217
        "OSCILLATOR_FM_OP4_RELEASE",                 // 218
        "OSCILLATOR_FM_OP5_RELEASE",                 // 219
        "OSCILLATOR_FM_OP6_RELEASE",                 // 220
        "OSCILLATOR_FM_OP1_EG_TYPE",                 // 221
        "OSCILLATOR_FM_OP2_EG_TYPE",                 // 222
        "OSCILLATOR_FM_OP3_EG_TYPE",                 // 223
        "OSCILLATOR_FM_OP4_EG_TYPE",                 // 224
        "OSCILLATOR_FM_OP5_EG_TYPE",                 // 225
        "OSCILLATOR_FM_OP6_EG_TYPE",                 // 226
        "OSCILLATOR_FM_OP1_EG_RATE1",                // 227
        "OSCILLATOR_FM_OP1_EG_RATE2",                // 228
        "OSCILLATOR_FM_OP1_EG_RATE3",                // 229
        "OSCILLATOR_FM_OP1_EG_RATE4",                // 230
        "OSCILLATOR_FM_OP2_EG_RATE1",                // 231
        "OSCILLATOR_FM_OP2_EG_RATE2",                // 232
        "OSCILLATOR_FM_OP2_EG_RATE3",                // 233
        "OSCILLATOR_FM_OP2_EG_RATE4",                // 234
        "OSCILLATOR_FM_OP3_EG_RATE1",                // 235
        "OSCILLATOR_FM_OP3_EG_RATE2",                // 236
        "OSCILLATOR_FM_OP3_EG_RATE3",                // 237
        "OSCILLATOR_FM_OP3_EG_RATE4",                // 238
        "OSCILLATOR_FM_OP4_EG_RATE1",                // 239
        "OSCILLATOR_FM_OP4_EG_RATE2",                // 240
        "OSCILLATOR_FM_OP4_EG_RATE3",                // 241
        "OSCILLATOR_FM_OP4_EG_RATE4",                // 242
        "OSCILLATOR_FM_OP5_EG_RATE1",                // 243
        "OSCILLATOR_FM_OP5_EG_RATE2",                // 244
        "OSCILLATOR_FM_OP5_EG_RATE3",                // 245
        "OSCILLATOR_FM_OP5_EG_RATE4",                // 246
        "OSCILLATOR_FM_OP6_EG_RATE1",                // 247
        "OSCILLATOR_FM_OP6_EG_RATE2",                // 248
        "OSCILLATOR_FM_OP6_EG_RATE3",                // 249
        "OSCILLATOR_FM_OP6_EG_RATE4",                // 250
        "OSCILLATOR_FM_OP1_EG_LEVEL1",               // 251
        "OSCILLATOR_FM_OP1_EG_LEVEL2",               // 252
        "OSCILLATOR_FM_OP1_EG_LEVEL3",               // 253
        "OSCILLATOR_FM_OP1_EG_LEVEL4",               // 254
        "OSCILLATOR_FM_OP2_EG_LEVEL1",               // 255
        "OSCILLATOR_FM_OP2_EG_LEVEL2",               // 256
        "OSCILLATOR_FM_OP2_EG_LEVEL3",               // 257
        "OSCILLATOR_FM_OP2_EG_LEVEL4",               // 258
        "OSCILLATOR_FM_OP3_EG_LEVEL1",               // 259
        "OSCILLATOR_FM_OP3_EG_LEVEL2",               // 260
        "OSCILLATOR_FM_OP3_EG_LEVEL3",               // 261
        "OSCILLATOR_FM_OP3_EG_LEVEL4",               // 262
        "OSCILLATOR_FM_OP4_EG_LEVEL1",               // 263
        "OSCILLATOR_FM_OP4_EG_LEVEL2",               // 264
        "OSCILLATOR_FM_OP4_EG_LEVEL3",               // 265
        "OSCILLATOR_FM_OP4_EG_LEVEL4",               // 266
        "OSCILLATOR_FM_OP5_EG_LEVEL1",               // 267
        "OSCILLATOR_FM_OP5_EG_LEVEL2",               // 268
        "OSCILLATOR_FM_OP5_EG_LEVEL3",               // 269
        "OSCILLATOR_FM_OP5_EG_LEVEL4",               // 270
        "OSCILLATOR_FM_OP6_EG_LEVEL1",               // 271
        "OSCILLATOR_FM_OP6_EG_LEVEL2",               // 272
        "OSCILLATOR_FM_OP6_EG_LEVEL3",               // 273
        "OSCILLATOR_FM_OP6_EG_LEVEL4",               // 274
        "PLAYBACK_MODE",                             // 275
        "VALUE_TYPE",                                // 276
        "OUTPUT_1_VOLUME",                           // 277
        "OUTPUT_1_TARGET",                           // 278
        "OUTPUT_2_VOLUME",                           // 279
        "OUTPUT_2_TARGET",                           // 280
        "OUTPUT_3_VOLUME",                           // 281
        "OUTPUT_3_TARGET",                           // 282
        "OUTPUT_4_VOLUME",                           // 283
        "OUTPUT_4_TARGET",                           // 284
        "OUTPUT_5_VOLUME",                           // 285
        "OUTPUT_5_TARGET",                           // 286
        "OUTPUT_6_VOLUME",                           // 287
        "OUTPUT_6_TARGET",                           // 288
        "OUTPUT_7_VOLUME",                           // 289
        "OUTPUT_7_TARGET",                           // 290
        "OUTPUT_8_VOLUME",                           // 291
        "OUTPUT_8_TARGET",                           // 292
        "PAN",                                       // 293
        "PATH",                                      // 294
        "RATE",                                      // 295
        "ROOT_NOTE",                                 // 296
        "SAMPLE_START",                              // 297
        "SAMPLE_END",                                // 298
        "SILENCING_DECAY",                           // 299
        "SILENCING_MODE",                            // 300
        "PITCH_KEY_TRACK",                           // 301
        "SEQ_INDEX",                                 // 302
        "SEQ_FOLLOW_GLOBAL_TEMPO",                   // 303
        "SEQ_PLAYBACK_RATE",                         // 304
        "SEQ_TRANSPOSE_WITH_ROOT_NOTE",              // 305
        "SEQ_TRANSPOSE",                             // 306
        "SEQ_TRACK_MIDI_INPUT_VELOCITY",             // 307
        "SEQ_LOOP_MODE",                             // 308
        "SEQ_TRIGGER_BEHAVIOR",                      // 309
        "ARP_ENABLED",                               // 310
        "ARP_ORDER",                                 // 311
        "ARP_OCTAVE_RANGE",                          // 312
        "ARP_OCTAVE_MODE",                           // 313
        "ARP_STEP_COUNT",                            // 314
        "ARP_GATE_LENGTH",                           // 315
        "ARP_SYNC_DIVISION",                         // 316
        "ARP_FOLLOW_GLOBAL_TEMPO",                   // 317
        "ARP_RATE_MULTIPLIER",                       // 318
        "ARP_OVERRIDE_BPM",                          // 319
        "SHAPE",                                     // 320
        "TAG_ENABLED",                               // 321
        "TAG_VOLUME",                                // 322
        "TAG_POLYPHONY",                             // 323
        "TEXT",                                      // 324
        "TEXT_COLOR",                                // 325
        "BACKGROUND_COLOR",                          // 326
        "HIGHLIGHTED_TEXT_COLOR",                    // 327
        "HIGHLIGHTED_BACKGROUND_COLOR",              // 328
        {},                                          // 329 is not used
        "VALUE",                                     // 330
        "VISIBLE",                                   // 331
        "X",                                         // 332
        "Y",                                         // 333
        "WIDTH",                                     // 334
        "HEIGHT",                                    // 335
        "X1",                                        // 336
        "Y1",                                        // 337
        "X2",                                        // 338
        "Y2",                                        // 339
        "X_VALUE",                                   // 340
        "Y_VALUE",                                   // 341
        "GRAIN_POSITION",                            // 342
        "GRAIN_SCAN",                                // 343
        "GRAIN_SIZE",                                // 344
        "GRAIN_DENSITY",                             // 345
        "GRAIN_POSITION_SCATTER",                    // 346
        "GRAIN_PITCH_SCATTER",                       // 347
        "GRAIN_INTERVAL_CHANCE",                     // 348
        "GRAIN_PAN_SCATTER",                         // 349
        "GRAIN_REVERSE",                             // 350
        "GRAIN_WINDOW",                              // 351
        "SLICE_ENVELOPE",                            // 352
        "SLICE_LOOP_MODE",                           // 353
        "SLICE_GRID",                                // 354
    };

    // Checks the name array while compiling, at no run-time cost. Three things must hold: no name
    // appears twice, the number of names equals numParameters, and slot 0 and the unused slot are
    // empty. Lookups by name depend on the first, since a repeated name would resolve to its
    // lowest code and leave the other code out of reach.
    consteval bool namesAreWellFormed()
    {
        // Counts filled slots only. The codes listed run from 1 to 354 with 329 empty, which makes
        // 353 names, so that is the number numParameters has to carry.
        int count = 0;

        // Starts at 1 because slot 0 means that there is no such name. getParameterCode returns 0
        // for an unknown name, so a real name in that slot could not be told from a failed lookup.
        // Slot 0 is tested by itself at the end.
        for (int c = 1; c <= Table::highestCode; ++c)
        {
            // An empty slot has no name to count or compare, so it is passed over without failing
            // the check. A slot emptied by mistake still shows up, because the count then falls
            // one short of numParameters.
            if (parameterNames[(size_t) c].empty())
                continue;

            ++count;

            // Comparing with later slots is enough, as each pair then comes up once: slots 1 and 2
            // are compared while c is 1, so there is no need to look back when c is 2. An empty
            // later slot cannot equal the name at c, which is known not to be empty, so it needs
            // no test of its own.
            for (int other = c + 1; other <= Table::highestCode; ++other)
                if (parameterNames[(size_t) other] == parameterNames[(size_t) c])
                    return false;
        }

        // The count alone would miss a name put in the unused slot while some other slot was left
        // empty, since the total would stay the same. A name in slot 0 would not be counted at
        // all. Testing both slots as well ties the gaps to the places where the rest of the code
        // expects them.
        return count == Table::numParameters
            && parameterNames[0].empty()
            && parameterNames[(size_t) Table::unusedCode].empty();
    }

    // Adding a name means changing the array, highestCode and numParameters together, and a count
    // that does not agree stops the build here. An entry's position is its code, so a new name
    // belongs at the end: one inserted in the middle would raise the code of each name after it by
    // one.
    static_assert (namesAreWellFormed(), "every code but 0 and the unused one has exactly one name, and no name repeats");

    // The code of a name, resolved while compiling: a row naming something that is not
    // in the table does not compile.
    consteval int code (std::string_view name)
    {
        // Searches from the lowest code, which costs nothing at run time because the compiler
        // evaluates each call. For AMP_VOLUME it passes slots 1 to 3 and returns 4. The test for
        // an empty slot keeps a blank name from matching the unused code, so a row written with a
        // blank name does not build either.
        for (int c = 1; c <= Table::highestCode; ++c)
            if (! parameterNames[(size_t) c].empty() && parameterNames[(size_t) c] == name)
                return c;

        // A throw cannot be part of a constant expression, so reaching it becomes a compile error
        // at the row that used the name, and no exception is raised at run time. A misspelt name
        // such as AMP_VOLUM is caught this way.
        throw "not a binding parameter name";
    }

    // Builds a plain row: the converted value goes to the attribute, whatever the element's type.
    // findTarget reads the null element type as a match for any type, so this form suits tables
    // whose elements need no distinction, and parameters common to a mixed table, such as VISIBLE
    // for UI controls. With the conversion left out, the value passes through unchanged.
    consteval Target row (std::string_view name, const char* attribute, Conversion conversion = Conversion::asIs)
    {
        // The values are matched to Target's fields by position, so this order and the declaration
        // of Target must change together. The attribute is kept as a bare pointer, which works
        // because the rows pass string literals, and those live as long as the program.
        return { code (name), attribute, conversion, Action::write, nullptr };
    }

    // Builds a row that counts for one element type only. Effects, modulators and UI controls need
    // it because one table covers several types, and a parameter may exist for some of them and
    // not for others: FX_FILTER_Q has rows for peak, notch, low_shelf and high_shelf, but none for
    // lowpass, which takes FX_FILTER_RESONANCE. The type is the first argument here, though it
    // comes last in the row.
    consteval Target rowFor (const char* elementType, std::string_view name, const char* attribute,
                             Conversion conversion = Conversion::asIs)
    {
        // findTarget compares the type letter for letter with the element's, so nothing is shared
        // between similar types: lowpass, lowpass_1pl and lowpass_4pl each carry their full set of
        // rows. A new variant needs its own set too, ENABLED included, or it cannot be switched by
        // a binding.
        return { code (name), attribute, conversion, Action::write, elementType };
    }

    // Builds a row for a parameter that has no fixed attribute. Two rows use it: ALL_NOTES_OFF, a
    // command that stops the sequence players, and OSCILLATOR_HARMONIC_PARTIAL_LEVEL, whose
    // attribute depends on the partial index that comes with the value.
    consteval Target actionRow (std::string_view name, Action action)
    {
        // With a null attribute, code that handles a row has to look at the action before it uses
        // the attribute. QVBindingApplier::applyInstrumentLevel does so: it tests for
        // stopAllNoteSequences first and goes on to a write only for other rows.
        return { code (name), nullptr, Conversion::asIs, action, nullptr };
    }

    //==============================================================================
    // Commands and sound properties written on the `groups` element.
    constexpr Target instrumentTargets[] =
    {
        actionRow ("ALL_NOTES_OFF", Action::stopAllNoteSequences),
        row ("AMP_VEL_TRACK", "ampVelTrack"),
        row ("AMP_VOLUME", "volume"),
        row ("ENV_ATTACK", "attack"),
        row ("ENV_ATTACK_CURVE", "attackCurve"),
        row ("ENV_DECAY", "decay"),
        row ("ENV_DECAY_CURVE", "decayCurve"),
        row ("ENV_RELEASE", "release"),
        row ("ENV_RELEASE_CURVE", "releaseCurve"),
        row ("ENV_SUSTAIN", "sustain"),
        row ("LOOP_START", "loopStart"),
        row ("LOOP_END", "loopEnd"),
        row ("GLIDE_MODE", "glideMode"),
        row ("GLIDE_TIME", "glideTime"),
        row ("GLOBAL_TUNING", "globalTuning"),
        row ("HI_NOTE", "hiNote", Conversion::integer),
        row ("HI_VEL", "hiVel", Conversion::integer),
        row ("LO_NOTE", "loNote", Conversion::integer),
        row ("LO_VEL", "loVel", Conversion::integer),
        row ("PAN", "globalPan"),
        row ("ROOT_NOTE", "rootNote", Conversion::integer),
        row ("SAMPLE_START", "start"),
        row ("SAMPLE_END", "end"),
        row ("SILENCING_DECAY", "silencingDecay"),
        row ("SILENCING_MODE", "silencingMode"),
        row ("PITCH_KEY_TRACK", "pitchKeyTrack"),
    };

    // Sound properties written on a `group` element.
    constexpr Target groupTargets[] =
    {
        row ("AMP_ENV_ENABLED", "ampEnvEnabled", Conversion::boolean),
        row ("AMP_VEL_TRACK", "ampVelTrack"),
        row ("AMP_VOLUME", "modVolume"),
        row ("ENABLED", "enabled", Conversion::boolean),
        row ("ENV_ATTACK", "attack"),
        row ("ENV_ATTACK_CURVE", "attackCurve"),
        row ("ENV_DECAY", "decay"),
        row ("ENV_DECAY_CURVE", "decayCurve"),
        row ("ENV_RELEASE", "release"),
        row ("ENV_RELEASE_CURVE", "releaseCurve"),
        row ("ENV_SUSTAIN", "sustain"),
        row ("LOOP_START", "loopStart"),
        row ("LOOP_END", "loopEnd"),
        row ("GLIDE_MODE", "glideMode"),
        row ("GLIDE_TIME", "glideTime"),
        row ("GROUP_TUNING", "groupTuning"),
        row ("HI_NOTE", "hiNote", Conversion::integer),
        row ("HI_VEL", "hiVel", Conversion::integer),
        row ("LO_NOTE", "loNote", Conversion::integer),
        row ("LO_VEL", "loVel", Conversion::integer),
        row ("PAN", "groupPan"),
        row ("ROOT_NOTE", "rootNote", Conversion::integer),
        row ("SAMPLE_START", "start"),
        row ("SAMPLE_END", "end"),
        row ("SILENCING_DECAY", "silencingDecay"),
        row ("SILENCING_MODE", "silencingMode"),
        row ("PITCH_KEY_TRACK", "pitchKeyTrack"),
        row ("OUTPUT_1_VOLUME", "output1Volume"),
        row ("OUTPUT_1_TARGET", "output1Target"),
        row ("OUTPUT_2_VOLUME", "output2Volume"),
        row ("OUTPUT_2_TARGET", "output2Target"),
        row ("OUTPUT_3_VOLUME", "output3Volume"),
        row ("OUTPUT_3_TARGET", "output3Target"),
        row ("OUTPUT_4_VOLUME", "output4Volume"),
        row ("OUTPUT_4_TARGET", "output4Target"),
        row ("OUTPUT_5_VOLUME", "output5Volume"),
        row ("OUTPUT_5_TARGET", "output5Target"),
        row ("OUTPUT_6_VOLUME", "output6Volume"),
        row ("OUTPUT_6_TARGET", "output6Target"),
        row ("OUTPUT_7_VOLUME", "output7Volume"),
        row ("OUTPUT_7_TARGET", "output7Target"),
        row ("OUTPUT_8_VOLUME", "output8Volume"),
        row ("OUTPUT_8_TARGET", "output8Target"),
        row ("GRAIN_POSITION", "grainPosition"),
        row ("GRAIN_SCAN", "grainScan"),
        row ("GRAIN_SIZE", "grainSize"),
        row ("GRAIN_DENSITY", "grainDensity"),
        row ("GRAIN_POSITION_SCATTER", "grainPositionScatter"),
        row ("GRAIN_PITCH_SCATTER", "grainPitchScatter"),
        row ("GRAIN_INTERVAL_CHANCE", "grainIntervalChance"),
        row ("GRAIN_PAN_SCATTER", "grainPanScatter"),
        row ("GRAIN_REVERSE", "grainReverse"),
        row ("GRAIN_WINDOW", "grainWindow"),
        row ("SLICE_ENVELOPE", "sliceEnvelope"),
        row ("SLICE_LOOP_MODE", "sliceLoopMode"),
        row ("SLICE_GRID", "sliceGrid"),
    };

    // Sound properties written on a `sample` or `oscillator` element.
    constexpr Target sampleOrOscillatorTargets[] =
    {
        row ("AMP_ENV_ENABLED", "ampEnvEnabled", Conversion::boolean),
        row ("AMP_VEL_TRACK", "ampVelTrack"),
        row ("AMP_VOLUME", "volume"),
        row ("ENABLED", "enabled", Conversion::boolean),
        row ("ENV_ATTACK", "attack"),
        row ("ENV_ATTACK_CURVE", "attackCurve"),
        row ("ENV_DECAY", "decay"),
        row ("ENV_DECAY_CURVE", "decayCurve"),
        row ("ENV_RELEASE", "release"),
        row ("ENV_RELEASE_CURVE", "releaseCurve"),
        row ("ENV_SUSTAIN", "sustain"),
        row ("LOOP_START", "loopStart"),
        row ("LOOP_END", "loopEnd"),
        row ("GLIDE_MODE", "glideMode"),
        row ("GLIDE_TIME", "glideTime"),
        row ("GROUP_TUNING", "tuning"),
        row ("HI_NOTE", "hiNote", Conversion::integer),
        row ("HI_VEL", "hiVel", Conversion::integer),
        row ("LO_NOTE", "loNote", Conversion::integer),
        row ("LO_VEL", "loVel", Conversion::integer),
        row ("PAN", "pan"),
        row ("ROOT_NOTE", "rootNote", Conversion::integer),
        row ("SAMPLE_START", "start"),
        row ("SAMPLE_END", "end"),
        row ("SILENCING_DECAY", "silencingDecay"),
        row ("SILENCING_MODE", "silencingMode"),
        row ("PITCH_KEY_TRACK", "pitchKeyTrack"),
        row ("OUTPUT_1_VOLUME", "output1Volume"),
        row ("OUTPUT_1_TARGET", "output1Target"),
        row ("OUTPUT_2_VOLUME", "output2Volume"),
        row ("OUTPUT_2_TARGET", "output2Target"),
        row ("OUTPUT_3_VOLUME", "output3Volume"),
        row ("OUTPUT_3_TARGET", "output3Target"),
        row ("OUTPUT_4_VOLUME", "output4Volume"),
        row ("OUTPUT_4_TARGET", "output4Target"),
        row ("OUTPUT_5_VOLUME", "output5Volume"),
        row ("OUTPUT_5_TARGET", "output5Target"),
        row ("OUTPUT_6_VOLUME", "output6Volume"),
        row ("OUTPUT_6_TARGET", "output6Target"),
        row ("OUTPUT_7_VOLUME", "output7Volume"),
        row ("OUTPUT_7_TARGET", "output7Target"),
        row ("OUTPUT_8_VOLUME", "output8Volume"),
        row ("OUTPUT_8_TARGET", "output8Target"),
        row ("GRAIN_POSITION", "grainPosition"),
        row ("GRAIN_SCAN", "grainScan"),
        row ("GRAIN_SIZE", "grainSize"),
        row ("GRAIN_DENSITY", "grainDensity"),
        row ("GRAIN_POSITION_SCATTER", "grainPositionScatter"),
        row ("GRAIN_PITCH_SCATTER", "grainPitchScatter"),
        row ("GRAIN_INTERVAL_CHANCE", "grainIntervalChance"),
        row ("GRAIN_PAN_SCATTER", "grainPanScatter"),
        row ("GRAIN_REVERSE", "grainReverse"),
        row ("GRAIN_WINDOW", "grainWindow"),
        row ("SLICE_ENVELOPE", "sliceEnvelope"),
        row ("SLICE_LOOP_MODE", "sliceLoopMode"),
        row ("SLICE_GRID", "sliceGrid"),
    };

    // Oscillator parameters, on a `group` or `oscillator` element when the sound
    // properties do not hold the name.
    constexpr Target oscillatorTargets[] =
    {
        row ("OSCILLATOR_WAVEFORM", "waveform"),
        row ("OSCILLATOR_DAMPING", "damping"),
        row ("OSCILLATOR_PLUCK_TYPE", "pluckType"),
        row ("OSCILLATOR_WAVETABLE_POSITION", "wavetablePosition"),
        // OSCILLATOR_WAVETABLE_FRAME_INTERPOLATION has a code but writes nothing.
        row ("OSCILLATOR_HARMONIC_NUM_PARTIALS", "numPartials"),
        row ("OSCILLATOR_HARMONIC_TILT", "harmonicTilt"),
        row ("OSCILLATOR_HARMONIC_ODD_EVEN_BALANCE", "harmonicOddEvenBalance"),
        row ("OSCILLATOR_HARMONIC_NORMALIZATION", "harmonicNormalization"),
        row ("OSCILLATOR_FORMANT_PRESET", "formantPreset"),
        row ("OSCILLATOR_FORMANT_1_FREQ", "formant1Freq"),
        row ("OSCILLATOR_FORMANT_1_BW", "formant1Bw"),
        row ("OSCILLATOR_FORMANT_2_FREQ", "formant2Freq"),
        row ("OSCILLATOR_FORMANT_2_BW", "formant2Bw"),
        row ("OSCILLATOR_FORMANT_3_FREQ", "formant3Freq"),
        row ("OSCILLATOR_FORMANT_3_BW", "formant3Bw"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_1_LEVEL", "harmonicPartial1Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_2_LEVEL", "harmonicPartial2Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_3_LEVEL", "harmonicPartial3Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_4_LEVEL", "harmonicPartial4Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_5_LEVEL", "harmonicPartial5Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_6_LEVEL", "harmonicPartial6Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_7_LEVEL", "harmonicPartial7Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_8_LEVEL", "harmonicPartial8Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_9_LEVEL", "harmonicPartial9Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_10_LEVEL", "harmonicPartial10Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_11_LEVEL", "harmonicPartial11Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_12_LEVEL", "harmonicPartial12Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_13_LEVEL", "harmonicPartial13Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_14_LEVEL", "harmonicPartial14Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_15_LEVEL", "harmonicPartial15Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_16_LEVEL", "harmonicPartial16Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_17_LEVEL", "harmonicPartial17Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_18_LEVEL", "harmonicPartial18Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_19_LEVEL", "harmonicPartial19Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_20_LEVEL", "harmonicPartial20Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_21_LEVEL", "harmonicPartial21Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_22_LEVEL", "harmonicPartial22Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_23_LEVEL", "harmonicPartial23Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_24_LEVEL", "harmonicPartial24Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_25_LEVEL", "harmonicPartial25Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_26_LEVEL", "harmonicPartial26Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_27_LEVEL", "harmonicPartial27Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_28_LEVEL", "harmonicPartial28Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_29_LEVEL", "harmonicPartial29Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_30_LEVEL", "harmonicPartial30Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_31_LEVEL", "harmonicPartial31Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_32_LEVEL", "harmonicPartial32Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_33_LEVEL", "harmonicPartial33Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_34_LEVEL", "harmonicPartial34Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_35_LEVEL", "harmonicPartial35Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_36_LEVEL", "harmonicPartial36Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_37_LEVEL", "harmonicPartial37Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_38_LEVEL", "harmonicPartial38Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_39_LEVEL", "harmonicPartial39Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_40_LEVEL", "harmonicPartial40Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_41_LEVEL", "harmonicPartial41Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_42_LEVEL", "harmonicPartial42Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_43_LEVEL", "harmonicPartial43Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_44_LEVEL", "harmonicPartial44Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_45_LEVEL", "harmonicPartial45Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_46_LEVEL", "harmonicPartial46Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_47_LEVEL", "harmonicPartial47Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_48_LEVEL", "harmonicPartial48Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_49_LEVEL", "harmonicPartial49Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_50_LEVEL", "harmonicPartial50Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_51_LEVEL", "harmonicPartial51Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_52_LEVEL", "harmonicPartial52Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_53_LEVEL", "harmonicPartial53Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_54_LEVEL", "harmonicPartial54Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_55_LEVEL", "harmonicPartial55Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_56_LEVEL", "harmonicPartial56Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_57_LEVEL", "harmonicPartial57Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_58_LEVEL", "harmonicPartial58Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_59_LEVEL", "harmonicPartial59Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_60_LEVEL", "harmonicPartial60Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_61_LEVEL", "harmonicPartial61Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_62_LEVEL", "harmonicPartial62Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_63_LEVEL", "harmonicPartial63Level"),
        row ("OSCILLATOR_HARMONIC_PARTIAL_64_LEVEL", "harmonicPartial64Level"),
        row ("OSCILLATOR_FM_ALGORITHM", "fmAlgorithm", Conversion::integer),
        row ("OSCILLATOR_FM_OP1_LEVEL", "fmOp1Level"),
        row ("OSCILLATOR_FM_OP2_LEVEL", "fmOp2Level"),
        row ("OSCILLATOR_FM_OP3_LEVEL", "fmOp3Level"),
        row ("OSCILLATOR_FM_OP4_LEVEL", "fmOp4Level"),
        row ("OSCILLATOR_FM_OP5_LEVEL", "fmOp5Level"),
        row ("OSCILLATOR_FM_OP6_LEVEL", "fmOp6Level"),
        row ("OSCILLATOR_FM_OP1_RATIO", "fmOp1Ratio"),
        row ("OSCILLATOR_FM_OP2_RATIO", "fmOp2Ratio"),
        row ("OSCILLATOR_FM_OP3_RATIO", "fmOp3Ratio"),
        row ("OSCILLATOR_FM_OP4_RATIO", "fmOp4Ratio"),
        row ("OSCILLATOR_FM_OP5_RATIO", "fmOp5Ratio"),
        row ("OSCILLATOR_FM_OP6_RATIO", "fmOp6Ratio"),
        row ("OSCILLATOR_FM_OP1_FEEDBACK", "fmOp1Feedback"),
        row ("OSCILLATOR_FM_OP2_FEEDBACK", "fmOp2Feedback"),
        row ("OSCILLATOR_FM_OP3_FEEDBACK", "fmOp3Feedback"),
        row ("OSCILLATOR_FM_OP4_FEEDBACK", "fmOp4Feedback"),
        row ("OSCILLATOR_FM_OP5_FEEDBACK", "fmOp5Feedback"),
        row ("OSCILLATOR_FM_OP6_FEEDBACK", "fmOp6Feedback"),
        row ("OSCILLATOR_FM_FEEDBACK", "fmFeedback"),
        row ("OSCILLATOR_FM_MODULATOR_ATTACK", "fmModulatorAttack"),
        row ("OSCILLATOR_FM_MODULATOR_DECAY", "fmModulatorDecay"),
        row ("OSCILLATOR_FM_CARRIER_ATTACK", "fmCarrierAttack"),
        row ("OSCILLATOR_FM_CARRIER_DECAY", "fmCarrierDecay"),
        actionRow ("OSCILLATOR_HARMONIC_PARTIAL_LEVEL", Action::writeHarmonicPartialOfIndex),
        row ("OSCILLATOR_POLYPHONY", "polyphony", Conversion::integer),
        // The FM operator details (OSCILLATOR_FM_OPn_DETUNE ... OSCILLATOR_FM_OPn_EG_LEVELk) have codes
        // for the engine's modulation but write nothing when applied.
    };

    // Effect parameters by the effect's `type` text (case-sensitive); ENABLED only for listed types.
    constexpr Target effectTargets[] =
    {
        rowFor ("chorus", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("chorus", "FX_MIX", "mix"),
        rowFor ("chorus", "FX_MOD_DEPTH", "modDepth"),
        rowFor ("chorus", "FX_MOD_RATE", "modRate"),

        rowFor ("convolution", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("convolution", "FX_MIX", "mix"),
        rowFor ("convolution", "FX_IR_FILE", "irFile"),

        rowFor ("delay", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("delay", "FX_WET_LEVEL", "wetLevel"),
        rowFor ("delay", "FX_DELAY_TIME", "delayTime"),
        rowFor ("delay", "FX_DELAY_TIME_FORMAT", "delayTimeFormat"),
        rowFor ("delay", "FX_STEREO_OFFSET", "stereoOffset"),
        rowFor ("delay", "FX_FEEDBACK", "feedback"),
        rowFor ("delay", "FX_FEEDBACK_CUTOFF", "feedbackCutoff"),

        rowFor ("bandpass", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("bandpass", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("bandpass", "FX_FILTER_RESONANCE", "resonance"),

        rowFor ("lowpass", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("lowpass", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("lowpass", "FX_FILTER_RESONANCE", "resonance"),

        rowFor ("lowpass_1pl", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("lowpass_1pl", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("lowpass_1pl", "FX_FILTER_RESONANCE", "resonance"),

        rowFor ("lowpass_4pl", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("lowpass_4pl", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("lowpass_4pl", "FX_FILTER_RESONANCE", "resonance"),

        rowFor ("highpass", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("highpass", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("highpass", "FX_FILTER_RESONANCE", "resonance"),

        rowFor ("peak", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("peak", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("peak", "FX_FILTER_Q", "q"),
        rowFor ("peak", "FX_FILTER_GAIN", "gain"),

        rowFor ("notch", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("notch", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("notch", "FX_FILTER_Q", "q"),
        rowFor ("notch", "FX_FILTER_GAIN", "gain"),

        rowFor ("low_shelf", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("low_shelf", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("low_shelf", "FX_FILTER_Q", "q"),
        rowFor ("low_shelf", "FX_FILTER_GAIN", "gain"),

        rowFor ("high_shelf", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("high_shelf", "FX_FILTER_FREQUENCY", "frequency"),
        rowFor ("high_shelf", "FX_FILTER_Q", "q"),
        rowFor ("high_shelf", "FX_FILTER_GAIN", "gain"),

        rowFor ("gain", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("gain", "LEVEL", "level"),

        rowFor ("limiter", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("limiter", "FX_THRESHOLD", "threshold"),

        rowFor ("phaser", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("phaser", "FX_MIX", "mix"),
        rowFor ("phaser", "FX_MOD_DEPTH", "modDepth"),
        rowFor ("phaser", "FX_MOD_RATE", "modRate"),
        rowFor ("phaser", "FX_CENTER_FREQUENCY", "centerFrequency"),
        rowFor ("phaser", "FX_FEEDBACK", "feedback"),

        rowFor ("pitch_shift", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("pitch_shift", "FX_MIX", "mix"),
        rowFor ("pitch_shift", "FX_PITCH_SHIFT", "pitchShift"),

        rowFor ("reverb", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("reverb", "FX_REVERB_WET_LEVEL", "wetLevel"),
        rowFor ("reverb", "FX_REVERB_ROOM_SIZE", "roomSize"),
        rowFor ("reverb", "FX_REVERB_DAMPING", "damping"),

        rowFor ("wave_folder", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("wave_folder", "FX_DRIVE", "drive"),
        rowFor ("wave_folder", "FX_THRESHOLD", "threshold"),

        rowFor ("wave_shaper", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("wave_shaper", "FX_DRIVE", "drive"),
        rowFor ("wave_shaper", "FX_OUTPUT_LEVEL", "outputLevel"),
        rowFor ("wave_shaper", "FX_DRIVE_BOOST", "driveBoost"),

        rowFor ("stereo_simulator", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("stereo_simulator", "FX_WIDTH", "width"),
        rowFor ("stereo_simulator", "FX_DELAY_TIME", "delayTime"),
        rowFor ("stereo_simulator", "FX_MOD_RATE", "modRate"),
        rowFor ("stereo_simulator", "FX_MOD_DEPTH", "modDepth"),

        rowFor ("bit_crusher", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("bit_crusher", "FX_MIX", "mix"),
        rowFor ("bit_crusher", "FX_BIT_DEPTH", "bitDepth"),
        rowFor ("bit_crusher", "FX_SAMPLE_RATE_REDUCTION", "sampleRateReduction"),

        rowFor ("compressor", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("compressor", "FX_THRESHOLD", "threshold"),
        rowFor ("compressor", "FX_RATIO", "ratio"),
        rowFor ("compressor", "FX_ATTACK", "attack"),
        rowFor ("compressor", "FX_RELEASE", "release"),
        rowFor ("compressor", "FX_INPUT_GAIN", "inputGain"),
        rowFor ("compressor", "FX_OUTPUT_GAIN", "outputGain"),

        rowFor ("stutter", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("stutter", "FX_STUTTER_AMOUNT", "amount"),
        rowFor ("stutter", "FX_MIX", "mix"),
    };

    // Children of `modulators`, by element type.
    constexpr Target modulatorTargets[] =
    {
        row ("ENABLED", "enabled", Conversion::boolean),

        rowFor ("lfo", "FREQUENCY", "frequency"),
        rowFor ("lfo", "MOD_AMOUNT", "modAmount"),
        rowFor ("lfo", "MOD_DELAY_TIME", "delayTime"),
        rowFor ("lfo", "SHAPE", "shape"),

        rowFor ("random", "FREQUENCY", "frequency"),
        rowFor ("random", "MOD_AMOUNT", "modAmount"),

        rowFor ("envelope", "ENV_ATTACK", "attack"),
        rowFor ("envelope", "ENV_ATTACK_CURVE", "attackCurve"),
        rowFor ("envelope", "ENV_DECAY", "decay"),
        rowFor ("envelope", "ENV_DECAY_CURVE", "decayCurve"),
        rowFor ("envelope", "ENV_RELEASE", "release"),
        rowFor ("envelope", "ENV_RELEASE_CURVE", "releaseCurve"),
        rowFor ("envelope", "ENV_SUSTAIN", "sustain"),
        rowFor ("envelope", "MOD_AMOUNT", "modAmount"),
        rowFor ("envelope", "MOD_DELAY_TIME", "delayTime"),

        rowFor ("midiCC", "MOD_AMOUNT", "modAmount"),

        rowFor ("midiVelocity", "MOD_AMOUNT", "modAmount"),

        rowFor ("mpeTimbre", "MOD_AMOUNT", "modAmount"),

        rowFor ("mpePressure", "MOD_AMOUNT", "modAmount"),
    };

    // A `bus` element.
    constexpr Target busTargets[] =
    {
        row ("BUS_VOLUME", "busVolume"),
        row ("OUTPUT_1_VOLUME", "output1Volume"),
        row ("OUTPUT_1_TARGET", "output1Target"),
        row ("OUTPUT_2_VOLUME", "output2Volume"),
        row ("OUTPUT_2_TARGET", "output2Target"),
        row ("OUTPUT_3_VOLUME", "output3Volume"),
        row ("OUTPUT_3_TARGET", "output3Target"),
        row ("OUTPUT_4_VOLUME", "output4Volume"),
        row ("OUTPUT_4_TARGET", "output4Target"),
        row ("OUTPUT_5_VOLUME", "output5Volume"),
        row ("OUTPUT_5_TARGET", "output5Target"),
        row ("OUTPUT_6_VOLUME", "output6Volume"),
        row ("OUTPUT_6_TARGET", "output6Target"),
        row ("OUTPUT_7_VOLUME", "output7Volume"),
        row ("OUTPUT_7_TARGET", "output7Target"),
        row ("OUTPUT_8_VOLUME", "output8Volume"),
        row ("OUTPUT_8_TARGET", "output8Target"),
    };

    // A `tag` element.
    constexpr Target tagTargets[] =
    {
        row ("AMP_VOLUME", "volume"),
        row ("TAG_VOLUME", "volume"),
        row ("TAG_ENABLED", "enabled"),
        row ("TAG_POLYPHONY", "polyphony"),
    };

    // Elements of the first `tab` of `ui`, by element type.
    constexpr Target uiControlTargets[] =
    {
        row ("VISIBLE", "visible"),

        rowFor ("button", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("button", "VALUE", "value"),

        rowFor ("image", "PATH", "path"),
        rowFor ("image", "OPACITY", "opacity"),

        rowFor ("labeled-knob", "MAX_VALUE", "maxValue"),
        rowFor ("labeled-knob", "MIN_VALUE", "minValue"),
        rowFor ("labeled-knob", "VALUE_TYPE", "valueType"),
        rowFor ("labeled-knob", "VALUE", "value"),
        rowFor ("labeled-knob", "ENABLED", "enabled", Conversion::boolean),

        rowFor ("labeledKnob", "MAX_VALUE", "maxValue"),
        rowFor ("labeledKnob", "MIN_VALUE", "minValue"),
        rowFor ("labeledKnob", "VALUE_TYPE", "valueType"),
        rowFor ("labeledKnob", "VALUE", "value"),
        rowFor ("labeledKnob", "ENABLED", "enabled", Conversion::boolean),

        rowFor ("control", "MAX_VALUE", "maxValue"),
        rowFor ("control", "MIN_VALUE", "minValue"),
        rowFor ("control", "VALUE_TYPE", "valueType"),
        rowFor ("control", "VALUE", "value"),
        rowFor ("control", "ENABLED", "enabled", Conversion::boolean),

        rowFor ("label", "TEXT", "text"),

        rowFor ("menu", "VALUE", "value"),
        rowFor ("menu", "ENABLED", "enabled", Conversion::boolean),
        rowFor ("menu", "TEXT_COLOR", "textColor"),
        rowFor ("menu", "BACKGROUND_COLOR", "backgroundColor"),
        rowFor ("menu", "HIGHLIGHTED_TEXT_COLOR", "highlightedTextColor"),
        rowFor ("menu", "HIGHLIGHTED_BACKGROUND_COLOR", "highlightedBackgroundColor"),

        rowFor ("multiFrameImage", "PATH", "path"),
        rowFor ("multiFrameImage", "CURRENT_FRAME", "currentFrame"),
        rowFor ("multiFrameImage", "FRAME_RATE", "frameRate"),
        rowFor ("multiFrameImage", "OPACITY", "opacity"),
        rowFor ("multiFrameImage", "PLAYBACK_MODE", "playbackMode"),

        rowFor ("xyPad", "X_VALUE", "xValue"),
        rowFor ("xyPad", "Y_VALUE", "yValue"),
        rowFor ("xyPad", "ENABLED", "enabled", Conversion::boolean),

        rowFor ("rectangle", "X", "x"),
        rowFor ("rectangle", "Y", "y"),
        rowFor ("rectangle", "WIDTH", "width"),
        rowFor ("rectangle", "HEIGHT", "height"),

        rowFor ("line", "X1", "x1"),
        rowFor ("line", "Y1", "y1"),
        rowFor ("line", "X2", "x2"),
        rowFor ("line", "Y2", "y2"),
    };

    // The `ui` element itself.
    constexpr Target uiGeneralTargets[] =
    {
        row ("BG_IMAGE", "bgImage"),
    };

    // A `color` element of `keyboard`.
    constexpr Target keyboardColorTargets[] =
    {
        row ("LO_NOTE", "loNote"),
        row ("HI_NOTE", "hiNote"),
        row ("COLOR", "color"),
        row ("ENABLED", "enabled"),
    };

    // A `binding` element reached through a button state, a `cc`, a `note` or `velocity`.
    constexpr Target bindingElementTargets[] =
    {
        row ("ENABLED", "enabled", Conversion::boolean),
        row ("SEQ_INDEX", "seqIndex", Conversion::real32),
        row ("SEQ_PLAYBACK_RATE", "seqPlaybackRate", Conversion::real32),
        row ("SEQ_TRANSPOSE_WITH_ROOT_NOTE", "seqTransposeWithRootNote"),
        row ("SEQ_TRANSPOSE", "seqTranspose", Conversion::integer),
        row ("SEQ_TRACK_MIDI_INPUT_VELOCITY", "seqTrackMidiInputVelocity", Conversion::real32),
        row ("SEQ_LOOP_MODE", "seqLoopMode", Conversion::loopModeWord),
        row ("SEQ_TRIGGER_BEHAVIOR", "seqTriggerBehavior", Conversion::triggerBehaviorWord),
        // SEQ_FOLLOW_GLOBAL_TEMPO has a code but writes nothing.
    };

    // A `note` element of `midi`.
    constexpr Target midiNoteTargets[] =
    {
        row ("ENABLED", "enabled", Conversion::boolean),
    };

    // A `sequence` element; every other name restarts sequence players instead.
    constexpr Target noteSequenceTargets[] =
    {
        row ("RATE", "rate"),
    };

    // The `arpeggiator` element.
    constexpr Target arpeggiatorTargets[] =
    {
        row ("ARP_ENABLED", "enabled", Conversion::boolean),
        row ("ARP_ORDER", "arpOrder"),
        row ("ARP_OCTAVE_RANGE", "arpOctaveRange", Conversion::integer),
        row ("ARP_OCTAVE_MODE", "arpOctaveMode"),
        row ("ARP_STEP_COUNT", "arpStepCount", Conversion::integer),
        row ("ARP_GATE_LENGTH", "arpGateLength", Conversion::real32),
        row ("ARP_SYNC_DIVISION", "arpSyncDivision"),
        row ("ARP_FOLLOW_GLOBAL_TEMPO", "arpFollowGlobalTempo", Conversion::boolean),
        row ("ARP_RATE_MULTIPLIER", "arpRateMultiplier", Conversion::real32),
        row ("ARP_OVERRIDE_BPM", "arpOverrideBpm", Conversion::real32),
    };

    //==============================================================================
    int toInteger (const juce::var& value)
    {
        // A double outside the int range (or NaN) would make the plain cast undefined.
        if (value.isDouble())
        {
            // Only a var that holds a double comes this way. One that holds an int, a bool or text
            // goes to the plain cast at the end, where var does its own conversion.
            const auto number = static_cast<double> (value);

            // NaN has to be caught before the clamp. Comparisons with NaN are false, so jlimit
            // would find it neither below nor above the range and pass it on to the cast.
            if (std::isnan (number))
                return 0;

            // The clamp works on the double, since after the cast it would come too late. Both int
            // limits are exact as doubles, so a clamped number fits. The cast then drops the
            // fraction toward zero: 60.9 gives 60, -3.9 gives -3, and 1e12 gives 2147483647.
            // Infinity ends at a limit in the same way.
            return static_cast<int> (juce::jlimit (static_cast<double> (INT_MIN), static_cast<double> (INT_MAX), number));
        }

        // Here text is read as a number, so the text 64 gives the integer 64, and a bool gives 0
        // or 1.
        return static_cast<int> (value);
    }

    // Rounds a number to float precision but returns a double, the floating-point type a juce::var
    // can hold. The attribute then carries just what a float would read back from it: 0.1 becomes
    // 0.10000000149011612, while numbers a float holds exactly, such as 0.5 or 120, do not change.
    double toReal32 (const juce::var& value)
    {
        // Integers and numeric text are accepted as well, because var converts them to double at
        // this point. An int 2 goes on as 2.0.
        auto number = static_cast<double> (value);

        // Infinity and NaN are left alone: a float can hold both, and clamping would turn infinity
        // into FLT_MAX, an ordinary number. Finite numbers need the limit, because a double can
        // lie far beyond the range of a float, where the cast below has no defined result: 1e39
        // comes down to about 3.4e38.
        if (std::isfinite (number))
            number = juce::jlimit (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX), number);

        // The inner cast does the rounding; the outer one widens the result again and loses
        // nothing. Without the inner cast the full double would be stored, and the function would
        // do no more than clamp.
        return static_cast<double> (static_cast<float> (number));
    }
}

//==============================================================================
const std::unordered_map<juce::String, int>& QVBindingParameterTable::getParameterTable()
{
    // The lambda fills the map on the first call, and the map is kept for the rest of the run. A
    // function-local static is initialised once even when several threads arrive together, and
    // since the map is const afterwards, they can search it without a lock. Later calls only
    // return the reference.
    static const std::unordered_map<juce::String, int> table = []
    {
        std::unordered_map<juce::String, int> names;
        // Makes room for the names up front, so that the map does not have to rehash while it is
        // being filled.
        names.reserve ((size_t) numParameters);

        // Walks the codes upward from 1. Slot 0 stays out, so no entry of the map carries the 0
        // that getParameterCode returns for a failed search.
        for (int c = 1; c <= highestCode; ++c)
        {
            const auto name = parameterNames[(size_t) c];

            // The unused code has to stay out of the map, or a blank name would be found as a
            // parameter. emplace would keep the first entry if a key came twice, but the
            // static_assert above has already ruled out repeated names, so each code gets its
            // entry.
            if (! name.empty())
                names.emplace (juce::String (name.data(), name.size()), c);
        }

        return names;
    }();

    return table;
}

// Finds the code of a name written in any letter case: env_attack and ENV_ATTACK both give 10. An
// unknown name gives 0. No row has that code, so a failed lookup can be carried along like any
// other code, and findTarget will answer it with null.
int QVBindingParameterTable::getParameterCode (const juce::String& name)
{
    const auto& table = getParameterTable();
    // The keys are spelled as in parameterNames, which is all capitals, so converting the searched
    // name is enough. A name added there with a small letter in it could not be found through this
    // function, though getParameterName would still return it.
    const auto found = table.find (name.toUpperCase());
    return found != table.end() ? found->second : 0;
}

// The inverse of getParameterCode: 10 gives ENV_ATTACK, and ENV_ATTACK gives 10 again. This holds
// for each named code because no name repeats. Codes out of range, 0 and the unused code give an
// empty string.
juce::String QVBindingParameterTable::getParameterName (int code)
{
    // Guards the array access below, where a negative code would turn into a huge index when cast
    // to size_t. highestCode itself is allowed, since the array has one slot more than that
    // number.
    if (code < 1 || code > highestCode)
        return {};

    const auto name = parameterNames[(size_t) code];
    // A string_view does not promise a terminating zero, so the length is passed along with the
    // pointer. The empty slot is answered without using its pointer, which is null in a default
    // string_view.
    return name.empty() ? juce::String() : juce::String (name.data(), name.size());
}

//==============================================================================
std::span<const QVBindingParameterTable::Target> QVBindingParameterTable::getTargets (TargetKind kind) noexcept
{
    // The same code can lead to different attributes depending on the kind: PAN is written as
    // globalPan for the instrument, groupPan for a group and pan for a sample or oscillator. The
    // spans point into constant arrays that live as long as the program, so nothing is copied and
    // a caller may keep the result.
    switch (kind)
    {
        // The one table with a row that stops sequence players. Its other rows name attributes,
        // which QVBindingApplier has written on the `groups` element, the parent of the single
        // groups.
        case TargetKind::instrument:         return instrumentTargets;
        // AMP_VOLUME leads to modVolume here, while the instrument, sample and oscillator rows use
        // volume, and no row in this table writes an attribute called plain volume. GROUP_TUNING
        // differs as well: groupTuning here, but tuning on a sample or oscillator.
        case TargetKind::group:              return groupTargets;
        // One table serves both, as samples and oscillators take the same sound properties under
        // the same attribute names. A row added for one of them therefore applies to the other
        // too.
        case TargetKind::sampleOrOscillator: return sampleOrOscillatorTargets;
        // Shares no parameter with the group table or the sample and oscillator table. An element
        // can thus be tried for a sound property first and for an oscillator parameter second, as
        // QVBindingApplier does, without two rows competing for one code.
        case TargetKind::oscillator:         return oscillatorTargets;
        // Each row here names an effect type, so the code alone does not decide and findTarget
        // needs the element's type as well. FX_THRESHOLD, for one, has rows for limiter,
        // wave_folder and compressor, and none for the rest.
        case TargetKind::effect:             return effectTargets;
        // ENABLED fits a modulator of any type, while the other rows depend on the type: FREQUENCY
        // exists for lfo and random, but an envelope has no row for it.
        case TargetKind::modulator:          return modulatorTargets;
        // The bus's own volume has a separate parameter, BUS_VOLUME; AMP_VOLUME finds no row for
        // this kind. The output rows use the same attribute names as those for groups, samples and
        // oscillators.
        case TargetKind::bus:                return busTargets;
        // AMP_VOLUME and TAG_VOLUME both write volume, so a tag binding may use either name, and
        // the later write stays when both are used on one tag.
        case TargetKind::tag:                return tagTargets;
        // VISIBLE holds for an element of any type. The rows for labeled-knob, labeledKnob and
        // control are the same apart from the type, so a change to one set has to be repeated in
        // the other two if the three are to keep behaving alike.
        case TargetKind::uiControl:          return uiControlTargets;
        case TargetKind::uiGeneral:          return uiGeneralTargets;
        case TargetKind::keyboardColor:      return keyboardColorTargets;
        // The two word conversions occur in this table alone: SEQ_LOOP_MODE and
        // SEQ_TRIGGER_BEHAVIOR are stored as words, where the other sequence settings are stored
        // as numbers.
        case TargetKind::bindingElement:     return bindingElementTargets;
        // A `note` element itself can be switched on or off and nothing more. Changes to a binding
        // inside it go through the bindingElement rows instead.
        case TargetKind::midiNote:           return midiNoteTargets;
        // RATE is the one parameter written on a sequence. QVBindingApplier::applyNoteSequence
        // takes a null result for this kind as the sign to trigger a player, so a row added here
        // makes its parameter write an attribute and no longer start or stop anything.
        case TargetKind::noteSequence:       return noteSequenceTargets;
        // ARP_ENABLED writes plain enabled, without the arp prefix that the other attributes in
        // this table have.
        case TargetKind::arpeggiator:        return arpeggiatorTargets;
    }

    // With no default case above, a compiler that checks switches over enums can point out a
    // TargetKind that was given no table. A value without a case comes here and yields an empty
    // span, which makes findTarget return null.
    return {};
}

// Returns the row for a code on one kind of element, or null when that kind, or that type of it,
// does not have the parameter. FX_FILTER_GAIN with the type peak leads to gain, while the same
// code with lowpass finds nothing. Null is a normal answer that a caller has to test for. A row
// that is found is a constant of the program, so the pointer stays valid.
const QVBindingParameterTable::Target* QVBindingParameterTable::findTarget (int code, TargetKind kind,
                                                                            juce::StringRef elementType) noexcept
{
    // The code is compared first, a cheap integer test, and text only when the code fits and the
    // row names a type. The null test has to come before a StringRef is made from the pointer, as
    // StringRef needs real text. The first match wins, so a row for any type placed above a typed
    // row with the same code would hide it.
    for (const auto& target : getTargets (kind))
        if (target.code == code && (target.elementType == nullptr || elementType == juce::StringRef (target.elementType)))
            return &target;

    return nullptr;
}

// Finds the attribute of one harmonic partial, counting from 0: index 0 gives
// harmonicPartial1Level and index 63 gives harmonicPartial64Level. It complements the row for
// OSCILLATOR_HARMONIC_PARTIAL_LEVEL, which has no attribute of its own because the partial is
// known only when a value is applied. Null means that there is no such partial.
const char* QVBindingParameterTable::getHarmonicPartialLevelAttribute (int partialIndex) noexcept
{
    // Matches the 64 numbered partial names in parameterNames and their rows in oscillatorTargets.
    // Further partials would need entries in both places before this number could go up.
    constexpr int numPartials = 64;

    // Needed because the neighbouring codes belong to other parameters. Index 64 would give 83 +
    // 64 = 147, the code of OSCILLATOR_FM_ALGORITHM, and its attribute would be returned as if it
    // were a partial's level. Index -1 would give 82, OSCILLATOR_FORMANT_3_BW.
    if (partialIndex < 0 || partialIndex >= numPartials)
        return nullptr;

    // The sum works only while the numbered partial names hold consecutive codes in rising order,
    // 83 to 146: index 4 gives 87, the code of partial 5. The first code is looked up by name
    // while compiling, so the block may move as a whole without a change here, but no name may be
    // put inside it.
    const auto* target = findTarget (code ("OSCILLATOR_HARMONIC_PARTIAL_1_LEVEL") + partialIndex, TargetKind::oscillator);
    // The codes 83 to 146 each have a row with an attribute, so a null target here would mean that
    // a partial's row had been taken out of oscillatorTargets.
    return target != nullptr ? target->attribute : nullptr;
}

// Turns a value into the form its attribute stores, as the row's conversion asks. The type of the
// result matters as much as the number: depending on the row, the element ends up holding a bool,
// an int, a double or a word. The argument itself is not changed.
juce::var QVBindingParameterTable::convertValue (const juce::var& value, Conversion conversion)
{
    switch (conversion)
    {
        // The default for row and rowFor. Whatever type arrives is kept, text included, as
        // attributes such as path and text need.
        case Conversion::asIs:    return value;
        // A number other than 0 counts as true, so a control value of 0.3 switches an element on.
        // What is stored is the bool, not the 0.3.
        case Conversion::boolean: return static_cast<bool> (value);
        // Used for notes, velocities and counts, among others. It truncates and does not round: a
        // value of 63.99 from a control becomes 63, and 64 is reached only at 64.0.
        case Conversion::integer: return toInteger (value);
        // The result stays a floating-point value even when it is whole: SEQ_INDEX, which uses
        // this conversion, stores 2 as 2.0.
        case Conversion::real32:  return toReal32 (value);

        // A binding element reads these attributes as words only, so a number is written
        // as its word and reads back as the same code. Text is left for the reader to judge.
        case Conversion::loopModeWord:
        {
            // Text passes unchanged, whether or not it is one of the four words below. Without
            // this test toInteger would read a word such as reverse as 0, and the number 0 would
            // be written in place of the word.
            if (value.isString())
                return value;

            // mode is declared in the switch so that the default case can return the same integer.
            // The fraction is gone by then: 2.7 becomes 2 and gives reverse.
            switch (const auto mode = toInteger (value))
            {
                // The words begin at 1. A value of 0 has none, so it takes the default and is
                // written as the number 0.
                case 1:  return "forward";
                case 2:  return "reverse";
                case 3:  return "random";
                case 4:  return "random_no_repeat";
                default: return mode; // no word: reads back as no loop mode, as the number would
            }
        }

        case Conversion::triggerBehaviorWord:
        {
            // As with loop modes, a word already given is kept. Read as a number, midi_key would
            // become 0 and so turn into on, the wrong behaviour.
            if (value.isString())
                return value;

            // Here each number leads to a word, unlike for loop modes: 0 gives on, 1 gives off,
            // and the rest, negative numbers included, give midi_key. Truncation comes first, so
            // 0.9 counts as 0 and gives on, and so does NaN, which toInteger turns into 0.
            switch (toInteger (value))
            {
                case 0:  return "on";
                case 1:  return "off";
                default: return "midi_key";
            }
        }
    }

    // The cases above all return, so only a conversion without a case comes here, and its value is
    // passed on unchanged. The line also gives the function a result on each path, as an enum
    // variable may hold a value that has no case.
    return value;
}

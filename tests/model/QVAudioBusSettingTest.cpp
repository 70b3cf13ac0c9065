/*
 * Checks the number that parseOutputTargetName gives for an output's name, with bus names allowed
 * and not allowed. 0 stands for a name that is not accepted.
 */
#include "model/QVAudioBusSetting.h"

#include <gtest/gtest.h>

TEST (QVAudioBusSetting, OutputTargetNamesAreMatchedIgnoringCase)
{
    struct Case { const char* text; int withBuses; int withoutBuses; };

    // The numbers run on without gaps: the main output is 1, AUX_STEREO_OUTPUT_n is n + 1 (2 to
    // 17) and BUS_n is n + 17 (18 to 33). Without buses, BUS_n gives 0 and the other names keep
    // their numbers.
    const Case cases[] = {
        { "MAIN_OUTPUT",           1,  1 },
        { "main_output",           1,  1 },
        { "Aux_Stereo_Output_1",   2,  2 },
        { "AUX_STEREO_OUTPUT_16",  17, 17 },
        { "AUX_STEREO_OUTPUT_17",  0,  0 },
        { "bus_1",                 18, 0 },
        { "BUS_16",                33, 0 },
        { "BUS_0",                 0,  0 },
        { "NO_OUTPUT",             0,  0 },
        { "",                      0,  0 },
        { " MAIN_OUTPUT",          0,  0 },
        // The number only as written 1 to 16.
        { "BUS_01",                0,  0 },
        { "BUS_",                  0,  0 },
        { "BUS_1x",                0,  0 },
        { "BUS_+1",                0,  0 },
        { "AUX_STEREO_OUTPUT_100", 0,  0 },
        { "AUX_STEREO_OUTPUT_ 1",  0,  0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (QVAudioBusSetting::parseOutputTargetName (c.text, true), c.withBuses) << c.text;
        EXPECT_EQ (QVAudioBusSetting::parseOutputTargetName (c.text, false), c.withoutBuses) << c.text;
    }
}

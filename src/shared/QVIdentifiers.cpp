#include "shared/QVIdentifiers.h"

#include "shared/QVSyncDivisions.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// The table and the lookup tables are built before every ordinary static object of the
// program (whatever translation unit it is in and whatever order the linker chose), so
// other static initialisers and destructors may read them. Nothing they need from JUCE
// depends on static-initialisation order: the string pool behind juce::Identifier and the
// division names are function-local statics, made on first use.
#if defined (_MSC_VER)
 #pragma warning (disable: 4073)
 #pragma init_seg (lib)
 #define QV_IDENTIFIERS_EARLY_INIT
#else
 #define QV_IDENTIFIERS_EARLY_INIT __attribute__ ((init_priority (101)))
#endif

namespace QVIdentifiers::detail
{
    namespace
    {
        // family[i] = prefix + (first + i) + suffix, the number in decimal.
        void fillFamily (juce::Identifier* family, int size, int first, const juce::String& prefix, const juce::String& suffix)
        {
            for (int i = 0; i < size; ++i)
                family[i] = juce::Identifier (prefix + juce::String (first + i) + suffix);
        }
    }

    Table::Table()
        : syncDivisionNames (QVSyncDivisions::getNames())
    {
        fillFamily (loCC, numControllers, 0, "loCC", {});
        fillFamily (hiCC, numControllers, 0, "hiCC", {});
        fillFamily (onLoCC, numControllers, 0, "onLoCC", {});
        fillFamily (onHiCC, numControllers, 0, "onHiCC", {});
        fillFamily (harmonicPartialLevel, numHarmonicPartials, 1, "harmonicPartial", "Level");
        fillFamily (formantFreq, numFormants, 1, "formant", "Freq");
        fillFamily (formantBw, numFormants, 1, "formant", "Bw");

       #define QV_IDENTIFIERS_FILL_FM_FAMILY(parameter, ...)  fillFamily (fmOp##parameter, numFmOperators, 1, "fmOp", #parameter);
        QV_IDENTIFIERS_FM_OPERATOR_PARAMETERS (QV_IDENTIFIERS_FILL_FM_FAMILY, )
       #undef QV_IDENTIFIERS_FILL_FM_FAMILY

        for (int k = 1; k <= numFmOperators; ++k)
        {
            const auto op = "fmOp" + juce::String (k);
            fillFamily (fmOpEgRate[k - 1], numFmEnvelopeStages, 1, op + "EgRate", {});
            fillFamily (fmOpEgLevel[k - 1], numFmEnvelopeStages, 1, op + "EgLevel", {});
        }

        fillFamily (outputTarget, numOutputs, 1, "output", "Target");
        fillFamily (outputVolume, numOutputs, 1, "output", "Volume");
    }

    const Table table QV_IDENTIFIERS_EARLY_INIT;

    const juce::dsp::LookupTableTransform<float> tanhTableStorage QV_IDENTIFIERS_EARLY_INIT
        { [] (float x) { return std::tanh (x); }, -20.0f, 20.0f, 1024 };

    const juce::dsp::LookupTableTransform<float> fastTanhTableStorage QV_IDENTIFIERS_EARLY_INIT
        { [] (float x) { return fastTanh (x); }, -20.0f, 20.0f, 1024 };

    const juce::dsp::LookupTableTransform<float> atanhTableStorage QV_IDENTIFIERS_EARLY_INIT
        { [] (float x) { return std::atanh (x); }, 0.001f, 0.999f, 1024 };
}

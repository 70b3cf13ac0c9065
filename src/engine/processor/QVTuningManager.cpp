#include "engine/processor/QVTuningManager.h"

QVTuningManager::QVTuningManager()
{
    resetToStandardTuning();
}

const juce::String& QVTuningManager::getBuiltInScaleText()
{
    static const juce::String text ("! 12 Tone Equal Temperament.scl\n"
                                    "!\n"
                                    "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts\n"
                                    " 12\n"
                                    "!\n"
                                    " 100.00000\n"
                                    " 200.00000\n"
                                    " 300.00000\n"
                                    " 400.00000\n"
                                    " 500.00000\n"
                                    " 600.00000\n"
                                    " 700.00000\n"
                                    " 800.00000\n"
                                    " 900.00000\n"
                                    " 1000.00000\n"
                                    " 1100.00000\n"
                                    " 2/1\n");
    return text;
}

void QVTuningManager::resetToStandardTuning()
{
    scaleName = "Scale from patch";
    scaleFile = {};
    keyboardMappingFile = {};
    a4Frequency = 440.0f;
}

#include "engine/effects/QVEffectFactory.h"

#include "engine/effects/QVGainProcessor.h"
#include "snapshot/QVEffectParameters.h"

const char* QVEffectFactory::getProcessorName (int typeCode) noexcept
{
    switch (typeCode)
    {
        case QVEffectValues::chorus:            return "Chorus";
        case QVEffectValues::convolution:       return "Convolution";
        case QVEffectValues::delay:             return "Delay";
        case QVEffectValues::gainEffect:        return "Gain";
        case QVEffectValues::lowpass:
        case QVEffectValues::bandpass:
        case QVEffectValues::highpass:          return "Filter";
        case QVEffectValues::lowpass1Pole:      return "OnePoleLowPass";
        case QVEffectValues::phaser:            return "Phaser";
        case QVEffectValues::reverb:            return "Reverb";
        case QVEffectValues::waveFolder:        return "WaveFolder";
        case QVEffectValues::waveShaper:        return "WaveShaper";
        case QVEffectValues::peak:
        case QVEffectValues::notch:
        case QVEffectValues::lowShelf:
        case QVEffectValues::highShelf:         return "EQ";
        case QVEffectValues::pitchShiftEffect:  return "PitchShift";
        case QVEffectValues::stereoSimulator:   return "StereoSimulator";
        case QVEffectValues::bitCrusher:        return "BitCrusher";
        case QVEffectValues::compressor:        return "Compressor";
        case QVEffectValues::stutter:           return "Gate";
        default:                                 return nullptr;
    }
}

std::unique_ptr<QVModulatableProcessorBase> QVEffectFactory::createProcessor (int typeCode, QVTempoManager&)
{
    switch (typeCode)
    {
        case QVEffectValues::gainEffect:  return std::make_unique<QVGainProcessor>();
        default:                           return nullptr;
    }
}

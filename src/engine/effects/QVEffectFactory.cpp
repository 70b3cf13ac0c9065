#include "engine/effects/QVEffectFactory.h"

#include "engine/effects/QVGainProcessor.h"
#include "model/QVEffectSetting.h"

const char* QVEffectFactory::getProcessorName (int typeCode) noexcept
{
    switch (typeCode)
    {
        case QVEffectSetting::chorus:            return "Chorus";
        case QVEffectSetting::convolution:       return "Convolution";
        case QVEffectSetting::delay:             return "Delay";
        case QVEffectSetting::gainEffect:        return "Gain";
        case QVEffectSetting::lowpass:
        case QVEffectSetting::bandpass:
        case QVEffectSetting::highpass:          return "Filter";
        case QVEffectSetting::lowpass1Pole:      return "OnePoleLowPass";
        case QVEffectSetting::phaser:            return "Phaser";
        case QVEffectSetting::reverb:            return "Reverb";
        case QVEffectSetting::waveFolder:        return "WaveFolder";
        case QVEffectSetting::waveShaper:        return "WaveShaper";
        case QVEffectSetting::peak:
        case QVEffectSetting::notch:
        case QVEffectSetting::lowShelf:
        case QVEffectSetting::highShelf:         return "EQ";
        case QVEffectSetting::pitchShiftEffect:  return "PitchShift";
        case QVEffectSetting::stereoSimulator:   return "StereoSimulator";
        case QVEffectSetting::bitCrusher:        return "BitCrusher";
        case QVEffectSetting::compressor:        return "Compressor";
        case QVEffectSetting::stutter:           return "Gate";
        default:                                 return nullptr;
    }
}

std::unique_ptr<QVModulatableProcessorBase> QVEffectFactory::createProcessor (int typeCode, QVTempoManager&)
{
    switch (typeCode)
    {
        case QVEffectSetting::gainEffect:  return std::make_unique<QVGainProcessor>();
        default:                           return nullptr;
    }
}

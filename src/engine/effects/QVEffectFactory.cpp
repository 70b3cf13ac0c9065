/*
 * Maps an effect type code to a processor name, to a kind number and to a new processor, through
 * three switches over the same set of codes. They have to stay in step: an effect added to one
 * needs its case in the other two, and codes grouped in one switch are grouped alike in the
 * others. A chain can thus compare names or kinds to decide whether a processor can stay, and
 * create one only when it can't. The functions keep no state.
 */
#include "engine/effects/QVEffectFactory.h"

#include "engine/effects/QVBitCrusherProcessor.h"
#include "engine/effects/QVChorusProcessor.h"
#include "engine/effects/QVCompressorProcessor.h"
#include "engine/effects/QVConvolutionProcessor.h"
#include "engine/effects/QVDelayProcessor.h"
#include "engine/effects/QVEQProcessor.h"
#include "engine/effects/QVFilterProcessor.h"
#include "engine/effects/QVGainProcessor.h"
#include "engine/effects/QVOnePoleLowPassFilterProcessor.h"
#include "engine/effects/QVPhaserProcessor.h"
#include "engine/effects/QVReverbProcessor.h"
#include "engine/effects/QVStereoSimulatorProcessor.h"
#include "engine/effects/QVStkPitchShiftProcessor.h"
#include "engine/effects/QVStutterProcessor.h"
#include "engine/effects/QVWaveFolderProcessor.h"
#include "engine/effects/QVWaveShaperProcessor.h"
#include "snapshot/QVEffectParameters.h"

// The names are string literals, so the caller owns nothing and the pointers stay valid. Each has
// to match what getName of the created class returns, as "EQ" does for QVEQProcessor; otherwise a
// comparison by name would not recognise a processor that could be kept. Check for nullptr before
// making a string of the result.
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
        // The name differs from that of the type code and the class, so a search for "Stutter"
        // does not find it.
        case QVEffectValues::stutter:           return "Gate";
        default:                                 return nullptr;
    }
}

// Gives the same grouping as the names, but as an integer, so comparing two slots needs no string
// comparison.
int QVEffectFactory::getProcessorKind (int typeCode) noexcept
{
    switch (typeCode)
    {
        case QVEffectValues::gainEffect:
        case QVEffectValues::bitCrusher:
        case QVEffectValues::compressor:
        case QVEffectValues::stutter:
        case QVEffectValues::phaser:
        case QVEffectValues::pitchShiftEffect:
        case QVEffectValues::stereoSimulator:
        case QVEffectValues::convolution:
        case QVEffectValues::chorus:
        case QVEffectValues::delay:
        case QVEffectValues::lowpass1Pole:
        case QVEffectValues::reverb:
        case QVEffectValues::waveFolder:
        // A type with a processor class of its own is its own kind.
        case QVEffectValues::waveShaper:        return typeCode;
        case QVEffectValues::lowpass:
        case QVEffectValues::bandpass:
        // Shared processors take one of their type codes as the kind. Going from bandpass to
        // highpass therefore leaves the kind at lowpass, and the slot's processor still fits.
        case QVEffectValues::highpass:          return QVEffectValues::lowpass;
        case QVEffectValues::peak:
        case QVEffectValues::notch:
        case QVEffectValues::lowShelf:
        // A notch and a high shelf both give peak here, just as both are named "EQ".
        case QVEffectValues::highShelf:         return QVEffectValues::peak;
        default:                                 return 0;
    }
}

// Every kind made here has its kind number above.
std::unique_ptr<QVModulatableProcessorBase> QVEffectFactory::createProcessor (int typeCode, QVTempoManager& tempoManager)
{
    // The caller owns the result. A new processor is not ready to run yet: the EQ has no
    // coefficients and the delay no line until prepareToPlay.
    switch (typeCode)
    {
        case QVEffectValues::gainEffect:        return std::make_unique<QVGainProcessor>();
        case QVEffectValues::bitCrusher:        return std::make_unique<QVBitCrusherProcessor>();
        case QVEffectValues::compressor:        return std::make_unique<QVCompressorProcessor>();
        case QVEffectValues::stutter:           return std::make_unique<QVStutterProcessor>();
        case QVEffectValues::phaser:            return std::make_unique<QVPhaserProcessor>();
        case QVEffectValues::pitchShiftEffect:  return std::make_unique<QVStkPitchShiftProcessor>();
        case QVEffectValues::stereoSimulator:   return std::make_unique<QVStereoSimulatorProcessor>();
        case QVEffectValues::convolution:       return std::make_unique<QVConvolutionProcessor>();
        case QVEffectValues::chorus:            return std::make_unique<QVChorusProcessor>();
        // The delay registers with the tempo manager in its constructor and keeps a reference to
        // it, so the manager has to outlive the processor.
        case QVEffectValues::delay:             return std::make_unique<QVDelayProcessor> (tempoManager);
        case QVEffectValues::lowpass:
        case QVEffectValues::bandpass:
        case QVEffectValues::highpass:          return std::make_unique<QVFilterProcessor>();
        case QVEffectValues::lowpass1Pole:      return std::make_unique<QVOnePoleLowPassFilterProcessor>();
        case QVEffectValues::reverb:            return std::make_unique<QVReverbProcessor>();
        case QVEffectValues::waveFolder:        return std::make_unique<QVWaveFolderProcessor>();
        case QVEffectValues::waveShaper:        return std::make_unique<QVWaveShaperProcessor>();
        case QVEffectValues::peak:
        case QVEffectValues::notch:
        case QVEffectValues::lowShelf:
        // The type code is not passed on. A new EQ starts as a peak filter and takes its actual
        // shape from the type code in its settings, when applySettings runs.
        case QVEffectValues::highShelf:         return std::make_unique<QVEQProcessor>();
        // Codes that end here also have a null name and kind 0, so either can be tested beforehand
        // without creating anything.
        default:                                return nullptr;
    }
}

#pragma once

#include "engine/voice/QVSamplerOwner.h"
#include "model/QVInstrumentOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QVAudioParameterFloat;
class QVDatabase;
class QVInstrument;
class QVMPESampler;
class QVTuningManager;

// What the file manager and the parts it hands its work to need of the processor that owns
// them, beyond what the instrument model and the sampler need of it (the sampler sounds, the
// sequence players, the wave cache, the file manager itself, the settings file, the velocity
// and MPE-curve settings): loading sits below the processor, so it reaches it only through
// this. The processor implements it; there is one per processor, alive as long as the file
// manager. Message thread unless a function says.
class QVFileManagerOwner : public QVInstrumentOwner,
                           public QVSamplerOwner
{
public:

    // The plug-in processor itself, for what the host sees of a load: its wrapper type,
    // its parameters and whether its processing is suspended.
    virtual juce::AudioProcessor& getAudioProcessor() noexcept = 0;

    // The preset's root element (a load replaces it), the user-settings tree and the undo
    // history a load clears.
    virtual juce::ValueTree& getPresetTree() noexcept = 0;
    virtual juce::ValueTree& getUserSettingsTree() noexcept = 0;
    virtual juce::UndoManager& getUndoManager() noexcept = 0;

    // The model a load fills and the sound parts it resets or configures.
    virtual QVInstrument& getInstrument() noexcept = 0;
    virtual QVMPESampler& getSampler() noexcept = 0;
    virtual QVTuningManager& getTuningManager() noexcept = 0;

    // The library database, for the clients above loading that hold only this owner.
    virtual QVDatabase& getDatabase() noexcept = 0;

    // Read the velocity and MPE-curve settings from the settings file again, and apply the
    // MIDI input settings of the settings file and the preset.
    virtual void loadVelocityPreprocessorSettings() = 0;
    virtual void loadMPECurveSettings() = 0;
    virtual void applyMidiInputSettings() = 0;

    // A load replaced the preset tree: the processor listens to the new one.
    virtual void listenToPresetTree() = 0;

    // Main Volume, Main Tuning and the generic parameters, in that order; nullptr past them.
    virtual QVAudioParameterFloat* getHostParameter (int index) const = 0;

    // What follows the host parameters' moves into their bound preset properties.
    virtual juce::AudioProcessorParameter::Listener& getHostParameterListener() noexcept = 0;

    // Reconfigures the part of the parameter that the control's property concerns.
    virtual void configureParameterFromControl (QVAudioParameterFloat& parameter, const juce::ValueTree& control,
                                                const juce::Identifier& property, const juce::String& defaultName) = 0;

    // Any thread.
    virtual bool isShuttingDown() const noexcept = 0;

    // True once the start-up delay has passed since the processor was built.
    virtual bool isOutOfStartupEmbargo() const noexcept = 0;

    //==============================================================================
    // Which preset property each host parameter mirrors: entry i belongs to parameter i.
    // Filled by every preset load, emptied by every unload; message thread only.
    struct HostParameterBinding
    {
        juce::ValueTree tree;
        juce::Identifier property;
    };

    juce::Array<HostParameterBinding> hostParameterBindings;

    // Editor geometry kept here between openings, and restored with a host state.
    int editorWidth = 812, editorHeight = 375;
    bool editorGeometryRestored = false;

    // A preset's own MIDI input channel; -1 when it gives none.
    int presetMidiInputChannel = -1;
};

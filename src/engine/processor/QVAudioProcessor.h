#pragma once

#include "engine/processor/QVArpeggiator.h"
#include "engine/processor/QVLimiterProcessor.h"
#include "engine/processor/QVTempoManager.h"
#include "engine/voice/QVMPESampler.h"
#include "loading/QVFileManager.h"
#include "loading/QVWaveCache.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The instrument's audio processor: owns the engine and the model for the whole run.
class QVAudioProcessor : public juce::AudioProcessor
{
public:
    QVAudioProcessor();
    ~QVAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The instrument settings file ("Quorvantelisk.xml" in the user's settings folder).
    static juce::PropertiesFile::Options instrumentSettingsOptions();

    juce::UndoManager& getUndoManager() noexcept        { return undoManager; }
    QVWaveCache& getWaveCache() noexcept                { return waveCache; }

    // The preset's root element, the instrument model's root. A preset load replaces it.
    juce::ValueTree& getPresetTree() noexcept           { return presetTree; }

    QVInstrument& getInstrument() noexcept              { return instrument; }
    QVFileManager& getFileManager() noexcept            { return fileManager; }
    QVTempoManager& getTempoManager() noexcept          { return tempoManager; }
    QVMPESampler& getSampler() noexcept                 { return sampler; }
    QVArpeggiator& getArpeggiator() noexcept            { return arpeggiator; }
    QVLimiterProcessor& getLimiter() noexcept           { return limiter; }

private:
    // Built in this order and destroyed in reverse: the model before the engine objects
    // that read it, the wave cache before the sounds that hold its files.
    juce::UndoManager undoManager;
    QVWaveCache waveCache { *this };
    juce::ValueTree presetTree { QVIdentifiers::Quorvantelisk };
    QVInstrument instrument { *this, &undoManager, presetTree };
    QVFileManager fileManager { *this };
    QVTempoManager tempoManager;
    QVMPESampler sampler { *this, instrument };
    QVArpeggiator arpeggiator { tempoManager, sampler };
    QVLimiterProcessor limiter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessor)
};

// The plug-in factory: the logger's threshold is 200 while the processor is built, so
// the early info lines of its construction are always written.
juce::AudioProcessor* createPluginFilterOfType (juce::AudioProcessor::WrapperType type);

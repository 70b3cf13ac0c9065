#pragma once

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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessor)
};

// The plug-in factory: the logger's threshold is 200 while the processor is built, so
// the early info lines of its construction are always written.
juce::AudioProcessor* createPluginFilterOfType (juce::AudioProcessor::WrapperType type);

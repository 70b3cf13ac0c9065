#include "engine/processor/QVAudioProcessor.h"

#include "model/QVLogger.h"
#include "model/QVOpenFileLimit.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <mutex>

QVAudioProcessor::QVAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true))
{
    static std::once_flag openFileLimitRaised;
    std::call_once (openFileLimitRaised, [] { raiseOpenFileLimit(); });

    juce::PropertiesFile settings (instrumentSettingsOptions());
    QVLogger::getInstance()->minimumLevel = settings.getBoolValue ("detailedLoggingEnabled", false) ? 200 : 300;

    instrument.ensureTopLevelElements();
}

QVAudioProcessor::~QVAudioProcessor()
{
    QVLogger::deleteInstance();
}

juce::PropertiesFile::Options QVAudioProcessor::instrumentSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorvantelisk";
    options.filenameSuffix = "xml";
    options.folderName = "";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

void QVAudioProcessor::prepareToPlay (double, int) {}

void QVAudioProcessor::releaseResources() {}

bool QVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void QVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* QVAudioProcessor::createEditor()
{
    return new QVAudioProcessorEditor (*this);
}

void QVAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void QVAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* createPluginFilterOfType (juce::AudioProcessor::WrapperType)
{
    QVLogger::getInstance()->minimumLevel = 200;
    return new QVAudioProcessor();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
}

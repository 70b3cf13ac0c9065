#pragma once

#include <juce_data_structures/juce_data_structures.h>

class QVArpeggiator;
class QVFileManager;
class QVLimiterProcessor;
class QVPresetContext;
class QVSamplerSounds;
class QVSequenceManager;
class QVWaveCache;

// What the instrument model needs from the processor that owns it: the model sits below
// the processor, so it reaches it only through this. The processor implements it; there is
// one per processor, alive as long as the model. Message thread unless a function says.
class QVInstrumentOwner
{
public:
    virtual ~QVInstrumentOwner() = default;

    // The sound parts the model configures: the zones' compiled snapshot, the arpeggiator,
    // the limiter and the sequence players.
    virtual QVSamplerSounds& getSamplerSounds() noexcept = 0;
    virtual QVArpeggiator& getArpeggiator() noexcept = 0;
    virtual QVLimiterProcessor& getLimiter() noexcept = 0;
    virtual QVSequenceManager& getSequenceManager() noexcept = 0;

    // The files the zones play, and the file manager that loads the preset: the model
    // itself reaches the file manager only as its preset context (the effect and bus
    // settings read their files and record their problems through it); the whole file
    // manager is for the layers above the model.
    virtual QVWaveCache& getWaveCache() noexcept = 0;
    virtual QVFileManager& getFileManager() noexcept = 0;
    virtual QVPresetContext& getPresetContext() noexcept = 0;

    // Where a preset's relative sample paths are looked for: the preset's folder, the
    // folder of the preset file itself (empty unless it is a local file) and the sample
    // folder, which remembers where the last sample was found. A zone opens its files
    // on whichever thread loads them, so these are for any thread, as the file manager's
    // own are.
    virtual juce::File getPresetFolder() const = 0;
    virtual juce::File getPresetFileFolder() const = 0;
    virtual juce::File getSamplePath() const = 0;
    virtual void rememberSampleFolder (const juce::File& folder) = 0;

    // True from the start of a preset load to its end. Any thread.
    virtual bool isPresetLoadInProgress() const noexcept = 0;

    // The user's settings file (nullptr when there is none), which the instrument's editors
    // read and write, and whether the preset editor's first-drop wizard shows (saved at once).
    virtual juce::PropertiesFile* getUserSettings() noexcept = 0;
    virtual void setShowFirstDropWizard (bool show) = 0;
};

/*
 * Checks the audio processor as a whole: its buses and host parameters, the settings it reads when
 * built and stores again, and what processBlock() does with audio and MIDI. A processor reads the
 * settings file during construction, so tests that depend on settings write or delete that file
 * first and build the processor afterwards. The processing tests share a fixture prepared for 48
 * kHz and blocks of 256 samples; they pass blocks by hand and read levels, statistics and sampler
 * state. A last fixture turns the MIDI output on, so that the events left in the buffer show what
 * reached the synthesiser.
 */
#include "plugin/QVAudioProcessor.h"
#include "shared/QVHelpers.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVLoggerTestHelpers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // The path a QVAudioProcessor takes its settings from; a processor built while this file
    // exists starts with its values.
    juce::File settingsFile()  { return getSettingsDirectory().getChildFile ("Quorvantelisk.xml"); }

    // Writes the instrument's settings file for the processors a test builds, and removes it
    // again, so no other test sees its settings.
    using Settings = std::vector<std::pair<const char*, juce::var>>;

    class ScopedSettingsFile
    {
    public:
        explicit ScopedSettingsFile (const Settings& values)
        {
            // The options come from a store that is never asked for its settings, so the file is
            // written in the form the processor reads without that store opening it.
            juce::PropertiesFile file (settingsFile(), QVApplicationProperties ("Quorvantelisk.xml").getOptions());

            for (const auto& [key, value] : values)
                file.setValue (key, value);

            file.save();
        }

        // A processor declared after this object is destroyed before it, so whatever it saves on
        // its way out is deleted here too.
        ~ScopedSettingsFile()  { settingsFile().deleteFile(); }

    private:
        JUCE_DECLARE_NON_COPYABLE (ScopedSettingsFile)
    };

    struct ProcessorPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        // Empty until a test fills it, as with a host that reports no position.
        juce::Optional<PositionInfo> position;
    };

    // A buffer of channel pairs (2 for the stand-alone layout) of blocks of 256 samples.
    juce::AudioBuffer<float> makeBlock (int numChannels = 2, int numSamples = 256)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        return buffer;
    }

    bool isSilent (const juce::AudioBuffer<float>& buffer)
    {
        // The comparison is with exactly 0, so even a tiny residue counts as sound.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            if (buffer.getMagnitude (channel, 0, buffer.getNumSamples()) != 0.0f)
                return false;

        return true;
    }

    // A preview clip the sampler plays over the output: a constant level.
    std::shared_ptr<QVMPESampler::PreviewBuffer> constantClip (float level, int length, double sampleRate, bool loop)
    {
        auto clip = std::make_shared<QVMPESampler::PreviewBuffer>();
        // The clip has a single channel; the preview tests expect to find it in both output
        // channels.
        clip->audio.setSize (1, length);
        juce::FloatVectorOperations::fill (clip->audio.getWritePointer (0), level, length);
        clip->sampleRate = sampleRate;
        clip->loop = loop;
        return clip;
    }

    class QVAudioProcessorTest : public qvtest::InstrumentFixture
    {
    protected:
        // These tests read the engine's output levels as they are; the output limiter, which
        // reshapes them, has its own tests.
        void SetUp() override
        {
            processor->prepareToPlay (48000.0, 256);
            processor->getLimiter().setEnabled (false);
        }

        void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            processor->processBlock (buffer, midi);
        }
    };
}

//==============================================================================
TEST (QVAudioProcessorConstruction, HasItsNameBusesAndThirtyFourHostParameters)
{
    QVAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Quorvantelisk");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    // One main bus and 16 auxiliary ones. The auxiliary buses start disabled but keep stereo as
    // their default layout.
    ASSERT_EQ (processor.getBusCount (false), 17);
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Main Output");
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    for (int n = 1; n <= 16; ++n)
    {
        EXPECT_EQ (processor.getBus (false, n)->getName(), "Aux Output " + juce::String (n));
        EXPECT_FALSE (processor.getBus (false, n)->isEnabled()) << n;
        EXPECT_EQ (processor.getBus (false, n)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 34);

    struct Expected { const char* id; const char* name; float start, end, interval, defaultValue; const char* label; };

    // The volume parameter holds a linear gain, not decibels, although its label says dB: the
    // default 1.0 is 0 dB and the top is 10^(24 / 20) = 15.848933, or 24 dB.
    const Expected fixed[] = {
        { "mainVolume", "Main Volume", 0.0f, 15.848933f, 1e-07f, 1.0f, "dB" },
        { "mainTuning", "Main Tuning", -36.0f, 36.0f, 0.01f, 0.0f, "semitones" },
    };

    // The first two parameters have names and ranges of their own. The other 32 are alike and
    // numbered from zero, so the index is shifted by two: parameter 2 is param000 and parameter 33
    // is param031.
    for (int i = 0; i < 34; ++i)
    {
        auto* parameter = processor.getHostParameter (i);
        ASSERT_NE (parameter, nullptr) << i;

        const auto expected = i < 2 ? fixed[i]
                                    : Expected { nullptr, "", 0.0f, 1.0f, 0.01f, 0.0f, "" };
        const auto id = i < 2 ? juce::String (expected.id) : "param" + juce::String (i - 2).paddedLeft ('0', 3);

        SCOPED_TRACE (id);
        // Hosts keep automation and saved values by parameter ID, so a changed ID would cut
        // existing projects off from the parameter.
        EXPECT_EQ (parameter->getParameterID(), id);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        EXPECT_EQ (parameter->range.start, expected.start);
        EXPECT_EQ (parameter->range.end, expected.end);
        EXPECT_EQ (parameter->range.interval, expected.interval);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_EQ (parameter->get(), expected.defaultValue);
        EXPECT_EQ (parameter->getVersionHint(), 1);
    }

    EXPECT_EQ (processor.getHostParameter (2)->getParameterID(), "param000");
    EXPECT_EQ (processor.getHostParameter (33)->getParameterID(), "param031");
}

TEST (QVAudioProcessorConstruction, AFirstStartLogsNoError)
{
    // No database, settings or library folder yet: nothing has failed, so nothing reads
    // as a failure in the log.
    for (auto name : { "SampleLibrary.db", "SampleLibrary.db-wal", "SampleLibrary.db-shm", "Quorvantelisk.xml" })
        getSettingsDirectory().getChildFile (name).deleteFile();

    // Made before the processor, because the lines to inspect are those logged during its
    // construction.
    qvtest::FreshLogger log { QVLogger::debug };
    QVAudioProcessor processor;

    for (const auto& line : log.messages())
        EXPECT_FALSE (line.containsIgnoreCase ("error")) << line;
}

TEST (QVAudioProcessorConstruction, MainVolumeIsShownInDecibels)
{
    // Silence has no finite decibel value and is shown as -100. A gain of 1.0e-7 would be -140 dB
    // and is raised to the same floor.
    EXPECT_EQ (QVAudioProcessor::gainToDecibelText (1.0f, 20), "0");
    EXPECT_EQ (QVAudioProcessor::gainToDecibelText (0.0f, 20), "-100");
    EXPECT_EQ (QVAudioProcessor::gainToDecibelText (1.0e-7f, 20), "-100");
    EXPECT_EQ (QVAudioProcessor::gainToDecibelText (0.5f, 20), juce::String ((double) (20.0f * std::log10 (0.5f))));
    // The maximum length cuts the text without rounding: -6.0206 limited to 3 characters leaves
    // the bare point at the end.
    EXPECT_EQ (QVAudioProcessor::gainToDecibelText (0.5f, 3), "-6.");

    // The unit after the number is optional. -6 dB is 10^(-6 / 20) = 10^-0.3, a gain of about
    // 0.501.
    EXPECT_FLOAT_EQ (QVAudioProcessor::decibelTextToGain ("-6 dB"), (float) std::pow (10.0, -0.3));
    EXPECT_FLOAT_EQ (QVAudioProcessor::decibelTextToGain ("24"), 15.848932f);
    // The floor holds in this direction too: -100 gives exactly 0 and not the 0.00001 of the
    // formula, and so does the lower -250.
    EXPECT_EQ (QVAudioProcessor::decibelTextToGain ("-100"), 0.0f);
    EXPECT_EQ (QVAudioProcessor::decibelTextToGain ("-250 dB"), 0.0f);

    QVAudioProcessor processor;
    auto* volume = processor.getHostParameter (0);
    // getText() takes a value normalised to 0..1, so the gain of 1 is converted first. The
    // parameter's own text must agree with gainToDecibelText().
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (volume)->getText (volume->convertTo0to1 (1.0f), 20), "0");
}

TEST (QVAudioProcessorConstruction, WithoutSettingsTheEngineStreamsWithItsDefaults)
{
    settingsFile().deleteFile();
    QVAudioProcessor processor;
    auto& sampler = processor.getSampler();

    EXPECT_EQ (sampler.sampleEngineMode.load(), diskStreamingMode);
    EXPECT_TRUE (sampler.sampleEngineAutoMode.load());
    EXPECT_EQ (sampler.diskStreamingPreloadBufferSize.load(), 16384);
    EXPECT_EQ (sampler.diskStreamingReadBufferSize.load(), 16384);
    EXPECT_FALSE (sampler.preloadBuffersNeedInit.load());
    EXPECT_EQ (sampler.maxVoices, 100);
    // The pool is larger than the voice limit: it holds the 100 players for the voices plus the
    // spare ones sparePlayersFor() gives for that limit.
    EXPECT_EQ (sampler.getWavePlayers().size(), 100 + QVMPESampler::sparePlayersFor (100));
    EXPECT_EQ (sampler.maxOscillatorVoices, 32);
    EXPECT_EQ (sampler.getOscillatorPlayers().size(), 32 + QVMPESampler::sparePlayersFor (32));
    EXPECT_FALSE (processor.isMpeEnabled());
    EXPECT_FALSE (processor.isMidiOutputEnabled());
    EXPECT_TRUE (processor.getTuningManager().mtsClientEnabled);
    EXPECT_EQ (QVLogger::getInstance()->minimumLevel.load(), 300);
    EXPECT_EQ (processor.getStartupDelayMilliseconds(), 500);
    // These are starting values: prepareToPlay() has not been called and no block has been
    // processed.
    EXPECT_EQ (processor.getTempoManager().getBpm(), 120.0f);
    EXPECT_EQ (processor.getStatistics().oscilloscopeSampleRate.load(), 44100);
    EXPECT_EQ (processor.currentScreen, 1);
    EXPECT_EQ (processor.editorWidth, 812);
    EXPECT_EQ (processor.editorHeight, 375);
}

TEST (QVAudioProcessorConstruction, EngineSettingsAreReadAndClamped)
{
    struct Case
    {
        const char* name;
        Settings settings;
        // What the sampler must hold after construction. The last two are voice limits without the
        // spare players, which the checks add.
        int mode, preload, read, waves, oscillators;
    };

    // The automatic mode is on when its key is missing, and then forces streaming with both
    // buffers at 16384, whatever else is stored. With it off, an unknown mode such as 7 streams, a
    // missing buffer size becomes 44000 and a negative one 0. Wave voices are held to 1..1000 and
    // oscillator voices to 1..500, so 5000 and 600 give 1000 and 500, while 0 and -3 both give 1.
    const Case cases[] = {
        { "RAM mode without the automatic mode", { { "sampleEngineMode", 1 }, { "sampleEngineAutoMode", false } },
          ramMode, 44000, 44000, 100, 32 },
        { "an unknown mode streams", { { "sampleEngineMode", 7 }, { "sampleEngineAutoMode", false } },
          diskStreamingMode, 44000, 44000, 100, 32 },
        { "the automatic mode overrides RAM", { { "sampleEngineMode", 1 }, { "sampleEngineAutoMode", true },
                                                { "diskStreamingReadBufferSize", 5000 } },
          diskStreamingMode, 16384, 16384, 100, 32 },
        { "stored buffer sizes", { { "sampleEngineAutoMode", false }, { "diskStreamingPreloadBufferSize", 8000 },
                                   { "diskStreamingReadBufferSize", 12000 } },
          diskStreamingMode, 8000, 12000, 100, 32 },
        { "negative buffer sizes", { { "sampleEngineAutoMode", false }, { "diskStreamingPreloadBufferSize", -5 },
                                     { "diskStreamingReadBufferSize", -1 } },
          diskStreamingMode, 0, 0, 100, 32 },
        { "pool sizes above their limits", { { "maxVoices", 5000 }, { "maxOscillatorVoices", 600 } },
          diskStreamingMode, 16384, 16384, 1000, 500 },
        { "pool sizes below their limits", { { "maxVoices", 0 }, { "maxOscillatorVoices", -3 } },
          diskStreamingMode, 16384, 16384, 1, 1 },
        { "key names of other capitals", { { "MaxVoices", 40 }, { "MAXOSCILLATORVOICES", 12 } },
          diskStreamingMode, 16384, 16384, 40, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // In place before the processor reads it, and removed at the end of the pass, so no case
        // sees the keys of the one before.
        const ScopedSettingsFile file (c.settings);
        QVAudioProcessor processor;
        auto& sampler = processor.getSampler();

        EXPECT_EQ (sampler.sampleEngineMode.load(), c.mode);
        EXPECT_EQ (sampler.diskStreamingPreloadBufferSize.load(), c.preload);
        EXPECT_EQ (sampler.diskStreamingReadBufferSize.load(), c.read);
        EXPECT_EQ (sampler.getWavePlayers().size(), c.waves + QVMPESampler::sparePlayersFor (c.waves));
        EXPECT_EQ (sampler.maxVoices, c.waves);
        EXPECT_EQ (sampler.getOscillatorPlayers().size(), c.oscillators + QVMPESampler::sparePlayersFor (c.oscillators));
        EXPECT_FALSE (sampler.preloadBuffersNeedInit.load());
    }
}

TEST (QVAudioProcessorConstruction, FlagsLoggingAndStoredGlobalSettingsAreRead)
{
    const ScopedSettingsFile file (Settings { { "mpeEnabled", true }, { "midiOutputEnabled", true },
                                     { "selectSamplesBasedOnAdjustedTuning", true }, { "detailedLoggingEnabled", true },
                                     { "mtsClientEnabled", false }, { "disableEffectsWhenNotInUse", true },
                                     { "velocityPreprocessorOutLow", 200 }, { "velocityPreprocessorOutHigh", -3 },
                                     { "velocityPreprocessorDrive", 0.25 }, { "velocityPreprocessorCompression", -4.0 },
                                     { "velocityPreprocessorRandom", 12.9 },
                                     { "mpeTimbreSensitivity", 250.0 }, { "mpePressureSensitivity", -30.5 },
                                     { "mpeTimbreMin", 0.25 }, { "mpePressureMax", -1.0 } });
    QVAudioProcessor processor;

    EXPECT_TRUE (processor.isMpeEnabled());
    EXPECT_TRUE (processor.isMidiOutputEnabled());
    EXPECT_TRUE (processor.selectSamplesBasedOnAdjustedTuning);
    // detailedLoggingEnabled lowers the threshold from the 300 of a start without settings to 200.
    EXPECT_EQ (QVLogger::getInstance()->minimumLevel.load(), 200);
    EXPECT_FALSE (processor.getTuningManager().mtsClientEnabled);
    EXPECT_TRUE (processor.getSampler().disableEffectsWhenNotInUse.load());
    // The flag is handed on from the sampler to its bus chains; one chain is checked here.
    EXPECT_TRUE (processor.getSampler().getBusChain (3).getDisableWhenNotInUse());

    const auto& velocity = processor.getVelocityPreprocessor();
    // Stored values are forced into their ranges: 200 becomes 127, -3 becomes 0 and -4.0 becomes
    // -1.0. The 12.9 loses its fraction and gives 12 rather than 13.
    EXPECT_EQ (velocity.outLow, 127);
    EXPECT_EQ (velocity.outHigh, 0);
    EXPECT_EQ (velocity.drive, 0.25f);
    EXPECT_EQ (velocity.compression, -1.0f);
    EXPECT_EQ (velocity.random, 12);

    const auto& curves = processor.getMpeCurveSettings();
    // The sensitivity of 250 stops at 100, while -30.5 is within range and stays. A stored
    // pressureMax of -1 is raised to 0. timbreMax and pressureMin are not in the file and keep
    // their defaults of 1 and 0.
    EXPECT_EQ (curves.timbreSensitivity, 100.0f);
    EXPECT_EQ (curves.pressureSensitivity, -30.5f);
    EXPECT_EQ (curves.timbreMin, 0.25f);
    EXPECT_EQ (curves.timbreMax, 1.0f);
    EXPECT_EQ (curves.pressureMin, 0.0f);
    EXPECT_EQ (curves.pressureMax, 0.0f);
    EXPECT_NEAR (curves.exponentRange.convertFrom0to1 (0.5f), 1.0f, 1.0e-6f);

    // The logger is shared by the whole process and outlives this processor, so the threshold is
    // put back for the tests that follow.
    QVLogger::getInstance()->minimumLevel = 300;
}

TEST (QVAudioProcessorConstruction, VelocityRandomnessIsLimitedToSixtyFour)
{
    const ScopedSettingsFile file (Settings { { "velocityPreprocessorRandom", 99 }, { "velocityPreprocessorOutLow", -3 } });
    QVAudioProcessor processor;

    // 99 stops at 64, a lower limit than the 127 of the output range. outHigh is not in the file
    // and starts at 127.
    EXPECT_EQ (processor.getVelocityPreprocessor().random, 64);
    EXPECT_EQ (processor.getVelocityPreprocessor().outLow, 0);
    EXPECT_EQ (processor.getVelocityPreprocessor().outHigh, 127);
}

TEST (QVAudioProcessorConstruction, AKeyWrittenByHandWithOtherCapitalsIsFound)
{
    const ScopedSettingsFile file (Settings { { "MaxVoices", 64 } });
    QVAudioProcessor processor;
    EXPECT_EQ (processor.getSampler().getWavePlayers().size(), 64 + QVMPESampler::sparePlayersFor (64));
}

TEST (QVAudioProcessorConstruction, UserDefaultsAreWrittenAtOnceAndReadBackByTheNextProcessor)
{
    settingsFile().deleteFile();

    {
        QVAudioProcessor processor;
        auto& velocity = processor.getVelocityPreprocessor();
        velocity.outLow = 10;
        velocity.outHigh = 120;
        velocity.drive = 0.5f;
        velocity.compression = -0.25f;
        velocity.random = 7;
        // The values are assigned straight to the fields, so it is this call that carries them to
        // the file; the MPE curves have a save call of their own below.
        processor.saveVelocityPreprocessorSettings();

        auto& curves = processor.getMpeCurveSettings();
        curves.timbreSensitivity = 40.0f;
        curves.pressureSensitivity = -60.0f;
        curves.timbreMin = 0.125f;
        curves.timbreMax = 0.75f;
        curves.pressureMin = 0.25f;
        curves.pressureMax = 0.5f;
        processor.saveMPECurveSettings();

        // This setter stores its value by itself: no save call follows, yet the file read below
        // must already hold it.
        processor.setShowFirstDropWizard (false);

        // On disk before the processor goes: nothing waits for the save timer.
        juce::PropertiesFile stored (settingsFile(), QVApplicationProperties ("Quorvantelisk.xml").getOptions());
        EXPECT_EQ (stored.getValue ("velocityPreprocessorOutLow"), "10");
        EXPECT_EQ (stored.getValue ("velocityPreprocessorRandom"), "7");
        EXPECT_EQ (stored.getDoubleValue ("mpePressureSensitivity"), -60.0);
        EXPECT_FALSE (stored.getBoolValue ("showFirstDropWizard", true));
    }

    // The first processor is gone, so the values found in this one can only have come from the
    // file.
    QVAudioProcessor processor;
    const auto& velocity = processor.getVelocityPreprocessor();
    EXPECT_EQ (velocity.outLow, 10);
    EXPECT_EQ (velocity.outHigh, 120);
    EXPECT_EQ (velocity.drive, 0.5f);
    EXPECT_EQ (velocity.compression, -0.25f);
    EXPECT_EQ (velocity.random, 7);

    const auto& curves = processor.getMpeCurveSettings();
    EXPECT_EQ (curves.timbreSensitivity, 40.0f);
    EXPECT_EQ (curves.pressureSensitivity, -60.0f);
    EXPECT_EQ (curves.timbreMin, 0.125f);
    EXPECT_EQ (curves.timbreMax, 0.75f);
    EXPECT_EQ (curves.pressureMin, 0.25f);
    EXPECT_EQ (curves.pressureMax, 0.5f);
    settingsFile().deleteFile();
}

TEST (QVAudioProcessorConstruction, EngineSettingsAreClampedAppliedAndStored)
{
    settingsFile().deleteFile();

    {
        QVAudioProcessor processor;
        auto& sampler = processor.getSampler();

        // The arguments are the wave voices, the oscillator voices, the automatic mode, the engine
        // mode, and the preload and read buffer sizes. The limits are those of the stored
        // settings: 0 is raised to 1 and 600 is cut to 500.
        processor.setEngineSettings (0, 600, false, ramMode, 3000, 4000);
        EXPECT_EQ (sampler.getWavePlayers().size(), 1 + QVMPESampler::sparePlayersFor (1));
        EXPECT_EQ (sampler.getOscillatorPlayers().size(), 500 + QVMPESampler::sparePlayersFor (500));
        EXPECT_EQ (sampler.sampleEngineMode.load(), ramMode);
        EXPECT_EQ (sampler.diskStreamingPreloadBufferSize.load(), 3000);
        EXPECT_EQ (sampler.diskStreamingReadBufferSize.load(), 4000);

        // The zones are prepared again on the sample-loading thread, after queued loading.
        juce::WaitableEvent primed;
        // The test relies on the runner taking its tasks in order: once this one signals, the work
        // that setEngineSettings() queued before it is done. The wait is limited to 5 seconds, so
        // a stuck loader fails the test instead of hanging it.
        processor.getFileManager().sampleLoadingRunner.addTask ([&primed] { primed.signal(); });
        ASSERT_TRUE (primed.wait (5000));
        EXPECT_FALSE (sampler.preloadBuffersNeedInit.load());

        processor.setEngineSettings (5000, 7, false, ramMode, 3000, 4000);
        EXPECT_EQ (sampler.getWavePlayers().size(), 1000 + QVMPESampler::sparePlayersFor (1000));
        EXPECT_EQ (sampler.getOscillatorPlayers().size(), 7 + QVMPESampler::sparePlayersFor (7));
    }

    {
        juce::PropertiesFile stored (settingsFile(), QVApplicationProperties ("Quorvantelisk.xml").getOptions());
        // The clamped number is what gets stored, not the 5000 that was passed.
        EXPECT_EQ (stored.getIntValue ("maxVoices"), 1000);
        EXPECT_EQ (stored.getIntValue ("maxOscillatorVoices"), 7);
        EXPECT_FALSE (stored.getBoolValue ("sampleEngineAutoMode", true));
        // The mode is kept as a number: 1 for ramMode here, and 2 for diskStreamingMode in the
        // last check of this test.
        EXPECT_EQ (stored.getIntValue ("sampleEngineMode"), 1);
        EXPECT_EQ (stored.getIntValue ("diskStreamingPreloadBufferSize"), 3000);
        EXPECT_EQ (stored.getIntValue ("diskStreamingReadBufferSize"), 4000);
    }

    {
        // The next processor starts from what was stored; the automatic mode then stores
        // the engine's own choice rather than the values given.
        QVAudioProcessor processor;
        EXPECT_EQ (processor.getSampler().getWavePlayers().size(), 1000 + QVMPESampler::sparePlayersFor (1000));
        EXPECT_EQ (processor.getSampler().sampleEngineMode.load(), ramMode);

        processor.setEngineSettings (100, 32, true, ramMode, 3000, 4000);
        EXPECT_EQ (processor.getSampler().sampleEngineMode.load(), diskStreamingMode);
    }

    juce::PropertiesFile stored (settingsFile(), QVApplicationProperties ("Quorvantelisk.xml").getOptions());
    EXPECT_EQ (stored.getIntValue ("sampleEngineMode"), 2);
    EXPECT_EQ (stored.getIntValue ("diskStreamingReadBufferSize"), 16384);
    EXPECT_EQ (stored.getIntValue ("diskStreamingPreloadBufferSize"), 16384);
    settingsFile().deleteFile();
}

TEST (QVAudioProcessorConstruction, BusLayoutsAcceptMonoOrStereoMainAndDisabledMonoOrStereoAux)
{
    QVAudioProcessor processor;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto disabled = juce::AudioChannelSet::disabled();

    // Builds a full set of 17 output buses in which only the main bus and auxiliary bus 5 vary;
    // the other 15 stay disabled. A refusal can then be traced to one of the two layouts passed
    // in.
    const auto layout = [&] (juce::AudioChannelSet main, juce::AudioChannelSet aux)
    {
        juce::AudioProcessor::BusesLayout result;
        result.outputBuses.add (main);

        for (int n = 1; n <= 16; ++n)
            result.outputBuses.add (n == 5 ? aux : disabled);

        return result;
    };

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (stereo, disabled)));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), disabled)));
    // The main bus may not be switched off: this is refused even though the stereo auxiliary bus
    // is acceptable in itself.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (disabled, stereo)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (stereo, juce::AudioChannelSet::quadraphonic())));
}

//==============================================================================
TEST_F (QVAudioProcessorTest, TakesTheTempoFromThePlayHeadAndFallsBackTo120)
{
    ProcessorPlayHead head;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (140.0);
    head.position = position;
    processor->setPlayHead (&head);

    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    process (buffer, midi);

    auto& tempo = processor->getTempoManager();
    EXPECT_EQ (tempo.getBpm(), 140.0f);
    EXPECT_EQ (tempo.getSampleRate(), 48000.0f);
    // A beat lasts 60 / bpm seconds, which at 140 and 48 kHz is about 20571.4 samples. The
    // comparison is exact, so the expected value is computed in floats as well.
    EXPECT_EQ (tempo.getSamplesPerBeat(), (60.0f / 140.0f) * 48000.0f);

    // Taking the play head away triggers the fallback of 120, where a beat is 0.5 s or 24000
    // samples. It also leaves the processor, which outlives this test body, without a pointer to
    // the local play head.
    processor->setPlayHead (nullptr);
    process (buffer, midi);
    EXPECT_EQ (tempo.getBpm(), 120.0f);
    EXPECT_EQ (tempo.getSamplesPerBeat(), 24000.0f);
}

TEST_F (QVAudioProcessorTest, FollowsTheWheelsInTheBlocksMidi)
{
    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 20);
    process (buffer, midi);

    // The pitch wheel's 14 bits, 0 to 16383, are scaled to -1..1, and the 7 bits of controller 1,
    // the modulation wheel, to 0..1, so both top values give 1.
    EXPECT_EQ (processor->getPitchBendModWheelState().getPitchBend(), 1.0f);
    EXPECT_EQ (processor->getPitchBendModWheelState().getModWheel(), 1.0f);

    // A second way in, beside the block's own MIDI. The buffer is cleared before the next block,
    // so only this queued message can take the wheel to -1.
    processor->getPitchBendModWheelState().queueMessage (juce::MidiMessage::pitchWheel (1, 0), 0);
    midi.clear();
    process (buffer, midi);
    EXPECT_EQ (processor->getPitchBendModWheelState().getPitchBend(), -1.0f);
}

TEST_F (QVAudioProcessorTest, ANoteWithoutAPresetIsSilentAndTheMidiOutputStaysEmpty)
{
    auto buffer = makeBlock();

    // The note starts in the first block, is held through the next two and ends in the last, so
    // each stage of a note is covered.
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);

        if (block == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        buffer.setSample (0, 0, 0.5f);   // whatever the host left in the buffer
        process (buffer, midi);

        EXPECT_TRUE (isSilent (buffer)) << block;
        // The note events went in through this same buffer, so the processor has to clear them:
        // the MIDI output is off unless the setting turns it on.
        EXPECT_TRUE (midi.isEmpty());
    }

    EXPECT_EQ (processor->getStatistics().peakLeft.load(), 0.0f);
    EXPECT_EQ (processor->getStatistics().clipCountLeft.load(), 0);
}

TEST_F (QVAudioProcessorTest, TheOnScreenKeyboardsNotesReachTheSynthesiser)
{
    processor->getKeyboardState().noteOn (1, 64, 0.8f);

    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    process (buffer, midi);

    auto& notes = sampler.getMPEInstrument();
    // The note is tracked as playing even though, with no preset loaded, it makes no sound.
    ASSERT_EQ (notes.getNumPlayingNotes(), 1);
    EXPECT_EQ (notes.getNote (0).initialNote, 64);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_TRUE (processor->getKeyboardState().isNoteOn (1, 64));
}

TEST_F (QVAudioProcessorTest, ClipsAreCountedOncePerBlockAndPeaksAndTheScopeFollowTheOutput)
{
    // 0.7 of the preview level reaches both output channels: 1.2 in all.
    sampler.setPreviewBuffer (constantClip (1.2f / 0.7f, 48000, 48000.0, false));
    sampler.previewPlaying = true;

    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    process (buffer, midi);

    // Each of the block's 256 samples lies above full scale, yet the counter of each channel goes
    // up by one only.
    EXPECT_EQ (processor->getStatistics().clipCountLeft.load(), 1);
    EXPECT_EQ (processor->getStatistics().clipCountRight.load(), 1);
    EXPECT_NEAR (processor->getStatistics().peakLeft.load(), 1.2f, 1.0e-5f);
    // The index points behind the last sample written, so after one block of 256 the newest sample
    // sits at 255.
    EXPECT_EQ (processor->getOscilloscopeWriteIndex(), 256);
    EXPECT_NEAR (processor->getOscilloscopeRing (1)[255], 1.2f, 1.0e-5f);

    // A busy scope lock loses the block's capture instead of waiting.
    {
        // The block has to run on another thread: a juce::CriticalSection can be entered again by
        // the thread that holds it, so processing here would find the lock free.
        const juce::ScopedLock busy (processor->getOscilloscopeLock());
        std::thread audio ([&] { process (buffer, midi); });
        // Joined inside the scope, so that the lock stays held for the whole of the block.
        audio.join();
    }

    // Only the scope capture is lost. The index stays at 256, while the clip counter goes on to 2.
    EXPECT_EQ (processor->getOscilloscopeWriteIndex(), 256);
    EXPECT_EQ (processor->getStatistics().clipCountLeft.load(), 2);

    auto mono = makeBlock (1);
    process (mono, midi);
    // The block after the lost one is captured at 256 to 511, so sample 300 belongs to it. With a
    // mono buffer, ring 1 is still filled, but the right clip counter stays at 2.
    EXPECT_EQ (processor->getOscilloscopeWriteIndex(), 512);
    EXPECT_NEAR (processor->getOscilloscopeRing (1)[300], 1.2f, 1.0e-5f);
    EXPECT_EQ (processor->getStatistics().clipCountRight.load(), 2);
}

TEST_F (QVAudioProcessorTest, APreviewPlaysToItsEndOrLoopsAndADemoTrackDucksTheOutput)
{
    sampler.setPreviewBuffer (constantClip (1.0f, 100, 48000.0, false));
    sampler.previewPlaying = true;

    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    process (buffer, midi);

    // The clip ends inside the block: its 100 samples fill 0 to 99 at 0.7 of their level, sample
    // 100 is silent, and the playing flag drops within the same block.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 99), 0.7f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), 0.7f);
    EXPECT_EQ (buffer.getSample (0, 100), 0.0f);
    EXPECT_FALSE (sampler.previewPlaying.load());

    // At 24 kHz the 100 samples last for 200 output samples at 48 kHz, so sound at sample 255 is
    // possible only if the clip has started over.
    sampler.setPreviewBuffer (constantClip (1.0f, 100, 24000.0, true));
    sampler.previewPlaying = true;
    process (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 255), 0.7f);
    EXPECT_TRUE (sampler.previewPlaying.load());

    // The preview is heard at 0.2 of its level under a demo track of level 0.5.
    sampler.setDemoTrack (constantClip (0.5f, 48000, 48000.0, false));
    sampler.demoTrackPlaying = true;
    process (buffer, midi);

    // The preview gives 1.0 * 0.7 * 0.2 = 0.14 and the demo track adds its 0.5 unscaled, which
    // makes 0.64.
    EXPECT_NEAR (buffer.getSample (0, 10), 0.7f * 0.2f + 0.5f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 10), 0.7f * 0.2f + 0.5f, 1.0e-6f);
    // 48000 samples at 48 kHz last one second, and the single block played so far has moved the
    // position on by about 5.3 ms.
    EXPECT_NEAR (sampler.demoTrackLengthSeconds.load(), 1.0, 1.0e-9);
    EXPECT_NEAR (sampler.demoTrackPositionSeconds.load(), 256.0 / 48000.0, 1.0e-9);

    // The track is one second long, so a seek to 100 seconds leaves nothing to play and the next
    // block ends it.
    sampler.seekDemoTrack (100.0);
    process (buffer, midi);
    EXPECT_FALSE (sampler.demoTrackPlaying.load());
}

TEST_F (QVAudioProcessorTest, AllNotesOffClearsOnlyItsChannelsHeldNotes)
{
    // heldNotes is indexed by a channel counted from 0 and then by note, while juce::MidiMessage
    // counts channels from 1: allNotesOff (2) concerns index 1. heldNoteCounts adds up the
    // channels, so note 60, held on two of them, starts at 2.
    instrument.heldNotes[0][60] = true;
    instrument.heldNotes[1][60] = true;
    instrument.heldNotes[1][62] = true;
    instrument.heldNoteCounts[60] = 2;
    instrument.heldNoteCounts[62] = 1;

    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::allNotesOff (2), 0);
    process (buffer, midi);

    EXPECT_TRUE (instrument.heldNotes[0][60]);
    EXPECT_FALSE (instrument.heldNotes[1][60]);
    EXPECT_FALSE (instrument.heldNotes[1][62]);
    // Note 60 is still held on the first channel, so its count drops by one and not to 0.
    EXPECT_EQ (instrument.heldNoteCounts[60], 1);
    EXPECT_EQ (instrument.heldNoteCounts[62], 0);
}

TEST_F (QVAudioProcessorTest, LoadingIsSilentUntilTheLoadEnds)
{
    sampler.setPreviewBuffer (constantClip (1.0f, 48000, 48000.0, true));
    sampler.previewPlaying = true;

    auto buffer = makeBlock();
    juce::MidiBuffer midi;

    // The looping preview would be heard in this block, so the silence can only come from this
    // flag.
    processor->getFileManager().loadInProgress = true;
    process (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_EQ (processor->getStatistics().peakLeft.load(), 0.0f);

    processor->getFileManager().loadInProgress = false;
    process (buffer, midi);
    // The preview was never stopped, so its sound comes back as soon as the flag is down.
    EXPECT_FALSE (isSilent (buffer));
}

//==============================================================================
namespace
{
    // A processor that copies its MIDI to its output, so what the synthesiser got is seen.
    class QVAudioProcessorMidiTest : public ::testing::Test
    {
    protected:
        // Loads a preset into a new processor, passes it one block with the messages and returns
        // the MIDI the processor left in the buffer. Building a processor for each call keeps held
        // notes and arpeggiator state of one preset out of the next.
        juce::MidiBuffer run (const juce::String& presetXml, std::initializer_list<juce::MidiMessage> messages)
        {
            QVAudioProcessor processor;
            processor.prepareToPlay (48000.0, 256);

            auto tree = juce::ValueTree::fromXml (presetXml);
            processor.getInstrument().clear();
            // The tree goes into the processor before the load, because the instrument is loaded
            // from the processor's own preset tree.
            processor.getPresetTree() = tree;
            processor.getInstrument().loadFromValueTree (processor.getPresetTree());

            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            // Each message gets the next sample position, which keeps them in the order given. The
            // positions themselves are not compared, since describe() keeps only the text of each
            // message.
            int position = 0;

            for (const auto& message : messages)
                midi.addEvent (message, position++);

            processor.processBlock (buffer, midi);
            return midi;
        }

        static std::vector<juce::String> describe (const juce::MidiBuffer& midi)
        {
            std::vector<juce::String> result;

            for (const auto event : midi)
                result.push_back (event.getMessage().getDescription());

            return result;
        }

        // Being a member of the fixture, the file exists before run() builds a processor and stays
        // until the test is over.
        const ScopedSettingsFile file { Settings { { "midiOutputEnabled", true } } };
    };
}

TEST_F (QVAudioProcessorMidiTest, SwallowingNoteBindingsAndTheArpeggiatorKeepNotesFromTheSynthesiser)
{
    // Note 60 is pressed and released within the block, at indices 0 and 3, while note 70 at index
    // 1 is never released. The controller at 2 and the wheel at 4 are there to show that messages
    // other than notes pass.
    const auto notes = { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100),
                         juce::MidiMessage::controllerEvent (1, 7, 90), juce::MidiMessage::noteOff (1, 60),
                         juce::MidiMessage::pitchWheel (1, 100) };

    // A preset without bindings lets all five messages through; this result is the reference for
    // the presets below.
    const auto all = describe (run ("<Quorvantelisk/>", notes));
    ASSERT_EQ (all.size(), 5u);

    // Note 60 lies within 55-65, so its note-on is swallowed, and its note-off goes with it
    // although the binding names only note_on. Note 70 is outside the range and passes.
    const auto bound = describe (run (R"(<Quorvantelisk><midi><note note="55-65" swallowNotes="1" eventType="note_on"/></midi></Quorvantelisk>)", notes));
    EXPECT_EQ (bound, (std::vector<juce::String> { all[1], all[2], all[4] }));

    // The same range and swallowNotes flag on a note_off binding swallow nothing, not even the
    // note-off of note 60.
    const auto notSwallowing = describe (run (R"(<Quorvantelisk><midi><note note="55-65" swallowNotes="1" eventType="note_off"/></midi></Quorvantelisk>)", notes));
    EXPECT_EQ (notSwallowing, all);

    // The arpeggiator takes the incoming notes, the note-off included, and lets the controller and
    // the wheel pass. Note 60 is released again within the block, so 70 is the one note still
    // held.
    const auto arpeggiated = describe (run (R"(<Quorvantelisk><arpeggiator enabled="1"/></Quorvantelisk>)", notes));
    // The held note reaches the output only as the arpeggiator's own step, on channel 1.
    EXPECT_EQ (arpeggiated, (std::vector<juce::String> { juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100).getDescription(),
                                                         all[2], all[4] }));
}

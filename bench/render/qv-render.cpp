// qv-render: opens a file the way the program does, waits until its samples have loaded
// and renders a standard MIDI file through the processor, offline, to a stereo 32-bit
// float WAV file.
//
//   qv-render FILE MIDI OUT.wav [--rate 48000] [--block 256] [--tail 2] [--save PRESET]
//
// With --save, the loaded instrument is also saved as a preset file and as a host's state,
// and the time each took is printed.
//
// Exits with 1, the reason on standard error, when the file did not load or none of its
// zones could sound.

#include "plugin/QVAudioProcessor.h"
#include "engine/voice/QVOscillatorPlayer.h"
#include "engine/voice/QVWavePlayer.h"
#include "loading/QVFileManagerHeadlessDelegate.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "shared/QVMidiFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{
    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "qv-render: %s\n", message.toRawUTF8());
        return 1;
    }

    struct Options
    {
        juce::File input, midi, output, save;
        double rate = 48000.0;
        int block = 256;
        double tail = 2.0;
    };

    bool parseOptions (int argc, char** argv, Options& options, juce::String& error)
    {
        juce::StringArray positional;

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (juce::CharPointer_UTF8 (argv[i]));

            if (arg == "--rate" || arg == "--block" || arg == "--tail" || arg == "--save")
            {
                if (i + 1 >= argc)
                {
                    error = arg + " needs a value";
                    return false;
                }

                const juce::String value (juce::CharPointer_UTF8 (argv[++i]));

                if (arg == "--rate")
                    options.rate = value.getDoubleValue();
                else if (arg == "--save")
                    options.save = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--block")
                    options.block = value.getIntValue();
                else
                    options.tail = value.getDoubleValue();
            }
            else
            {
                positional.add (arg);
            }
        }

        if (positional.size() != 3)
        {
            error = "usage: qv-render FILE MIDI OUT.wav [--rate 48000] [--block 256] [--tail 2] [--save PRESET]";
            return false;
        }

        if (! (options.rate >= 8000.0 && options.rate <= 384000.0) || options.block < 1 || options.block > 65536
            || ! (options.tail >= 0.0 && options.tail <= 3600.0))
        {
            error = "--rate must be 8000 to 384000, --block 1 to 65536 and --tail 0 to 3600";
            return false;
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        options.input = cwd.getChildFile (positional[0]);
        options.midi = cwd.getChildFile (positional[1]);
        options.output = cwd.getChildFile (positional[2]);
        return true;
    }

    // The headless answers, keeping the messages meant for the user (an SF2 import tells
    // its failure that way) so that they can be printed.
    class RenderDelegate : public QVFileManagerHeadlessDelegate
    {
    public:
        void showMessage (const juce::String& message, int width, int height) override
        {
            QVFileManagerHeadlessDelegate::showMessage (message, width, height);
            messages.add (message);
        }

        juce::StringArray messages;
    };

    // The error lines of the load and the messages shown, one per line, each once.
    juce::String describeProblems (QVFileManager& fileManager, const RenderDelegate& delegate)
    {
        juce::StringArray lines;

        {
            const juce::ScopedLock sl (fileManager.loadState.messagesLock);

            for (const auto& line : fileManager.loadState.messages)
                if (line.severity != 0)
                    lines.addIfNotAlreadyThere (line.text);
        }

        for (const auto& message : delegate.messages)
            lines.addIfNotAlreadyThere (message);

        juce::String text;

        for (const auto& line : lines)
            text << "\n  " << line;

        return text;
    }

    // Zones that can make a sound: sample zones whose audio loaded, and oscillator zones.
    int countPlayableZones (QVAudioProcessor& processor)
    {
        auto zones = processor.getSamplerSounds().getNumSounds();

        for (auto* group : processor.getInstrument().groups)
        {
            const juce::ScopedLock sl (group->oscillatorLock);
            zones += group->oscillatorZones.size();
        }

        return zones;
    }

    // The process's resident memory in kB (Linux), -1 where it cannot be read: taken once the
    // load is over, before the render's buffers, so that what a preset costs can be compared.
    long long residentKilobytes()
    {
        long long pages = 0, resident = 0;

        if (auto* file = std::fopen ("/proc/self/statm", "r"))
        {
            const auto read = std::fscanf (file, "%lld %lld", &pages, &resident);
            std::fclose (file);

            if (read == 2)
                return resident * (long long) sysconf (_SC_PAGESIZE) / 1024;
        }

        return -1;
    }

    // Every track's events in one sequence, time stamps in seconds.
    bool readMidi (const juce::File& file, juce::MidiMessageSequence& events, juce::String& error)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
        {
            error = "unable to read the MIDI file " + file.getFullPathName();
            return false;
        }

        // The file's lengths are checked before JUCE's reader trusts them.
        const auto checked = QVMidiFileCheck::check (data.getData(), data.getSize());

        if (checked.why.isNotEmpty())
        {
            error = "unable to read the MIDI file " + file.getFullPathName() + ": the file " + checked.why;
            return false;
        }

        juce::MemoryInputStream stream (checked.midi, false);
        juce::MidiFile midiFile;

        if (! midiFile.readFrom (stream))
        {
            error = "unable to read the MIDI file " + file.getFullPathName();
            return false;
        }

        midiFile.convertTimestampTicksToSeconds();

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
            events.addSequence (*midiFile.getTrack (t), 0.0);

        events.sort();
        return true;
    }
}

int main (int argc, char** argv)
{
    Options options;
    juce::String error;

    if (! parseOptions (argc, argv, options, error))
        return fail (error);

    juce::MidiMessageSequence events;

    if (! readMidi (options.midi, events, error))
        return fail (error);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();

    std::unique_ptr<QVAudioProcessor> processor (dynamic_cast<QVAudioProcessor*> (
        createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone)));

    if (processor == nullptr)
        return fail ("unable to create the processor");

    // A renderer has no business with the store: its start-up check is never scheduled.
    processor->stopTimer();

    // The library database, as the application opens it at start-up.
    processor->getDatabase().openDatabase();

    RenderDelegate headless;
    auto& fileManager = processor->getFileManager();
    fileManager.setDelegate (&headless);

    processor->setRateAndBufferSizeDetails (options.rate, options.block);
    processor->prepareToPlay (options.rate, options.block);

    // Loading, as the program does it: the samples are read on the loading thread while
    // this (message) thread keeps dispatching.
    const auto loadStart = juce::Time::getMillisecondCounterHiRes();
    const auto result = fileManager.loadLibraryOrPresetFromUrl (juce::URL (options.input), false, false,
                                                                QVFileManager::LoadState::externalOpen);

    if (! result.loaded)
    {
        auto reasons = describeProblems (fileManager, headless);

        if (reasons.isEmpty())
            reasons = "\n  it is not a kind of file the program opens";

        fileManager.setDelegate (nullptr);
        return fail ("unable to load " + options.input.getFullPathName() + ":" + reasons);
    }

    // A load that started goes on until its last step on this thread; one that never
    // started (nothing loading, nothing loaded) is not waited for. An archive is unpacked
    // and checked on a thread of its own before its preset starts loading.
    const auto deadline = loadStart + 3600.0 * 1000.0;

    while (fileManager.loadInProgress || fileManager.isLoadingLockHeld() || fileManager.isOpeningInBackground())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            fileManager.setDelegate (nullptr);
            return fail ("loading did not finish");
        }

        messageManager->runDispatchLoopUntil (5);
    }

    if (fileManager.loadState.status != QVFileManager::LoadState::loaded)
    {
        fileManager.setDelegate (nullptr);
        return fail ("unable to load " + options.input.getFullPathName() + ": nothing was loaded"
                     + describeProblems (fileManager, headless));
    }

    // Changes the load made after its end reach the engine before the first block.
    while (processor->getSamplerSounds().isCompilePending())
        messageManager->runDispatchLoopUntil (5);

    const auto loadSeconds = (juce::Time::getMillisecondCounterHiRes() - loadStart) / 1000.0;
    const auto residentKb = residentKilobytes();

    // Saving, as the editor's save and a host's state request do it.
    double saveSeconds = -1.0, stateSeconds = -1.0;

    if (options.save != juce::File())
    {
        const auto stateStart = juce::Time::getMillisecondCounterHiRes();
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto saveStart = juce::Time::getMillisecondCounterHiRes();
        stateSeconds = (saveStart - stateStart) / 1000.0;

        if (! fileManager.savePresetToFile (options.save))
        {
            fileManager.setDelegate (nullptr);
            return fail ("unable to save " + options.save.getFullPathName());
        }

        saveSeconds = (juce::Time::getMillisecondCounterHiRes() - saveStart) / 1000.0;
    }

    {
        const juce::ScopedLock sl (fileManager.loadState.messagesLock);

        // Every zone's status line (and any preset issue), for whoever reads along.
        for (const auto& line : fileManager.loadState.messages)
            std::fprintf (stderr, "qv-render: %s\n", line.text.toRawUTF8());
    }

    // A render of silence because every zone failed is no render.
    if (countPlayableZones (*processor) == 0)
    {
        const auto hadZones = fileManager.loadState.soundsToLoad.load() > 0;
        fileManager.setDelegate (nullptr);
        return fail (options.input.getFullPathName()
                     + (hadZones ? juce::String (": no zone could sound") + describeProblems (fileManager, headless)
                                 : juce::String (": the instrument has no zones")));
    }

    // Rendering.
    const auto lastEventTime = events.getNumEvents() > 0 ? events.getEndTime() : 0.0;
    const auto totalSamples = (juce::int64) std::ceil ((lastEventTime + options.tail) * options.rate);
    const auto numChannels = juce::jmax (2, processor->getTotalNumOutputChannels());

    juce::AudioBuffer<float> block (numChannels, options.block);
    juce::AudioBuffer<float> rendered (2, (int) juce::jmax ((juce::int64) 1, totalSamples));
    rendered.clear();
    juce::MidiBuffer midi;
    int nextEvent = 0, peakVoices = 0, peakPlayers = 0;

    // Frames the stream loaders played as silence because a refill came late: offline none
    // should be, as the render waits for every refill it needs.
    processor->setNonRealtime (true);
    const auto lateFrameCount = [&processor] { return processor->getStatistics().lateFrames.load(); };
    const auto lateFramesBefore = lateFrameCount();
    const auto renderStart = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < totalSamples; position += options.block)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) options.block, totalSamples - position);
        const auto blockEnd = (double) (position + numSamples) / options.rate;

        midi.clear();

        while (nextEvent < events.getNumEvents())
        {
            const auto& message = events.getEventPointer (nextEvent)->message;

            if (message.getTimeStamp() >= blockEnd)
                break;

            const auto offset = juce::jlimit (0, numSamples - 1,
                                              (int) std::floor (message.getTimeStamp() * options.rate - (double) position));

            if (! message.isMetaEvent())
                midi.addEvent (message, offset);

            ++nextEvent;
        }

        block.setSize (numChannels, numSamples, false, false, true);
        block.clear();

        {
            const juce::ScopedLock sl (processor->getCallbackLock());
            processor->processBlock (block, midi);
        }

        // What the app's message loop does between blocks, bindings first: here, in order.
        processor->performPendingMessageThreadWork();

        processor->getSampler().updateVoiceCounts();
        peakVoices = juce::jmax (peakVoices, processor->getStatistics().activeVoices.load());

        int players = 0;

        for (auto* player : processor->getSampler().getWavePlayers())
            players += player->isPlaying() ? 1 : 0;

        for (auto* player : processor->getSampler().getOscillatorPlayers())
            players += player->isPlaying() ? 1 : 0;

        peakPlayers = juce::jmax (peakPlayers, players);

        for (int ch = 0; ch < 2; ++ch)
            rendered.copyFrom (ch, (int) position, block, juce::jmin (ch, numChannels - 1), 0, numSamples);
    }

    const auto renderSeconds = (juce::Time::getMillisecondCounterHiRes() - renderStart) / 1000.0;
    const auto lateFrames = lateFrameCount() - lateFramesBefore;

    fileManager.setDelegate (nullptr);

    // Writing.
    options.output.deleteFile();
    auto stream = options.output.createOutputStream();

    if (stream == nullptr)
        return fail ("unable to write " + options.output.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), options.rate, 2, 32, {}, 0));

    if (writer == nullptr)
        return fail ("unable to write " + options.output.getFullPathName());

    stream.release();

    if (! writer->writeFromAudioSampleBuffer (rendered, 0, (int) totalSamples))
        return fail ("unable to write " + options.output.getFullPathName());

    writer.reset();

    const auto audioSeconds = (double) totalSamples / options.rate;

    std::printf ("load_seconds: %.6f\n", loadSeconds);

    if (residentKb >= 0)
        std::printf ("resident_kb: %lld\n", residentKb);

    if (saveSeconds >= 0.0)
        std::printf ("state_seconds: %.6f\nsave_seconds: %.6f\n", stateSeconds, saveSeconds);

    std::printf ("render_seconds: %.6f\n", renderSeconds);
    std::printf ("realtime_factor: %.3f\n", renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0);
    std::printf ("peak_voices: %d\n", peakVoices);
    std::printf ("peak_players: %d\n", peakPlayers);
    std::printf ("late_frames: %lld\n", (long long) lateFrames);
    std::fflush (stdout);

    processor.reset();
    return 0;
}

#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"
#include "model/QVSnapshotFileTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace
{
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
        juce::StringPairArray figures;
    };

    // Starts the tool with its own home folder, whose settings ask for detailed logging and
    // hold the given values too.
    std::unique_ptr<juce::ChildProcess> startRenderTool (const juce::File& home, const juce::StringArray& arguments,
                                                         const juce::StringPairArray& settings = {})
    {
        const auto settingsFolder = home.getChildFile (".config/Quorvantelisk");
        settingsFolder.createDirectory();
        juce::String values ("  <VALUE name=\"detailedLoggingEnabled\" val=\"1\"/>\n");

        for (const auto& key : settings.getAllKeys())
            values << "  <VALUE name=\"" << key << "\" val=\"" << settings[key] << "\"/>\n";

        settingsFolder.getChildFile ("Quorvantelisk.xml")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n");

        auto process = std::make_unique<juce::ChildProcess>();
        juce::StringArray command { "/usr/bin/env", "HOME=" + home.getFullPathName(), QV_RENDER_TOOL_PATH };
        command.addArray (arguments);

        if (! process->start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return nullptr;

        return process;
    }

    ToolRun resultOf (juce::ChildProcess& process, const juce::String& output)
    {
        ToolRun run;
        run.output = output;
        run.exitCode = (int) process.getExitCode();

        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.containsChar (':') && ! line.startsWith ("qv-render"))
                run.figures.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                 line.fromFirstOccurrenceOf (":", false, false).trim());

        return run;
    }

    // Waits for the tool until the deadline (a Time::getMillisecondCounter value), and ends it
    // when it runs past it (exit code -1). Its output must fit the pipe meanwhile.
    ToolRun finishRenderTool (juce::ChildProcess* process, juce::uint32 deadline)
    {
        if (process == nullptr)
            return {};

        const auto now = juce::Time::getMillisecondCounter();

        if (! process->waitForProcessToFinish (deadline > now ? (int) (deadline - now) : 0))
        {
            process->kill();
            return { -1, "the tool was still running at its deadline", {} };
        }

        return resultOf (*process, process->readAllProcessOutput());
    }

    // Runs the tool with its own home folder, whose settings ask for detailed logging.
    ToolRun runRenderTool (const juce::File& home, const juce::StringArray& arguments)
    {
        auto process = startRenderTool (home, arguments);

        if (process == nullptr)
            return {};

        const auto output = process->readAllProcessOutput();
        process->waitForProcessToFinish (120000);
        return resultOf (*process, output);
    }

    // One note of the given length, at 120 beats per minute.
    juce::File writeOneNoteMidi (const juce::File& file, int note, double seconds)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), seconds * 960.0 * 2.0);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);

        file.deleteFile();
        juce::FileOutputStream out (file);
        midi.writeTo (out);
        return file;
    }

    juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate, unsigned int& bitsPerSample)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        sampleRate = reader->sampleRate;
        bitsPerSample = reader->bitsPerSample;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    juce::File newestLogFile (const juce::File& home)
    {
        juce::File newest;

        for (const auto& file : home.getChildFile (".config/Quorvantelisk").findChildFiles (juce::File::findFiles, false, "*.log"))
            if (newest == juce::File() || file.getLastModificationTime() > newest.getLastModificationTime())
                newest = file;

        return newest;
    }
}

class QVRenderToolTest : public qvtest::PresetLoadingFixture
{
};

TEST_F (QVRenderToolTest, RendersAOneZoneSinePresetThroughTheWholeRoad)
{
    qvtest::writeSineWav (folder / "Sine/Samples/sine.wav", 440.0, 2.0, 48000.0, 0.5f);
    const auto preset = writePreset ("Sine/sine.qvpreset", qvtest::presetWithZones ({ "Samples/sine.wav" }));
    const auto midi = writeOneNoteMidi (folder / "note.mid", 69, 1.0);
    const auto out = folder / "out.wav";

    // The same file through the same road in this process: the tree gets its nine elements.
    ASSERT_TRUE (open (preset).loaded);
    ASSERT_TRUE (waitForLoad());
    EXPECT_EQ (processor->getPresetTree().getNumChildren(), 9);
    EXPECT_EQ (messageTexts().joinIntoString ("\n"), "sine.wav: OK");

    const auto run = runRenderTool (folder / "home", { preset.getFullPathName(), midi.getFullPathName(), out.getFullPathName(),
                                      "--rate", "48000", "--block", "256", "--tail", "0.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto* key : { "load_seconds", "render_seconds", "realtime_factor", "peak_voices", "peak_players", "late_frames" })
        EXPECT_TRUE (run.figures.containsKey (key)) << key << "\n" << run.output;

    // The note sounded, and the render held no late silence.
    EXPECT_GE (run.figures["peak_players"].getIntValue(), 1) << run.output;
    EXPECT_EQ (run.figures["late_frames"], "0") << run.output;

    EXPECT_TRUE (run.output.contains ("sine.wav: OK")) << run.output;

    // The tool's log, in order.
    const auto lines = qvtest::loggedMessages (newestLogFile (folder / "home"));
    const juce::StringArray expectedInOrder {
        "Loading preset from URL:" + juce::URL (preset).toString (true),
        "The canonical URL for this preset is:" + juce::URL (preset).toString (true),
        "Unloading the old preset",
        "Beginning sample load process.",
        "Sample loaded: sine.wav",
        "Initial sampling loading complete.",
        "initializeSynthBasedonPreset(): Samples loading took ",
        "Initial sampling loading complete.",
    };

    int next = 0;

    for (const auto& line : lines)
        if (next < expectedInOrder.size() && line.startsWith (expectedInOrder[next]))
            ++next;

    EXPECT_EQ (next, expectedInOrder.size()) << "missing: " << expectedInOrder[next] << "\n" << lines.joinIntoString ("\n");

    // The file: stereo, 32-bit float, 1.5 s long.
    double rate = 0.0;
    unsigned int bits = 0;
    const auto audio = readWav (out, rate, bits);
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 32u);
    EXPECT_EQ (audio.getNumSamples(), 72000);

    // 440 Hz: count rising zero crossings over 0.05 s to 0.95 s of the note, well past the
    // part the default streaming mode plays from its preload.
    const auto* left = audio.getReadPointer (0);
    int crossings = 0;

    for (int i = 2400 + 1; i < 45600; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            ++crossings;

    EXPECT_NEAR (crossings / 0.9, 440.0, 3.0);

    // The level: the sample's 0.5 through the centre of the equal-power pan law with its
    // factor 0.5 on each channel (0.5 x 0.7071 x 0.5 = 0.177) at full velocity, then the
    // output limiter, which below its first stage's -10 dB threshold only adds its make-up
    // gain of 10^(10 x (1 - 1/4) / 40) at a 0 dB threshold.
    const auto expectedPeak = 0.5f * std::sqrt (0.5f) * 0.5f * std::pow (10.0f, 10.0f * 0.75f / 40.0f);
    const auto peak = audio.getMagnitude (0, 2400, 12000);
    EXPECT_NEAR (peak, expectedPeak, 0.01f);
    EXPECT_NEAR (audio.getMagnitude (1, 2400, 12000), peak, 0.005f);
    EXPECT_NEAR (audio.getMagnitude (0, 28800, 16800), peak, 0.005f);   // 0.6 s to 0.95 s, streamed
}

TEST_F (QVRenderToolTest, GroupFiltersAndABusDelayShapeTheRender)
{
    // A 440 Hz sine through a low-pass and a high-pass at 440 Hz (0.7071 each) on its group,
    // then a delay on the main bus: 0.25 s with a stereo offset of 0.1 s (left 0.2 s, right
    // 0.3 s), wet 0.5, no feedback. The note lasts 0.1 s and ends within 0.01 s.
    qvtest::writeSineWav (folder / "Fx/Samples/sine.wav", 440.0, 2.0, 48000.0, 0.5f);
    const auto preset = writePreset ("Fx/fx.qvpreset", R"(<Quorvantelisk>
        <groups><group release="0.01">
            <effects><effect type="lowpass" frequency="440"/><effect type="highpass" frequency="440"/></effects>
            <sample path="Samples/sine.wav" loNote="0" hiNote="127" rootNote="69"/>
        </group></groups>
        <effects><effect type="delay" delayTime="0.25" stereoOffset="0.1" wetLevel="0.5" feedback="0"/></effects>
    </Quorvantelisk>)");
    const auto midi = writeOneNoteMidi (folder / "note.mid", 69, 0.1);
    const auto out = folder / "out.wav";

    const auto run = runRenderTool (folder / "home", { preset.getFullPathName(), midi.getFullPathName(), out.getFullPathName(),
                                      "--rate", "48000", "--block", "256", "--tail", "0.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0.0;
    unsigned int bits = 0;
    const auto audio = readWav (out, rate, bits);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_GE (audio.getNumSamples(), 28800);

    const auto ms = [] (double milliseconds) { return (int) (milliseconds * 48.0); };
    const auto peak = [&] (int channel, double fromMs, double toMs) { return audio.getMagnitude (channel, ms (fromMs), ms (toMs) - ms (fromMs)); };

    // The dry note: the level the plain sine would have (see above), halved by the filters.
    const auto unfiltered = 0.5f * std::sqrt (0.5f) * 0.5f * std::pow (10.0f, 10.0f * 0.75f / 40.0f);
    const auto dry = peak (0, 40, 90);
    EXPECT_NEAR (dry, 0.5f * unfiltered, 0.02f * unfiltered);
    EXPECT_NEAR (peak (1, 40, 90), dry, 0.001f);

    // Silence between the note and the first echo; then each echo on its own side only, at
    // the wet level (the delay's tanh barely bends a signal this small).
    EXPECT_LT (peak (0, 130, 190), 0.001f);
    EXPECT_LT (peak (1, 130, 290), 0.001f);
    EXPECT_NEAR (peak (0, 240, 290), 0.5f * dry, 0.02f * dry);
    EXPECT_LT (peak (1, 240, 290), 0.001f);
    EXPECT_NEAR (peak (1, 340, 390), 0.5f * dry, 0.02f * dry);
    EXPECT_LT (peak (0, 330, 390), 0.001f);
}

TEST_F (QVRenderToolTest, AnOscillatorZoneSoundsAtItsPitchThroughTheInstrumentsEffects)
{
    // A sine zone at full velocity, halved by a gain effect on the instrument: 0.5 through
    // the centre of the pan law (0.7071 x 0.5), then the limiter's make-up gain (see above).
    const auto preset = writePreset ("Osc/osc.qvpreset", R"(<Quorvantelisk>
        <groups><group><oscillator waveform="sine" rootNote="69" ampVelTrack="0"/></group></groups>
        <effects><effect type="gain" levelUnit="linear" level="0.5"/></effects>
    </Quorvantelisk>)");
    const auto midi = writeOneNoteMidi (folder / "note.mid", 81, 1.0);
    const auto out = folder / "out.wav";

    const auto run = runRenderTool (folder / "home", { preset.getFullPathName(), midi.getFullPathName(), out.getFullPathName(),
                                      "--rate", "48000", "--block", "256", "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0.0;
    unsigned int bits = 0;
    const auto audio = readWav (out, rate, bits);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_GE (audio.getNumSamples(), 48000);

    // Note 81 is an octave above the root: 880 Hz.
    const auto* left = audio.getReadPointer (0);
    int crossings = 0;

    for (int i = 2400 + 1; i < 45600; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            ++crossings;

    EXPECT_NEAR (crossings / 0.9, 880.0, 3.0);

    const auto expectedPeak = 0.5f * std::sqrt (0.5f) * 0.5f * std::pow (10.0f, 10.0f * 0.75f / 40.0f);
    EXPECT_NEAR (audio.getMagnitude (0, 2400, 40000), expectedPeak, 0.01f);
    EXPECT_NEAR (audio.getMagnitude (1, 2400, 40000), expectedPeak, 0.01f);

    // After the note (no release time) the render is silent.
    EXPECT_LT (audio.getMagnitude (0, 49000, audio.getNumSamples() - 49000), 1.0e-4f);
}

TEST_F (QVRenderToolTest, EveryKindOfOscillatorZoneSounds)
{
    // One zone of each kind, each on a key of its own, the keys played one after another.
    const char* const kinds[] { "sine", "saw", "square", "triangle", "noise", "pluck", "wavetable", "fm", "harmonic",
                                "harmonic_snapshot", "formant" };
    constexpr int numKinds = (int) std::size (kinds);
    constexpr double slot = 0.25, held = 0.2;

    // A wavetable of four 256-sample frames and a one-channel snapshot of two frames.
    juce::AudioBuffer<float> table (1, 4 * 256);

    for (int i = 0; i < table.getNumSamples(); ++i)
        table.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (i % 256) / 256.0));

    qvtest::writeAudioFile (juce::WavAudioFormat(), folder / "Kinds/table.wav", table, 48000.0, 16);
    std::vector<float> harmonics (2 * 64, 0.0f);
    harmonics[0] = harmonics[64] = 0.5f;
    harmonics[2] = harmonics[66] = 0.25f;
    qvtest::writeSnapshotFile (folder / "Kinds/partials.hsshot", "SSHOT001", 2, 64, 1, harmonics);

    juce::String zones;

    for (int k = 0; k < numKinds; ++k)
        zones << "<oscillator waveform=\"" << kinds[k] << "\" loNote=\"" << 60 + k << "\" hiNote=\"" << 60 + k
              << "\" ampVelTrack=\"0\" wavetableFile=\"table.wav\" wavetableFrameSize=\"256\" snapshotFile=\"partials.hsshot\" "
              << "fmOp2Level=\"0.5\" numPartials=\"4\" harmonicPartial2Level=\"0.5\"/>";

    const auto preset = writePreset ("Kinds/kinds.qvpreset", "<Quorvantelisk><groups><group>" + zones + "</group></groups></Quorvantelisk>");

    juce::MidiMessageSequence track;

    for (int k = 0; k < numKinds; ++k)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60 + k, (juce::uint8) 100), k * slot * 1920.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60 + k), (k * slot + held) * 1920.0);
    }

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (960);
    midiFile.addTrack (track);
    const auto midi = folder / "kinds.mid";
    {
        juce::FileOutputStream stream (midi);
        midiFile.writeTo (stream);
    }

    const auto out = folder / "kinds.wav";
    const auto run = runRenderTool (folder / "home", { preset.getFullPathName(), midi.getFullPathName(), out.getFullPathName(),
                                      "--rate", "48000", "--block", "256", "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0.0;
    unsigned int bits = 0;
    const auto audio = readWav (out, rate, bits);
    ASSERT_GE (audio.getNumSamples(), (int) (numKinds * slot * 48000.0));

    // Each note sounds while it is held and is gone (no release time) before the next.
    for (int k = 0; k < numKinds; ++k)
    {
        SCOPED_TRACE (kinds[k]);
        const auto start = (int) ((k * slot + 0.02) * 48000.0);
        const auto heldLength = (int) ((held - 0.04) * 48000.0);
        const auto level = audio.getRMSLevel (0, start, heldLength);
        EXPECT_TRUE (std::isfinite (level));
        EXPECT_GT (level, 0.005f);
        EXPECT_LT (audio.getMagnitude (0, start, heldLength), 1.0f);

        const auto gap = (int) ((k * slot + held + 0.01) * 48000.0);
        EXPECT_LT (audio.getMagnitude (0, gap, (int) (0.03 * 48000.0)), 1.0e-4f);
    }
}

TEST_F (QVRenderToolTest, RefusesAFileThatDoesNotLoad)
{
    const auto midi = writeOneNoteMidi (folder / "note.mid", 60, 0.1);
    const auto broken = writePreset ("broken.qvpreset", "<NotAPreset/>");

    const auto run = runRenderTool (folder / "home", { broken.getFullPathName(), midi.getFullPathName(), (folder / "x.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("unable to load")) << run.output;
    EXPECT_TRUE (run.output.contains ("is XML, but not a Quorvantelisk preset")) << run.output;
    EXPECT_FALSE ((folder / "x.wav").exists());
}

//==============================================================================
// The tool fails, with the reason, whenever the file did not load or none of its zones
// could sound.
struct ToolRefusal
{
    const char* name;
    std::function<juce::File (const juce::File& folder)> make;
    const char* reason;
};

class QVRenderToolRefusalTest : public qvtest::PresetLoadingFixture, public ::testing::WithParamInterface<ToolRefusal> {};

TEST_P (QVRenderToolRefusalTest, ExitsWithTheReason)
{
    const auto& c = GetParam();
    const auto input = c.make (folder.get());
    const auto out = folder / "out.wav";

    const auto run = runRenderTool (folder / "home", { input.getFullPathName(), writeOneNoteMidi (folder / "n.mid", 69, 0.5).getFullPathName(),
                                                       out.getFullPathName(), "--tail", "0.1" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains (c.reason)) << run.output;
    EXPECT_FALSE (out.exists());
}

INSTANTIATE_TEST_SUITE_P (Tool, QVRenderToolRefusalTest, ::testing::Values (
    ToolRefusal { "NoZoneSounds", [] (const juce::File& f)
                  {
                      return qvtest::writeTextFile (f.getChildFile ("p.qvpreset"), qvtest::presetWithZones ({ "gone.wav", "also-gone.wav" }));
                  },
                  "no zone could sound\n  gone.wav: ERROR (the file does not exist)\n  also-gone.wav: ERROR (the file does not exist)" },
    ToolRefusal { "NoZones", [] (const juce::File& f) { return qvtest::writeTextFile (f.getChildFile ("empty.qvpreset"), "<Quorvantelisk/>"); },
                  "the instrument has no zones" },
    ToolRefusal { "EmptySfz", [] (const juce::File& f) { return qvtest::writeTextFile (f.getChildFile ("empty.sfz"), {}); },
                  "has no region that names a sample" },
    ToolRefusal { "RandomExs", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.exs"), 3000, 29); },
                  "(the file is not an EXS instrument)" },
    ToolRefusal { "BadSf2", [] (const juce::File& f) { return qvtest::writeTextFile (f.getChildFile ("Bank.SF2"), "not a bank"); },
                  "SF2 import failed: Invalid SF2 file header." },
    ToolRefusal { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.qvpreset")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    ToolRefusal { "ArchiveWithOverlappingEntries", [] (const juce::File& f)
                  {
                      // Archives are checked on a thread of their own: the tool waits for the verdict.
                      auto second = qvtest::storedEntry ("Lib/b.qvpreset", "<Quorvantelisk/>");
                      second.sharesHeaderOf = 0;
                      return qvtest::writeRawZip (f.getChildFile ("overlap.zip"), { qvtest::storedEntry ("Lib/a.qvpreset", "<Quorvantelisk/>"), second });
                  },
                  "overlap in the file: the archive is damaged" },
    ToolRefusal { "UnknownKind", [] (const juce::File& f) { return qvtest::writeTextFile (f.getChildFile ("notes.txt"), "hello"); },
                  "it is not a kind of file the program opens" }),
    [] (const ::testing::TestParamInfo<ToolRefusal>& testCase) { return std::string (testCase.param.name); });

namespace
{
    // Notes {note, start, end} in seconds, at 120 beats per minute.
    juce::File writeNotesMidi (const juce::File& file, std::initializer_list<std::array<double, 3>> notes)
    {
        juce::MidiMessageSequence track;

        for (const auto& [note, start, end] : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, (int) note, (juce::uint8) 100), start * 960.0 * 2.0);
            track.addEvent (juce::MidiMessage::noteOff (1, (int) note), end * 960.0 * 2.0);
        }

        track.sort();
        track.updateMatchedPairs();

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);

        file.deleteFile();
        juce::FileOutputStream out (file);
        midi.writeTo (out);
        return file;
    }
}

// A note-on that sets its group's volume, through the offline renderer: the notes after it
// sound at the volume it set, as in the app, where the message loop applies the binding.
TEST_F (QVRenderToolTest, ANoteTriggeredBindingIsHeardInTheRender)
{
    const auto preset = writePreset ("Bind/bind.qvpreset", R"(<Quorvantelisk>
        <groups><group><oscillator waveform="sine" rootNote="69" ampVelTrack="0" release="0.01"/></group></groups>
        <midi><note note="72" eventType="note_on" swallowNotes="1">
            <binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME" translation="fixed_value" translationValue="0.25"/>
        </note></midi>
    </Quorvantelisk>)");

    // Before the trigger note, then after it.
    const auto midi = writeNotesMidi (folder / "notes.mid", { { 69, 0.0, 0.3 }, { 72, 0.4, 0.45 }, { 69, 0.6, 0.9 } });
    const auto out = folder / "out.wav";

    const auto run = runRenderTool (folder / "home", { preset.getFullPathName(), midi.getFullPathName(), out.getFullPathName(),
                                      "--rate", "48000", "--block", "256", "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0.0;
    unsigned int bits = 0;
    const auto audio = readWav (out, rate, bits);
    ASSERT_GE (audio.getNumSamples(), 48000);

    const auto before = audio.getMagnitude (0, 4800, 9600);     // 0.1 s to 0.3 s
    const auto after = audio.getMagnitude (0, 33600, 9600);     // 0.7 s to 0.9 s
    ASSERT_GT (before, 0.05f);
    EXPECT_NEAR (after / before, 0.25f, 0.02f);
}

// A delay on a group, as a sound designer sets it: the first echo of the group's first note
// comes at its time, 0.1 s, not later on a glide from the default time.
TEST_F (QVRenderToolTest, AGroupDelaysFirstEchoComesOnTime)
{
    const auto preset = writePreset ("Echo/echo.qvpreset", R"(<Quorvantelisk>
        <groups><group>
            <effects><effect type="delay" delayTime="0.1" stereoOffset="0" wetLevel="0.5" feedback="0"/></effects>
            <oscillator waveform="sine" rootNote="69" ampVelTrack="0" attack="0" release="0.3"/>
        </group></groups>
    </Quorvantelisk>)");
    const auto midi = writeNotesMidi (folder / "notes.mid", { { 69, 0.0, 0.05 } });
    const auto out = folder / "out.wav";

    const auto run = runRenderTool (folder / "home", { preset.getFullPathName(), midi.getFullPathName(), out.getFullPathName(),
                                      "--rate", "48000", "--block", "256", "--tail", "0.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0.0;
    unsigned int bits = 0;
    const auto audio = readWav (out, rate, bits);
    ASSERT_GE (audio.getNumSamples(), 24000);

    // What the delay adds is the difference from the same render with the delay switched
    // off: nothing before 0.1 s, then the note's start at half its level. The level is met
    // within a margin for what the delay's line and the output stage do to levels (about
    // 0.01 here); an echo late or gliding in misses by the note's whole echo, about 0.25.
    const auto noDelay = writePreset ("Echo/dry.qvpreset", R"(<Quorvantelisk>
        <groups><group>
            <effects><effect type="delay" delayTime="0.1" stereoOffset="0" wetLevel="0.5" feedback="0" enabled="0"/></effects>
            <oscillator waveform="sine" rootNote="69" ampVelTrack="0" attack="0" release="0.3"/>
        </group></groups>
    </Quorvantelisk>)");
    const auto dryOut = folder / "dry.wav";
    const auto dryRun = runRenderTool (folder / "home", { noDelay.getFullPathName(), midi.getFullPathName(), dryOut.getFullPathName(),
                                         "--rate", "48000", "--block", "256", "--tail", "0.5" });
    ASSERT_EQ (dryRun.exitCode, 0) << dryRun.output;
    const auto dry = readWav (dryOut, rate, bits);
    ASSERT_EQ (dry.getNumSamples(), audio.getNumSamples());
    ASSERT_GT (dry.getMagnitude (0, 480, 1440), 0.05f);

    const auto echoAt = [&] (int i) { return audio.getSample (0, i) - dry.getSample (0, i); };
    float before = 0.0f, mismatch = 0.0f;

    for (int i = 0; i < 4800; ++i)
        before = juce::jmax (before, std::abs (echoAt (i)));

    for (int i = 0; i < 2400; ++i)
        mismatch = juce::jmax (mismatch, std::abs (echoAt (4800 + i) - 0.5f * dry.getSample (0, i)));

    EXPECT_LT (before, 1.0e-5f);
    EXPECT_LT (mismatch, 0.02f);
}

// A FLAC whose seek table names no frame's start plays no wrong audio and hangs no render: it
// is refused at its check, whichever point and field the damage hit, while an intact one
// streams and seeks to exactly the audio of the same samples written as a WAV. Staggered notes
// at several pitches make the voices stream and seek from whatever state the decoder is in;
// four renders run at once, each under a deadline.
TEST_F (QVRenderToolTest, AFlacWithADamagedSeekTableNeitherHangsNorPlaysWrongAudio)
{
    // 72,000 frames in 18 blocks, a seek point every 12,000 frames.
    const auto clean = qvtest::flacWithSeekTable (folder / "Flac/clean/Samples/take.flac", 72000, 4000, 12000);

    // The same samples as a WAV (the FLAC's are 16-bit integers).
    juce::AudioBuffer<float> samples (1, 72000);

    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, (float) (juce::int16) (12000.0 * std::sin ((double) i * 0.0575)) / 32768.0f);

    qvtest::writeAudioFile (juce::WavAudioFormat(), folder / "Flac/wav/Samples/take.wav", samples, 48000.0, 16);

    struct Damage
    {
        const char* name;
        int point, byte, bit;
        const char* reason;
    };

    const Damage damages[] {
        { "a frame number", 1, 6, 3, "playback cannot find its audio from frame 9952 on (its seek table is wrong)" },
        { "an offset", 2, 10, 1, "playback cannot find its audio from frame 24000 on (its seek table is wrong)" },
        { "the last point's offset", 5, 11, 0, "playback cannot find its audio from frame 60000 on (its seek table is wrong)" },
    };

    const auto presetFor = [this] (const juce::String& name, const juce::String& sample)
    {
        return writePreset ("Flac/" + name + "/take.qvpreset",
                            "<Quorvantelisk><groups><group><sample path=\"Samples/" + sample
                                + "\" loNote=\"0\" hiNote=\"127\" rootNote=\"60\" release=\"0.05\"/></group></groups></Quorvantelisk>");
    };

    // Each voice reads at its own pitch and starts while others are half-way: the streaming
    // thread seeks back and forth.
    const auto midi = writeNotesMidi (folder / "staggered.mid", { { 60, 0.0, 1.4 }, { 67, 0.05, 0.9 }, { 55, 0.1, 1.45 }, { 72, 0.3, 0.8 },
                                                                  { 48, 0.35, 1.5 }, { 64, 0.6, 1.2 }, { 62, 0.9, 1.5 }, { 70, 1.0, 1.3 } });

    // Small buffers, so that every voice streams after its first frames.
    juce::StringPairArray streaming;
    streaming.set ("sampleEngineAutoMode", "0");
    streaming.set ("diskStreamingPreloadBufferSize", "1024");
    streaming.set ("diskStreamingReadBufferSize", "1024");

    const auto arguments = [&] (const juce::File& preset, const juce::String& name)
    {
        return juce::StringArray { preset.getFullPathName(), midi.getFullPathName(), (folder / (name + ".wav")).getFullPathName(),
                                   "--tail", "0.2" };
    };

    auto referenceRender = startRenderTool (folder / "home-wav", arguments (presetFor ("wav", "take.wav"), "wav"), streaming);
    const auto reference = finishRenderTool (referenceRender.get(), juce::Time::getMillisecondCounter() + 120000);
    ASSERT_EQ (reference.exitCode, 0) << reference.output;

    std::vector<std::unique_ptr<juce::ChildProcess>> renders;
    renders.push_back (startRenderTool (folder / "home-clean", arguments (presetFor ("clean", "take.flac"), "clean"), streaming));

    for (const auto& damage : damages)
    {
        const auto damaged = (folder / "Flac").getChildFile (juce::String (damage.name) + "/Samples/take.flac");
        damaged.getParentDirectory().createDirectory();
        ASSERT_TRUE (clean.copyFileTo (damaged));
        qvtest::flipSeekPointBit (damaged, damage.point, damage.byte, damage.bit);
        renders.push_back (startRenderTool (folder / ("home-" + juce::String (damage.name)),
                                            arguments (presetFor (damage.name, "take.flac"), damage.name), streaming));
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    std::vector<ToolRun> runs;

    for (auto& render : renders)
        runs.push_back (finishRenderTool (render.get(), deadline));

    ASSERT_EQ (runs[0].exitCode, 0) << runs[0].output;
    EXPECT_EQ (runs[0].figures["late_frames"], "0") << runs[0].output;

    double rate = 0.0;
    unsigned int bits = 0;
    const auto expected = readWav (folder / "wav.wav", rate, bits);
    const auto played = readWav (folder / "clean.wav", rate, bits);
    ASSERT_EQ (played.getNumSamples(), expected.getNumSamples());
    ASSERT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_NEAR (played.getSample (ch, i), expected.getSample (ch, i), 1.0e-5f) << "channel " << ch << ", frame " << i;

    for (size_t d = 0; d < std::size (damages); ++d)
    {
        SCOPED_TRACE (damages[d].name);
        EXPECT_EQ (runs[d + 1].exitCode, 1) << runs[d + 1].output;
        EXPECT_TRUE (runs[d + 1].output.contains (damages[d].reason)) << runs[d + 1].output;
        EXPECT_FALSE ((folder / (juce::String (damages[d].name) + ".wav")).exists());
    }
}

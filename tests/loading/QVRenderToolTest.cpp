#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"
#include "model/QVSnapshotFileTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>

namespace
{
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
        juce::StringPairArray figures;
    };

    // Runs the tool with its own home folder, whose settings ask for detailed logging.
    ToolRun runRenderTool (const juce::File& home, const juce::StringArray& arguments)
    {
        const auto settingsFolder = home.getChildFile (".config/Quorvantelisk");
        settingsFolder.createDirectory();
        settingsFolder.getChildFile ("Quorvantelisk.xml")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"detailedLoggingEnabled\" val=\"1\"/>\n</PROPERTIES>\n");

        ToolRun run;
        juce::ChildProcess process;
        juce::StringArray command { "/usr/bin/env", "HOME=" + home.getFullPathName(), QV_RENDER_TOOL_PATH };
        command.addArray (arguments);

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return run;

        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        run.exitCode = (int) process.getExitCode();

        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.containsChar (':') && ! line.startsWith ("qv-render"))
                run.figures.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                 line.fromFirstOccurrenceOf (":", false, false).trim());

        return run;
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

// Every kind of file the program opens, damaged or hostile: each refused file says why, once,
// and leaves the preset that was playing playing; each accepted file plays, and nothing
// plays garbage.

#include "plugin/QVApplicationProperties.h"
#include "plugin/preferences/QVMPECurvePresets.h"
#include "editor/dialogs/QVPresetMenuEditorModal.h"
#include "editor/panels/QVDX7Voice.h"
#include "editor/panels/QVWaveformComponent.h"
#include "editor/tools/QVSampleFileRewrite.h"
#include "editor/tools/QVMidiSequenceReader.h"
#include "importers/QVExsTestWriter.h"
#include "QVMessagePump.h"
#include "importers/QVSf2TestWriter.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVHelpers.h"
#include "shared/QVLoggerTestHelpers.h"
#include "model/QVOscillatorSound.h"
#include "shared/QVRegularFile.h"
#include "model/QVStartupNotices.h"
#include "model/QVWavetableFile.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"

#include <algorithm>
#include <functional>

namespace
{
    using LoadState = QVFileManager::LoadState;
    using Maker = std::function<juce::File (const juce::File& folder)>;

    // Held in 64 bits because sizes below are built from it: 4 * 1024 * megabyte + 1 is
    // 4294967297, which no 32-bit integer can hold.
    constexpr juce::int64 megabyte = 1024 * 1024;

    // A delegate that also keeps what it was asked to show (the SF2 road's failures).
    class ShownMessages : public QVFileManagerHeadlessDelegate
    {
    public:
        // The headless delegate handles the message first, so what it does without a window still
        // happens; the text is then kept for linesForTheUser(). Width and height are passed on but
        // not recorded.
        void showMessage (const juce::String& message, int width, int height) override
        {
            QVFileManagerHeadlessDelegate::showMessage (message, width, height);
            shown.add (message);
        }

        // Grows in the order the messages were shown and is not emptied by
        // loadState.clearMessages(), so the lines of earlier files in the same test stay counted.
        juce::StringArray shown;
    };

    // What play() measured over one note, both channels together. The defaults describe silence: a
    // peak of zero and nothing but finite samples.
    struct Sound
    {
        // The largest absolute sample value, or at least 1.0e9 once a sample was not finite, so
        // that the checks for a peak of at most 1.0 fail as well.
        float peak = 0.0f;
        // Goes false at the first NaN or infinity and stays so for the rest of the note.
        bool finite = true;
    };

    // Hands the file back, so a case can write its file and return it in one expression.
    juce::File writeText (const juce::File& file, const juce::String& text)
    {
        return qvtest::writeTextFile (file, text);
    }

    // A4, MIDI note 69, is 440 Hz: the default note of play() and the key centre that sfzRegion()
    // writes, so those tests hear the sample at its own pitch.
    juce::File sineSample (const juce::File& file)
    {
        return qvtest::writeSineWav (file, 440.0, 0.5, 48000.0, 0.5f);
    }

    // One region over the whole keyboard, so whichever note a test plays lands in it. The path
    // goes in unquoted and runs up to the next opcode, spaces included. The closing newline lets
    // two calls be joined into a file of two regions, as the test of non-finite audio does.
    juce::String sfzRegion (const juce::String& samplePath)
    {
        return "<region> sample=" + samplePath + " lokey=0 hikey=127 pitch_keycenter=69\n";
    }

    // The smallest playable instrument: one zone, one group, one sample. The cases pass a bare
    // file name, with the WAV either beside the instrument or in its Samples folder, so they
    // depend on the importer finding the file by that name.
    std::vector<std::uint8_t> oneZoneExs (const std::string& sampleFile)
    {
        qvtest::ExsWriter writer (false);
        writer.add (qvtest::ExsWriter::zone ("Zone", 0, 0));
        writer.add (qvtest::ExsWriter::group ("Group"));
        writer.add (qvtest::ExsWriter::sample ("Sample", "", sampleFile));
        return writer.build();
    }

    // Half a second of a sine in both channels, the audio of the damaged samples below.
    juce::AudioBuffer<float> hostileSineAudio()
    {
        // 24000 frames make half a second only at the 48000.0 Hz the callers pass when they write
        // the buffer to a file.
        juce::AudioBuffer<float> audio (2, 24000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.0575f));

        return audio;
    }

    // Creates the parent first, since the folders handed to the cases, such as Hostile and Banks,
    // need not exist yet. An empty vector would not give an empty file, because JUCE's
    // replaceWithData deletes the file when there are no bytes; the cases for empty files go
    // through writeText() instead.
    juce::File writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
}

//==============================================================================
class QVHostileFileTest : public qvtest::PresetLoadingFixture
{
protected:
    // The base fixture comes first, as it supplies the folder, file manager and processor used
    // here. A failed ASSERT in SetUp makes GoogleTest skip the test body, so no case runs without
    // a preset that has been heard to play.
    void SetUp() override
    {
        PresetLoadingFixture::SetUp();
        // Installed before the first file is opened, so that no message is missed. The file
        // manager gets a pointer to a member of this fixture, which is why TearDown() takes it
        // away again.
        fileManager.setDelegate (&delegate);
        // Keeps the library folder inside the test's own folder rather than wherever it would
        // otherwise point.
        fileManager.sampleLibraryDirectory = folder / "Libraries";
        fileManager.sampleLibraryDirectory.createDirectory();
        // play() and fallsSilent() render blocks of 256 frames and work out their lengths from
        // 48000 Hz; the three have to change together.
        processor->prepareToPlay (48000.0, 256);

        // The preset that plays before each hostile file is opened.
        sineSample (folder / "Good/Samples/sine.wav");
        // The sample path is relative to the preset's own folder, so it names the WAV just written
        // under Good.
        goodPreset = writePreset ("Good/good.qvpreset", qvtest::presetWithZones ({ "Samples/sine.wav" }));
        ASSERT_TRUE (open (goodPreset).loaded);
        ASSERT_TRUE (waitForLoad());
        // The baseline for what follows: the preset passes the same 0.05 that
        // expectGoodPresetStillPlays() asks for later. Without it, a preset that was silent from
        // the start would look like one that a hostile file had stopped.
        ASSERT_GT (play().peak, 0.05f);

        // Drops the lines left by loading the good preset, so that the counts in the tests start
        // from the file under test.
        fileManager.loadState.clearMessages();
    }

    // Removed before the base class tears down, and before this object's members, the delegate
    // among them, are destroyed.
    void TearDown() override
    {
        fileManager.setDelegate (nullptr);
        PresetLoadingFixture::TearDown();
    }

    // Plays a note for a tenth of a second, releases it and renders long enough for the
    // release (half a second by default) to end.
    Sound play (int note = 69)
    {
        Sound sound;
        juce::AudioBuffer<float> block (2, 256);
        // 19 blocks of 256 frames are 4864 frames, about 0.1 s of held note. 48000 / 256 is cut to
        // 187 blocks, about one more second for the release, which makes 206 blocks in all.
        const int blocks = 19 + 48000 / 256;

        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;

            // The note starts on the first frame of the first block, and blocks 0 to 18 render it
            // held.
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);

            // Has to name the same channel and note as the note-on, or the note would be held past
            // the end of play() and into whatever is rendered next.
            if (b == 19)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            // The same buffer serves every block and is the processor's input as well as its
            // output, so the last block's sound would otherwise be fed back in.
            block.clear();

            {
                // JUCE's own players hold this lock around processBlock, so code that takes it to
                // change the processor cannot do so in the middle of a block. It is held for one
                // block at a time, which lets a waiting thread in between blocks.
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (block, midi);
            }

            float blockPeak = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto x = block.getSample (ch, i);
                    // Accumulates with a logical and, so a later finite sample cannot undo an
                    // earlier bad one.
                    sound.finite = sound.finite && std::isfinite (x);
                    // Comparisons with NaN are false, so juce::jmax would simply pass over a NaN
                    // and the peak would look normal. A non-finite sample is counted as 1.0e9
                    // instead, and the samples after it in the block cannot lower that again.
                    blockPeak = std::isfinite (x) ? juce::jmax (blockPeak, std::abs (x)) : 1.0e9f;
                }

            sound.peak = juce::jmax (sound.peak, blockPeak);
        }

        return sound;
    }

    // Every line for the user: the loading dialog's and the messages shown.
    juce::StringArray linesForTheUser()
    {
        // Most refusals are told in the loading dialog and those of SF2 banks in a message.
        // Joining both means that a failure told in the two places counts twice and fails the
        // checks for exactly one line.
        auto lines = messageTexts();
        lines.addArray (delegate.shown);
        return lines;
    }

    // Counts lines, not occurrences: a line that holds the text twice still counts once.
    int linesContaining (const juce::String& text)
    {
        int count = 0;

        for (const auto& line : linesForTheUser())
            if (line.contains (text))
                ++count;

        return count;
    }

    // There is no waitForLoad() here: the refusal has to be the answer of open() itself, with its
    // reason already told. A count of exactly one fails both when nothing is said and when it is
    // said twice.
    void expectRefused (const juce::File& file, const juce::String& expectedReason)
    {
        const auto result = open (file);

        EXPECT_FALSE (result.loaded);
        EXPECT_EQ (linesContaining (expectedReason), 1) << linesForTheUser().joinIntoString ("\n");
        expectGoodPresetStillPlays();
    }

    // Checks the state and the sound. The URL shows which preset counts as loaded, the flag that
    // no half-begun load is left behind, and the note that the good preset's sample can still be
    // heard.
    void expectGoodPresetStillPlays()
    {
        EXPECT_EQ (fileManager.presetUrl, juce::URL (goodPreset));
        EXPECT_FALSE (fileManager.loadInProgress.load());

        const auto sound = play();
        EXPECT_TRUE (sound.finite);
        EXPECT_GT (sound.peak, 0.05f);
        // Noise from misread data tends to go beyond full scale, so the upper bound matters as
        // much as the lower one.
        EXPECT_LE (sound.peak, 1.0f);
    }

    // The ASSERT macros leave this helper, not the test that called it, so a caller carries on
    // with its next statement after a failure here.
    void expectPlays (const juce::File& file, int note = 69)
    {
        const auto result = open (file);
        ASSERT_TRUE (result.loaded) << linesForTheUser().joinIntoString ("\n");
        // open() reports success before the samples are ready to play, so a note sent before this
        // wait could come out silent.
        ASSERT_TRUE (waitForLoad());
        // The good preset plays a sine too, so sound alone would not prove that the new file took
        // its place.
        EXPECT_NE (fileManager.presetUrl, juce::URL (goodPreset));

        const auto sound = play (note);
        EXPECT_TRUE (sound.finite);
        EXPECT_GT (sound.peak, 0.01f) << linesForTheUser().joinIntoString ("\n");
        EXPECT_LE (sound.peak, 1.0f);
        // Has to come after play(), which has sent the note-off; called while a note is held, it
        // would measure that note.
        EXPECT_TRUE (fallsSilent());   // nothing stays sounding after the release
    }

    // Renders without notes until a block is silent, for as long as an imported
    // instrument's reverb may ring on (a few seconds); false when the output never ends.
    bool fallsSilent()
    {
        juce::AudioBuffer<float> block (2, 256);

        // Up to 8 * 48000 / 256 = 1500 blocks, which is 8 seconds of sound. They are rendered as
        // fast as the processor allows, not in real time.
        for (int b = 0; b < 8 * 48000 / 256; ++b)
        {
            juce::MidiBuffer midi;
            block.clear();

            {
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (block, midi);
            }

            // 0.001 is 60 dB below full scale. One block under it, taking the louder of the two
            // channels, is enough to stop, so an instrument without a tail returns at once.
            if (block.getMagnitude (0, block.getNumSamples()) < 0.001f)
                return true;
        }

        return false;
    }

    // The file manager points at this object from SetUp() to TearDown(), except while a test puts
    // a delegate of its own in its place.
    ShownMessages delegate;
    // The file whose URL must still be the file manager's presetUrl after a refusal.
    juce::File goodPreset;
};

//==============================================================================
struct RefusedCase
{
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
    // must be unique within its instantiation. The instantiation's prefix keeps the Missing of
    // Preset apart from the Missing of Sfz.
    const char* name;
    // Stored when the suites are registered but called inside the running test, so the large and
    // odd files exist only for the case that needs them. The folder it receives may not exist yet.
    Maker make;
    const char* reason;   // a part of the one line that tells the user
};

// Needs no expected text: expectPlays() judges an accepted file by its sound, its URL and its
// falling silent.
struct AcceptedCase
{
    const char* name;
    Maker make;
    // The key to play. A case sets it when its instrument should be heard at another key than A4,
    // as the SF2 bank does with 60.
    int note = 69;
};

// GoogleTest builds a new fixture for every parameter, so each case starts with the good preset
// freshly loaded and playing and cannot be affected by the case before it.
class QVRefusedFileTest : public QVHostileFileTest, public ::testing::WithParamInterface<RefusedCase> {};
class QVAcceptedFileTest : public QVHostileFileTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P (QVRefusedFileTest, SaysWhyOnceAndTheCurrentPresetPlaysOn)
{
    const auto& c = GetParam();
    // Made after SetUp() has loaded the good preset, and before the clock starts, so writing a
    // large archive is not held against the program.
    const auto file = c.make (folder / "Hostile");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    expectRefused (file, c.reason);
    // Catches work that does end but takes far too long, such as comparing every pair of entries.
    // It also covers the second or so of audio that expectRefused() renders. A read that blocked
    // for good would never get as far as this line.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0);
}

// The clock is not watched here; waitForLoad() inside expectPlays() is what bounds the loading.
TEST_P (QVAcceptedFileTest, Plays)
{
    const auto& c = GetParam();
    expectPlays (c.make (folder / "Accepted"), c.note);
}

// A generic lambda, so one namer serves RefusedCase, AcceptedCase, SampleCase and ScaleCase alike;
// all it asks of a case is a name field.
const auto caseName = [] (const auto& info) { return std::string (info.param.name); };

//==============================================================================
// Presets.
INSTANTIATE_TEST_SUITE_P (Preset, QVRefusedFileTest, ::testing::Values (
    RefusedCase { "Missing", [] (const juce::File& f) { return f.getChildFile ("absent.qvpreset"); }, "(the file does not exist)" },
    RefusedCase { "Empty", [] (const juce::File& f) { return writeText (f.getChildFile ("empty.qvpreset"), {}); }, "(the file is empty)" },
    RefusedCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.qvpreset")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.qvpreset")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "Oversized", [] (const juce::File& f) { return qvtest::makeSparseFile (f.getChildFile ("huge.qvpreset"), 65 * megabyte); },
                  "(the file is larger than 64 MB)" },
    RefusedCase { "Random", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.qvpreset"), 5000, 7); },
                  "Unable to parse XML from Quorvantelisk preset file: " },
    RefusedCase { "Truncated", [] (const juce::File& f) { return writeText (f.getChildFile ("cut.qvpreset"), "<Quorvantelisk><groups><group>"); },
                  "Unable to parse XML from Quorvantelisk preset file: " },
    RefusedCase { "WrongRoot", [] (const juce::File& f) { return writeText (f.getChildFile ("other.qvpreset"), "<Instrument><groups/></Instrument>"); },
                  "is XML, but not a Quorvantelisk preset (its root element is not Quorvantelisk)" },
    RefusedCase { "Nested30000Deep", [] (const juce::File& f) { return writeText (f.getChildFile ("deep.qvpreset"), qvtest::nestedDocument ("Quorvantelisk", 30000)); },
                  "(its elements are nested more than 256 deep)" },
    RefusedCase { "EntityExpansion", [] (const juce::File& f)
                  {
                      // The entity is defined as two of itself, so each round of expansion would
                      // double it: 1, 2, 4, 8 and so on without end. The expected reason is the
                      // document type declaration itself, not the size of any expansion.
                      return writeText (f.getChildFile ("entities.qvpreset"), "<?xml version=\"1.0\"?><!DOCTYPE Quorvantelisk [<!ENTITY a \"&a;&a;\">]>"
                                                                 "<Quorvantelisk><groups volume=\"&a;\"/></Quorvantelisk>");
                  },
                  "(it declares a document type)" },
    RefusedCase { "MillionsOfElements", [] (const juce::File& f)
                  {
                      juce::MemoryOutputStream text;
                      text << "<Quorvantelisk>";

                      // 500001 children exceed the limit of 500000 whether or not the root is
                      // counted. At four bytes each they come to about 2 MB, far below the 64 MB
                      // size limit, so the number of elements is what gets the file refused.
                      for (int i = 0; i < 500001; ++i)
                          text << "<a/>";

                      text << "</Quorvantelisk>";
                      return writeText (f.getChildFile ("wide.qvpreset"), text.toString());
                  },
                  "(it has more than 500000 elements)" }),
    caseName);

INSTANTIATE_TEST_SUITE_P (Preset, QVAcceptedFileTest, ::testing::Values (
    AcceptedCase { "Plain", [] (const juce::File& f)
                   {
                       // The sample is written where the preset's relative path will look for it,
                       // in a Samples folder beside the preset.
                       sineSample (f.getChildFile ("Samples/a.wav"));
                       return writeText (f.getChildFile ("plain.qvpreset"), qvtest::presetWithZones ({ "Samples/a.wav" }));
                   } },
    AcceptedCase { "UpperCaseExtension", [] (const juce::File& f)
                   {
                       // The name below is upper case throughout, extension included, so the file
                       // opens only if the kind of file is recognised without regard to case.
                       sineSample (f.getChildFile ("Samples/a.wav"));
                       return writeText (f.getChildFile ("PIANO.QVPRESET"), qvtest::presetWithZones ({ "Samples/a.wav" }));
                   } }),
    caseName);

//==============================================================================
// SFZ instruments.
INSTANTIATE_TEST_SUITE_P (Sfz, QVRefusedFileTest, ::testing::Values (
    RefusedCase { "Missing", [] (const juce::File& f) { return f.getChildFile ("absent.sfz"); }, "(the file does not exist)" },
    RefusedCase { "Empty", [] (const juce::File& f) { return writeText (f.getChildFile ("empty.sfz"), {}); }, "has no region that names a sample" },
    RefusedCase { "Random", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.sfz"), 20000, 11); },
                  "has no region that names a sample" },
    RefusedCase { "NoSample", [] (const juce::File& f) { return writeText (f.getChildFile ("bare.sfz"), "<region> lokey=1 hikey=9\n"); },
                  "has no region that names a sample" },
    RefusedCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.sfz")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.sfz")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "Oversized", [] (const juce::File& f) { return qvtest::makeSparseFile (f.getChildFile ("huge.sfz"), 17 * megabyte); },
                  "(the file is larger than 16 MB)" }),
    caseName);

INSTANTIATE_TEST_SUITE_P (Sfz, QVAcceptedFileTest, ::testing::Values (
    AcceptedCase { "RunsOfSpacesInTheSampleName", [] (const juce::File& f)
                   {
                       // The WAV exists under exactly this name, with its runs of two and three
                       // spaces. If reading the SFZ squeezed them to single spaces, the region
                       // would name a missing file and the note would stay silent.
                       sineSample (f.getChildFile ("Samples/Grand  Piano   A4.wav"));
                       return writeText (f.getChildFile ("piano.sfz"), sfzRegion ("Samples/Grand  Piano   A4.wav"));
                   } },
    AcceptedCase { "UpperCaseExtension", [] (const juce::File& f)
                   {
                       // This sample lies beside the instrument rather than in a Samples folder,
                       // and the region names it without any folder.
                       sineSample (f.getChildFile ("kick.wav"));
                       return writeText (f.getChildFile ("KIT.SFZ"), sfzRegion ("kick.wav"));
                   } }),
    caseName);

//==============================================================================
// EXS instruments.
INSTANTIATE_TEST_SUITE_P (Exs, QVRefusedFileTest, ::testing::Values (
    RefusedCase { "Missing", [] (const juce::File& f) { return f.getChildFile ("absent.exs"); }, "(the file does not exist)" },
    RefusedCase { "Empty", [] (const juce::File& f) { return writeText (f.getChildFile ("empty.exs"), {}); },
                  "(the file is too short to be an EXS instrument)" },
    RefusedCase { "Random", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.exs"), 20000, 13); },
                  "(the file is not an EXS instrument)" },
    RefusedCase { "NoZones", [] (const juce::File& f)
                  {
                      qvtest::ExsWriter writer (true);
                      // A group and nothing else: the file passes the check for being an EXS
                      // instrument and is then refused for having no zone, a different reason from
                      // the one that random bytes get.
                      writer.add (qvtest::ExsWriter::group ("Lonely"));
                      return writeBytes (f.getChildFile ("nozones.exs"), writer.build());
                  },
                  "has no zone that names a sample" },
    RefusedCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.exs")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.exs")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "Oversized", [] (const juce::File& f) { return qvtest::makeSparseFile (f.getChildFile ("huge.exs"), 65 * megabyte); },
                  "(the file is larger than 64 MB)" }),
    caseName);

INSTANTIATE_TEST_SUITE_P (Exs, QVAcceptedFileTest, ::testing::Values (
    AcceptedCase { "OneZone", [] (const juce::File& f)
                   {
                       // The sample goes into a Samples folder while the instrument stores just
                       // tone.wav, so this case also covers looking in that folder; the next case
                       // keeps the two side by side.
                       sineSample (f.getChildFile ("Samples/tone.wav"));
                       return writeBytes (f.getChildFile ("Inst.exs"), oneZoneExs ("tone.wav"));
                   } },
    AcceptedCase { "UpperCaseExtension", [] (const juce::File& f)
                   {
                       sineSample (f.getChildFile ("tone.wav"));
                       return writeBytes (f.getChildFile ("INST.EXS"), oneZoneExs ("tone.wav"));
                   } }),
    caseName);

//==============================================================================
// SF2 banks. Their failures are told in a message of their own.
INSTANTIATE_TEST_SUITE_P (Sf2, QVRefusedFileTest, ::testing::Values (
    RefusedCase { "Empty", [] (const juce::File& f) { return writeText (f.getChildFile ("empty.sf2"), {}); }, "SF2 import failed: Invalid SF2 file header." },
    RefusedCase { "Random", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.sf2"), 20000, 17); },
                  "SF2 import failed: Invalid SF2 file header." },
    RefusedCase { "Truncated", [] (const juce::File& f)
                  {
                      auto bytes = qvtest::Sf2Writer::simple().build();
                      // Half a bank keeps a proper start, unlike the random and empty cases, and
                      // breaks off later. Which part is found missing depends on where the cut
                      // falls, so just the fixed beginning of the message is expected.
                      bytes.resize (bytes.size() / 2);
                      return writeBytes (f.getChildFile ("cut.sf2"), bytes);
                  },
                  "SF2 import failed: " },
    RefusedCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.sf2")); },
                  "SF2 import failed: Unable to read SF2 file from disk. The file is a pipe, device or socket, not a regular file." },
    RefusedCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.sf2")); },
                  "SF2 import failed: Unable to read SF2 file from disk. The file is a pipe, device or socket, not a regular file." },
    RefusedCase { "Oversized", [] (const juce::File& f) { return qvtest::makeSparseFile (f.getChildFile ("huge.sf2"), 2049 * megabyte); },
                  "SF2 import failed: Unable to read SF2 file from disk. The file is larger than 2 GB." }),
    caseName);

// Played at note 60 instead of the default 69, the same key at which the background import test
// plays a bank built with these arguments.
INSTANTIATE_TEST_SUITE_P (Sf2, QVAcceptedFileTest, ::testing::Values (
    AcceptedCase { "UpperCaseExtension", [] (const juce::File& f) { return writeBytes (f.getChildFile ("Bank.SF2"), qvtest::Sf2Writer::simple ({}, {}, 20000).build()); }, 60 }),
    caseName);

//==============================================================================
// Library archives.
INSTANTIATE_TEST_SUITE_P (Archive, QVRefusedFileTest, ::testing::Values (
    RefusedCase { "Missing", [] (const juce::File& f) { return f.getChildFile ("absent.qvlibrary"); }, "(the file does not exist)" },
    RefusedCase { "Empty", [] (const juce::File& f) { return writeText (f.getChildFile ("empty.qvlibrary"), {}); },
                  "holds no files (it is empty, or not a zip archive)" },
    RefusedCase { "Random", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.zip"), 20000, 19); },
                  "holds no files (it is empty, or not a zip archive)" },
    RefusedCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.qvlibrary")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.zip")); },
                  "(the file is a pipe, device or socket, not a regular file)" },
    RefusedCase { "EntryOutsideTheFolder", [] (const juce::File& f)
                  {
                      // The first entry is an ordinary one. A single entry that climbs out of the
                      // target folder is enough to refuse the whole archive, and the good preset
                      // must go on playing.
                      return qvtest::writeZip (f.getChildFile ("climb.zip"), { { "Lib/a.qvpreset", "<Quorvantelisk/>" }, { "../../escaped.txt", "x" } });
                  },
                  "is outside the target directory" },
    RefusedCase { "StoredEntriesDeclareGigabytes", [] (const juce::File& f)
                  {
                      std::vector<qvtest::ZipEntry> entries;

                      for (int i = 0; i < 3000; ++i)
                          entries.push_back ({ "Lib/part" + juce::String (i) + ".bin", "x" });

                      const auto zip = qvtest::writeZip (f.getChildFile ("bomb.zip"), entries);
                      // 0xfffffff0 is 4294967280, the number in the expected reason. It stays
                      // below 0xffffffff, which in a zip means that the real size is kept in a
                      // Zip64 field. Each entry really stores the one byte "x", and 3000 such
                      // claims add up to almost 13 terabytes.
                      qvtest::setDeclaredSizes (zip, 0xfffffff0u);   // about 4 GB each
                      return zip;
                  },
                  "declares 4294967280 bytes but stores 1: the archive is damaged" },
    RefusedCase { "EntryLargerThanItDeclares", [] (const juce::File& f)
                  {
                      // The text is 16 characters long and repeated 100 times, so the entry really
                      // unpacks to 1600 bytes.
                      const auto text = juce::String::repeatedString ("<Quorvantelisk/>", 100);
                      juce::MemoryBlock data (text.toRawUTF8(), text.getNumBytesAsUTF8());
                      auto entry = qvtest::deflatedEntry ("Lib/a.qvpreset", data);
                      // Set after the data was deflated, so the compressed bytes are sound and
                      // just the declared size is wrong: 10 against 1600. The entry gives itself
                      // away when unpacking goes past the tenth byte.
                      entry.size = 10;
                      return qvtest::writeRawZip (f.getChildFile ("liar.zip"), { entry });
                  },
                  "holds more than the 10 bytes it declares: the archive is damaged" },
    RefusedCase { "OverlappingEntries", [] (const juce::File& f)
                  {
                      // Three entries made of the bytes of one: unpacked, they would take three times
                      // the room the archive claims to hold.
                      std::vector<qvtest::RawZipEntry> entries { qvtest::storedEntry ("Lib/a.qvpreset", "<Quorvantelisk/>") };

                      for (const auto* name : { "Lib/b.qvpreset", "Lib/c.qvpreset" })
                      {
                          auto copy = qvtest::storedEntry (name, "<Quorvantelisk/>");
                          // Makes this entry reuse the bytes of entry 0 instead of bringing its
                          // own. The names differ, so the check for duplicate names has nothing to
                          // find and the overlap is what gets refused.
                          copy.sharesHeaderOf = 0;
                          entries.push_back (copy);
                      }

                      return qvtest::writeRawZip (f.getChildFile ("overlap.zip"), entries);
                  },
                  "overlap in the file: the archive is damaged" },
    RefusedCase { "ZipBomb", [] (const juce::File& f)
                  {
                      // 1,000 entries of 100 KB that deflate to a few hundred bytes each.
                      juce::MemoryBlock mostlyZeros (100 * 1024, true);

                      // Puts 26 non-zero bytes into the 102400, one every 4000. The offset i is
                      // even, so i * 7 + 1 is odd and its low byte can never be zero.
                      for (size_t i = 0; i < mostlyZeros.getSize(); i += 4000)
                          mostlyZeros[i] = (char) (i * 7 + 1);

                      // Deflated once and copied for each entry, which spares the test a thousand
                      // compressions of the same data.
                      const auto packed = qvtest::deflatedEntry ("x", mostlyZeros);
                      std::vector<qvtest::RawZipEntry> entries;

                      for (int i = 0; i < 1000; ++i)
                      {
                          auto entry = packed;
                          // Each copy needs a name of its own, or the archive would be refused for
                          // duplicate names before its size came into question. Together the 1000
                          // entries unpack to 102400000 bytes.
                          entry.name = "Lib/part" + juce::String (i) + ".wav";
                          entries.push_back (entry);
                      }

                      return qvtest::writeRawZip (f.getChildFile ("bomb.zip"), entries);
                  },
                  "times what it holds, as a zip bomb does: the archive is refused" },
    RefusedCase { "DuplicateNames", [] (const juce::File& f)
                  {
                      // The two entries of the same name have different contents and another entry
                      // between them, so finding them takes more than comparing neighbours.
                      // Unpacked, one would overwrite the other.
                      return qvtest::writeRawZip (f.getChildFile ("twice.zip"), { qvtest::storedEntry ("Lib/a.qvpreset", "<Quorvantelisk/>"),
                                                                                    qvtest::storedEntry ("Lib/b.wav", "x"),
                                                                                    qvtest::storedEntry ("Lib/a.qvpreset", "<Other/>") });
                  },
                  "It holds two entries named \"Lib/a.qvpreset\": the archive is refused" },
    RefusedCase { "NamesDifferingInCase", [] (const juce::File& f)
                  {
                      // The files are called a.wav and b.wav and do not clash; their folders
                      // Samples and samples do. Where letter case is ignored, both folders would
                      // become one, so folder names have to be compared as well as whole paths.
                      return qvtest::writeRawZip (f.getChildFile ("case.zip"), { qvtest::storedEntry ("Lib/Samples/a.wav", "x"),
                                                                                   qvtest::storedEntry ("Lib/samples/b.wav", "y") });
                  },
                  "Its entries \"Lib/Samples/a.wav\" and \"Lib/samples/b.wav\" differ only in letter case: the archive is refused" },
    RefusedCase { "EntryTwoThousandFoldersDeep", [] (const juce::File& f)
                  {
                      // The second name has Lib plus 2000 folders called a, which gives the 2001
                      // in the expected reason; entries are counted from 1. The name is 4005
                      // characters long, and the reason shows that its depth, not its length, is
                      // what gets it refused.
                      return qvtest::writeRawZip (f.getChildFile ("deep-folders.zip"),
                                                  { qvtest::storedEntry ("Lib/a.qvpreset", "<Quorvantelisk/>"),
                                                    qvtest::storedEntry ("Lib/" + juce::String::repeatedString ("a/", 2000) + "x", "x") });
                  },
                  "Entry 2 lies 2001 folders deep, more than the 64 a library may use: the archive is refused" },
    RefusedCase { "FiftyThousandEntries", [] (const juce::File& f)
                  {
                      // Checked in time linear in the entries: the clash at the end is found in moments.
                      std::vector<qvtest::RawZipEntry> entries;

                      // i / 1000 spreads the files over folders 0 to 49 with 1000 in each, so
                      // entry 49999 lands in Lib/49.
                      for (int i = 0; i < 50000; ++i)
                          entries.push_back (qvtest::storedEntry ("Lib/" + juce::String (i / 1000) + "/" + juce::String (i) + ".wav", "x"));

                      // Clashes with the very last entry of the loop, so a check has to get
                      // through them all to find it. Comparing every entry with each earlier one
                      // would take about 1.25 billion comparisons.
                      entries.push_back (qvtest::storedEntry ("Lib/49/49999.WAV", "y"));
                      return qvtest::writeRawZip (f.getChildFile ("many.zip"), entries);
                  },
                  "\"Lib/49/49999.wav\" and \"Lib/49/49999.WAV\" differ only in letter case" },
    RefusedCase { "ThreeGigabytesOfNothing", [] (const juce::File& f)
                  {
                      // Read from the file: only its end is looked at, never the whole into memory.
                      return qvtest::makeSparseFile (f.getChildFile ("huge.zip"), 3 * 1024 * megabyte);
                  },
                  "holds no files (it is empty, or not a zip archive)" },
    RefusedCase { "LargerThanAnArchiveCanBe", [] (const juce::File& f)
                  {
                      // One byte more than 4 GB, so this case sits right on the edge of the limit
                      // named in its reason.
                      return qvtest::makeSparseFile (f.getChildFile ("huger.qvlibrary"), 4 * 1024 * megabyte + 1);
                  },
                  "(the file is larger than 4 GB)" },
    RefusedCase { "EntryNameNotUtf8", [] (const juce::File& f)
                  {
                      // The name ends inside a three-byte sequence.
                      const auto zip = qvtest::writeZip (f.getChildFile ("names.zip"), { { "Lib/a.qvpreset", "<Quorvantelisk/>" },
                                                                                          { "Lib/b~", "x" } });
                      juce::MemoryBlock data;
                      zip.loadFileAsData (data);
                      auto* bytes = static_cast<char*> (data.getData());
                      // Six characters, and the replacement below keeps the length, so the name
                      // lengths and offsets stored in the zip stay right and nothing but the
                      // encoding of the name is wrong.
                      const std::string name ("Lib/b~");

                      // A zip stores each name twice, in the entry's own header and in the central
                      // directory at the end, so the loop changes every match it finds.
                      // std::search returns the end of the range when there is none left, which
                      // ends the loop; ++at moves on past the match just changed.
                      for (auto* at = bytes; (at = std::search (at, bytes + data.getSize(), name.begin(), name.end())) != bytes + data.getSize(); ++at)
                          at[name.size() - 1] = '\xe2';

                      zip.replaceWithData (data.getData(), data.getSize());
                      return zip;
                  },
                  "is not valid UTF-8 text: the archive is damaged" },
    RefusedCase { "EntryNameLongerThanAPath", [] (const juce::File& f)
                  {
                      // Thousands of folders deep: walking them took minutes.
                      return qvtest::writeZip (f.getChildFile ("deep-names.zip"), { { "Lib/a.qvpreset", "<Quorvantelisk/>" },
                                                                                    { "Lib/" + juce::String::repeatedString ("ab/", 10000) + "x", "x" } });
                  },
                  "The name of entry 2 is too long for a file name: the archive is damaged" },
    RefusedCase { "EntryNamePartLongerThanAFileName", [] (const juce::File& f)
                  {
                      // One part of 265 characters, more than the 255 that common file systems
                      // allow for a name, inside a path of just 269. The length of single parts
                      // therefore has to be checked as well as that of the whole name.
                      return qvtest::writeZip (f.getChildFile ("long-name.zip"), { { "Lib/" + juce::String::repeatedString ("b", 256) + ".qvpreset", "<Quorvantelisk/>" } });
                  },
                  "The name of entry 1 is too long for a file name: the archive is damaged" },
    RefusedCase { "PresetNested30000Deep", [] (const juce::File& f)
                  {
                      // The archive itself is in order; its one preset is what cannot be read. The
                      // refusal has to carry the preset's own reason, and carry it once.
                      return qvtest::writeZip (f.getChildFile ("deep.qvlibrary"), { { "Lib/Deep.qvpreset", qvtest::nestedDocument ("Quorvantelisk", 30000) } });
                  },
                  "(its elements are nested more than 256 deep)" },
    RefusedCase { "NoPresets", [] (const juce::File& f) { return qvtest::writeZip (f.getChildFile ("readme.zip"), { { "Lib/readme.txt", "hello" } }); },
                  "was found to be empty!" }),
    caseName);

// The information file may be unusable as long as a preset can be opened: the library then plays
// without it, whereas the same depth of nesting in a preset is refused.
INSTANTIATE_TEST_SUITE_P (Archive, QVAcceptedFileTest, ::testing::Values (
    AcceptedCase { "InformationFileNested30000Deep", [] (const juce::File& f)
                   {
                       // The folder passed in is Accepted, so its sibling Good is the one SetUp()
                       // filled. Naming that sine by its full path means the archive need not
                       // carry any audio.
                       const auto sine = f.getSiblingFile ("Good/Samples/sine.wav").getFullPathName();
                       return qvtest::writeZip (f.getChildFile ("Deep Info.qvlibrary"),
                                                { { "Lib/QVLibraryInfo.xml", qvtest::nestedDocument ("QuorvanteliskLibraryInfo", 30000) },
                                                  { "Lib/Main.qvpreset", qvtest::presetWithZones ({ sine }) } });
                   } },
    AcceptedCase { "UpperCaseExtension", [] (const juce::File& f)
                   {
                       return qvtest::writeZip (f.getChildFile ("LIB.ZIP"), { { "Lib/Main.qvpreset", qvtest::presetWithZones ({ f.getSiblingFile ("Good/Samples/sine.wav").getFullPathName() }) } });
                   } }),
    caseName);

//==============================================================================
// Samples: a zone whose file is refused says why and stays silent; the zones beside it
// play. The file may lie outside the instrument's folder (libraries share samples), but
// only a regular file that is audio is read, and nothing of another file reaches the log.
struct SampleCase
{
    const char* name;
    Maker make;           // the hostile sample; its path goes into the preset as it is
    const char* line;     // the zone's line for the user
};

// The good preset does not stay loaded here, unlike in the refused cases: the mixed preset
// replaces it, and the failure is confined to one zone.
class QVHostileSampleTest : public QVHostileFileTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P (QVHostileSampleTest, TheZoneSaysWhyAndTheOthersPlay)
{
    const auto& c = GetParam();
    // Set up before the hostile file is made or opened, so that the search for SECRET at the end
    // covers everything logged about it.
    qvtest::FreshLogger logger (200);

    // Made outside the Mixed folder that holds the preset, so its full path has to be accepted
    // before its contents are refused.
    const auto hostile = c.make (folder / "Elsewhere");
    sineSample (folder / "Mixed/Samples/good.wav");

    // The good zone up to note 64, the hostile one from 65 on.
    const auto preset = writePreset ("Mixed/mixed.qvpreset",
                                     "<Quorvantelisk><groups><group>"
                                     "<sample path=\"Samples/good.wav\" loNote=\"0\" hiNote=\"64\" rootNote=\"60\"/>"
                                     "<sample path=\"" + hostile.getFullPathName() + "\" loNote=\"65\" hiNote=\"127\" rootNote=\"69\"/>"
                                     "</group></groups></Quorvantelisk>");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A zone that fails does not fail the preset: open() still reports it as loaded, and the
    // reason comes as a line of its own.
    ASSERT_TRUE (open (preset).loaded);
    ASSERT_TRUE (waitForLoad (20000.0));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0);

    EXPECT_EQ (linesContaining (c.line), 1) << linesForTheUser().joinIntoString ("\n");
    // The good sample gets its own line too, so the user can tell which of the two zones is at
    // fault.
    EXPECT_EQ (linesContaining ("good.wav: OK"), 1);

    // Note 72 lies in the hostile zone's range, 65 to 127, and outside the good one's.
    const auto refused = play (72);
    EXPECT_TRUE (refused.finite);
    // Exactly zero, not merely quiet: a zone without a usable sample must add nothing at all to
    // the output.
    EXPECT_EQ (refused.peak, 0.0f);

    // Note 60 lies in the good zone's range, 0 to 64. It is played second, so its tail cannot
    // spoil the check for silence above.
    const auto good = play (60);
    EXPECT_TRUE (good.finite);
    EXPECT_GT (good.peak, 0.05f);

    // Two of the cases write SECRET into the hostile file. Finding it in the log would mean that
    // the contents of some unrelated file had been quoted there.
    EXPECT_FALSE (logger.messages().joinIntoString ("\n").contains ("SECRET")) << logger.messages().joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (Sample, QVHostileSampleTest, ::testing::Values (
    SampleCase { "Missing", [] (const juce::File& f) { return f.getChildFile ("missing.wav"); }, "missing.wav: ERROR (the file does not exist)" },
    SampleCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.wav")); },
                 "pipe.wav: ERROR (the file is a pipe, device or socket, not a regular file)" },
    SampleCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.wav")); },
                 "zero.wav: ERROR (the file is a pipe, device or socket, not a regular file)" },
    SampleCase { "Folder", [] (const juce::File& f) { (f.getChildFile ("dir.wav")).createDirectory(); return f.getChildFile ("dir.wav"); },
                 "dir.wav: ERROR (the file is a folder)" },
    SampleCase { "TextNamedWav", [] (const juce::File& f) { return writeText (f.getChildFile ("text.wav"), "SECRET: not audio at all"); },
                 "text.wav: ERROR (the file is damaged, or is not the kind of audio file its name says)" },
    SampleCase { "NotAudio", [] (const juce::File& f) { return writeText (f.getChildFile ("keys.txt"), "SECRET=hunter2"); },
                 "keys.txt: ERROR (the file is not a WAV, AIFF, FLAC or Ogg Vorbis file)" },
    SampleCase { "DataLongerThanTheFile", [] (const juce::File& f)
                 {
                     const auto file = sineSample (f.getChildFile ("cut.wav"));
                     juce::MemoryBlock data;
                     file.loadFileAsData (data);
                     // Keeps the first half, header included, so the WAV still declares the full
                     // length of its audio data while half of it is gone.
                     data.setSize (data.getSize() / 2);
                     file.replaceWithData (data.getData(), data.getSize());
                     return file;
                 },
                 "cut.wav: ERROR (the file is damaged, or is not the kind of audio file its name says)" },
    SampleCase { "AiffWithALyingMarkerChunk", [] (const juce::File& f)
                 {
                     // The chunk claims 65,535 markers and holds one: looking them all up took
                     // minutes at full load.
                     return qvtest::appendAiffChunk (qvtest::writeAudioFile (juce::AiffAudioFormat(), f.getChildFile ("lying.aif"),
                                                                             hostileSineAudio(), 48000.0, 16),
                                                     "MARK", { 0xff, 0xff, 0, 1, 0, 0, 0, 0, 0, 0 });
                 },
                 "lying.aif: ERROR (the file is damaged: its MARK chunk claims 65535 markers, more than it holds)" },
    SampleCase { "FlacThatIsAHeaderOnly", [] (const juce::File& f)
                 {
                     const auto file = qvtest::writeAudioFile (juce::FlacAudioFormat(), f.getChildFile ("header.flac"), hostileSineAudio(), 48000.0, 16);
                     // 42 bytes are the 4 of the signature, 4 of a metadata block header and the
                     // 34 of the stream information. The header therefore describes half a second
                     // of audio, and no frame follows it.
                     return qvtest::keepFirstBytes (file, 42);   // "fLaC" and the stream information
                 },
                 "header.flac: ERROR (the file is damaged" },
    SampleCase { "FlacWithDamagedFrames", [] (const juce::File& f)
                 {
                     const auto file = qvtest::writeAudioFile (juce::FlacAudioFormat(), f.getChildFile ("damaged.flac"), hostileSineAudio(), 48000.0, 16);
                     // Overwrites 400 bytes from the middle on and leaves the header as it was, so
                     // opening the file shows nothing wrong and the damage turns up when the
                     // frames are decoded.
                     return qvtest::overwriteBytes (file, file.getSize() / 2, 400, 0x55);
                 },
                 "damaged.flac: ERROR (the file is damaged" },
    SampleCase { "OggMissingItsLastBytes", [] (const juce::File& f)
                 {
                     const auto file = qvtest::writeAudioFile (juce::OggVorbisAudioFormat(), f.getChildFile ("cut.ogg"), hostileSineAudio(), 48000.0, 16, {}, 2);
                     // The headers and most of the audio survive; what is lost is the end of the
                     // stream, which a reader meets last.
                     return qvtest::keepFirstBytes (file, file.getSize() - 200);
                 },
                 "cut.ogg: ERROR (the file is damaged" }),
    caseName);

// Samples of every kind a zone plays, whatever the case of their names.
namespace
{
    // Uses just the sample's file name after Samples/, so the sample must have been written to the
    // Samples folder beside this preset.
    juce::File presetNaming (const juce::File& folder, const juce::File& sample)
    {
        return writeText (folder.getChildFile ("uses.qvpreset"), qvtest::presetWithZones ({ "Samples/" + sample.getFileName() }));
    }

    // A step of 0.0575 radians per frame at 48000 frames a second is about 439 Hz, close to the
    // note 69 that expectPlays() plays. Both channels are alike and peak at half of full scale.
    juce::AudioBuffer<float> sineAudio()
    {
        juce::AudioBuffer<float> audio (2, 24000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.0575f));

        return audio;
    }
}

INSTANTIATE_TEST_SUITE_P (Sample, QVAcceptedFileTest, ::testing::Values (
    AcceptedCase { "UpperCaseWav", [] (const juce::File& f) { return presetNaming (f, sineSample (f.getChildFile ("Samples/TONE.WAV"))); } },
    AcceptedCase { "Aiff", [] (const juce::File& f)
                   {
                       return presetNaming (f, qvtest::writeAudioFile (juce::AiffAudioFormat(), f.getChildFile ("Samples/tone.Aif"), sineAudio(), 48000.0, 24));
                   } },
    AcceptedCase { "Flac", [] (const juce::File& f)
                   {
                       return presetNaming (f, qvtest::writeAudioFile (juce::FlacAudioFormat(), f.getChildFile ("Samples/tone.FLAC"), sineAudio(), 48000.0, 16));
                   } }),
    caseName);

// Audio whose samples are not finite numbers, or lie far beyond full scale, is refused at its
// check like a damaged file, with its reason in the loading dialog, whichever reader meets it:
// a zone's sample (also through an SFZ import), an impulse response or a wavetable. What else
// the preset holds plays.
TEST_F (QVHostileFileTest, AudioThatIsNotFiniteIsRefusedWithItsReason)
{
    // Pairs one bad sample value with the reason it must bring. NaN and the two infinities share a
    // reason; 1e38 is finite and gets another.
    struct Case
    {
        const char* name;
        float value;
        const char* reason;
    };

    const Case cases[] {
        { "nan", std::numeric_limits<float>::quiet_NaN(), "it holds samples that are not finite numbers" },
        { "inf", std::numeric_limits<float>::infinity(), "it holds samples that are not finite numbers" },
        { "-inf", -std::numeric_limits<float>::infinity(), "it holds samples that are not finite numbers" },
        { "1e38", 1.0e38f, "it holds samples far beyond full scale" },
    };

    // A full path, because the presets below are written to another folder than the one that holds
    // the sine.
    const auto sine = (folder / "Good/Samples/sine.wav").getFullPathName();

    for (const auto& c : cases)
    {
        std::vector<float> samples;

        for (int i = 0; i < 4096; ++i)
            samples.push_back (0.5f * std::sin ((float) i * 0.0575f));

        // One bad value among 4096, well past the start, so a check of the header or of just the
        // first samples would miss it.
        samples[3000] = c.value;
        // Written as floating-point samples, since integer formats have no way to store NaN or
        // infinity. Each pass overwrites the same path, so the reason for 1e38 can come only from
        // reading the new contents.
        const auto bad = qvtest::writeFloatWav (folder / "Bad/Samples/bad.wav", samples).getFullPathName();

        // In each road the good sine sits beside the bad file, so note 69 must still be heard. The
        // wavetable oscillator is limited to notes 0 to 10 to keep it out of that note.
        const std::pair<const char*, juce::File> roads[] {
            { "zone", writePreset ("Bad/zone.qvpreset", qvtest::presetWithZones ({ sine, bad })) },
            { "sfz", writeText (folder / "Bad/zone.sfz", sfzRegion (sine) + sfzRegion (bad)) },
            { "impulse response", writePreset ("Bad/ir.qvpreset", qvtest::presetWithZones ({ sine },
                  "<effects><effect type=\"convolution\" mix=\"0.5\" irFile=\"" + bad + "\"/></effects>")) },
            { "wavetable", writePreset ("Bad/wavetable.qvpreset", qvtest::presetWithZones ({ sine }).replace ("</group>",
                  "<oscillator waveform=\"wavetable\" wavetableFile=\"" + bad + "\" loNote=\"0\" hiNote=\"10\"/></group>")) },
        };

        for (const auto& [road, file] : roads)
        {
            // Names the value and the road in any failure message, as the same checks run sixteen
            // times from the same lines.
            SCOPED_TRACE (juce::String (c.name) + " through the " + road);
            // Three of the four values share one reason, and the roads of one value share it as
            // well, so lines left from an earlier round would push the count above one.
            fileManager.loadState.clearMessages();

            // The bad file costs the preset a part of itself, not the load: open() must still
            // succeed.
            ASSERT_TRUE (open (file).loaded);
            ASSERT_TRUE (waitForLoad());
            EXPECT_EQ (linesContaining (c.reason), 1) << linesForTheUser().joinIntoString ("\n");

            const auto sound = play();
            EXPECT_TRUE (sound.finite);
            EXPECT_GT (sound.peak, 0.05f);
        }
    }
}

// A sample path may name a file outside the instrument's folder.
TEST_F (QVHostileFileTest, ASampleOutsideTheInstrumentFolderPlays)
{
    // Shared lies beside Lib, not in it, so the path leads out of the instrument's folder.
    const auto shared = sineSample (folder / "Shared/Strings/a4.wav");
    expectPlays (writePreset ("Lib/uses-shared.qvpreset", qvtest::presetWithZones ({ shared.getFullPathName() })));
}

//==============================================================================
// A library with several presets opens its first preset in menu order when nobody can be
// asked, instead of waiting for a choice.
TEST_F (QVHostileFileTest, ALibraryOfSeveralPresetsOpensTheFirstWithoutAsking)
{
    // B is stored ahead of A, so opening A shows that the menu order decides and not the order in
    // the archive.
    const auto archive = qvtest::writeZip (folder / "Two.qvlibrary",
                                           { { "Two/B.qvpreset", qvtest::presetWithZones ({ (folder / "Good/Samples/sine.wav").getFullPathName() }) },
                                             { "Two/A.qvpreset", qvtest::presetWithZones ({ (folder / "Good/Samples/sine.wav").getFullPathName() }) } });

    const auto result = open (archive);
    ASSERT_TRUE (result.loaded);
    ASSERT_TRUE (waitForLoad (20000.0));
    EXPECT_EQ (fileManager.presetUrl.getFileName(), "A.qvpreset");
    // The preset that was not opened stays on offer: both count as related presets.
    EXPECT_EQ (fileManager.relatedPresets.size(), 2);
    EXPECT_GT (play().peak, 0.05f);
}

//==============================================================================
// Scale files: from the tuning menu (the tuning manager) and named by a preset.
struct ScaleCase
{
    const char* name;
    Maker make;
    // Looked for twice: in the error thrown by the tuning manager and in the log after a preset
    // has named the same file.
    const char* reason;
};

class QVHostileScaleTest : public QVHostileFileTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P (QVHostileScaleTest, IsRefusedWithItsReasonAndTheTuningStays)
{
    const auto& c = GetParam();
    qvtest::FreshLogger logger (200);
    auto& tuning = processor->getTuningManager();

    // A scale file has a description line, then the number of tones, then one tone a line. The
    // loop writes 23 of them and 2/1, the octave, makes the 24 that the second line announces.
    const auto scale = writeText (folder / "Scales/quarter.scl", "Quarter tones\n 24\n" + [] {
        juce::String tones;

        // Steps of 50 cents, from 50.0 to 1150.0. The decimal point matters: in this format a
        // number without one is read as a ratio.
        for (int i = 1; i <= 23; ++i)
            tones << juce::String (i * 50) << ".0\n";

        return tones + "2/1\n";
    }());
    tuning.loadScaleFile (juce::URL (scale));
    const auto tunedBefore = tuning.getTunedNoteNumber (61);
    // Note 60 keeps its pitch and the next key lies one quarter tone above it, at 60.5. That
    // differs from the 61 of ordinary tuning, so the checks below can tell whether this scale is
    // still in force.
    ASSERT_NEAR (tunedBefore, 60.5f, 0.01f);

    const auto hostile = c.make (folder / "Hostile");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::String error;

    // If nothing is thrown, error stays empty and the check for the reason fails; an exception of
    // another type is not caught here and fails the test as well.
    try
    {
        tuning.loadScaleFile (juce::URL (hostile));
    }
    catch (const Tunings::TuningError& e)
    {
        error = e.what();
    }

    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0);
    EXPECT_TRUE (error.contains (c.reason)) << error;
    EXPECT_FALSE (error.contains ("SECRET")) << error;
    // Compared exactly, since a refused file must leave the tuning as it was rather than rebuild
    // something close to it.
    EXPECT_EQ (tuning.getTunedNoteNumber (61), tunedBefore);
    // The remembered file must stay the quarter-tone scale too, or the name and the tuning in use
    // would no longer agree.
    EXPECT_EQ (tuning.scaleFile, juce::URL (scale));

    // Named by a preset, the same file gives way to the built-in scale, with the reason in
    // the log and nothing of the file.
    sineSample (folder / "Tuned/Samples/sine.wav");
    // The replacement works only while presetWithZones() writes the root element without
    // attributes. If it did not match, the hostile file would never be named and the checks of the
    // log below would fail.
    expectPlays (writePreset ("Tuned/tuned.qvpreset",
                              qvtest::presetWithZones ({ "Samples/sine.wav" }).replace ("<Quorvantelisk>",
                                  "<Quorvantelisk tuningSclFile=\"" + hostile.getFullPathName() + "\">")));

    const auto log = logger.messages().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("readSCLUrl() error: ")) << log;
    EXPECT_TRUE (log.contains (c.reason)) << log;
    EXPECT_FALSE (log.contains ("SECRET")) << log;
    // 61 and not 60.5: a preset that names an unusable scale gets the built-in one, whereas a
    // failed load from the menu keeps the scale already in use.
    EXPECT_NEAR (tuning.getTunedNoteNumber (61), 61.0f, 0.01f);
}

// The text of NotAScale has SECRET in each of its lines, so an error that quoted any of them would
// be noticed. Its second line stands where the number of tones belongs, which is what the expected
// reason complains of.
INSTANTIATE_TEST_SUITE_P (Scale, QVHostileScaleTest, ::testing::Values (
    ScaleCase { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("pipe.scl")); },
                "(the file is a pipe, device or socket, not a regular file)" },
    ScaleCase { "DevZero", [] (const juce::File& f) { return qvtest::linkToDevZero (f.getChildFile ("zero.scl")); },
                "(the file is a pipe, device or socket, not a regular file)" },
    ScaleCase { "Oversized", [] (const juce::File& f) { return qvtest::makeSparseFile (f.getChildFile ("huge.scl"), 2 * megabyte); },
                "is too large to be one (over 1 MB)" },
    ScaleCase { "NotAScale", [] (const juce::File& f) { return writeText (f.getChildFile ("secrets.txt"), "SECRET line one\nSECRET line two\nSECRET 3\n"); },
                "could not be used. Line 2 of the scale is not the number of tones." },
    ScaleCase { "Binary", [] (const juce::File& f) { return qvtest::writeRandomBytes (f.getChildFile ("noise.scl"), 4000, 23); },
                "could not be used." }),
    caseName);

//==============================================================================
// With a window to keep alive, a SoundFont is imported on a thread of its own: the preset
// that plays goes on playing until the bank's preset has loaded, and a bank that fails is
// told as on the direct road.
TEST_F (QVHostileFileTest, ASoundFontImportsInTheBackgroundWhileTheCurrentPresetPlays)
{
    // Still records messages as ShownMessages does; the one difference is that it claims to have a
    // window.
    struct WithWindow : ShownMessages
    {
        // This answer is what sends the import to a thread of its own. With the fixture's usual
        // delegate the same bank is imported before open() returns.
        bool hasUserInterface() override  { return true; }
    };

    // Counts how often the loading dialog would be opened and closed; the other callbacks are
    // empty because the listener has to supply them.
    struct LoadingSeen : QVFileManager::Listener
    {
        void sampleLibraryLoadingBegins (const juce::String&) override  { ++begun; }
        void sampleLibraryLoadingEnded() override                        { ++ended; }
        void fileDownloaded (const juce::File&) override {}
        void sampleLibraryDirectoryChanged (const juce::File&) override {}
        void presetLoaded() override {}
        int begun = 0, ended = 0;
    };

    WithWindow windowed;
    LoadingSeen seen;
    fileManager.setDelegate (&windowed);
    fileManager.addListener (&seen);

    const auto bank = writeBytes (folder / "Banks/Bank.sf2", qvtest::Sf2Writer::simple ({}, {}, 20000).build());
    // With a background import, loaded means just that the work has begun; the bank's preset
    // arrives later.
    const auto result = open (bank);

    // Under way, and nothing of the current preset has gone: it is still loaded and plays.
    EXPECT_TRUE (result.loaded);
    EXPECT_TRUE (fileManager.isImporting());
    EXPECT_EQ (seen.begun, 1);
    EXPECT_EQ (fileManager.presetUrl, juce::URL (goodPreset));
    EXPECT_FALSE (fileManager.loadInProgress.load());
    // Rendered before any messages are pumped, so this note is still the good preset's.
    EXPECT_GT (play().peak, 0.05f);

    // The import finishes by way of the message loop, which does not run by itself in a test and
    // has to be pumped. Waiting for the load comes second, because the bank's preset starts to
    // load once the import is over.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! fileManager.isImporting(); }, 20000));
    ASSERT_TRUE (waitForLoad());
    EXPECT_EQ (fileManager.presetUrl, juce::URL (bank));
    EXPECT_GT (play (60).peak, 0.01f);

    // A damaged bank: the same message as ever, the loading dialog ended, the preset kept.
    const auto before = fileManager.presetUrl;
    // The successful import has already been counted, so the damaged bank is measured as a
    // difference.
    const auto endedBefore = seen.ended;
    // Reported as loaded although the bank is worthless: its contents are looked at on the import
    // thread, after open() has returned.
    EXPECT_TRUE (open (writeText (folder / "Banks/Bad.sf2", "not a bank")).loaded);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! fileManager.isImporting(); }, 20000));
    // StringArray::contains compares whole strings, so the message has to be exactly the one that
    // the direct road gives.
    EXPECT_TRUE (windowed.shown.contains ("SF2 import failed: Invalid SF2 file header.")) << windowed.shown.joinIntoString ("\n");
    EXPECT_EQ (seen.ended, endedBefore + 1);
    EXPECT_EQ (fileManager.presetUrl, before);

    // Both objects are locals that are about to be destroyed, so the file manager must let go of
    // them first. The fixture's own delegate goes back in, for TearDown() to remove.
    fileManager.removeListener (&seen);
    fileManager.setDelegate (&delegate);
}

// Every other reader of the program, given a pipe, a device or a file larger than its kind
// can be: each answers at once, says why, and what plays keeps playing.
namespace
{
    // The program's other readers, each with a branch in read(). The first three are reached by
    // opening a preset that names the file, the others by calling the reader directly.
    enum class Road { snapshot, wavetable, impulseResponse, dx7Bank, midiFile, mpeCurve, settingsFile, presetMenu, waveform, sampleEdit };
    // The order has to match the names in readerCaseName(), which uses the value as an index.
    enum class Hostility { fifo, devZero, oversized };

    struct ReaderRoad
    {
        const char* name;
        Road road;
        // May include a folder, as for the library's information file, and is taken relative to
        // Hostile. The settings file is placed by makeHostile() in another directory.
        const char* fileName;
        // The oversized file is made one megabyte larger than this, and the expected reason quotes
        // this size.
        juce::int64 limit;      // the largest file of its kind; below 0 none (it is streamed)
    };

    // A name of the test's own, because the file goes into the application's settings directory
    // and not into the test folder.
    const char* const settingsFileName = "QVHostileSettings.xml";

    // Joins the road and the hostility, for example SnapshotFifo, which keeps the names unique
    // across all combinations.
    std::string readerCaseName (const ::testing::TestParamInfo<std::tuple<ReaderRoad, Hostility>>& info)
    {
        static const char* const hostilities[] { "Fifo", "DevZero", "Oversized" };
        return std::string (std::get<0> (info.param).name) + hostilities[(int) std::get<1> (info.param)];
    }
}

class QVHostileReaderTest : public QVHostileFileTest,
                            public ::testing::WithParamInterface<std::tuple<ReaderRoad, Hostility>>
{
protected:
    juce::File makeHostile (const ReaderRoad& road, Hostility hostility)
    {
        // QVApplicationProperties is given a file name and no path, so its file has to be put
        // where it will look.
        const auto file = road.road == Road::settingsFile ? getSettingsDirectory().getChildFile (settingsFileName)
                                                          : folder / ("Hostile/" + juce::String (road.fileName));

        switch (hostility)
        {
            case Hostility::fifo:       return qvtest::makeFifo (file);
            case Hostility::devZero:    return qvtest::linkToDevZero (file);
            case Hostility::oversized:  break;
        }

        // Reached by the oversized case alone. A road without a limit never gets here with it,
        // because the test is skipped first.
        return qvtest::makeSparseFile (file, road.limit + megabyte);
    }

    // Opens a preset that plays a sine and uses the file as the road does; the preset loads
    // and plays without it. What the log says about the file is returned.
    juce::String openPresetUsing (Road road, const juce::File& file)
    {
        // Created before the preset is opened and gone when this function returns, so its text is
        // copied into the result.
        qvtest::FreshLogger logger (200);
        const auto path = file.getFullPathName();
        auto preset = qvtest::presetWithZones ({ (folder / "Good/Samples/sine.wav").getFullPathName() });

        // An impulse response belongs to an effect, inserted just before the end of the root
        // element. The other two belong to an oscillator inside the group, limited to notes 0 to
        // 10 so that it stays out of the note 69 that play() listens to.
        if (road == Road::impulseResponse)
            preset = preset.replace ("</Quorvantelisk>", "<effects><effect type=\"convolution\" mix=\"0.5\" irFile=\"" + path
                                                             + "\"/></effects></Quorvantelisk>");
        else
            preset = preset.replace ("</group>", (road == Road::snapshot ? "<oscillator waveform=\"harmonic_snapshot\" snapshotFile=\""
                                                                        : "<oscillator waveform=\"wavetable\" wavetableFile=\"")
                                                     + path + "\" loNote=\"0\" hiNote=\"10\"/></group>");

        const auto uses = writePreset ("Uses/uses.qvpreset", preset);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which GoogleTest does
        // not allow in a function that returns one.
        EXPECT_TRUE (open (uses).loaded);
        EXPECT_TRUE (waitForLoad (20000.0));
        EXPECT_GT (play().peak, 0.05f);
        // Kept for the test body, which checks the dialog's lines after this function has already
        // returned the log.
        listed = messageTexts();
        return logger.messages().joinIntoString ("\n");
    }

    // The loading dialog's lines of the last preset opened by openPresetUsing.
    juce::StringArray listed;

    // Reads the file as the road does and returns what the user is told.
    juce::String read (Road road, const juce::File& file)
    {
        // Each branch checks that the reader yields nothing usable and returns the text in which
        // the test then looks for the reason. Any text that is not the reason fails there, and so
        // does an empty one.
        switch (road)
        {
            case Road::snapshot:
            case Road::wavetable:
            case Road::impulseResponse:
                return openPresetUsing (road, file);

            case Road::dx7Bank:
            {
                juce::String problem;
                // The bank must come back empty; the reason arrives through the second argument.
                EXPECT_TRUE (QVDX7::readBankFile (file, problem).isEmpty());
                return problem;
            }

            case Road::midiFile:
            {
                const auto result = QVMidiSequenceReader::read (file, 4);
                EXPECT_FALSE (result.sequence.isValid());
                EXPECT_EQ (result.error, "Unable to read from this MIDI file.");
                // The error is a fixed sentence and the reason holds the detail, so both are
                // returned for the caller to search.
                return result.error + "\n" + result.reason;
            }

            case Road::mpeCurve:
            {
                qvtest::FreshLogger logger (200);
                // A copy of the processor's settings, so a reader that changed them before failing
                // would not alter what plays.
                auto values = processor->getMpeCurveSettings();
                EXPECT_FALSE (QVMPECurvePresets::read (file, values));
                return logger.messages().joinIntoString ("\n");
            }

            case Road::presetMenu:
            {
                // The author saves the library's menu over an information file that is not one.
                qvtest::LookedDialogManager dialogs { 1300, 800 };
                // The dialog is given the library's folder and works out the information file
                // itself, which is why this road's file has to be called QVLibraryInfo.xml.
                auto dialog = std::make_shared<QVPresetMenuEditorModal> (dialogs.manager, file.getParentDirectory());
                dialogs.manager.showModal (dialog, 400, 600, true);
                // Notes why the file cannot be read before saving. If save() replaced it with an
                // ordinary file, the answer afterwards would be different.
                const auto before = QVRegularFile::whyNotReadable (file, QVRegularFile::maxPresetBytes);
                dialog->save();

                // Staying open keeps the author's edits on screen when they could not be saved.
                EXPECT_FALSE (dialog->isClosed());
                EXPECT_EQ (QVRegularFile::whyNotReadable (file, QVRegularFile::maxPresetBytes), before) << "written over";
                auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal());
                // With no message on top the result is an empty string, so the test's search for
                // the reason fails instead of crashing on a null pointer.
                return message != nullptr ? message->getMessageLabel().getText() : juce::String();
            }

            case Road::waveform:
            {
                juce::AudioFormatManager formats;
                formats.registerBasicFormats();
                QVWaveformComponent view (formats);
                view.setBounds (0, 0, 400, 120);
                view.setFile (file);
                // A length of zero means that nothing was taken from the file. The loop is
                // switched on next to make sure that asking for its audio gives no samples either.
                EXPECT_EQ (view.getLengthInSeconds(), 0.0);
                view.setLoopOn (true);
                view.setLoopMarkers (0, 1000, 10);
                EXPECT_EQ (view.getLoopAudio().getNumSamples(), 0);
                return view.getFileProblem();
            }

            case Road::sampleEdit:
            {
                // An editor tool writes a trimmed copy of a zone's sample.
                const auto edit = writeWavCopy (file, "_trimmed", 0, 1);
                // The copy would be named after the sample plus the suffix. None may exist, not
                // even an empty or partly written one.
                EXPECT_FALSE (file.getSiblingFile ("take_trimmed.wav").exists());
                return edit.problem;
            }

            case Road::settingsFile:
            {
                // Empties the list first, so that what is returned at the end comes from this
                // settings file alone.
                QVStartupNotices::take();
                QVApplicationProperties store (settingsFileName);
                EXPECT_NE (store.getUserSettings(), nullptr);
                // The 100 is the fallback passed in the call; getting it back shows that no value
                // came out of the hostile file.
                EXPECT_EQ (store.getUserSettings()->getIntValue ("maxVoices", 100), 100);

                // Set aside as it was, never opened, so that the new settings can be saved.
                const auto aside = file.getSiblingFile (juce::String (settingsFileName) + ".bak");
                // The link test is there for the device case, where the thing set aside is a link
                // and not a file of its own.
                EXPECT_TRUE (aside.exists() || aside.isSymbolicLink());
                // The original name must be free again, neither taken by a file nor by a link, or
                // saving would write into the pipe or device.
                EXPECT_FALSE (file.exists() || file.isSymbolicLink());
                // Cleaned up by hand, since the settings directory lies outside the folder that
                // the test works in.
                aside.deleteFile();
                return QVStartupNotices::take().joinIntoString ("\n");
            }
        }

        // Every Road returns inside the switch; this satisfies the compiler for a value that is
        // none of them.
        return {};
    }
};

TEST_P (QVHostileReaderTest, AnswersAtOnceSaysWhyAndWhatPlaysPlaysOn)
{
    const auto& [road, hostility] = GetParam();

    // Skipping returns from the test before makeHostile() can work out a size from the negative
    // limit. The same roads still run with the pipe and the device.
    if (road.limit < 0 && hostility == Hostility::oversized)
        GTEST_SKIP() << "a file of this kind is streamed, never held whole: it has no size limit";

    const auto file = makeHostile (road, hostility);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto told = read (road.road, file);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0);

    // Built with the program's own describeSize(), so the expected wording follows the limit in
    // the table instead of repeating it as text.
    const auto reason = hostility == Hostility::oversized ? "is larger than " + QVRegularFile::describeSize (road.limit)
                                                          : juce::String ("is a pipe, device or socket, not a regular file");
    EXPECT_TRUE (told.contains (reason)) << told;

    // These roads opened a preset of their own, so the good preset is no longer the current one
    // and cannot be checked. The log has to name the file instead, as the preset itself loaded.
    if (road.road == Road::snapshot || road.road == Road::wavetable || road.road == Road::impulseResponse)
    {
        EXPECT_TRUE (told.contains (file.getFullPathName())) << told;

        // The window lists it among the preset's problems, once, as an error.
        const auto lines = std::count_if (listed.begin(), listed.end(), [&] (const juce::String& line) {
            // All three have to be on the same line: the full path, the reason and the error mark
            // at its end. A reason without its file, or a mere warning, does not count.
            return line.contains (file.getFullPathName()) && line.contains (reason) && line.endsWith (" [error]");
        });
        EXPECT_EQ (lines, 1) << listed.joinIntoString ("\n");
    }
    else
        expectGoodPresetStillPlays();
}

// Ten roads times three hostilities give 30 tests, of which the two oversized ones without a limit
// are skipped. Where the reader offers a constant the limit is taken from it; the limits written
// out in megabytes have to be kept in step by hand.
INSTANTIATE_TEST_SUITE_P (Reader, QVHostileReaderTest, ::testing::Combine (::testing::Values (
    ReaderRoad { "Snapshot", Road::snapshot, "harmonics.hsshot", QVHarmonicSnapshotData::maxFileBytes },
    ReaderRoad { "Wavetable", Road::wavetable, "table.wav", QVWavetableFile::maxFileBytes },
    ReaderRoad { "ImpulseResponse", Road::impulseResponse, "hall.wav", 1024 * megabyte },
    ReaderRoad { "Dx7Bank", Road::dx7Bank, "bank.syx", QVDX7::maxBankFileBytes },
    ReaderRoad { "MidiFile", Road::midiFile, "song.mid", QVMidiSequenceReader::maxFileBytes },
    ReaderRoad { "MpeCurve", Road::mpeCurve, "soft.qvmpecurvesettings", megabyte },
    ReaderRoad { "SettingsFile", Road::settingsFile, settingsFileName, 16 * megabyte },
    ReaderRoad { "PresetMenu", Road::presetMenu, "Library/QVLibraryInfo.xml", QVRegularFile::maxPresetBytes },
    ReaderRoad { "Waveform", Road::waveform, "take.wav", -1 },
    ReaderRoad { "SampleEdit", Road::sampleEdit, "take.wav", -1 }),
    ::testing::Values (Hostility::fifo, Hostility::devZero, Hostility::oversized)),
    readerCaseName);

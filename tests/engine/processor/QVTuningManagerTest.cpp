/*
 * Checks which pitch QVTuningManager gives each MIDI note when scale texts, mapping texts, files,
 * presets or a tuning master have their say. Most tests feed it a source, then read back the
 * frequency table, the tuned note numbers, the kept texts and file URLs, and the custom tuning
 * flag; after rejected input these are compared with values captured beforehand. A later group
 * replaces the master library with a fake one, switching the client off first and on again
 * afterwards, and also retunes while another thread reads. The last group opens presets through
 * the loading fixture and ends by saving a state and restoring it over a different tuning.
 */
#include "engine/processor/QVTuningManager.h"
#include "loading/QVPresetLoadingTestHelpers.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    // A quarter-comma meantone scale as such files are usually written: comments, a
    // description, the count, steps in cents with trailing text, two steps as ratios.
    const char* const meantoneScl =
        "! meantone-quarter-comma.scl\r\n"
        "!\r\n"
        "1/4-comma meantone scale. Pietro Aaron's temperament (1523)\r\n"
        " 12\r\n"
        "!\r\n"
        " 76.04900\r\n"
        " 193.15686\r\n"
        " 310.26371\r\n"
        " 5/4          pure major third\r\n"
        " 503.42157\r\n"
        " 579.47057\r\n"
        " 696.57843\r\n"
        " 25/16\r\n"
        " 889.73529\r\n"
        " 1006.84215\r\n"
        " 1082.89214\r\n"
        " 2/1\r\n";

    // Cents of each step of meantoneScl above its first note.
    const double meantoneCents[12] = { 0.0, 76.049, 193.15686, 310.26371, 386.31371, 503.42157,
                                       579.47057, 696.57843, 772.62743, 889.73529, 1006.84215, 1082.89214 };

    // A seven-note just major scale.
    const char* const justMajorScl =
        "! just-major.scl\n"
        "Just intonation major scale\n"
        "7\n"
        "9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";

    // White keys play the scale, black keys are unmapped, A4 (a sixth above the tonic C)
    // sounds at 432 Hz.
    const char* const whiteKeysKbm =
        "! white-keys.kbm\n"
        "! Size of map:\n12\n"
        "! First and last MIDI notes to retune:\n0\n127\n"
        "! Middle note where the first entry of the mapping is mapped to:\n60\n"
        "! Reference note for which frequency is given:\n69\n"
        "! Frequency to tune the above note to:\n432.0\n"
        "! Scale degree to consider as formal octave:\n7\n"
        "! Mapping.\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

    // Inverse of equal temperament with A4 as note 69: 220 Hz is one octave down, so 12 * -1 + 69
    // = 57. Pitches between two keys come out as fractions.
    float noteOfFrequency (double frequency)
    {
        return (float) (12.0 * std::log2 (frequency / 440.0) + 69.0);
    }

    juce::URL fileUrl (const juce::File& file)  { return juce::URL (file); }

    // The tuned note of every MIDI note, to see that a rejected input changed nothing.
    std::vector<float> tunedNotes (const QVTuningManager& tuning)
    {
        // Filled in key order, so an index is a MIDI note and two vectors can be compared key by
        // key with exact equality.
        std::vector<float> notes;

        for (int note = 0; note < 128; ++note)
            notes.push_back (tuning.getTunedNoteNumber (note));

        return notes;
    }

    // Everything a rejected input must leave alone.
    struct Snapshot
    {
        // Takes copies, so the snapshot keeps the old values while the manager moves on. The files
        // are kept as URL strings without query parameters, which also makes a mismatch readable
        // in the test output.
        explicit Snapshot (const QVTuningManager& t)
            : notes (tunedNotes (t)), flag (t.customTuning.load()), scaleText (t.scaleText),
              mappingText (t.keyboardMappingText), scaleFile (t.scaleFile.toString (false)),
              mappingFile (t.keyboardMappingFile.toString (false)), a4 (t.a4Frequency) {}

        std::vector<float> notes;
        int flag;
        juce::String scaleText, mappingText, scaleFile, mappingFile;
        float a4;
    };

    // Turns the outcome of an action into a string. An action that fails to throw yields a marker
    // that matches no expected message, and an exception of another type passes through and fails
    // the test.
    std::string errorOf (const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const Tunings::TuningError& error)
        {
            return error.what();
        }

        return "(no error)";
    }

    // GoogleTest builds the fixture anew for each test, so a test starts with an untouched manager
    // and its own temporary folder.
    class QVTuningManagerTest : public ::testing::Test
    {
    protected:
        QVTuningManager tuning;
        qvtest::TempFolder folder;
    };
}

//==============================================================================
TEST_F (QVTuningManagerTest, StandardTuningPassesNotesThroughAndHoldsEqualTemperament)
{
    EXPECT_EQ (tuning.customTuning.load(), 0);
    // With the flag at 0 a note comes back as exactly itself, which is why these checks use
    // equality and not a tolerance.
    EXPECT_EQ (tuning.getTunedNoteNumber (60), 60.0f);
    EXPECT_EQ (tuning.getTunedNoteNumber (0), 0.0f);
    EXPECT_EQ (tuning.a4Frequency, 440.0f);
    EXPECT_EQ (tuning.getScale().name, "Scale from patch");
    EXPECT_EQ (tuning.getScale().description, "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts");
    EXPECT_EQ (tuning.getScale().count, 12);

    // The table is filled even while the flag is 0, so code that asks for frequencies gets equal
    // temperament.
    const auto table = tuning.getTuning();
    EXPECT_NEAR (table->frequencyForMidiNote (69), 440.0, 1e-9);
    EXPECT_NEAR (table->frequencyForMidiNote (60), 261.6255653005986, 1e-9);
    EXPECT_NEAR (table->frequencyForMidiNote (0), Tunings::Tuning::midiNote0Frequency, 1e-9);
    // Frequencies here are relative to MIDI note 0, so the note twelve keys up, an octave, gives
    // 2.
    EXPECT_NEAR (table->frequencyForMidiNoteScaledByMidi0 (12), 2.0, 1e-12);

    // The frequency-to-note conversion the table is filled from.
    EXPECT_NEAR (QVTuningManager::convertFrequencyToMidiNoteNumber (220.0f), 57.0f, 1e-5);
    EXPECT_NEAR (QVTuningManager::convertFrequencyToMidiNoteNumber (440.0f), 69.0f, 1e-5);
}

TEST_F (QVTuningManagerTest, RetuningA4AcceptsFiftyToOneThousandHertz)
{
    // The flag is not the same as acceptance: 440 Hz is accepted, but as it is the standard pitch
    // the flag stays 0.
    struct Case { float frequency; bool accepted; int flag; };

    // Both limits are tried exactly and just outside. NaN has a case of its own because ordered
    // comparisons with it are false, so a check that only looks for values too low or too high
    // would let it in.
    const Case cases[] = {
        { 432.0f,  true,  1 },
        { 440.0f,  true,  0 },
        { 1000.0f, true,  1 },
        { 50.0f,   true,  1 },
        { 1000.5f, false, 0 },
        { 49.9f,   false, 0 },
        { std::numeric_limits<float>::quiet_NaN(), false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        // A new manager for each case, so a rejected value is seen to leave 440 and not the pitch
        // of the case before.
        QVTuningManager manager;
        manager.retuneA4To (c.frequency);

        EXPECT_EQ (manager.customTuning.load(), c.flag);
        EXPECT_EQ (manager.a4Frequency, c.accepted ? c.frequency : 440.0f);

        if (c.accepted)
        {
            EXPECT_NEAR (manager.getTuning()->frequencyForMidiNote (69), c.frequency, 1e-3);
            // Note 81 lies twelve keys above A4 and sounds an octave higher; the doubled frequency
            // gets a doubled tolerance.
            EXPECT_NEAR (manager.getTuning()->frequencyForMidiNote (81), 2.0 * c.frequency, 2e-3);
        }
    }

    tuning.retuneA4To (432.0f);
    EXPECT_NEAR (tuning.getTunedNoteNumber (69), 12.0 * std::log2 (432.0 / 440.0) + 69.0, 1e-3);   // about 68.682
    // Retuning shifts the keys by the same interval, about -0.318 semitones, so note 57 lands near
    // 56.682.
    EXPECT_NEAR (tuning.getTunedNoteNumber (57), 12.0 * std::log2 (432.0 / 440.0) + 57.0, 1e-3);
    // The mapping behind a retuned A4 is generated as text, so there is no file to remember.
    EXPECT_TRUE (tuning.keyboardMappingFile.isEmpty());
    EXPECT_EQ (tuning.getKeyboardMapping().name, "Mapping from patch");
}

TEST_F (QVTuningManagerTest, GeneratedMappingRoundsTheFrequencyToSixDigits)
{
    // 415.3047 has seven significant digits; rounded to six it reads 415.305, in the comment line
    // and in the setting alike.
    const auto text = QVTuningManager::makeA4MappingText (415.3047f);

    EXPECT_TRUE (text.startsWith ("! Automatically generated mapping, tuning note 69 to 415.305 Hz\n!\n! Size of map\n0\n"));
    EXPECT_TRUE (text.contains ("! Frequency for MIDI note 69\n415.305\n"));
    EXPECT_TRUE (text.endsWith ("! Mapping. This is an empty mapping so list no keys\n"));

    tuning.retuneA4To (415.3047f);
    // The table is computed from the rounded text while a4Frequency keeps the number it was given,
    // so the two differ by about 0.0003 Hz.
    EXPECT_NEAR (tuning.getTuning()->frequencyForMidiNote (69), 415.305, 1e-9);
    EXPECT_EQ (tuning.a4Frequency, 415.3047f);
}

TEST_F (QVTuningManagerTest, NotesAboveThirteenKilohertzReportThatFrequency)
{
    tuning.retuneA4To (1000.0f);   // note 127 would sound near 28.5 kHz

    // 13000 Hz corresponds to a note number of about 127.6. With A4 at 1000 Hz, note 120 would
    // sound near 19 kHz and is capped as well, while note 100, near 6 kHz, stays below.
    const auto ceiling = QVTuningManager::convertFrequencyToMidiNoteNumber (13000.0f);
    EXPECT_NEAR (tuning.getTunedNoteNumber (127), ceiling, 1e-3);
    EXPECT_NEAR (tuning.getTunedNoteNumber (120), ceiling, 1e-3);
    EXPECT_LT (tuning.getTunedNoteNumber (100), ceiling);
}

TEST_F (QVTuningManagerTest, ScalaTextWithRatiosAndCentsTunesEveryKey)
{
    // The empty URL says that the text came from no file, so the text is kept and the file stays
    // empty.
    tuning.setScaleFromText (meantoneScl, {});

    EXPECT_EQ (tuning.customTuning.load(), 1);
    EXPECT_EQ (tuning.scaleText, meantoneScl);
    EXPECT_TRUE (tuning.scaleFile.isEmpty());

    const auto& scale = tuning.getScale();
    EXPECT_EQ (scale.name, "Scale from patch");
    EXPECT_EQ (scale.description, "1/4-comma meantone scale. Pietro Aaron's temperament (1523)");
    ASSERT_EQ (scale.count, 12);
    // The list leaves out the first note of the scale, so index 0 is the 76.049 cent step and
    // index 3 is the fourth step, 5/4.
    EXPECT_EQ (scale.tones[3].type, Tunings::Tone::ratio);
    EXPECT_EQ (scale.tones[3].numerator, 5);
    EXPECT_EQ (scale.tones[3].denominator, 4);
    // Line numbers start at 1 and include comment lines: three lines with the description, the
    // count, another comment, then three steps come before this one.
    EXPECT_EQ (scale.tones[3].lineNumber, 9);
    EXPECT_EQ (scale.tones[0].type, Tunings::Tone::cents);

    // The standard mapping keeps key 60 at 261.6256 Hz and plays one degree per key.
    for (int note = 48; note <= 96; ++note)
    {
        // The remainder of a negative number is negative in C++, so 12 is added and the remainder
        // taken again. For note 59 the distance -1 becomes step 11 in octave -1, giving 60 - 12 +
        // 10.829 = 58.829.
        const auto octave = (note - 60 - ((note - 60) % 12 + 12) % 12) / 12;
        const auto step = ((note - 60) % 12 + 12) % 12;
        const auto expected = 60.0 + 12.0 * octave + meantoneCents[step] / 100.0;

        // The tolerance is half a cent, far smaller than the differences between this scale and
        // equal temperament on most steps.
        EXPECT_NEAR (tuning.getTunedNoteNumber (note), expected, 0.005) << "note " << note;
    }

    // Key 64 plays degree 4, given as the ratio 5/4, so no rounding of cents is involved and a
    // tight tolerance holds.
    EXPECT_NEAR (tuning.getTuning()->frequencyForMidiNote (64), 261.6255653005986 * 1.25, 1e-9);
}

TEST_F (QVTuningManagerTest, ScalaFilesWithAMappingThatLeavesKeysUnmapped)
{
    // The spaces in the names have to survive the conversion to a URL and back.
    const auto sclFile = folder / "just major.scl";
    const auto kbmFile = folder / "white keys.kbm";
    // JUCE writes "\r\n" line endings by default; passing "\n" keeps the file identical to the
    // constant, which the comparison of the kept texts relies on.
    ASSERT_TRUE (sclFile.replaceWithText (justMajorScl, false, false, "\n"));
    ASSERT_TRUE (kbmFile.replaceWithText (whiteKeysKbm, false, false, "\n"));

    tuning.loadScaleFile (fileUrl (sclFile));
    tuning.loadKeyboardMappingFile (fileUrl (kbmFile));

    EXPECT_EQ (tuning.scaleFile, fileUrl (sclFile));
    EXPECT_EQ (tuning.keyboardMappingFile, fileUrl (kbmFile));
    EXPECT_EQ (tuning.scaleText, justMajorScl);
    EXPECT_EQ (tuning.keyboardMappingText, whiteKeysKbm);
    EXPECT_EQ (tuning.getKeyboardMapping().name, "Mapping from patch");
    EXPECT_EQ (tuning.customTuning.load(), 1);

    const auto table = tuning.getTuning();
    // The mapping fixes A4, not C, so key 60 follows from it: 432 * 3 / 5 = 259.2 Hz instead of
    // the usual 261.6.
    const auto tonic = 432.0 * 3.0 / 5.0;   // A is the sixth degree, 5/3 above C

    // An unmapped key still has a frequency, the geometric mean of its neighbours. Key 61 lies
    // between 259.2 and 291.6 Hz and gets about 274.9, although the table reports it as not
    // mapped.
    struct Key { int note; double frequency; bool mapped; };

    const Key keys[] = {
        { 69, 432.0, true },
        { 60, tonic, true },
        { 62, tonic * 9.0 / 8.0, true },
        { 64, tonic * 5.0 / 4.0, true },
        { 65, tonic * 4.0 / 3.0, true },
        { 71, tonic * 15.0 / 8.0, true },
        { 72, tonic * 2.0, true },
        { 48, tonic / 2.0, true },
        { 61, tonic * std::sqrt (9.0 / 8.0), false },   // halfway between its neighbours
        { 70, 432.0 * std::sqrt (9.0 / 8.0), false },
    };

    for (const auto& key : keys)
    {
        SCOPED_TRACE (key.note);
        EXPECT_NEAR (table->frequencyForMidiNote (key.note), key.frequency, 1e-6);
        EXPECT_EQ (table->isMidiNoteMapped (key.note), key.mapped);
        EXPECT_NEAR (tuning.getTunedNoteNumber (key.note), noteOfFrequency (key.frequency), 0.005);
    }

    // Back to the standard mapping: the scale stays, the mapping's file and text go.
    tuning.resetKeyboardMapping();
    EXPECT_TRUE (tuning.keyboardMappingFile.isEmpty());
    EXPECT_TRUE (tuning.keyboardMappingText.isEmpty());
    EXPECT_EQ (tuning.scaleText, justMajorScl);
    EXPECT_EQ (tuning.customTuning.load(), 1);
    // The standard mapping gives each key the next degree, black keys included. Key 62 is
    // therefore two degrees above the tonic and sounds 5/4, where the white key mapping gave it
    // 9/8.
    EXPECT_NEAR (tuning.getTuning()->frequencyForMidiNote (62), 261.6255653005986 * 5.0 / 4.0, 1e-6);

    // The reset command: standard tuning, the texts kept for the host state.
    tuning.customTuning = 0;
    tuning.resetToStandardTuning();
    EXPECT_TRUE (tuning.scaleFile.isEmpty());
    // From here the kept text no longer describes the table: it still holds the seven-note scale
    // while the scale in use has twelve tones.
    EXPECT_EQ (tuning.scaleText, justMajorScl);
    EXPECT_EQ (tuning.getScale().count, 12);
    EXPECT_EQ (tuning.getTunedNoteNumber (61), 61.0f);
}

TEST_F (QVTuningManagerTest, FilesThatCannotBeReadChangeNothing)
{
    // Neither of these files exists. The text is handed over directly and the URL is only recorded
    // as its origin.
    tuning.setScaleFromText (justMajorScl, fileUrl (folder / "kept.scl"));
    tuning.setKeyboardMappingFromText (whiteKeysKbm, fileUrl (folder / "kept.kbm"));
    const Snapshot before (tuning);

    const auto missing = folder / "missing.scl";
    const auto huge = folder / "huge.scl";
    // Ten characters 120000 times make at least 1.2 million bytes, above 1 MB whether that is
    // counted in powers of ten or of two.
    huge.replaceWithText (juce::String::repeatedString ("! padding\n", 120000));
    // Names ending in .invalid are reserved and never resolve. The expected message for this case
    // has no reason in brackets.
    const juce::URL remote ("https://example.invalid/tunings/remote.scl");

    // The messages contain paths in a temporary folder, so they are assembled at run time from the
    // same URLs that the actions pass in.
    struct Case { const char* name; std::function<void()> action; std::string message; };

    const Case cases[] = {
        { "missing scale", [&] { tuning.loadScaleFile (fileUrl (missing)); },
          "Unable to open the scale file at " + fileUrl (missing).toString (false).toStdString() + " (the file does not exist)" },
        { "missing mapping", [&] { tuning.loadKeyboardMappingFile (fileUrl (folder / "missing.kbm")); },
          "Unable to open the keyboard mapping file at " + fileUrl (folder / "missing.kbm").toString (false).toStdString()
              + " (the file does not exist)" },
        { "folder", [&] { tuning.loadScaleFile (fileUrl (folder.get())); },
          "Unable to open the scale file at " + fileUrl (folder.get()).toString (false).toStdString() + " (the file is a folder)" },
        { "not a local file", [&] { tuning.loadScaleFile (remote); },
          "Unable to open the scale file at https://example.invalid/tunings/remote.scl" },
        { "too large", [&] { tuning.loadScaleFile (fileUrl (huge)); },
          "The scale file at " + fileUrl (huge).toString (false).toStdString() + " is too large to be one (over 1 MB)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (errorOf (c.action), c.message);

        // The cases share one manager and are compared with the same first snapshot, so damage
        // done by one would go on showing in those after it.
        const Snapshot after (tuning);
        EXPECT_EQ (after.notes, before.notes);
        EXPECT_EQ (after.flag, before.flag);
        EXPECT_EQ (after.scaleText, before.scaleText);
        EXPECT_EQ (after.mappingText, before.mappingText);
        EXPECT_EQ (after.scaleFile, before.scaleFile);
        EXPECT_EQ (after.mappingFile, before.mappingFile);
    }
}

TEST_F (QVTuningManagerTest, MalformedScalaTextsAreRejectedWithTheirReason)
{
    // Each text is tried as a scale or as a mapping according to isScale, and the whole message
    // has to match, including the line number and the quoted input.
    struct Case { const char* name; bool isScale; const char* text; const char* message; };

    const Case cases[] = {
        { "empty scale",          true, "",                                    "The scale is empty." },
        { "comments only",        true, "! a\n! b\n",                          "The scale has only comments: its description line is missing." },
        { "no count",             true, "desc\n",                              "The scale has no line giving its number of tones." },
        { "count not a number",   true, "desc\ntwelve\n",                      "Line 2 of the scale: 'twelve' is not the number of tones." },
        { "zero tones",           true, "desc\n0\n",                           "Line 2 of the scale: a scale needs at least one tone, not 0." },
        { "negative count",       true, "desc\n-3\n",                          "Line 2 of the scale: a scale needs at least one tone, not -3." },
        { "too few tones",        true, "desc\n3\n100.0\n2/1\n",               "The scale declares 3 tones but lists only 2." },
        { "too many tones",       true, "desc\n1\n100.0\n2/1\n",               "Line 4 of the scale: '2/1' is one tone more than the 1 the scale declares." },
        { "bad tone",             true, "desc\n2\n1oo.0\n2/1\n",               "Line 3 of the scale: '1oo.0' is not a number of cents." },
        { "zero denominator",     true, "desc\n2\n3/0\n2/1\n",                 "Line 3 of the scale: '3/0' is not a ratio of two positive numbers." },
        { "negative ratio",       true, "desc\n2\n-3/2\n2/1\n",                "Line 3 of the scale: '-3/2' is not a ratio of two positive numbers." },
        { "words as tone",        true, "desc\n1\nfifth\n",                    "Line 3 of the scale: 'fifth' is neither a number of cents (with a decimal point) nor a ratio of whole numbers." },
        { "ratio overflow",       true, "desc\n1\n99999999999999999999/1\n",   "Line 3 of the scale: '99999999999999999999/1' is neither a number of cents (with a decimal point) nor a ratio of whole numbers." },
        { "cents overflow",       true, "desc\n1\n1e999.\n",                   "Line 3 of the scale: '1e999.' is not a number of cents." },
        { "cents past any pitch", true, "desc\n1\n1.e308\n",                   "Key 0 would sound beyond any pitch that can be played: the scale's steps are far too large." },
        { "steps past any pitch", true, "desc\n2\n100.0\n200000.0\n",         "Key 0 would sound beyond any pitch that can be played: the scale's steps are far too large." },
        { "empty mapping",        false, "",                                   "The keyboard mapping is empty." },
        { "short header",         false, "0\n0\n127\n60\n",                    "The keyboard mapping ends after 4 of its 7 settings: the reference key is missing." },
        { "key out of range",     false, "0\n0\n128\n60\n69\n440\n0\n",        "Line 3 of the keyboard mapping: the last key '128' is not a whole number from 0 to 127." },
        { "frequency zero",       false, "0\n0\n127\n60\n69\n0\n0\n",          "Line 6 of the keyboard mapping: the reference frequency '0' is not a positive number of Hz." },
        { "frequency text",       false, "0\n0\n127\n60\n69\nA440\n0\n",       "Line 6 of the keyboard mapping: the reference frequency 'A440' is not a positive number of Hz." },
        { "negative size",        false, "-1\n0\n127\n60\n69\n440\n0\n",       "Line 1 of the keyboard mapping: the pattern size '-1' is not a whole number from 0 to 2147483647." },
        { "entries missing",      false, "3\n0\n127\n60\n69\n440\n3\n0\n1\n",  "The keyboard mapping's pattern has 3 keys but 2 entries follow." },
        { "extra entry",          false, "0\n0\n127\n60\n69\n440\n0\n5\n",     "The keyboard mapping's pattern has 0 keys but 1 entry follows." },
        { "bad entry",            false, "2\n0\n127\n60\n69\n440\n2\n0\n-1\n", "Line 9 of the keyboard mapping: '-1' is neither a scale degree nor 'x' for an unmapped key." },
        { "reference unmapped",   false, "1\n0\n127\n69\n69\n440\n1\nx\n",     "Key 69, the reference key of the keyboard mapping, is unmapped, so the scale cannot be tuned to its frequency." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Both a scale and a mapping are installed first, so a failure in one of them can be seen
        // to leave the text of the other alone.
        QVTuningManager manager;
        // Differs from the URL passed with the failing text, so the check further down can tell
        // which of the two the manager kept.
        const auto mappingSource = fileUrl (folder / "source.kbm");
        manager.setScaleFromText (meantoneScl, {});
        manager.setKeyboardMappingFromText (whiteKeysKbm, mappingSource);
        const Snapshot before (manager);

        EXPECT_EQ (errorOf ([&] {
                       if (c.isScale)
                           manager.setScaleFromText (c.text, fileUrl (folder / "bad.scl"));
                       else
                           manager.setKeyboardMappingFromText (c.text, fileUrl (folder / "bad.kbm"));
                   }),
                   c.message);

        // The table plays on; the failed text is forgotten and the built-in scale or the
        // standard mapping waits for the next rebuild.
        EXPECT_EQ (tunedNotes (manager), before.notes);
        // The table that goes on sounding is still the custom one, so the flag must not drop to 0.
        EXPECT_EQ (manager.customTuning.load(), 1);

        if (c.isScale)
        {
            EXPECT_TRUE (manager.scaleText.isEmpty());
            EXPECT_TRUE (manager.scaleFile.isEmpty());
            // The scale object is already the built-in one here, although the notes still come
            // from the meantone table: the two disagree until the next rebuild.
            EXPECT_EQ (manager.getScale().description, "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts");
            EXPECT_EQ (manager.keyboardMappingText, before.mappingText);
        }
        else
        {
            EXPECT_TRUE (manager.keyboardMappingText.isEmpty());
            // Unlike a failed scale, a failed mapping clears its text but keeps the earlier file
            // URL; the URL of the rejected text is not taken over.
            EXPECT_EQ (manager.keyboardMappingFile, mappingSource);
            // A pattern of zero keys is the standard mapping, one scale degree per key.
            EXPECT_EQ (manager.getKeyboardMapping().count, 0);
            EXPECT_EQ (manager.scaleText, before.scaleText);
        }
    }
}

TEST_F (QVTuningManagerTest, FuzzedScalaTextsEitherParseOrFailCleanly)
{
    // The fixed seed yields the same texts on each run, so a failure can be reproduced.
    juce::Random random (20261214);
    const std::string seeds[] = { meantoneScl, justMajorScl, whiteKeysKbm };
    // Characters with a meaning in these formats, so that many insertions produce almost valid
    // texts and not plain noise.
    const char alphabet[] = "0123456789./x!-+ \n\r\teE";
    int rejected = 0, accepted = 0;

    for (int round = 0; round < 1500; ++round)
    {
        // The same remainder picks the seed below: 0 and 1 are scales, 2 is the mapping, so a seed
        // is edited and then parsed as its own kind.
        const auto isScale = round % 3 != 2;
        auto text = seeds[round % 3];

        // Makes one to six edits. The counter is lowered before the test, so a start value of 1
        // still runs the body once.
        for (int edits = 1 + random.nextInt (6); --edits >= 0;)
        {
            // May equal the length, which is a valid place to insert but not to erase or
            // overwrite, hence the bounds checks in those two branches. Adding 1 also keeps the
            // range positive once the text has become empty.
            const auto at = (size_t) random.nextInt ((int) text.size() + 1);

            switch (random.nextInt (3))
            {
                // Removes up to eight characters; std::string::erase stops at the end of the text
                // by itself.
                case 0:  if (at < text.size()) text.erase (at, 1 + (size_t) random.nextInt (8)); break;
                // The subtraction leaves out the terminating zero that sizeof counts.
                case 1:  text.insert (at, 1, alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]); break;
                // Values from 1 to 127 keep the text free of zero bytes and plain ASCII, so it
                // remains valid UTF-8.
                default: if (at < text.size()) text[at] = (char) (1 + random.nextInt (127)); break;
            }
        }

        // Starts each round from a known custom scale, so there is a definite table for a rejected
        // text to leave unchanged.
        QVTuningManager manager;
        manager.setScaleFromText (justMajorScl, {});
        const auto before = tunedNotes (manager);

        try
        {
            if (isScale)
                manager.setScaleFromText (juce::String::fromUTF8 (text.data(), (int) text.size()), {});
            else
                manager.setKeyboardMappingFromText (juce::String::fromUTF8 (text.data(), (int) text.size()), {});

            ++accepted;

            // An accepted text may describe a strange tuning, but no key may end up infinite or
            // NaN.
            for (const auto note : tunedNotes (manager))
                ASSERT_TRUE (std::isfinite (note)) << text;
        }
        catch (const Tunings::TuningError& error)
        {
            ++rejected;
            // Asks for more than ten characters, so an empty or token message does not count as a
            // reason.
            EXPECT_GT (std::strlen (error.what()), 10u);
            ASSERT_EQ (tunedNotes (manager), before) << text;
        }
    }

    // Both roads were taken many times.
    EXPECT_GT (rejected, 50);
    EXPECT_GT (accepted, 50);
}

TEST_F (QVTuningManagerTest, BuiltInScaleKeepsTheMappingAndForgetsTheScaleSource)
{
    // The scale is given a file as its origin so that the test can see both its text and its file
    // being forgotten.
    tuning.setScaleFromText (justMajorScl, fileUrl (folder / "just.scl"));
    tuning.setKeyboardMappingFromText (whiteKeysKbm, {});

    tuning.installBuiltInScale();

    EXPECT_TRUE (tuning.scaleText.isEmpty());
    EXPECT_TRUE (tuning.scaleFile.isEmpty());
    EXPECT_EQ (tuning.getScale().count, 12);
    EXPECT_EQ (tuning.getScale().name, "Scale from patch");
    EXPECT_EQ (tuning.keyboardMappingText, whiteKeysKbm);

    // The white keys now walk the equal-tempered semitones, A (degree 5) still at 432 Hz.
    const auto table = tuning.getTuning();
    EXPECT_NEAR (table->frequencyForMidiNote (69), 432.0, 1e-9);
    // Key 60 plays degree 0, five semitones below A: 432 * 2^(-5/12) is about 323.6 Hz. Key 62
    // plays degree 1, only a semitone higher, at about 342.9 Hz.
    EXPECT_NEAR (table->frequencyForMidiNote (60), 432.0 * std::exp2 (-5.0 / 12.0), 1e-9);
    EXPECT_NEAR (table->frequencyForMidiNote (62), 432.0 * std::exp2 (-4.0 / 12.0), 1e-9);
}

TEST_F (QVTuningManagerTest, WithoutTheMasterLibraryTheClientChangesNothing)
{
    // A real library could bring a connected master, and the results below would then depend on
    // the machine.
    if (QVMtsClient::getSystemLibrary() != nullptr)
        GTEST_SKIP() << "an MTS-ESP library is installed on this machine";

    ASSERT_NE (tuning.getMtsClient(), nullptr);
    EXPECT_TRUE (tuning.mtsClientEnabled.load());
    // The client exists without a library behind it; it has no master and is not registered, and
    // it answers with equal temperament.
    EXPECT_FALSE (tuning.getMtsClient()->hasMaster());
    EXPECT_FALSE (tuning.getMtsClient()->isRegistered());
    EXPECT_EQ (tuning.getMtsClient()->getScaleName(), "12-TET");
    EXPECT_NEAR (tuning.getMtsClient()->getInitialFrequency (69), 440.0, 1e-9);

    tuning.retuneA4To (432.0f);
    // An enabled client without a master must leave the manager's own tuning in charge.
    EXPECT_NEAR (tuning.getTunedNoteNumber (69), 68.682, 1e-3);

    // Off and on again: a new client each time. The first is held on to, so the new one
    // cannot take over its freed address and look like the same object.
    const auto first = tuning.getMtsClient();
    EXPECT_TRUE (tuning.setMtsClientEnabled (false));
    EXPECT_EQ (tuning.getMtsClient(), nullptr);
    // The return value says whether anything changed, so switching off a second time gives false.
    EXPECT_FALSE (tuning.setMtsClientEnabled (false));
    EXPECT_TRUE (tuning.setMtsClientEnabled (true));
    ASSERT_NE (tuning.getMtsClient(), nullptr);
    EXPECT_NE (tuning.getMtsClient(), first);
    EXPECT_NEAR (tuning.getTunedNoteNumber (69), 68.682, 1e-3);
}

//==============================================================================
namespace
{
    // A stand-in master library: a master that raises every note by a quarter tone.
    struct FakeMaster
    {
        static inline std::atomic<int> registrations { 0 };
        static inline std::atomic<bool> connected { true };
        static inline double table[128] {};

        static void registerClient()     { ++registrations; }
        static void deregisterClient()   { --registrations; }
        static bool hasMaster()          { return connected.load(); }
        static const double* getTable()  { return table; }

        // Also fills the table, so it has to run before a client reads from it. Entry 69 becomes
        // 440 * 2^(0.5/12), about 452.9 Hz, and the note number of each key comes out half a
        // semitone higher.
        static QVMtsClient::Library library()
        {
            for (int note = 0; note < 128; ++note)
                table[note] = 440.0 * std::exp2 ((note - 69 + 0.5) / 12.0);

            QVMtsClient::Library l;
            l.registerClient = registerClient;
            l.deregisterClient = deregisterClient;
            l.hasMaster = hasMaster;
            l.getTuningTable = getTable;
            return l;
        }
    };
}

TEST_F (QVTuningManagerTest, AConnectedMasterOverridesTheOwnTuningWhileEnabled)
{
    const auto library = FakeMaster::library();
    FakeMaster::registrations = 0;
    FakeMaster::connected = true;

    tuning.setScaleFromText (justMajorScl, {});
    tuning.setMtsClientEnabled (false);
    // Done between switching off and on, since switching on creates a new client; the registration
    // counted below shows that it uses the fake library.
    tuning.setMtsLibrary (&library);
    tuning.setMtsClientEnabled (true);
    EXPECT_EQ (FakeMaster::registrations.load(), 1);

    // With a master connected the just major scale set above has no influence: key 60 gives 60.5.
    EXPECT_NEAR (tuning.getTunedNoteNumber (60), 60.5, 1e-9);
    EXPECT_NEAR (tuning.getTunedNoteNumber (0), 0.5, 1e-9);

    // The manager is not told about the lost connection; the next lookup has to notice it.
    FakeMaster::connected = false;
    // Under the standard mapping key 61 is the second degree of the seven-note scale, 9/8 above
    // key 60: about 294.3 Hz, or note 62.04.
    const auto ownTuning = noteOfFrequency (261.6255653005986 * 9.0 / 8.0);
    EXPECT_NEAR (tuning.getTunedNoteNumber (61), ownTuning, 0.005);

    FakeMaster::connected = true;
    // The master is connected again at this point, so the return to the own tuning comes from the
    // switch alone. The client also has to deregister, which the count shows.
    tuning.setMtsClientEnabled (false);
    EXPECT_EQ (FakeMaster::registrations.load(), 0);
    EXPECT_NEAR (tuning.getTunedNoteNumber (61), ownTuning, 0.005);

    tuning.setMtsClientEnabled (true);
    EXPECT_EQ (FakeMaster::registrations.load(), 1);
    // The manager belongs to the fixture and outlives the local library whose address it was
    // given, so the client is closed while the library still exists.
    tuning.setMtsClientEnabled (false);
}

TEST_F (QVTuningManagerTest, RetuningWhileTheAudioThreadReadsFreesNothingUnderIt)
{
    const auto library = FakeMaster::library();
    // Set explicitly because the flag is static and keeps whatever an earlier test left in it.
    FakeMaster::connected = false;
    tuning.setMtsClientEnabled (false);
    tuning.setMtsLibrary (&library);

    std::atomic<bool> running { true };
    std::atomic<int> reads { 0 };

    std::thread audio ([&]
    {
        while (running)
        {
            // Reads all keys without coordinating with the writer, so a table or client released
            // too early would be touched here.
            for (int note = 0; note < 128; ++note)
                if (! std::isfinite (tuning.getTunedNoteNumber (note)))
                    ADD_FAILURE() << "note " << note;

            ++reads;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        // Runs from 400 to 499 Hz, within the accepted range, so each call really retunes.
        tuning.retuneA4To (400.0f + (float) (i % 100));
        tuning.setScaleFromText (i % 2 == 0 ? meantoneScl : justMajorScl, {});
        // The scale alternates every 2 rounds, the client setting repeats every 3 and the
        // connection every 5, so 30 rounds go through each combination and 300 do so ten times.
        tuning.setMtsClientEnabled (i % 3 != 0);
        FakeMaster::connected = i % 5 == 0;
    }

    // The writer may be done before the reader has got going; this makes sure of at least ten full
    // passes.
    while (reads.load() < 10)
        std::this_thread::yield();

    running = false;
    audio.join();
    // Comes after the join, so the reader is gone, and before the local library goes out of scope.
    tuning.setMtsClientEnabled (false);
}

//==============================================================================
namespace
{
    // Works on the tuning manager inside the processor, so the attributes travel the whole way
    // through preset loading before they are checked.
    class QVPresetTuningTest : public qvtest::PresetLoadingFixture
    {
    protected:
        QVTuningManager& tuning() { return processor->getTuningManager(); }

        // Writes the attributes into the root element as they are, so values must already be
        // escaped for XML, and overwrites the same preset file each time. A failed ASSERT in here
        // leaves only this helper; the calling test records the failure and goes on.
        void openPreset (const juce::String& rootAttributes)
        {
            const auto preset = writePreset ("Tuned/preset.qvpreset",
                                             "<Quorvantelisk " + rootAttributes + "><groups/></Quorvantelisk>");
            open (preset);
            ASSERT_TRUE (waitForLoad());
        }
    };
}

TEST_F (QVPresetTuningTest, ThePresetsTuningAttributesChooseScaleMappingAndReference)
{
    (folder / "Tuned/Tunings").createDirectory();
    const auto sclFile = folder / "Tuned/Tunings/just major.scl";
    const auto kbmFile = folder / "Tuned/Tunings/white keys.kbm";
    // The scale and mapping must be on disk before the preset is opened, and the attributes name
    // them relative to the preset's folder.
    sclFile.replaceWithText (justMajorScl, false, false, "\n");
    kbmFile.replaceWithText (whiteKeysKbm, false, false, "\n");

    // The preset's own files, found next to it.
    openPreset ("tuningSclFile=\"Tunings/just major.scl\" tuningKbmFile=\"Tunings/white keys.kbm\"");
    EXPECT_EQ (tuning().scaleFile, fileUrl (sclFile));
    EXPECT_EQ (tuning().keyboardMappingFile, fileUrl (kbmFile));
    EXPECT_NEAR (tuning().getTuning()->frequencyForMidiNote (69), 432.0, 1e-9);
    EXPECT_EQ (tuning().customTuning.load(), 1);

    // A state's text wins over a file it names that has gone.
    openPreset ("_tuningSclContents=\"" + juce::String (meantoneScl).replace ("\r\n", "&#10;") + "\" "
                "_tuningSclFile=\"" + (folder / "gone.scl").getFullPathName() + "\"");
    // The line breaks went into the attribute as character references, because a raw line break in
    // an XML attribute can be normalised to a space, which would run the scale's lines together.
    EXPECT_EQ (tuning().getScale().description, "1/4-comma meantone scale. Pietro Aaron's temperament (1523)");
    // This preset gives no mapping, so the white key mapping of the one before must not carry
    // over.
    EXPECT_EQ (tuning().getKeyboardMapping().count, 0);

    // A preset naming a missing scale ends with the built-in scale.
    openPreset ("tuningSclFile=\"Tunings/missing.scl\"");
    EXPECT_EQ (tuning().getScale().count, 12);
    EXPECT_EQ (tuning().getScale().name, "Scale from patch");
    // The tone count cannot tell the built-in scale from the meantone one loaded before, as both
    // have twelve; the empty text shows that the old scale is gone.
    EXPECT_TRUE (tuning().scaleText.isEmpty());

    // The reference pitch: only values clearly away from 440 and inside 50..1400 retune.
    struct Case { const char* value; double frequencyOfA4; };

    // 50 and 1400 are the limits themselves and do not retune, so the range excludes its ends.
    // 440.2 is too close to the standard pitch to count, while 432 and 1000 are taken over.
    const Case cases[] = { { "432", 432.0 }, { "440.2", 440.0 }, { "50", 440.0 }, { "1400", 440.0 }, { "1000", 1000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Returns to standard tuning first, so an expected 440 is not judged against the pitch
        // that the previous case left behind.
        tuning().resetToStandardTuning();
        openPreset (juce::String ("_tuningA69Frequency=\"") + c.value + "\"");
        EXPECT_NEAR (tuning().getTuning()->frequencyForMidiNote (69), c.frequencyOfA4, 1e-6);
    }
}

// The state saves the tuning that sounds, so a restored state sounds as it did: A4 retuned
// and then replaced by the next preset's standard mapping, or by a mapping of its own, is not
// saved to come back over them.
TEST_F (QVPresetTuningTest, TheSavedStateRestoresTheTuningThatSounded)
{
    // Tunes A4 to 415 Hz through the mapping's own reference frequency. Its pattern size of 0
    // leaves the keys on consecutive degrees, so the reference is the one thing that differs from
    // the standard mapping.
    const juce::String mappingTo415 ("! Size of map:\n0\n! First and last MIDI notes:\n0\n127\n! Middle note:\n60\n"
                                     "! Reference note:\n69\n! Its frequency:\n415.0\n! Formal octave degree:\n0\n! Mapping.\n");

    struct Case
    {
        const char* name;
        // Runs after A4 has been retuned to 432 and replaces that tuning; frequencyOfA4 is what
        // must sound afterwards and again once the state is restored.
        std::function<void()> afterRetuning;
        double frequencyOfA4;
    };

    const Case cases[] {
        { "another preset opened", [this] { openPreset ({}); }, 440.0 },
        { "a keyboard mapping installed", [&] { tuning().setKeyboardMappingFromText (mappingTo415, {}); }, 415.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A preset without tuning attributes gives both cases the same standard starting point.
        openPreset ({});
        tuning().retuneA4To (432.0f);
        c.afterRetuning();
        // Confirms that 432 Hz is really gone before the state is written; otherwise the restore
        // would prove nothing.
        ASSERT_NEAR (tuning().getTuning()->frequencyForMidiNote (69), c.frequencyOfA4, 1e-6);

        auto state = fileManager.createStateXml (true);
        ASSERT_NE (state, nullptr);
        // 440 is expected in both cases, also where A4 sounds at 415: that pitch belongs to the
        // mapping, and a saved 432 would come back over it on loading.
        EXPECT_NEAR (state->getDoubleAttribute (QVIdentifiers::_tuningA69Frequency), 440.0, 1e-6);

        // Restored, after something else was played meanwhile.
        tuning().resetToStandardTuning();
        // 500 Hz matches neither expected pitch, so a restore that did nothing cannot pass by
        // accident.
        tuning().retuneA4To (500.0f);
        {
            // The braces end the lock right after the handover, so it is not held during the wait
            // below, which can last up to 30 seconds. The move leaves the local pointer empty, and
            // from then on fileManager owns the XML.
            const juce::ScopedLock sl (fileManager.stateLock);
            fileManager.ownedStateXml = std::move (state);
        }

        // A state is restored once the start-up period is over, as at the next start.
        ASSERT_TRUE (qvtest::pumpUntil ([this] { return processor->isOutOfStartupEmbargo(); }, 30000));
        // Picks up the XML stored above; the load has to finish before the pitch is compared,
        // hence the wait that follows.
        fileManager.loadStateInformationAsNeeded();
        ASSERT_TRUE (waitForLoad());
        EXPECT_NEAR (tuning().getTuning()->frequencyForMidiNote (69), c.frequencyOfA4, 1e-6);
    }
}

/*
 * Keeps a scale and a keyboard mapping, combines them into a tuning table and answers at which
 * fractional note number a MIDI note sounds. Methods that change either half set currentScale or
 * currentMapping and then call rebuildTuning, which publishes a new table for getTunedNoteNumber
 * to read. That reader asks a connected MTS-ESP master first and leaves the table aside while
 * customTuning is 0. The file loaders test a local file's text and pass it to the FromText
 * setters, which record source and text. Parsing and combining can both throw
 * Tunings::TuningError.
 */
#include "engine/processor/QVTuningManager.h"

#include "shared/QVRegularFile.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace
{
    const char* const scaleName = "Scale from patch";
    const char* const mappingName = "Mapping from patch";

    // Scala files are a few kilobytes; anything far larger is not one (or never ends).
    constexpr juce::int64 maximumScalaFileBytes = QVRegularFile::maxScalaBytes;
}

// The logarithm is worked out ahead at 3000 points, so the audio thread only interpolates. In
// standard tuning the MIDI notes run from about 8.18 to 12544 Hz, inside the table's range.
QVTuningManager::QVTuningManager()
    : frequencyToNote ([] (float frequency) { return convertFrequencyToMidiNoteNumber (frequency); },
                       8.0f, 13000.0f, 3000)
{
    currentScale = makeBuiltInScale();
    currentMapping = Tunings::KeyboardMapping();
    rebuildTuning();
    resetToStandardTuning();

    // The client is made with the library set at this moment; a later setMtsLibrary reaches only
    // clients created after it.
    publishMtsClient (std::make_shared<QVMtsClient> (mtsLibrary));
}

QVTuningManager::~QVTuningManager()
{
    // A pointer handed out by getMtsClient can outlive this object, so deregistering does not wait
    // for the client's destruction.
    if (auto client = publishedMtsClient.getLatest())
        client->deregister();
}

const juce::String& QVTuningManager::getBuiltInScaleText()
{
    // In Scala text the 12 is the number of pitches that follow and has to match them. The
    // starting pitch 1/1 is implied, and the last entry, 2/1, is the octave at which the scale
    // repeats.
    static const juce::String text ("! 12 Tone Equal Temperament.scl\n"
                                    "!\n"
                                    "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts\n"
                                    " 12\n"
                                    "!\n"
                                    " 100.00000\n"
                                    " 200.00000\n"
                                    " 300.00000\n"
                                    " 400.00000\n"
                                    " 500.00000\n"
                                    " 600.00000\n"
                                    " 700.00000\n"
                                    " 800.00000\n"
                                    " 900.00000\n"
                                    " 1000.00000\n"
                                    " 1100.00000\n"
                                    " 2/1\n");
    return text;
}

Tunings::Scale QVTuningManager::makeBuiltInScale()
{
    auto scale = Tunings::parseSCLData (getBuiltInScaleText().toStdString());
    scale.name = scaleName;
    return scale;
}

float QVTuningManager::convertFrequencyToMidiNoteNumber (float frequency)
{
    // 440 Hz gives 12 x 1 + 57 = 69, and 432 Hz about 68.68. The logarithm needs a frequency above
    // 0; the lookup table starts at 8 Hz.
    return (float) (12.0 * std::log ((double) frequency / 220.0) / std::log (2.0) + 57.0);
}

juce::String QVTuningManager::makeA4MappingText (float frequency)
{
    // The classic locale and the stream's default six significant digits: the text reads
    // the same everywhere, and the frequency the tuning uses is rounded to those digits.
    std::ostringstream text;
    text.imbue (std::locale::classic());

    // The parser skips lines that start with an exclamation mark, so the order of the seven bare
    // values is what counts. With a map size of 0, keys take successive scale degrees from note
    // 60. A frequency of 442.12345 is written as 442.123.
    text << "! Automatically generated mapping, tuning note " << 69 << " to " << frequency << " Hz\n"
         << "!\n"
         << "! Size of map\n" << 0 << "\n"
         << "! First and last MIDI notes to map - map the entire keyboard\n" << 0 << "\n" << 127 << "\n"
         << "! Middle note where the first entry in the scale is mapped.\n" << 60 << "\n"
         << "! Reference note where frequency is fixed\n" << 69 << "\n"
         << "! Frequency for MIDI note " << 69 << "\n" << frequency << "\n"
         << "! Scale degree for formal octave. This is an empty mapping, so:\n" << 0 << "\n"
         << "! Mapping. This is an empty mapping so list no keys\n";

    return text.str();
}

//==============================================================================
void QVTuningManager::resetToStandardTuning()
{
    // customTuning is not touched: if it is still 1, notes go on being read from the table, which
    // now holds the standard tuning.
    currentScale = makeBuiltInScale();
    currentMapping = Tunings::KeyboardMapping();
    rebuildTuning();

    scaleFile = {};
    keyboardMappingFile = {};
    a4Frequency = 440.0f;
}

void QVTuningManager::resetKeyboardMapping()
{
    currentMapping = Tunings::KeyboardMapping();
    rebuildTuning();

    keyboardMappingFile = {};
    keyboardMappingText = {};

    // A retuned A4 was a mapping of its own, gone with it: the state saves what sounds.
    a4Frequency = 440.0f;
}

void QVTuningManager::installBuiltInScale()
{
    currentScale = makeBuiltInScale();
    scaleFile = {};
    scaleText = {};

    try
    {
        rebuildTuning();
    }
    catch (const Tunings::TuningError&)
    {
        // The mapping's reference key has no degree; the standard mapping always has one.
        resetKeyboardMapping();
    }
}

void QVTuningManager::setScaleFromText (const juce::String& text, const juce::URL& source)
{
    try
    {
        // A scale that parses can still be refused by rebuildTuning when it does not fit the
        // current mapping, and by then currentScale is replaced. The handler therefore puts the
        // built-in scale back in both cases.
        auto scale = Tunings::parseSCLData (text.toStdString());
        scale.name = scaleName;
        currentScale = std::move (scale);
        rebuildTuning();
    }
    catch (const Tunings::TuningError&)
    {
        // There is no rebuild here, so the published table stays the last one that was built, and
        // customTuning keeps its value.
        currentScale = makeBuiltInScale();
        scaleFile = {};
        scaleText = {};
        throw;
    }

    scaleFile = source;
    scaleText = text;
    customTuning = 1;
}

void QVTuningManager::setKeyboardMappingFromText (const juce::String& text, const juce::URL& source)
{
    try
    {
        auto mapping = Tunings::parseKBMData (text.toStdString());
        mapping.name = mappingName;
        currentMapping = std::move (mapping);
        rebuildTuning();
    }
    catch (const Tunings::TuningError&)
    {
        // The mapping's file is kept: only its text proved unusable.
        currentMapping = Tunings::KeyboardMapping();
        keyboardMappingText = {};
        a4Frequency = 440.0f;
        throw;
    }

    // The mapping replaces a retuned A4 (which a restored state would otherwise apply over it).
    keyboardMappingFile = source;
    keyboardMappingText = text;
    customTuning = 1;
    a4Frequency = 440.0f;
}

juce::String QVTuningManager::readScalaFile (const juce::URL& file, const juce::String& unableToOpenMessage,
                                             const juce::String& kind)
{
    // Only local files: a preset or a state must not make the program fetch anything.
    const auto where = file.toString (false);
    const auto local = file.isLocalFile() ? file.getLocalFile() : juce::File();

    if (local == juce::File())
        throw Tunings::TuningError ((unableToOpenMessage + where).toStdString());

    // Only a regular file is read: a FIFO would block this (message) thread for good.
    juce::MemoryBlock data;
    juce::String why;

    if (! QVRegularFile::read (local, maximumScalaFileBytes, data, why))
    {
        // The wording of the reason selects the message, so this prefix has to stay in step with
        // what QVRegularFile::read reports for an oversized file.
        if (why.startsWith ("is larger than"))
            throw Tunings::TuningError (("The " + kind + " file at " + where + " is too large to be one (over 1 MB).")
                                            .toStdString());

        throw Tunings::TuningError ((unableToOpenMessage + where + " (the file " + why + ")").toStdString());
    }

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}

void QVTuningManager::loadScaleFile (const juce::URL& file)
{
    const auto text = readScalaFile (file, "Unable to open the scale file at ", "scale");

    // A file that is no scale is refused before anything changes.
    try
    {
        // The result is dropped, as this parse is only a test: without it a bad file would reach
        // the handler in setScaleFromText, which replaces the current scale. A scale that parses
        // but does not fit the mapping still ends there.
        Tunings::parseSCLData (text.toStdString());
        setScaleFromText (text, file);
    }
    catch (const Tunings::TuningError& error)
    {
        // The file may be anything at all: the message names the file and the line, and
        // quotes nothing of what stands there.
        throw Tunings::TuningError ("The scale file at " + file.toString (false).toStdString() + " could not be used. "
                                    + error.withoutContent());
    }
}

void QVTuningManager::loadKeyboardMappingFile (const juce::URL& file)
{
    const auto text = readScalaFile (file, "Unable to open the keyboard mapping file at ", "keyboard mapping");

    try
    {
        // The same trial parse: a file that fails it leaves the current mapping, its text and a
        // retuned A4 as they were.
        Tunings::parseKBMData (text.toStdString());
        setKeyboardMappingFromText (text, file);
    }
    catch (const Tunings::TuningError& error)
    {
        throw Tunings::TuningError ("The keyboard mapping file at " + file.toString (false).toStdString()
                                    + " could not be used. " + error.withoutContent());
    }
}

void QVTuningManager::retuneA4To (float frequency)
{
    // The negated range test also turns away NaN, for which both comparisons are false. 50 and
    // 1000 themselves are accepted.
    if (! (frequency >= 50.0f && frequency <= 1000.0f))
        return;

    try
    {
        auto mapping = Tunings::parseKBMData (makeA4MappingText (frequency).toStdString());
        mapping.name = mappingName;
        currentMapping = std::move (mapping);
        rebuildTuning();
    }
    catch (const Tunings::TuningError& error)
    {
        throw Tunings::TuningError (error.what());
    }

    keyboardMappingFile = {};

    // 440 Hz does not switch the table on, nor does it switch it off: with a custom scale in use
    // the flag stays 1.
    if (frequency != 440.0f)
        customTuning = 1;

    a4Frequency = frequency;
}

//==============================================================================
float QVTuningManager::getTunedNoteNumber (int note) const noexcept
{
    if (mtsClientEnabled.load (std::memory_order_relaxed))
    {
        const auto client = publishedMtsClient.read();

        // Without a master the note falls through to the manager's own tuning. A master that
        // raises note 60 by half a semitone gives 60.5.
        if (client && client->hasMaster())
            return (float) (note + client->getRetuningInSemitones (note));
    }

    if (customTuning.load (std::memory_order_relaxed) == 0)
        return (float) note;

    const auto tuning = publishedTuning.read();

    if (! tuning)
        return (float) note;

    // The table clamps its input to 8..13000 Hz.
    return frequencyToNote ((float) tuning->frequencyForMidiNote (note));
}

std::shared_ptr<const Tunings::Tuning> QVTuningManager::getTuning() const
{
    return publishedTuning.getLatest();
}

void QVTuningManager::rebuildTuning()
{
    // The table is built before publishTuning is entered, so a pair that throws leaves the last
    // table published.
    publishTuning (std::make_shared<const Tunings::Tuning> (currentScale, currentMapping));
}

void QVTuningManager::publishTuning (std::shared_ptr<const Tunings::Tuning> tuning)
{
    publishedTuning.publish (std::move (tuning));
    // A replaced client may have had to wait for a reader, so publishing a table also gives it a
    // chance to be freed; publishMtsClient does the same for tables.
    publishedMtsClient.reclaim();
}

void QVTuningManager::publishMtsClient (std::shared_ptr<QVMtsClient> client)
{
    publishedMtsClient.publish (std::move (client));
    publishedTuning.reclaim();
}

//==============================================================================
bool QVTuningManager::setMtsClientEnabled (bool enabled)
{
    if (enabled == mtsClientEnabled.load())
        return false;

    // The flag changes before the client is taken away, so note lookups that see it no longer ask
    // a client about to be deregistered.
    mtsClientEnabled = enabled;

    if (enabled)
    {
        if (publishedMtsClient.getLatest() == nullptr)
            publishMtsClient (std::make_shared<QVMtsClient> (mtsLibrary));
    }
    else
    {
        // Holders of a pointer from getMtsClient can delay the client's destruction, so it is
        // deregistered before null takes its place.
        if (const auto client = publishedMtsClient.getLatest())
            client->deregister();

        publishMtsClient (nullptr);
    }

    return true;
}

std::shared_ptr<QVMtsClient> QVTuningManager::getMtsClient() const
{
    return publishedMtsClient.getLatest();
}

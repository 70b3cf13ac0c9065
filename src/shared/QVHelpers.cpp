#include "shared/QVHelpers.h"
#include "shared/QVRegularFile.h"

#include "shared/QVNoteNames.h"
#include "shared/QVLogger.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

//==============================================================================
// Folders

juce::File getSettingsDirectory()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Quorvantelisk");

    if (! folder.isDirectory())
        folder.createDirectory();

    // Everything the program keeps goes here, so find out early when that will fail.
    const auto testFile = folder.getNonexistentChildFile ("test-file", ".tmp", true);

    if (! testFile.create() || ! testFile.deleteFile())
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning ("Unable to write to the settings folder " + folder.getFullPathName());

    return folder;
}

juce::File getDefaultSampleLibraryDirectory()
{
    return getSettingsDirectory().getChildFile ("Sample Libraries");
}

juce::File getCacheDirectory (const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile (".cache")
                            .getChildFile ("Quorvantelisk")
                            .getChildFile (name);

    if (! folder.isDirectory() && folder.createDirectory().failed())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to create a cache directory at " + folder.getFullPathName());

        return {};
    }

    return folder;
}

juce::File getTemporaryDirectory()
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = base.getChildFile ("Quorvantelisk");
    const auto path = folder.getFullPathName();

    // The temporary folder is shared by all users: make ours private, and never adopt an
    // entry of that name that someone else could have placed there (a link, a folder of
    // another user, or one that others can read or write).
    if (::mkdir (path.toRawUTF8(), 0700) == 0)
        return folder;

    if (errno == EEXIST)
    {
        struct stat info {};

        if (::lstat (path.toRawUTF8(), &info) == 0
            && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid()
            && (info.st_mode & 0777) == 0700)
            return folder;
    }

    return base;
}

juce::File getUniqueTempFolder()
{
    const auto parent = getTemporaryDirectory();

    // Each call has its own generator: the shared system generator is not safe to use
    // from several threads at once.
    juce::Random random;

    // Creating the folder is the test for a free name, so no other caller can take the
    // same name between the test and the creation.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto candidate = parent.getChildFile ("temp_" + juce::String::toHexString ((juce::uint32) random.nextInt()));

        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            return candidate;

        if (errno != EEXIST)
            return {};
    }

    return {};
}

//==============================================================================
// Files and searches

juce::Array<juce::File> findFilesWithPatterns (const juce::File& folder, int depth, int whatToLookFor, const juce::String& patterns)
{
    juce::Array<juce::File> results;

    auto wildcards = juce::StringArray::fromTokens (patterns, ",;|", "\"");
    juce::Array<juce::File> children;
    bool listed = false;

    for (const auto& token : wildcards)
    {
        // "*.wav, *.aif" and "\"*.a;b\"" both mean what they say.
        const auto wildcard = token.trim().unquoted().trim();

        if (wildcard.isEmpty())
            continue;

        if (! listed)
        {
            children = folder.findChildFiles (whatToLookFor, false, "*");
            listed = true;
        }

        // Letter case does not matter: "Piano.QVPRESET" is a preset too.
        for (const auto& file : children)
        {
            const auto fileName = file.getFileName();

            if (isValidUtf8 (fileName) && ! fileName.startsWithChar ('.') && fileName.matchesWildcard (wildcard, true))
                results.add (file);
        }
    }

    if (depth > 0)
        for (const auto& subfolder : folder.findChildFiles (juce::File::findDirectories, false))
            if (! subfolder.getFileName().startsWithChar ('.'))
                results.addArray (findFilesWithPatterns (subfolder, depth - 1, whatToLookFor, patterns));

    return results;
}

juce::Array<juce::File> findFilesWithPatterns (const juce::File& folder, int whatToLookFor, const juce::String& patterns)
{
    return findFilesWithPatterns (folder, 0, whatToLookFor, patterns);
}

bool isValidUtf8 (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (bytes, (int) std::strlen (bytes));
}

juce::File descendIntoSingleSubfolder (const juce::File& folder)
{
    const auto subfolders = folder.findChildFiles (juce::File::findDirectories, false);
    return subfolders.size() == 1 ? subfolders.getFirst() : folder;
}

namespace
{
    // Writes the whole block to a new file and closes it; false when anything failed.
    bool writeWholeFile (const juce::File& file, const juce::MemoryBlock& data)
    {
        juce::FileOutputStream out (file);

        if (out.failedToOpen())
            return false;

        if (data.getSize() > 0 && ! out.write (data.getData(), data.getSize()))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    }
}

bool writeNewFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    const auto parent = target.getParentDirectory();

    if (! parent.isDirectory())
        return false;

    const auto temporary = parent.getChildFile (target.getFileName() + "." + juce::Uuid().toDashedString() + ".tmp");

    if (! writeWholeFile (temporary, data))
    {
        temporary.deleteFile();
        return false;
    }

    // Another writer got there first: its copy is complete, so it stays.
    if (target.existsAsFile())
    {
        temporary.deleteFile();
        return true;
    }

    // rename() replaces in one step, so a reader sees either no file or a whole one.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return target.existsAsFile();
    }

    return true;
}

bool replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    const auto parent = target.getParentDirectory();

    if (! parent.isDirectory() || target.isDirectory())
        return false;

    const auto temporary = parent.getChildFile (target.getFileName() + "." + juce::Uuid().toDashedString() + ".tmp");

    // rename() replaces in one step, so a reader sees either the old file or the new one.
    if (! writeWholeFile (temporary, data)
        || std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}

juce::File writeProcessedCopyOfSample (const juce::File& sourceSample,
                                       const juce::AudioBuffer<float>& audio,
                                       const juce::String& nameSuffix,
                                       double fallbackSampleRate)
{
    // A WAV file without channels would be written "successfully" and be unreadable.
    if (audio.getNumChannels() <= 0)
        return {};

    juce::WavAudioFormat wavFormat;

    double sampleRate = fallbackSampleRate;
    int bitsPerSample = 24;

    // Only a regular file is opened for its rate and depth: a FIFO would block for good.
    if (auto input = QVRegularFile::isReadable (sourceSample, -1) ? sourceSample.createInputStream() : nullptr)
    {
        if (std::unique_ptr<juce::AudioFormatReader> reader { wavFormat.createReaderFor (input.release(), true) })
        {
            sampleRate = reader->sampleRate;
            bitsPerSample = (int) reader->bitsPerSample;
        }
    }

    // Claim the first free name by creating it exclusively, so a file that appears
    // between the test and the write is never appended to or overwritten.
    const auto baseName = sourceSample.getFileNameWithoutExtension() + nameSuffix;
    juce::File target;

    for (int number = 1;; ++number)
    {
        target = sourceSample.getSiblingFile (baseName + (number > 1 ? juce::String (number) : juce::String()) + ".wav");

        if (target.exists())
            continue;

        const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd >= 0)
        {
            ::close (fd);
            break;
        }

        if (errno != EEXIST)
            return {};
    }

    bool written = false;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (target, 16384);

        if (stream->openedOk())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer { wavFormat.createWriterFor (stream.get(),
                                                                                         sampleRate,
                                                                                         (unsigned int) audio.getNumChannels(),
                                                                                         bitsPerSample,
                                                                                         {},
                                                                                         0) };

            if (writer != nullptr)
            {
                stream.release(); // now owned by the writer
                written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }
        }
    }

    if (! written)
    {
        target.deleteFile();
        return {};
    }

    return target;
}

juce::File resolvePathIgnoringCase (const juce::File& baseFolder, const juce::String& path)
{
    const auto normalised = path.replaceCharacter ('\\', '/');

    if (normalised.startsWithChar ('/') || normalised.startsWithChar ('~'))
        return juce::File (normalised);

    const auto candidate = baseFolder.getChildFile (normalised);

    if (candidate.exists() || ! baseFolder.isDirectory())
        return candidate;

    auto pieces = juce::StringArray::fromTokens (normalised, "/", {});
    pieces.removeEmptyStrings (true);

    auto current = baseFolder;

    for (const auto& piece : pieces)
    {
        const auto exact = current.getChildFile (piece);

        if (exact.exists())
        {
            current = exact;
            continue;
        }

        juce::File match;

        for (const auto& entry : current.findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            if (entry.getFileName().equalsIgnoreCase (piece))
            {
                match = entry;
                break;
            }
        }

        if (match == juce::File())
            return candidate;

        current = match;
    }

    return current;
}

std::pair<bool, juce::String> resolvePathCapitalization (const juce::File& baseFolder, const juce::String& relativePath)
{
    const auto normalised = relativePath.replaceCharacter ('\\', '/').trim();

    if (normalised.isEmpty())
        return { false, {} };

    const auto pieces = juce::StringArray::fromTokens (normalised, "/", {});
    juce::StringArray resolved;
    auto current = baseFolder;

    const auto findEntry = [] (const juce::File& folder, const juce::String& name, int whatToLookFor)
    {
        for (const auto& entry : folder.findChildFiles (whatToLookFor, false))
            if (entry.getFileName().equalsIgnoreCase (name))
                return entry;

        return juce::File();
    };

    for (int i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        const bool isLast = i == pieces.size() - 1;

        if (! current.isDirectory())
            return { false, {} };

        if (isLast)
        {
            const auto file = findEntry (current, piece, juce::File::findFiles);

            if (piece.isEmpty() || file == juce::File())
                return { false, {} };

            resolved.add (file.getFileName());
            break;
        }

        if (piece.isEmpty() || piece == ".")
            continue;

        if (piece == "..")
        {
            current = current.getParentDirectory();
            resolved.add ("..");
            continue;
        }

        const auto folder = findEntry (current, piece, juce::File::findDirectories);

        if (folder == juce::File())
            return { false, {} };

        current = folder;
        resolved.add (folder.getFileName());
    }

    return { true, resolved.joinIntoString ("/") };
}

juce::String fileNameWithoutExtension (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/')
               .fromLastOccurrenceOf ("/", false, false)
               .upToLastOccurrenceOf (".", false, false);
}

juce::String getFileExtensionFromUrl (const juce::URL& url)
{
    // Only %-escapes are decoded; a "+" in a path is a plus sign, not a space.
    auto text = juce::URL::removeEscapeChars (url.toString (false).replace ("+", "%2B"));

    const int lastDot = text.lastIndexOfChar ('.');

    if (lastDot >= 0)
        text = text.substring (lastDot);

    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    return text;
}

//==============================================================================
// Model trees

int indexOfChildOfType (const juce::Identifier& type, const juce::ValueTree& parent, const juce::ValueTree& child)
{
    int position = 0;

    for (const auto& candidate : parent)
    {
        if (! candidate.hasType (type))
            continue;

        if (candidate == child)
            return position;

        ++position;
    }

    return -1;
}

juce::ValueTree getChildOfType (const juce::ValueTree& parent, const juce::Identifier& type, int index)
{
    if (index < 0)
        return {};

    int position = 0;

    for (const auto& candidate : parent)
        if (candidate.hasType (type) && position++ == index)
            return candidate;

    return {};
}

//==============================================================================
// Values written as text in presets

juce::uint32 parseColourString (const juce::String& text)
{
    // Colour names win over the hexadecimal reading ("red" holds the digits e and d).
    // Two different fallbacks tell a name whose colour is the fallback from no name.
    const auto name = text.trim().toLowerCase();
    const auto named = juce::Colours::findColourForName (name, juce::Colour (0x01020304u));

    if (named == juce::Colours::findColourForName (name, juce::Colour (0x04030201u)))
        return named.getARGB();

    // "#RRGGBB" is an opaque colour.
    const auto hexText = (text.length() == 7 && text.startsWithChar ('#')) ? "FF" + text.substring (1) : text;
    return (juce::uint32) hexText.getHexValue32();
}

juce::Justification justificationFromStrings (const juce::String& vertical, const juce::String& horizontal)
{
    const int horizontalFlag = horizontal == "left"  ? juce::Justification::left
                             : horizontal == "right" ? juce::Justification::right
                                                     : juce::Justification::horizontallyCentred;

    const int verticalFlag = vertical == "top"    ? juce::Justification::top
                           : vertical == "bottom" ? juce::Justification::bottom
                                                  : juce::Justification::verticallyCentred;

    return juce::Justification (horizontalFlag | verticalFlag);
}

namespace
{
    bool holdsNoteLetter (const juce::String& text)
    {
        return text.containsAnyOf ("abcdefgABCDEFG");
    }

    // "nan" and "inf" read as numbers, but they are no usable level: a multiplier that is
    // not finite counts as 0, and a decibel value that is not a number as -100 dB
    // (infinite decibel values are clamped like any other).
    double readMultiplier (const juce::String& text)
    {
        const double value = text.getDoubleValue();
        return std::isfinite (value) ? value : 0.0;
    }

    double readDecibels (const juce::String& text)
    {
        const double value = text.substring (0, text.indexOfIgnoreCase ("dB")).getDoubleValue();
        return std::isnan (value) ? -100.0 : value;
    }
}

bool isWrittenAsNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    errno = 0;
    std::strtod (utf8.c_str(), &end);
    return end != nullptr && end != utf8.c_str() && *end == 0;
}

int parseNoteValue (const juce::String& text)
{
    if (holdsNoteLetter (text) && ! isWrittenAsNumber (text))
        return noteNameToMidiNote (text);

    // Read as a double, not by its leading digits: "1e38" is no note 1, and digits past the
    // int range do not wrap to a note that plays.
    const auto number = std::trunc (text.getDoubleValue());

    if (! std::isfinite (number))
        return 0;

    return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, number);
}

bool isValidNoteValue (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    if (holdsNoteLetter (trimmed))
    {
        const int octaveStart = trimmed.indexOfAnyOf ("0123456789-");

        if (octaveStart == 0)
            return true;

        // The name holds no digit or "-" here, so the reader only looks it up.
        const auto name = octaveStart < 0 ? trimmed : trimmed.substring (0, octaveStart);
        return noteNameToMidiNote (name) >= 0;
    }

    auto first = trimmed[0];

    if (first == '+' || first == '-')
        first = trimmed[1];

    return first >= '0' && first <= '9';
}

int parseSequenceMode (const juce::String& text)
{
    if (text == "always")       return 0;
    if (text == "round_robin")  return 1;
    if (text == "true_random")  return 2;
    if (text == "random")       return 3;
    return -1;
}

double parseDecibelValue (const juce::String& text)
{
    if (text.contains ("dB"))
        return juce::jlimit (-100.0, 24.0, readDecibels (text));

    const double multiplier = readMultiplier (text);

    if (multiplier <= 0.0)
        return -100.0;

    return juce::jmax (-100.0, 20.0 * std::log10 (multiplier));
}

double parseGainValue (const juce::String& text)
{
    if (! text.contains ("dB"))
        return readMultiplier (text);

    const double decibels = readDecibels (text);

    if (decibels <= -100.0)
        return 0.0;

    return std::pow (10.0, juce::jmin (decibels, 24.0) / 20.0);
}

juce::String generateRandomIdentifier()
{
    static constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    juce::String identifier;
    identifier.preallocateBytes (12);

    juce::Random random;

    for (int i = 0; i < 11; ++i)
    {
        random.setSeedRandomly();
        identifier += juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt (i == 0 ? 52 : 62)]);
    }

    return identifier;
}

float parseReleaseTriggerDecay (const juce::String& text)
{
    double result;
    const auto dB = text.indexOf ("dB");

    if (dB >= 0)
    {
        const auto d = juce::jmin (24.0, text.substring (0, dB).getDoubleValue());
        result = d <= -100.0 ? 1.0 : 1.0 - std::pow (10.0, -std::abs (d) / 20.0);
    }
    else
    {
        result = std::abs (text.getDoubleValue());
    }

    return std::isfinite (result) ? (float) juce::jmax (0.0, result) : 0.0f;
}

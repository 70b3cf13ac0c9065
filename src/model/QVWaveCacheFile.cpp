#include "model/QVWaveCacheFile.h"

#include "engine/effects/QVFiniteAudio.h"
#include "model/QVAudioFileCheck.h"
#include "model/QVFlacReader.h"
#include "model/QVInstrumentOwner.h"
#include "model/QVWavChunkFilter.h"
#include "shared/QVLogger.h"
#include "shared/QVHelpers.h"
#include "shared/QVRegularFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace
{
    void printUnrecognizable (const juce::File& file)
    {
        std::printf ("File %s is an unrecognizable format.\n", file.getFullPathName().toRawUTF8());
        std::fflush (stdout);
    }

    void printNotRegular (const juce::File& file)
    {
        std::printf ("File %s is not a regular file.\n", file.getFullPathName().toRawUTF8());
        std::fflush (stdout);
    }

    const char* const notFoundReason = "the file does not exist";

    int metadataInt (const juce::StringPairArray& metadata, const juce::String& key, const juce::String& fallback)
    {
        return metadata.getValue (key, fallback).getIntValue();
    }

    // Names what of a WAV file's metadata is not used: cue points past the most that are
    // read, loops after the first.
    void reportUnusedMetadata (const juce::File& file, const QVWavChunkFilter::Plan& chunks)
    {
        auto* logger = QVLogger::getInstance();

        if (logger == nullptr)
            return;

        if (chunks.cuePointsInFile > (int) chunks.cueOffsets.size())
            logger->logWarning (file.getFullPathName() + " claims " + juce::String (chunks.cuePointsInFile) + " cue points; the first "
                                + juce::String ((int) chunks.cueOffsets.size()) + " are used as slice points.");

        if (chunks.loopsInFile > 1)
            logger->logInfo (file.getFullPathName() + " holds " + juce::String (chunks.loopsInFile)
                             + " sample loops; the first is used.");
    }
}

//==============================================================================
QVWaveCacheFile::QVWaveCacheFile (QVInstrumentOwner* ownerToUse, const juce::String& path)
    : owner (ownerToUse),
      pathText (path)
{
    const auto baseFolder = owner != nullptr ? owner->getPresetFolder()
                                             : juce::File::getCurrentWorkingDirectory();
    resolvedFile = resolvePathIgnoringCase (baseFolder, pathText);
}

QVWaveCacheFile::~QVWaveCacheFile()
{
    const juce::ScopedLock sl (fileLock);

    if (usesMemoryMappedReader)
        memoryMappedReader.reset();
    else
        streamReader.reset();

    fullyInMemory = false;
    inMemoryAudio.store (nullptr);

    if (! listenersNotified)
        listeners.clear();

    listenersNotified = true;
}

juce::AudioFormatReader* QVWaveCacheFile::getReader() const noexcept
{
    if (usesMemoryMappedReader)
        return memoryMappedReader.get();

    return streamReader.get();
}

void QVWaveCacheFile::readFrames (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
                                  juce::int64 startFrame)
{
    read (destination, destinationOffset, numSamples, startFrame, true);
}

juce::File QVWaveCacheFile::getResolvedFile() const
{
    const juce::ScopedLock sl (fileLock);
    return resolvedFile;
}

//==============================================================================
bool QVWaveCacheFile::open (const juce::File& file)
{
    const juce::ScopedLock openGuard (openLock);

    if (loaded)
        return true;

    // A reason found for one candidate is kept over "does not exist" for a later one.
    const auto fail = [this] (const juce::String& reason)
    {
        if (reason != notFoundReason || failureReason.isEmpty())
            failureReason = reason;

        return false;
    };

    if (! file.exists())
        return fail (notFoundReason);

    if (file.isDirectory())
        return fail ("the file is a folder");

    // Only regular files: opening a FIFO would block this thread for good, and a device
    // never ends.
    if (const auto why = QVRegularFile::whyNotReadable (file, -1); why.isNotEmpty())
    {
        printNotRegular (file);
        return fail ("the file " + why);
    }

    const auto extension = file.getFileExtension().toLowerCase();
    const bool mapped = extension == ".wav" || extension == ".aif" || extension == ".aiff";

    if (! mapped && extension != ".flac" && extension != ".ogg")
    {
        printUnrecognizable (file);
        return fail ("the file is not a WAV, AIFF, FLAC or Ogg Vorbis file");
    }

    // The file's layout is checked before a reader sees it, and a compressed file is
    // decoded whole once: one whose decoder gives up early would otherwise play silence.
    if (const auto why = QVAudioFileCheck::whyNotReadable (file, -1); why.isNotEmpty())
    {
        printUnrecognizable (file);
        return fail (why);
    }

    std::unique_ptr<juce::AudioFormatReader> newStreamReader;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> newMappedReader;
    QVWavChunkFilter::Plan chunks;

    if (extension == ".wav")
    {
        if (QVAudioFileCheck::sniff (file) == QVAudioFileCheck::Kind::wav)
        {
            // The reader parses only the metadata that is used; the cue points are read here.
            chunks = QVWavChunkFilter::plan (file);
            newMappedReader.reset (juce::WavAudioFormat().createMemoryMappedReader (new QVWavChunkFilter::Stream (file, chunks)));
            reportUnusedMetadata (file, chunks);
        }
    }
    else if (mapped)
    {
        if (QVAudioFileCheck::sniff (file) == QVAudioFileCheck::Kind::aiff)
            newMappedReader.reset (juce::AiffAudioFormat().createMemoryMappedReader (file));
    }
    else
    {
        const auto kind = QVAudioFileCheck::sniff (file);
        auto stream = std::make_unique<juce::FileInputStream> (file);

        // The reader owns the stream once it is made; when it cannot be made the format
        // deletes the stream itself. Voices ask a FLAC file for any frame in any order: it is
        // read by a reader that seeks to the frame asked for.
        if (stream->openedOk())
        {
            if (extension == ".flac" && kind == QVAudioFileCheck::Kind::flac)
                newStreamReader = QVFlacReader::open (file);
            else if (extension == ".ogg" && kind == QVAudioFileCheck::Kind::ogg)
                newStreamReader.reset (juce::OggVorbisAudioFormat().createReaderFor (stream.release(), true));
        }
    }

    // A mapping that does not cover every frame the file claims would read past the file.
    if (newMappedReader != nullptr
        && (! newMappedReader->mapEntireFile()
            || newMappedReader->getMappedSection() != juce::Range<juce::int64> (0, newMappedReader->lengthInSamples)))
        newMappedReader.reset();

    juce::AudioFormatReader* reader = newMappedReader != nullptr ? static_cast<juce::AudioFormatReader*> (newMappedReader.get())
                                                                 : newStreamReader.get();

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < 0)
    {
        printUnrecognizable (file);
        return fail ("the file is damaged, or is not the kind of audio file its name says");
    }

    const auto& metadata = reader->metadataValues;
    std::vector<std::int32_t> cues;

    // The cue points' offsets, in one pass over the metadata: looking each index up by
    // name would take the number of cue points times the number of values, which a file
    // claiming tens of thousands of markers makes minutes.
    if (chunks.isWav)
    {
        cues.assign (chunks.cueOffsets.begin(), chunks.cueOffsets.end());
    }
    else
    {
        const auto numCues = juce::jmax (0, metadataInt (metadata, "NumCuePoints", "0"));
        const auto& keys = metadata.getAllKeys();
        const auto& values = metadata.getAllValues();

        for (int i = 0; i < keys.size(); ++i)
        {
            const auto& key = keys[i];

            if (! key.startsWith ("Cue") || ! key.endsWith ("Offset") || values[i].isEmpty())
                continue;

            const auto index = key.substring (3, key.length() - 6);

            if (index.isNotEmpty() && index.containsOnly ("0123456789") && index.getIntValue() < numCues)
                cues.push_back (values[i].getIntValue());
        }
    }

    std::sort (cues.begin(), cues.end());

    const auto unityNote = metadata.getValue ("MidiUnityNote", {});

    {
        const juce::ScopedLock sl (fileLock);

        if (newMappedReader != nullptr)
        {
            memoryMappedReader = std::move (newMappedReader);
            usesMemoryMappedReader = true;
        }
        else
        {
            streamReader = std::move (newStreamReader);
            usesMemoryMappedReader = false;
        }

        numChannels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;
        lengthInSamples = (std::int32_t) juce::jmin (reader->lengthInSamples, (juce::int64) INT_MAX);
        loopStart = metadataInt (metadata, "Loop0Start", "0");
        loopEnd = metadataInt (metadata, "Loop0End", "0");
        rootNote = unityNote.isNotEmpty() ? unityNote.getIntValue() : -1;
        cuePoints = std::move (cues);
    }

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return fail ("the file gives no valid sample rate");

    {
        const juce::ScopedLock sl (fileLock);
        resolvedFile = file;
    }

    failureReason.clear();
    loaded = true;
    listeners.call ([this] (Listener& l) { l.waveCacheFileLoaded (this); });
    listenersNotified = true;
    return true;
}

//==============================================================================
void QVWaveCacheFile::readSpan (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 startFrame, bool useRightChannel)
{
    read (destination, 0, numSamples, startFrame, useRightChannel);
}

void QVWaveCacheFile::read (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
                            juce::int64 startFrame, bool useRightChannel)
{
    if (destinationOffset < 0 || destination.getNumChannels() == 0)
        return;

    numSamples = juce::jmin (numSamples, destination.getNumSamples() - destinationOffset);

    if (numSamples <= 0)
        return;

    const juce::ScopedLock sl (fileLock);
    auto* reader = getReader();

    if (reader == nullptr)
    {
        if (! destination.hasBeenCleared())
            destination.clear (destinationOffset, numSamples);

        return;
    }

    // Only frames that exist are asked of the reader; the rest is silence.
    const auto length = reader->lengthInSamples;
    const auto first = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startFrame);
    const auto last = juce::jlimit (first, (juce::int64) numSamples, length - startFrame);

    if (first > 0)
        destination.clear (destinationOffset, (int) first);

    if (last < numSamples)
        destination.clear (destinationOffset + (int) last, numSamples - (int) last);

    if (last > first)
    {
        reader->read (&destination, destinationOffset + (int) first, (int) (last - first),
                      startFrame + first, true, useRightChannel);

        // Every frame of audio enters the program here. Decoded floating-point data may hold
        // NaN or infinity, which no later stage could get rid of: they become silence.
        if (reader->usesFloatingPointData)
            QVFiniteAudio::silenceNonFinite (destination, destination.getNumChannels(), destinationOffset + (int) first,
                                             (int) (last - first));
    }
}

juce::String QVWaveCacheFile::getFailureReason() const
{
    const juce::ScopedLock sl (openLock);
    return failureReason;
}

//==============================================================================
int QVWaveCacheFile::getFramesKeptInMemory() const noexcept
{
    if (! loaded)
        return 0;

    const auto limit = juce::jmin ((double) lengthInSamples, std::floor (maxSecondsInMemory * sampleRate));
    return (int) juce::jmax (0.0, limit);
}

bool QVWaveCacheFile::loadIntoMemory()
{
    const juce::ScopedLock openGuard (openLock);

    if (! loaded)
        return false;

    if (fullyInMemory)
        return true;

    const auto frames = getFramesKeptInMemory();
    const auto channels = juce::jlimit (1, 2, numChannels);
    std::shared_ptr<juce::AudioBuffer<float>> buffer;

    try
    {
        buffer = std::make_shared<juce::AudioBuffer<float>> (channels, frames + inMemoryGuardFrames);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    buffer->clear();

    // Read in pieces, so that the file's lock is never held for long.
    constexpr int piece = 65536;

    for (int position = 0; position < frames; position += piece)
        read (*buffer, position, juce::jmin (piece, frames - position), position, channels > 1);

    const juce::ScopedLock sl (fileLock);
    inMemoryAudio.store (std::move (buffer));
    fullyInMemory = true;
    return true;
}

void QVWaveCacheFile::releaseMemory()
{
    const juce::ScopedLock sl (fileLock);
    fullyInMemory = false;
    inMemoryAudio.store (nullptr);
}

std::shared_ptr<const juce::AudioBuffer<float>> QVWaveCacheFile::getInMemoryAudio() const noexcept
{
    return inMemoryAudio.load();
}

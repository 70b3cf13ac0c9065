#include "engine/voice/QVSampleLoader.h"

#include <thread>

namespace
{
    double secondsNow() noexcept
    {
        return (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
    }
}

QVSampleLoader::QVSampleLoader (std::shared_ptr<QVStreamingThread> streamingThread)
    : streaming (std::move (streamingThread))
{
}

QVSampleLoader::~QVSampleLoader()
{
    // The streaming thread holds the loader's address while a refill is queued or runs.
    while (refillQueued.load (std::memory_order_acquire))
    {
        if (streaming != nullptr && ! streaming->isRunning())
            streaming->serviceQueue();
        else
            juce::Thread::sleep (1);
    }
}

//==============================================================================
void QVSampleLoader::setPreloadSize (int frames)
{
    frames = juce::jmax (0, frames);
    chunkSize = frames;

    bufferA.setSize (2, frames, false, true, false);
    bufferB.setSize (2, frames, false, true, false);
    bufferA.clear();
    bufferB.clear();

    currentBuffer = &bufferA;
    fillBuffer = &bufferB;
    readingFromPreload = false;
    startA = startB = -1;
    generationA = generationB = -1;
}

void QVSampleLoader::startSound (const QVZoneAudio* soundToPlay, QVKeepAlive zoneOwner)
{
    // A new size: the buffers are re-sized by the streaming thread before the first fill;
    // until then only the zone's own preload is read.
    if (const auto pending = pendingPreloadSize.exchange (-1, std::memory_order_acq_rel); pending >= 0 && pending != chunkSize)
    {
        chunkSize = juce::jmax (0, pending);
        resizeWanted = chunkSize;
    }

    ++generation;
    maxLoad.store (0.0, std::memory_order_relaxed);
    soundArmed = true;
    linearRead = false;
    sound = soundToPlay;
    soundOwner = std::move (zoneOwner);

    preloadBlock = sound != nullptr ? sound->preload.get() : nullptr;
    preloadStart = sound != nullptr ? sound->getEffectiveStart() : 0;
    juce::int64 readPosition = preloadStart;

    if (preloadBlock != nullptr)
    {
        currentBuffer = preloadBlock->loopedPreloadValid ? &preloadBlock->loopedPreloadBuffer
                                                         : &preloadBlock->preloadBuffer;
        preloadCount = preloadBlock->loopedPreloadValid ? currentBuffer->getNumSamples()
                                                        : juce::jmin (preloadBlock->preloadSize, currentBuffer->getNumSamples());
        readPosition = preloadBlock->streamContinuePosition;
    }
    else
    {
        currentBuffer = nullptr;
        preloadCount = 0;
    }

    readingFromPreload = true;
    currentStart = preloadStart;
    fillBuffer = &bufferA;
    restartStreamingAt (readPosition, preloadStart + preloadCount);
}

bool QVSampleLoader::startLinearTail (const QVZoneAudio& soundToPlay, juce::int64 frame)
{
    if (! soundArmed || sound != &soundToPlay)
        return false;

    ++generation;
    linearRead = true;
    preloadBlock = sound->preload.get();
    currentBuffer = preloadBlock != nullptr ? &preloadBlock->releaseTailBuffer : nullptr;
    preloadCount = currentBuffer != nullptr ? currentBuffer->getNumSamples() : 0;
    readingFromPreload = true;
    preloadStart = frame;
    currentStart = frame;
    fillBuffer = &bufferA;
    restartStreamingAt (frame + preloadCount, frame + preloadCount);
    return true;
}

void QVSampleLoader::reset() noexcept
{
    soundArmed = false;
    linearRead = false;
    sound = nullptr;
    soundOwner.release();
    preloadBlock = nullptr;
    refillWanted = restartWanted = false;
    maxLoad.store (0.0, std::memory_order_relaxed);
}

void QVSampleLoader::restartStreamingAt (juce::int64 readPosition, juce::int64 cursor) noexcept
{
    restartWanted = true;
    restartRead = readPosition;
    restartCursor = cursor;

    // An outstanding refill still belongs to the streaming thread: this one follows it.
    if (refillQueued.load (std::memory_order_acquire))
        refillWanted = true;
    else
        requestRefill();
}

void QVSampleLoader::requestRefill() noexcept
{
    refillWanted = false;

    if (restartWanted)
    {
        nextReadPosition = restartRead;
        fillCursor = restartCursor;
        restartWanted = false;
    }

    jobSound = sound;
    jobSoundOwner = soundOwner;
    jobBuffer = fillBuffer;
    jobGeneration = generation;
    jobChunkSize = chunkSize;
    jobResize = resizeWanted;
    jobLinear = linearRead;
    resizeWanted = -1;

    refillQueued.store (true, std::memory_order_release);

    // A full queue: the refill is simply asked for again by the next read.
    if (streaming == nullptr || ! streaming->request (*this))
    {
        resizeWanted = jobResize;
        jobSoundOwner.release();
        refillQueued.store (false, std::memory_order_release);
        refillWanted = true;
    }
}

//==============================================================================
void QVSampleLoader::clearRange (juce::AudioBuffer<float>& destination, int destIndex, int count) noexcept
{
    const auto channels = juce::jmin (2, destination.getNumChannels());
    count = juce::jmin (count, destination.getNumSamples() - destIndex);

    if (destIndex < 0 || count <= 0)
        return;

    for (int channel = 0; channel < channels; ++channel)
        destination.clear (channel, destIndex, count);
}

bool QVSampleLoader::fillBufferIsReadyFor (juce::int64 frame) const noexcept
{
    if (fillBuffer == nullptr || chunkSize < 1)
        return false;

    const auto isA = fillBuffer == &bufferA;
    const auto start = isA ? startA : startB;
    const auto filledFor = isA ? generationA : generationB;

    return filledFor == generation && start >= 0 && start <= frame && frame < start + chunkSize;
}

void QVSampleLoader::swapBuffers() noexcept
{
    // The preloaded buffer belongs to the sound and is never written: after it, the
    // streaming buffers simply alternate.
    auto* next = fillBuffer;
    currentStart = next == &bufferA ? startA : startB;
    currentBuffer = next;
    fillBuffer = next == &bufferA ? &bufferB : &bufferA;
    readingFromPreload = false;
}

void QVSampleLoader::readSamples (juce::AudioBuffer<float>& destination, int destIndex, int count,
                                  juce::int64 frame) noexcept
{
    if (sound == nullptr || count <= 0)
        return;

    count = juce::jmin (count, destination.getNumSamples() - destIndex);

    if (count <= 0 || destIndex < 0)
        return;

    // A refill that had to wait for the one before it goes out as soon as that one is done.
    if (refillWanted && ! refillQueued.load (std::memory_order_acquire))
        requestRefill();

    const auto waits = streaming != nullptr && streaming->waitsForRefills();

    // Offline, a refill that still does not hold the frames after it was asked for them
    // (a zone it cannot read) ends the waiting: those frames play as silence.
    auto fruitlessRefills = 0;

    if (chunkSize >= count || chunkSize < 1)
    {
        for (;;)
        {
            juce::int64 bufferStart = 0;
            int bufferLength = 0;

            if (readingFromPreload)
            {
                // An empty preload (a release tail of no frames) is simply used up at once.
                bufferStart = preloadStart;
                bufferLength = currentBuffer != nullptr ? juce::jmax (0, preloadCount) : 0;
            }
            else
            {
                if (chunkSize < 1 || currentBuffer == nullptr)
                {
                    clearRange (destination, destIndex, count);
                    return;
                }

                bufferStart = currentStart;
                bufferLength = chunkSize;
            }

            // Frames before the buffer are not held any more: they play as silence.
            if (frame < bufferStart)
            {
                const auto missing = (int) juce::jmin ((juce::int64) count, bufferStart - frame);
                clearRange (destination, destIndex, missing);
                countLateFrames (missing);
                destIndex += missing;
                frame += missing;
                count -= missing;

                if (count == 0)
                    return;

                continue;
            }

            const auto offset = frame - bufferStart;
            const auto available = offset < bufferLength ? (int) (bufferLength - offset) : 0;
            const auto copied = juce::jmin (count, available);

            if (copied > 0)
            {
                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto sourceChannel = juce::jmin (channel, currentBuffer->getNumChannels() - 1);

                    if (channel < destination.getNumChannels())
                        destination.copyFrom (channel, destIndex, *currentBuffer, sourceChannel, (int) offset, copied);
                }

                destIndex += copied;
                frame += copied;
                count -= copied;
            }

            const auto usedUp = offset + copied >= bufferLength;
            const auto queued = refillQueued.load (std::memory_order_acquire);

            if (count == 0)
            {
                if (usedUp && ! queued && fillBufferIsReadyFor (frame))
                {
                    swapBuffers();
                    requestRefill();
                }

                return;
            }

            if (queued)
            {
                if (! waits)
                    break;

                waitForRefill();
                continue;
            }

            if (! fillBufferIsReadyFor (frame))
            {
                if (! waits || chunkSize < 1 || fruitlessRefills++ > 2)
                    break;

                // Offline: the frames from here on are asked for now and waited for.
                if (refillWanted)
                    requestRefill();
                else
                    restartStreamingAt (frame, frame);

                waitForRefill();
                continue;
            }

            swapBuffers();
            requestRefill();
        }

        // The refill fell behind: go on streaming right after the frames asked for now (or
        // from where a new arming asked, when that refill had to wait).
        if (! refillQueued.load (std::memory_order_acquire))
        {
            if (refillWanted)
                requestRefill();
            else
                restartStreamingAt (frame + count, frame + count);
        }
    }

    // Whatever is not buffered yet plays as silence; the audio thread never reads the disk.
    clearRange (destination, destIndex, count);
    countLateFrames (count);
}

void QVSampleLoader::countLateFrames (int count) noexcept
{
    lateFrames.fetch_add (count, std::memory_order_relaxed);

    if (streaming != nullptr)
        streaming->addLateFrames (count);
}

void QVSampleLoader::waitForRefill()
{
    while (refillQueued.load (std::memory_order_acquire))
    {
        if (streaming != nullptr && ! streaming->isRunning())
            streaming->serviceQueue();
        else
            std::this_thread::yield();
    }
}

//==============================================================================
void QVSampleLoader::runRefill()
{
    const auto t0 = secondsNow();

    if (jobResize >= 0)
    {
        bufferA.setSize (2, jobResize, false, true, false);
        bufferB.setSize (2, jobResize, false, true, false);
        startA = startB = -1;
        generationA = generationB = -1;
        jobResize = -1;
    }

    if (jobSound != nullptr)
        fillFromSound();

    jobSound = nullptr;
    jobSoundOwner.release();

    const auto t1 = secondsNow();

    if (t1 > lastFillStart)
        maxLoad.store (juce::jmax (maxLoad.load (std::memory_order_relaxed), (t1 - t0) / (t1 - lastFillStart)),
                       std::memory_order_relaxed);

    lastFillStart = t0;

    // Hands the filled buffer over: everything written above is visible to the audio thread
    // once it sees the flag clear. Nothing of the loader is touched after this.
    refillQueued.store (false, std::memory_order_release);
}

void QVSampleLoader::fillFromSound()
{
    const auto chunk = jobChunkSize;
    const auto* zone = jobSound;

    if (jobBuffer == nullptr || chunk < 1 || jobBuffer->getNumSamples() < chunk)
        return;

    const auto p = nextReadPosition;
    auto& buffer = *jobBuffer;
    const auto isA = jobBuffer == &bufferA;

    auto markFilled = [&] (juce::int64 start)
    {
        (isA ? startA : startB) = start;
        (isA ? generationA : generationB) = jobGeneration;
    };

    if (jobLinear)
    {
        const auto n = (juce::int64) zone->getEffectiveEnd() - p + 1;
        const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) chunk, n);

        buffer.clear();

        if (length > 0)
            zone->readFrames (buffer, length, p, 0, false);

        nextReadPosition = p + length;
        markFilled (fillCursor);
        fillCursor += length;
        return;
    }

    const auto effectiveEnd = (juce::int64) zone->getEffectiveEnd();
    bool wholeChunk = false;

    if (zone->source != nullptr)
    {
        if (zone->loopEnabled)
        {
            wholeChunk = true;
        }
        else if (zone->playableLength >= 0)
        {
            auto limit = (juce::int64) zone->playableLength - 1;

            if (zone->end >= 0)
                limit = juce::jmin (limit, (juce::int64) zone->end);

            wholeChunk = p + chunk < limit;
        }
    }

    if (wholeChunk)
    {
        nextReadPosition = zone->readFramesAcrossLoop (buffer, chunk, p);
    }
    else
    {
        // The read stops at the sound's end; what lies beyond it is silence (a whole chunk
        // of it when the end has already been passed, so the player never waits for it).
        buffer.clear();

        const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) chunk, effectiveEnd - p + 1);

        if (length > 0)
            nextReadPosition = zone->readFramesAcrossLoop (buffer, length, p);
        else
            nextReadPosition = p + chunk;
    }

    markFilled (fillCursor);
    fillCursor += chunk;
}

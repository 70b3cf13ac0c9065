#include "engine/voice/QVSampleLoader.h"

namespace
{
    double secondsNow() noexcept
    {
        return (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
    }
}

QVSampleLoader::QVSampleLoader (std::shared_ptr<juce::ThreadPool> poolToUse)
    : juce::ThreadPoolJob ("SampleLoader"),
      pool (std::move (poolToUse))
{
}

QVSampleLoader::~QVSampleLoader()
{
    // A queued job is taken out of the queue; a running one is told to stop and waited for
    // until it has returned, however long that takes: the pool must never run a job that
    // is gone.
    if (pool != nullptr)
        pool->removeJob (this, true, -1);

    pool.reset();
}

//==============================================================================
void QVSampleLoader::setPreloadSize (int frames)
{
    const juce::ScopedLock sl (loaderLock);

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
    fillHeld.store (false, std::memory_order_release);
}

void QVSampleLoader::setPendingPreloadSize (int frames)
{
    const juce::ScopedLock sl (loaderLock);
    pendingPreloadSize = frames;
}

void QVSampleLoader::startSound (const QVZoneAudio* soundToPlay, QVKeepAlive zoneOwner)
{
    bool needsRefill = false;

    {
        const juce::ScopedLock sl (loaderLock);

        if (pendingPreloadSize >= 0)
        {
            setPreloadSize (pendingPreloadSize);
            pendingPreloadSize = -1;
        }

        ++generation;
        maxLoad.store (0.0, std::memory_order_relaxed);
        soundArmed = true;
        linearRead = false;
        sound = soundToPlay;
        soundOwner = std::move (zoneOwner);

        preloadBlock = sound != nullptr ? sound->preload.get() : nullptr;
        preloadStart = sound != nullptr ? sound->getEffectiveStart() : 0;

        if (preloadBlock != nullptr)
        {
            currentBuffer = preloadBlock->loopedPreloadValid ? &preloadBlock->loopedPreloadBuffer
                                                             : &preloadBlock->preloadBuffer;
            preloadCount = preloadBlock->loopedPreloadValid ? currentBuffer->getNumSamples()
                                                            : juce::jmin (preloadBlock->preloadSize, currentBuffer->getNumSamples());
            nextReadPosition = preloadBlock->streamContinuePosition;
        }
        else
        {
            currentBuffer = nullptr;
            preloadCount = 0;
            nextReadPosition = preloadStart;
        }

        readingFromPreload = true;
        currentStart = preloadStart;
        fillCursor = preloadStart + preloadCount;
        fillBuffer = &bufferA;
        fillHeld.store (false, std::memory_order_release);

        // Decided under the lock, which the refill holds until it has cleared the flag: a
        // refill still to come fills for this note; one that has finished is asked again.
        needsRefill = ! refillQueued.load (std::memory_order_acquire);
    }

    if (needsRefill)
        requestRefill();
}

bool QVSampleLoader::startLinearTail (const QVZoneAudio& soundToPlay, juce::int64 frame)
{
    bool needsRefill = false;

    {
        const juce::ScopedLock sl (loaderLock);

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
        nextReadPosition = frame + preloadCount;
        fillCursor = frame + preloadCount;
        fillHeld.store (false, std::memory_order_release);
        needsRefill = ! refillQueued.load (std::memory_order_acquire);
    }

    if (needsRefill)
        requestRefill();

    return true;
}

void QVSampleLoader::reset()
{
    const juce::ScopedLock sl (loaderLock);
    soundArmed = false;
    linearRead = false;
    sound = nullptr;
    soundOwner.release();
    preloadBlock = nullptr;
    nextReadPosition = 0;
    maxLoad.store (0.0, std::memory_order_relaxed);
}

void QVSampleLoader::requestRefill()
{
    refillQueued.store (true, std::memory_order_release);

    // Only the player adds this job, so nothing can add it between the test and the add.
    // A job that has just finished but is still held by the pool is re-added by the next
    // read (readSamples asks again while a refill is outstanding).
    if (pool != nullptr && ! pool->contains (this))
        pool->addJob (this, false);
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
    fillHeld.store (false, std::memory_order_release);
}

void QVSampleLoader::readSamples (juce::AudioBuffer<float>& destination, int destIndex, int count,
                                  juce::int64 frame) noexcept
{
    if (sound == nullptr || count <= 0)
        return;

    count = juce::jmin (count, destination.getNumSamples() - destIndex);

    if (count <= 0 || destIndex < 0)
        return;

    // A request that met the end of the previous refill (still held by the pool) was not
    // queued: queue it now, so that an outstanding refill never waits for a late read.
    if (refillQueued.load (std::memory_order_acquire))
        requestRefill();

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
                lateFrames.fetch_add (missing, std::memory_order_relaxed);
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
                break;

            if (! fillBufferIsReadyFor (frame))
                break;

            swapBuffers();
            requestRefill();
        }

        if (refillQueued.load (std::memory_order_acquire))
        {
            // Make sure the outstanding refill really is in the pool (it may have been asked
            // for just as the job was leaving it).
            requestRefill();
        }
        else
        {
            // The refill fell behind: go on streaming right after the frames asked for now.
            nextReadPosition = frame + count;
            fillCursor = frame + count;
            fillHeld.store (false, std::memory_order_release);
            requestRefill();
        }
    }

    // Whatever is not buffered yet plays as silence; the audio thread never reads the disk.
    clearRange (destination, destIndex, count);
    lateFrames.fetch_add (count, std::memory_order_relaxed);
}

//==============================================================================
juce::ThreadPoolJob::JobStatus QVSampleLoader::runJob()
{
    if (shouldExit())
        return jobHasFinished;

    const auto t0 = secondsNow();

    {
        const juce::ScopedLock sl (loaderLock);

        if (sound != nullptr && ! shouldExit() && ! fillHeld.load (std::memory_order_acquire))
            fillFromSound();

        // Hands the filled buffer over: everything written above is visible to the audio
        // thread once it sees the flag clear. Cleared under the lock, so that an arming
        // either comes before the fill (and is served by it) or sees the flag clear.
        refillQueued.store (false, std::memory_order_release);
    }

    const auto t1 = secondsNow();

    if (t1 > lastFillStart)
        maxLoad.store (juce::jmax (maxLoad.load (std::memory_order_relaxed), (t1 - t0) / (t1 - lastFillStart)),
                       std::memory_order_relaxed);

    lastFillStart = t0;
    return jobHasFinished;
}

void QVSampleLoader::fillFromSound()
{
    if (fillBuffer == nullptr || chunkSize < 1 || fillBuffer->getNumSamples() < chunkSize)
        return;

    const auto p = nextReadPosition;
    auto& buffer = *fillBuffer;
    const auto isA = fillBuffer == &bufferA;

    auto markFilled = [&] (juce::int64 start)
    {
        (isA ? startA : startB) = start;
        (isA ? generationA : generationB) = generation;
        fillHeld.store (true, std::memory_order_release);
    };

    if (linearRead)
    {
        const auto n = (juce::int64) sound->getEffectiveEnd() - p + 1;
        const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) chunkSize, n);

        buffer.clear();

        if (length > 0)
            sound->readFrames (buffer, length, p, 0, false);

        nextReadPosition = p + length;
        markFilled (fillCursor);
        fillCursor += length;
        return;
    }

    const auto effectiveEnd = (juce::int64) sound->getEffectiveEnd();
    bool wholeChunk = false;

    if (sound->source != nullptr)
    {
        if (sound->loopEnabled)
        {
            wholeChunk = true;
        }
        else if (sound->playableLength >= 0)
        {
            auto limit = (juce::int64) sound->playableLength - 1;

            if (sound->end >= 0)
                limit = juce::jmin (limit, (juce::int64) sound->end);

            wholeChunk = p + chunkSize < limit;
        }
    }

    if (wholeChunk)
    {
        nextReadPosition = sound->readFramesAcrossLoop (buffer, chunkSize, p);
    }
    else
    {
        // The read stops at the sound's end; what lies beyond it is silence (a whole chunk
        // of it when the end has already been passed, so the player never waits for it).
        buffer.clear();

        const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) chunkSize, effectiveEnd - p + 1);

        if (length > 0)
            nextReadPosition = sound->readFramesAcrossLoop (buffer, length, p);
        else
            nextReadPosition = p + chunkSize;
    }

    markFilled (fillCursor);
    fillCursor += chunkSize;
}

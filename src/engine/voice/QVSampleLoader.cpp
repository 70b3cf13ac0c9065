#include "engine/voice/QVSampleLoader.h"

#include "engine/processor/QVRealtimeProbe.h"

#include <thread>

namespace
{
    double secondsNow() noexcept
    {
        return (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
    }

    // The ring index of a frame at or after the ring's origin frame.
    inline int ringIndexOf (juce::int64 frame, juce::int64 origin, int size) noexcept
    {
        return (int) ((frame - origin) % (juce::int64) size);
    }
}

QVSampleLoader::QVSampleLoader (std::shared_ptr<QVStreamingThread> streamingThread)
    : streaming (std::move (streamingThread))
{
}

QVSampleLoader::~QVSampleLoader()
{
    setArmed (false);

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

    ring.setSize (2, frames > 0 ? 2 * frames + guardFrames : 0, false, true, false);
    ring.clear();

    ringSize = frames > 0 ? 2 * frames : 0;
    ringLeft = ringSize > 0 ? ring.getReadPointer (0) : nullptr;
    ringRight = ringSize > 0 ? ring.getReadPointer (1) : nullptr;
    doneLeft = ringLeft;
    doneRight = ringRight;
    doneRingSize = ringSize;
    heldFrom = heldTo = 0;
    doneGeneration = -1;
}

void QVSampleLoader::startSound (const QVZoneAudio* soundToPlay, QVKeepAlive zoneOwner)
{
    // A new size: the ring is re-sized by the streaming thread before the first fill; until
    // then only the zone's own preload is read.
    if (const auto pending = pendingPreloadSize.exchange (-1, std::memory_order_acq_rel); pending >= 0 && pending != chunkSize)
    {
        chunkSize = juce::jmax (0, pending);
        resizeWanted = chunkSize;
    }

    maxLoad.store (0.0, std::memory_order_relaxed);
    setArmed (true);
    linearRead = false;
    readerSpeed = 0.0;
    sound = soundToPlay;
    soundOwner = std::move (zoneOwner);

    preloadBlock = sound != nullptr ? sound->preload.get() : nullptr;
    preloadStart = sound != nullptr ? sound->getEffectiveStart() : 0;
    preloadCount = 0;
    preloadLeft = preloadRight = nullptr;

    if (preloadBlock != nullptr)
    {
        const auto& buffer = preloadBlock->loopedPreloadValid ? preloadBlock->loopedPreloadBuffer : preloadBlock->preloadBuffer;
        preloadCount = preloadBlock->loopedPreloadValid ? buffer.getNumSamples()
                                                        : juce::jmin (preloadBlock->preloadSize, buffer.getNumSamples());

        if (preloadCount > 0 && buffer.getNumChannels() > 0)
        {
            preloadLeft = buffer.getReadPointer (0);
            preloadRight = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
        }
        else
        {
            preloadCount = 0;
        }
    }

    armStream (preloadStart + preloadCount);
}

bool QVSampleLoader::startLinearTail (const QVZoneAudio& soundToPlay, juce::int64 frame)
{
    if (! soundArmed || sound != &soundToPlay)
        return false;

    linearRead = true;
    preloadBlock = sound->preload.get();
    preloadStart = frame;
    preloadCount = 0;
    preloadLeft = preloadRight = nullptr;

    if (preloadBlock != nullptr)
    {
        const auto& tail = preloadBlock->releaseTailBuffer;

        if (tail.getNumSamples() > 0 && tail.getNumChannels() > 0)
        {
            preloadCount = tail.getNumSamples();
            preloadLeft = tail.getReadPointer (0);
            preloadRight = tail.getReadPointer (tail.getNumChannels() > 1 ? 1 : 0);
        }
    }

    armStream (frame + preloadCount);
    return true;
}

void QVSampleLoader::armStream (juce::int64 firstStreamedFrame) noexcept
{
    // A new generation: whatever an outstanding refill brings is for the note before.
    ++generation;
    origin = firstStreamedFrame;
    heldFrom = heldTo = firstStreamedFrame;
    released = juce::jmin (preloadStart, firstStreamedFrame);

    // An outstanding refill still belongs to the streaming thread: this one follows it.
    if (refillQueued.load (std::memory_order_acquire))
        refillWanted = true;
    else
        requestRefill();
}

void QVSampleLoader::setArmed (bool shouldBeArmed) noexcept
{
    if (shouldBeArmed == soundArmed)
        return;

    soundArmed = shouldBeArmed;

    if (streaming == nullptr)
        return;

    if (shouldBeArmed)
        streaming->loaderArmed();
    else
        streaming->loaderDisarmed();
}

void QVSampleLoader::reset() noexcept
{
    setArmed (false);
    linearRead = false;
    sound = nullptr;
    soundOwner.release();
    preloadBlock = nullptr;
    preloadLeft = preloadRight = nullptr;
    preloadCount = 0;
    refillWanted = false;
    heldFrom = heldTo = 0;
    ++generation;
    maxLoad.store (0.0, std::memory_order_relaxed);
}

void QVSampleLoader::requestRefill() noexcept
{
    refillWanted = false;

    // The ring keeps what the reader may still read: frames from where it released up to a
    // whole ring after that. A reader that went past the streamed frames (a late refill) is
    // streamed for from where it is: the frames it passed are never filled.
    const auto base = juce::jmax (released, heldFrom);
    const auto size = resizeWanted >= 0 ? (resizeWanted > 0 ? 2 * resizeWanted : 0) : ringSize;

    jobSound = sound;
    jobSoundOwner = soundOwner;
    jobGeneration = generation;
    jobResize = resizeWanted;
    jobLinear = linearRead;
    jobOrigin = origin;
    jobFrom = juce::jmax (heldTo, base);
    jobTo = base + size;
    resizeWanted = -1;
    askedFrom = jobFrom;
    hurryAsked = false;

    refillQueued.store (true, std::memory_order_release);

    // A full queue: the refill is simply asked for again by the next release.
    if (streaming == nullptr || ! streaming->request (*this))
    {
        resizeWanted = jobResize;
        jobSoundOwner.release();
        refillQueued.store (false, std::memory_order_release);
        refillWanted = true;
    }
}

void QVSampleLoader::collectRefill() noexcept
{
    if (refillQueued.load (std::memory_order_acquire))
        return;

    // The ring's place and size, whichever note the refill was for (it may have re-sized it).
    ringLeft = doneLeft;
    ringRight = doneRight;
    ringSize = doneRingSize;

    if (doneGeneration == generation && doneTo > doneFrom)
    {
        if (doneFrom != heldTo)
            heldFrom = doneFrom;

        heldTo = doneTo;
        heldFrom = juce::jmax (heldFrom, heldTo - (juce::int64) ringSize);
    }

    doneGeneration = -1;

    if (refillWanted && soundArmed)
        requestRefill();
}

//==============================================================================
QVSampleLoader::Run QVSampleLoader::framesFrom (juce::int64 frame) noexcept
{
    if (! soundArmed)
        return {};

    if (frame >= preloadStart && frame < preloadStart + preloadCount)
    {
        const auto index = frame - preloadStart;
        return { preloadLeft + index, preloadRight + index, frame, preloadStart + preloadCount - 1 };
    }

    if (frame < heldFrom || frame >= heldTo)
    {
        collectRefill();

        if (frame < heldFrom || frame >= heldTo)
            return {};
    }

    // Contiguous up to the end of the guard frames, and as far as the frames are streamed.
    const auto index = ringIndexOf (frame, origin, ringSize);
    const auto last = juce::jmin (heldTo - 1, frame + (ringSize + guardFrames - 1 - index));
    return { ringLeft + index, ringRight + index, frame, last };
}

void QVSampleLoader::releaseBefore (juce::int64 frame) noexcept
{
    if (! soundArmed)
        return;

    released = juce::jmax (released, frame);

    if (refillQueued.load (std::memory_order_acquire))
    {
        hurryIfShort();
        return;
    }

    collectRefill();

    // Acquiring: the collection may have asked for a refill that the streaming thread has
    // already run, and the next request reuses the fields that refill wrote.
    if (refillQueued.load (std::memory_order_acquire) || sound == nullptr)
        return;

    // A refill once a quarter of the ring is free keeps three quarters of it ahead of the
    // reader, and asks the streaming thread for many frames at a time.
    const auto size = resizeWanted >= 0 ? 2 * resizeWanted : ringSize;

    if (size < 1)
        return;

    const auto base = juce::jmax (released, heldFrom);
    const auto free = base + size - juce::jmax (heldTo, base);

    if (free >= juce::jmax ((juce::int64) 1, (juce::int64) size / 4) || heldTo <= released)
    {
        requestRefill();

        if (refillQueued.load (std::memory_order_relaxed))
            hurryIfShort();
    }
}

void QVSampleLoader::hurryIfShort() noexcept
{
    if (hurryAsked || readerSpeed <= 0.0 || streaming == nullptr || streaming->waitsForRefills())
        return;

    const auto secondsHeld = (double) (askedFrom - released) / readerSpeed;
    const auto period = std::chrono::duration<double> (streaming->getPollPeriod()).count();

    if (secondsHeld < QVStreamingThread::hurryPeriods * period)
    {
        hurryAsked = true;
        streaming->hurry();
    }
}

bool QVSampleLoader::waitForFrame (juce::int64 frame, juce::int64 keepFrom)
{
    // A refill that still does not bring the frame after it was asked for (a zone it cannot
    // read) ends the waiting.
    for (int fruitless = 0; fruitless < 4; ++fruitless)
    {
        if (! framesFrom (frame).isEmpty())
            return true;

        releaseBefore (juce::jmin (keepFrom, frame));

        if (! refillQueued.load (std::memory_order_acquire))
        {
            // Nothing to wait for: the ring has no room left for the frame, or there is none.
            if (ringSize < 1 && resizeWanted < 1)
                return false;

            requestRefill();
        }

        while (refillQueued.load (std::memory_order_acquire))
        {
            if (streaming != nullptr && ! streaming->isRunning())
            {
                streaming->serviceQueue();
            }
            else
            {
                QVRealtimeProbe::spinWaited();
                std::this_thread::yield();
            }
        }
    }

    return ! framesFrom (frame).isEmpty();
}

void QVSampleLoader::readSamples (juce::AudioBuffer<float>& destination, int destIndex, int count,
                                  juce::int64 frame) noexcept
{
    if (sound == nullptr || count <= 0 || destIndex < 0)
        return;

    count = juce::jmin (count, destination.getNumSamples() - destIndex);

    if (count <= 0)
        return;

    const auto channels = juce::jmin (2, destination.getNumChannels());
    const auto waits = waitsForRefills();
    auto late = 0;

    while (count > 0)
    {
        auto run = framesFrom (frame);

        if (run.isEmpty() && waits && waitForFrame (frame, frame))
            run = framesFrom (frame);

        auto n = 1;

        if (run.isEmpty())
        {
            for (int channel = 0; channel < channels; ++channel)
                destination.setSample (channel, destIndex, 0.0f);

            ++late;
        }
        else
        {
            n = (int) juce::jmin ((juce::int64) count, run.last - frame + 1);

            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::copy (destination.getWritePointer (channel, destIndex),
                                                   channel == 0 ? run.left : run.right, n);
        }

        destIndex += n;
        frame += n;
        count -= n;
    }

    if (late > 0)
        countLateFrames (late);

    releaseBefore (frame);
}

void QVSampleLoader::countLateFrames (int count) noexcept
{
    lateFrames.fetch_add (count, std::memory_order_relaxed);

    if (streaming != nullptr)
        streaming->addLateFrames (count);
}

//==============================================================================
void QVSampleLoader::runRefill()
{
    const auto t0 = secondsNow();

    if (jobResize >= 0)
    {
        ring.setSize (2, jobResize > 0 ? 2 * jobResize + guardFrames : 0, false, true, false);
        doneRingSize = jobResize > 0 ? 2 * jobResize : 0;
        doneLeft = doneRingSize > 0 ? ring.getReadPointer (0) : nullptr;
        doneRight = doneRingSize > 0 ? ring.getReadPointer (1) : nullptr;
        jobResize = -1;
    }

    doneGeneration = jobGeneration;
    doneFrom = doneTo = jobFrom;

    if (jobSound != nullptr && doneRingSize > 0 && jobFrom >= jobOrigin && jobTo > jobFrom)
    {
        // In pieces that end at the ring's end.
        for (auto frame = jobFrom; frame < jobTo;)
        {
            const auto index = ringIndexOf (frame, jobOrigin, doneRingSize);
            const auto count = (int) juce::jmin (jobTo - frame, (juce::int64) (doneRingSize - index));
            fillRing (index, count, frame);

            // The guard frames repeat the ring's first frames.
            if (index < guardFrames)
            {
                const auto copied = juce::jmin (count, guardFrames - index);

                for (int channel = 0; channel < 2; ++channel)
                    ring.copyFrom (channel, doneRingSize + index, ring, channel, index, copied);
            }

            frame += count;
        }

        doneTo = jobTo;
    }

    jobSound = nullptr;
    jobSoundOwner.release();

    const auto t1 = secondsNow();

    if (t1 > lastFillStart)
        maxLoad.store (juce::jmax (maxLoad.load (std::memory_order_relaxed), (t1 - t0) / (t1 - lastFillStart)),
                       std::memory_order_relaxed);

    lastFillStart = t0;

    // Hands the frames over: everything written above is visible to the audio thread once
    // it sees the flag clear. Nothing of the loader is touched after this.
    refillQueued.store (false, std::memory_order_release);
}

void QVSampleLoader::fillRing (int index, int count, juce::int64 from)
{
    const auto* zone = jobSound;
    const auto* block = zone->preload.get();
    const auto effectiveEnd = (juce::int64) zone->getEffectiveEnd();
    const auto loops = ! jobLinear && zone->loopEnabled;

    // A sound read plainly stops at its end; what lies beyond it is silence.
    const auto length = loops ? count : (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, effectiveEnd - from + 1);

    if (length > 0)
    {
        if (jobLinear)
            zone->readFrames (block, ring, length, from, index, false);
        else
            zone->readFramesAcrossLoop (block, ring, index, length, from);
    }

    if (length < count)
        for (int channel = 0; channel < 2; ++channel)
            ring.clear (channel, index + length, count - length);
}

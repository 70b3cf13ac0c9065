/*
 * Turns a zone's stored range and loop points into limits that fit the loaded audio, and fills
 * buffers with its frames. Both the straight and the looping reads end in readPlain, which serves
 * a request from the preload block, from the sample source or as silence. The crossfading read
 * goes through it for the loop's tail and for the frames that lead into the loop, then mixes the
 * two. Limits are worked out again from the zone's fields on each read and no position is stored,
 * so a caller carries its own from one read to the next.
 */
#include "snapshot/QVZoneAudio.h"

#include <cmath>

//==============================================================================
int QVZoneRange::getEffectiveEnd() const noexcept
{
    // Without audio there is nothing to clamp to, so a stored -1 comes back as -1. With 1000
    // playable frames, an end of -1 or 1200 gives 999, while 500 stays 500.
    if (playableLength < 0)
        return end;

    // Any negative end means "to the last frame".
    return (end < 0 || end > playableLength - 1) ? playableLength - 1 : end;
}

int QVZoneRange::getEffectiveStart() const noexcept
{
    if (playableLength < 0)
        return start;

    // The outer limit matters when the audio has no frames at all: the effective end is then -1,
    // and the start still comes out as 0.
    return juce::jmax (0, juce::jmin (start, getEffectiveEnd()));
}

int QVZoneRange::getEffectiveLoopStart() const noexcept
{
    // Taking loopEnd into the minimum keeps the loop start at or below the effective loop end even
    // when the stored points are reversed: 800 and 300 give a loop of the single frame 300.
    const auto value = juce::jmin (loopStart, loopEnd, getEffectiveEnd());
    return playableLength < 0 ? value : juce::jmax (0, value);
}

int QVZoneRange::getEffectiveLoopEnd() const noexcept
{
    const auto value = juce::jmin (loopEnd, getEffectiveEnd());
    return playableLength < 0 ? value : juce::jmax (0, value);
}

int QVZoneRange::getEffectiveLoopCrossfade() const noexcept
{
    // The fade borrows the frames just before the loop, so it cannot be longer than the loop
    // start. A crossfade of 300 with the loop at frame 100 becomes 100, and a loop from frame 0
    // has none.
    return juce::jmax (0, juce::jmin (loopCrossfade, getEffectiveLoopStart()));
}

int QVZoneRange::getLoopCrossfadeStart() const noexcept
{
    // The loop end is itself played, hence the + 1: a loop of 1000 to 4999 with a crossfade of 500
    // fades from 4500. A fade longer than the loop is held at the loop start.
    return juce::jmax (getEffectiveLoopStart(), getEffectiveLoopEnd() + 1 - getEffectiveLoopCrossfade());
}

//==============================================================================
void QVZoneAudio::readFrames (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame,
                              int destinationOffset, bool applyLoopCrossfade) const
{
    readFrames (preload.get(), destination, count, startFrame, destinationOffset, applyLoopCrossfade);
}

juce::int64 QVZoneAudio::readFramesAcrossLoop (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame) const
{
    return readFramesAcrossLoop (preload.get(), destination, 0, count, startFrame);
}

void QVZoneAudio::readFrames (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination, int count,
                              juce::int64 startFrame, int destinationOffset, bool applyLoopCrossfade) const
{
    if (applyLoopCrossfade && loopEnabled && getEffectiveLoopCrossfade() >= 1)
        readWithCrossfade (block, destination, destinationOffset, count, startFrame);
    else
        readPlain (block, destination, destinationOffset, count, startFrame);
}

void QVZoneAudio::readPlain (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination, int destinationOffset,
                             int count, juce::int64 startFrame) const
{
    if (destinationOffset < 0)
        return;

    // A request that is too long for the destination is cut short, not refused, so frames beyond
    // the buffer's end are dropped without notice.
    count = juce::jmin (count, destination.getNumSamples() - destinationOffset);

    if (count <= 0 || destination.getNumChannels() == 0)
        return;

    const auto channels = juce::jmin (2, destination.getNumChannels());

    if (block != nullptr)
    {
        const auto relative = startFrame - block->preloadStart;

        // The block serves a request only when it holds all of it; one that sticks out at either
        // end goes to the source as a whole. The check also bounds the value before it is narrowed
        // to int.
        if (relative >= 0 && relative + count <= block->preloadSize)
        {
            for (int channel = 0; channel < channels; ++channel)
                destination.copyFrom (channel, destinationOffset, block->preloadBuffer, channel, (int) relative, count);

            return;
        }
    }

    if (source == nullptr)
    {
        destination.clear (destinationOffset, count);
        return;
    }

    if (playableLength < 0)
    {
        // The file has not loaded: it reads as silence.
        source->readFrames (destination, destinationOffset, count, startFrame);
        return;
    }

    // Only what can be played is read; the frames around it are silence.
    const auto first = juce::jlimit ((juce::int64) 0, (juce::int64) count, -startFrame);
    // first and last bound the playable part of the request. With 1000 playable frames, 64 frames
    // from -10 give 10 and 64, and 64 from 980 give 0 and 20, so 44 are cleared. Using first as
    // the lower limit makes a read wholly past the end come out empty instead of negative.
    const auto last = juce::jlimit (first, (juce::int64) count, (juce::int64) playableLength - startFrame);

    if (first > 0)
        destination.clear (destinationOffset, (int) first);

    if (last < count)
        destination.clear (destinationOffset + (int) last, count - (int) last);

    if (last > first)
        source->readFrames (destination, destinationOffset + (int) first, (int) (last - first), startFrame + first);
}

void QVZoneAudio::readWithCrossfade (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination,
                                     int destinationOffset, int count, juce::int64 startFrame) const
{
    if (destinationOffset < 0)
        return;

    count = juce::jmin (count, destination.getNumSamples() - destinationOffset);

    if (count <= 0 || destination.getNumChannels() == 0)
        return;

    const auto loopStartFrame = (juce::int64) getEffectiveLoopStart();
    const auto loopEndFrame = (juce::int64) getEffectiveLoopEnd();
    const auto crossfade = (juce::int64) getEffectiveLoopCrossfade();
    // For a loop of 1000 to 4999 and a crossfade of 500, lead is 500 and fadeStart 4500. Frames
    // 4500 to 4999 are mixed with 500 to 999, so the jump back to 1000 continues the material just
    // faded in.
    const auto lead = juce::jmax ((juce::int64) 0, loopStartFrame - crossfade);
    const auto fadeLength = loopStartFrame - lead;

    if (fadeLength < 1)
    {
        readPlain (block, destination, destinationOffset, count, startFrame);
        return;
    }

    const auto fadeStart = loopEndFrame + 1 - fadeLength;
    const auto plainFrames = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, fadeStart - startFrame);

    readPlain (block, destination, destinationOffset, plainFrames, startFrame);

    if (plainFrames >= count)
        return;

    // How far into the fade this read begins. It is 0 when plain frames came first; a read from
    // 4600 in the example above begins at 100, which lets a fade split over several reads carry on
    // without a step.
    const auto fadeOffset = startFrame + plainFrames - fadeStart;
    const auto fadeFrames = (int) juce::jlimit ((juce::int64) 0, (juce::int64) (count - plainFrames), fadeLength - fadeOffset);

    if (fadeFrames > 0)
    {
        // The loop's tail goes straight into the destination; the frames before the loop
        // start come through a small buffer on the stack, a piece at a time.
        const auto fadeDestination = destinationOffset + plainFrames;
        readPlain (block, destination, fadeDestination, fadeFrames, startFrame + plainFrames);

        constexpr int pieceLength = 256;
        float pieceData[2][pieceLength];
        float* pieceChannels[2] = { pieceData[0], pieceData[1] };
        // The buffer only refers to the stack arrays, and has two channels even if the destination
        // is mono.
        juce::AudioBuffer<float> piece (pieceChannels, 2, pieceLength);

        const auto channels = juce::jmin (2, destination.getNumChannels());
        const auto linear = crossfadeMode == linearCrossfade;

        for (int done = 0; done < fadeFrames; done += pieceLength)
        {
            const auto n = juce::jmin (pieceLength, fadeFrames - done);
            readPlain (block, piece, 0, n, lead + fadeOffset + done);

            for (int channel = 0; channel < channels; ++channel)
            {
                auto* out = destination.getWritePointer (channel, fadeDestination + done);
                const auto* in = piece.getReadPointer (channel);

                for (int i = 0; i < n; ++i)
                {
                    // t runs from 0 at the first fade frame to just under 1 at the loop end.
                    // Halfway, the linear mode gives both gains 0.5 and the equal power mode about
                    // 0.707. The limits keep the square roots away from negative values.
                    const auto t = (float) (fadeOffset + done + i) / (float) fadeLength;
                    const auto tailGain = linear ? 1.0f - t : std::sqrt (juce::jlimit (0.0f, 1.0f, 1.0f - t));
                    const auto leadGain = linear ? t : std::sqrt (juce::jlimit (0.0f, 1.0f, t));
                    out[i] = out[i] * tailGain + in[i] * leadGain;
                }
            }
        }
    }

    const auto remaining = count - plainFrames - fadeFrames;

    // Frames after the loop end are read straight on; wrapping back is left to
    // readFramesAcrossLoop.
    if (remaining > 0)
        readPlain (block, destination, destinationOffset + plainFrames + fadeFrames, remaining,
                   startFrame + plainFrames + fadeFrames);
}

juce::int64 QVZoneAudio::readFramesAcrossLoop (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination,
                                               int destinationOffset, int count, juce::int64 startFrame) const
{
    auto position = startFrame;
    int done = 0;

    while (done < count)
    {
        const auto rest = count - done;

        if (! loopEnabled)
        {
            readFrames (block, destination, rest, position, destinationOffset + done, false);
            return position + rest;
        }

        const auto loopStartFrame = (juce::int64) getEffectiveLoopStart();
        const auto loopEndFrame = (juce::int64) getEffectiveLoopEnd();
        const auto loopLength = loopEndFrame - loopStartFrame + 1;

        if (loopLength < 1)
        {
            readFrames (block, destination, rest, position, destinationOffset + done, false);
            return position + rest;
        }

        // A position past the loop is folded back into it: with a loop of 1000 to 4999, frame 5200
        // becomes 1200. A position before the loop start is left alone and plays up to the loop.
        if (position > loopEndFrame)
            position = loopStartFrame + (position - loopStartFrame) % loopLength;

        if (position + rest <= loopEndFrame)
        {
            readFrames (block, destination, rest, position, destinationOffset + done, true);
            return position + rest;
        }

        // The request reaches the loop end, so it is split there. From 4900 with 300 frames to go,
        // 100 are read up to 4999, the next pass reads 200 from 1000, and 1200 is returned. Since
        // position is not past the loop end, n is at least 1 and the loop always advances.
        const auto n = (int) (loopEndFrame + 1 - position);
        readFrames (block, destination, n, position, destinationOffset + done, true);
        done += n;
        position = loopStartFrame;
    }

    return position;
}

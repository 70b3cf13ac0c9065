#include "engine/voice/QVStreamedWaveRenderer.h"

#include "engine/voice/QVMemorySpanRenderer.h"
#include "engine/voice/QVWavePlayer.h"

namespace
{
    // The memory path's blend of two neighbouring frames, written the same way so that both
    // sources give the same samples.
    inline float interpolateStreamed (float a, float b, float f) noexcept
    {
        return (1.0f - f) * a + f * b;
    }
}

void QVStreamedWaveRenderer::render (QVWavePlayer& player, int offset, int numSamples,
                                     std::shared_ptr<QVModulationData>& modulation)
{
    const auto& snd = *player.zone;
    auto& loader = player.sampleLoader;
    const auto firstSample = player.firstSampleAt (offset);
    const auto startPosition = player.position;

    // The parameters of exactly the samples rendered, as ramp segments as the memory path
    // plays them, so that both sources give the same gains, envelope and pitch.
    player.computeFrameParameters (snd, numSamples, player.samplesRendered, modulation.get(), firstSample, false);

    // Without group effects the samples are added straight into the output (its region was
    // cleared) with the group gain folded in; with them, into the work buffer.
    const auto direct = player.rendersDirect();
    float* outLeft;
    float* outRight;

    if (direct)
    {
        player.computeGroupGainSegments (modulation.get(), numSamples, firstSample);
        outLeft = (player.straightLeft != nullptr ? player.straightLeft : player.outputBuffer.getWritePointer (0)) + offset;
        outRight = (player.straightRight != nullptr ? player.straightRight : player.outputBuffer.getWritePointer (1)) + offset;
    }
    else
    {
        player.prepareRenderBuffers (2, numSamples);
        player.workBuffer.clear (0, numSamples);
        outLeft = player.workBuffer.getWritePointer (0);
        outRight = player.workBuffer.getWritePointer (1);
    }

    const auto end = (juce::int64) snd.audio.getEffectiveEnd();
    const auto waits = loader.waitsForRefills();
    auto looping = snd.audio.loopEnabled && ! player.leavingLoop;

    // One frame's values wherever the loader holds it; offline the frame is waited for.
    auto readFrame = [&loader, waits] (juce::int64 frame, float& left, float& right)
    {
        auto run = loader.framesFrom (frame);

        if (run.isEmpty() && waits && loader.waitForFrame (frame, frame))
            run = loader.framesFrom (frame);

        if (run.isEmpty())
            return false;

        left = run.left[0];
        right = run.right[0];
        return true;
    };

    const auto* segments = player.getRampSegments();
    const auto numSegments = player.getNumRampSegments();
    auto pos = player.position;
    auto written = 0;
    auto ended = false;
    auto late = 0;
    auto firstSegment = 0;

    // Mostly the whole sub-block reads frames of the one run held from its first frame on,
    // before the loop exit and the sound's end: its segments then play span after span with
    // no check between them. The position goes through a double between spans, relative to
    // the frame it lies in, as below, so that both roads play the same fractions.
    if (std::uint64_t travel = 0; numSegments > 0 && pos >= 0.0 && pos < (double) ((juce::int64) 1 << 31)
                                  && QVWavePlayer::boundTravel (segments, numSegments, QVWavePlayer::maxStreamingStep, travel))
    {
        const auto base = (juce::int64) pos;
        const auto exitAhead = player.loopExitScheduled;

        if (const auto run = loader.framesFrom (base); ! run.isEmpty() && ! (exitAhead && base + 1 >= player.loopExitFrame))
        {
            auto limit = run.last;

            if (! looping)
                limit = juce::jmin (limit, end);

            if (exitAhead)
                limit = juce::jmin (limit, player.loopExitFrame - 1);

            const auto relativeLimit = limit - base;
            const auto start = QVMemorySpanRenderer::toFixed (pos - (double) base);

            // A frame to spare: the double between spans rounds positions beyond 2^21 frames.
            // Positions are relative to the run's first frame; between spans the renderer
            // carries them through the absolute frame's double, as below.
            if (relativeLimit >= 1 && relativeLimit < ((juce::int64) 1 << 31)
                && start + travel + ((std::uint64_t) 1 << 32) < ((std::uint64_t) relativeLimit << 32))
            {
                const auto finish = QVMemorySpanRenderer::renderSequence (run.left, run.right, outLeft + segments[0].start,
                                                                          outRight + segments[0].start, segments, numSegments,
                                                                          sizeof (QVWavePlayer::RampSegment), start, base,
                                                                          QVWavePlayer::prefetchDistance (travel, numSamples));
                pos = (double) base + QVMemorySpanRenderer::toFrames (finish);
                written = segments[numSegments - 1].start + segments[numSegments - 1].length;
                firstSegment = numSegments;
            }
        }
    }

    for (int s = firstSegment; s < numSegments && ! ended; ++s)
    {
        const auto& segment = segments[s];
        auto groupGain = segment.groupGain;
        const auto largestStep = segment.largestStep();

        // The frames written by the streaming thread (on another core, or long ago) are not in
        // the cache.
        const auto prefetchAhead = segment.prefetchDistance (numSamples);

        for (int n = 0; n < segment.length;)
        {
            auto frame = (juce::int64) pos;
            const auto exitAhead = player.loopExitScheduled;

            // As many samples as read only frames of one run held in place, before the loop
            // exit and the sound's end, play as one span of the memory path's renderer, read
            // from the run (positions relative to its first frame). A step beyond the
            // streaming maximum is held to it sample by sample below.
            if (! (exitAhead && frame + 1 >= player.loopExitFrame) && pos < (double) ((juce::int64) 1 << 31)
                && largestStep <= QVWavePlayer::maxStreamingStep)
            {
                if (const auto run = loader.framesFrom (frame); ! run.isEmpty())
                {
                    auto limit = run.last;

                    if (! looping)
                        limit = juce::jmin (limit, end);

                    if (exitAhead)
                        limit = juce::jmin (limit, player.loopExitFrame - 1);

                    auto span = segment.spanFrom (n, groupGain);

                    const auto start = QVMemorySpanRenderer::toFixed (pos - (double) frame);
                    span.length = QVMemorySpanRenderer::countPlainSamples (span, start, limit - frame);

                    if (span.length > 0)
                    {
                        const auto finish = QVMemorySpanRenderer::renderPrefetching (run.left, run.right, outLeft + segment.start + n,
                                                                                     outRight + segment.start + n, span, start,
                                                                                     groupGain, prefetchAhead);
                        pos = (double) frame + QVMemorySpanRenderer::toFrames (finish);
                        n += span.length;
                        written = segment.start + n;
                        continue;
                    }
                }
            }

            // One sample on its own: at the loop exit, the sound's end, the end of a run of
            // frames, or a frame that is not held.
            const auto j = segment.start + n;
            const auto k = (float) (segment.firstK + n + 1);
            const auto step = juce::jmin (QVWavePlayer::maxStreamingStep, segment.stepStart + segment.stepIncrement * k);
            const auto gainLeft = segment.leftStart + segment.leftIncrement * k;
            const auto gainRight = segment.rightStart + segment.rightIncrement * k;
            const auto sampleGroupGain = groupGain;
            const auto sounds = gainLeft != 0.0f || gainRight != 0.0f;
            auto next = pos + (double) step;
            auto held = true;
            auto frameRead = false;
            float left = 0.0f, right = 0.0f;

            if (segment.groupGainRamps)
                groupGain += segment.groupGainIncrement;

            if (exitAhead && frame + 1 >= player.loopExitFrame)
            {
                // The loop is left here: the frame before the exit still comes through the
                // loop, the ones from it on plainly from the crossfade start to the end, in
                // the zone's own frames.
                if (sounds && frame < player.loopExitFrame)
                {
                    held = readFrame (frame, left, right);
                    frameRead = true;
                }

                const auto tailStart = (juce::int64) snd.audio.getLoopCrossfadeStart();
                const auto shift = player.loopExitFrame - tailStart;
                loader.startLinearTail (snd.audio, tailStart);
                player.loopExitScheduled = false;
                player.loopExitFrame = -1;
                player.leavingLoop = true;
                looping = false;
                pos -= (double) shift;
                next -= (double) shift;
                frame -= shift;
            }

            juce::int64 partner;

            if (looping)
            {
                partner = frame + 1;
            }
            else
            {
                if (frame > end)
                {
                    ended = true;
                    break;
                }

                // Interpolation never reads beyond the end of what is played.
                if (end < (juce::int64) next)
                {
                    ended = true;
                    partner = frame;
                }
                else
                {
                    partner = juce::jmin (frame + 1, end);
                }
            }

            if (sounds)
            {
                float partnerLeft = 0.0f, partnerRight = 0.0f;

                if (! frameRead)
                    held = readFrame (frame, left, right);

                held = held && readFrame (partner, partnerLeft, partnerRight);

                if (held)
                {
                    const auto f = (float) (pos - (double) frame);
                    outLeft[j] += interpolateStreamed (left, partnerLeft, f) * gainLeft * sampleGroupGain;
                    outRight[j] += interpolateStreamed (right, partnerRight, f) * gainRight * sampleGroupGain;
                }
                else if (loader.isArmed())
                {
                    // Not streamed in time: silence, counted, and the loader learns where the
                    // reader is, so that its next refill starts there.
                    late += (int) juce::jmax ((juce::int64) 1, (juce::int64) next - frame);
                    loader.releaseBefore (frame);
                }
            }

            pos = next;
            ++n;
            written = j + 1;

            if (ended)
                break;
        }
    }

    player.position = pos;

    if (late > 0)
        loader.countLateFrames (late);

    if (direct)
        player.samplesRendered += written;
    else
        player.finishSubBlock (offset, numSamples, written, modulation, ended);

    // The frames before the next sample's are done with: the ring may be refilled over them.
    // How fast they went tells the loader how long the frames it holds will last.
    if (numSamples > 0)
        loader.setReaderSpeed ((player.position - startPosition) / (double) numSamples * player.sampleRate);

    loader.releaseBefore ((juce::int64) player.position);

    // The player goes back to its pool at its next render, once this audio is mixed.
    if (ended)
        player.endReached = true;
}

/*
 * Turns one note into sound from a synthesised waveform, adding the result to the output buses. A
 * block is cut into pieces that fit the prepared buffers, and a piece takes two passes over the
 * same frames: the first fills per-sample frequency and gain arrays, the second runs the
 * oscillator through them into a work buffer. Group effects, fades and mixing then work on that
 * buffer. The sample clock samplesSinceStart drives glide and both fades, so it moves on after
 * they are done. A note whose effects still run goes on in a fading tail; otherwise the playback
 * state is cleared and rendering stops.
 */
#include "engine/voice/QVOscillatorPlayer.h"

#include "engine/modulation/QVModulationData.h"
#include "engine/oscillators/FM6OperatorOscillator.h"
#include "engine/oscillators/QVModulatableOscillator.h"
#include "engine/oscillators/QVOscillatorModulation.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/voice/QVMPESampler.h"
#include "engine/voice/QVWavePlayer.h"

#include <cmath>

namespace
{
    // The step at which pitch, envelope and modulation are renewed; the piece sizes and the frame
    // arithmetic below rest on it.
    constexpr int frameLength = QVModulationData::samplesPerFrame;
    constexpr int panParameter = 293;
}

// oscillator points into bank, so bank must stay declared before it in the class: members are
// initialised in declaration order, whatever the order here.
QVOscillatorPlayer::QVOscillatorPlayer (QVMPESampler& samplerToUse, QVTuningManager& tuningManagerToUse,
                                        QVTempoManager& tempoManagerToUse, int playerId)
    : QVSoundPlayer (samplerToUse, tuningManagerToUse, tempoManagerToUse, playerId),
      bank (QVWaveformTables::getShared()),
      oscillator (&bank.getSine())
{
    prepareBuffers (samplerToUse.getBlockSize());
}

void QVOscillatorPlayer::startOscillator (const QVOscillatorZoneSnapshot& zoneToPlay, float frequency, float velocity) noexcept
{
    oscillator = &bank.select (zoneToPlay.parameters);
    oscillator->setFrequency (frequency, (float) sampleRate);
    oscillator->reset();

    // nextFloat() lies below 1, so the start phase falls anywhere within one table frame. The cast
    // leaves an oscillator of another type at the phase it already has.
    if (zoneToPlay.parameters.waveformType == QVOscillatorParameters::wavetable && zoneToPlay.parameters.randomPhase)
        if (auto* user = dynamic_cast<UserWavetableOscillator*> (oscillator))
            user->setPhase ((float) user->getFrameLength() * phaseRandom.nextFloat());

    oscillator->noteStarted (velocity);
    // frequencyAt() gives no negative value, so -1 differs from the first frequency and forces a
    // setFrequency() call. A frameSamplesLeft of 0 keeps the new note from resuming a frame of the
    // note before.
    lastFrequency = -1.0f;
    frameSamplesLeft = 0;
    silentFrom = -1;
    chainFaded = false;
}

void QVOscillatorPlayer::startRelease()
{
    // The note sounds on after this: rendering ends it once the envelope is idle, or for a
    // self-enveloped FM sound once its operators have ended.
    releasing = true;
    envelope.noteOff();
    oscillator->noteReleased();
}

void QVOscillatorPlayer::clearPlaybackState()
{
    // With no zone and note -1, render() returns at once. Code that runs after this call must not
    // read the zone any more.
    zone = nullptr;
    note = -1;
    releasing = false;
    samplesSinceStart = 0;
    frameSamplesLeft = 0;
    silentFrom = -1;
    chainFaded = false;
    envelope.reset();
    stopPlaying();
}

void QVOscillatorPlayer::prepareBuffers (int blockSize)
{
    // Pieces of whole frames, so that a frame never straddles two of them.
    capacity = juce::jmax (frameLength, (blockSize + frameLength - 1) / frameLength * frameLength);
    // A block size of 100 gives a capacity of 128, and a block size of 0 still gives one frame.
    // The setSize() calls while rendering ask for no more than this and avoid reallocation, so
    // they reuse the memory.
    frequencies.assign ((size_t) capacity, 0.0f);
    leftGains.assign ((size_t) capacity, 0.0f);
    rightGains.assign ((size_t) capacity, 0.0f);
    workBuffer.setSize (2, capacity, false, false, true);
    effectMidi.ensureSize (256);
}

double QVOscillatorPlayer::frequencyAt (double seconds, float pitchOffset) const noexcept
{
    if (zone == nullptr)
        return 0.0;

    const auto& p = zone->parameters;
    auto tuned = (double) tuningManager.getTunedNoteNumber (note);
    // The glide is linear in semitones: from note 60 to 72 over 2 seconds, the note is 63 after
    // half a second. A glide time of 0 counts as finished, and a negative start note means there
    // is no glide.
    const auto progress = glideTime > 0.0f ? juce::jmin (1.0, seconds / (double) glideTime) : 1.0;

    if (glideStartNote >= 0 && tuned != (double) glideStartNote && progress < 1.0)
        tuned = (double) glideStartNote + progress * (tuned - (double) glideStartNote);

    const auto keyTrack = (double) p.pitchKeyTrack;
    const auto root = (double) p.rootNote;
    const auto offset = (double) pitchOffset;
    // The two forms differ in whether key tracking scales the offset; pitch bend is scaled in
    // both. With root 60, note 72, tracking 0.5 and an offset of 12, the first gives half an
    // octave plus a whole one, about 740 Hz, the second one octave, about 523 Hz.
    const auto ratio = p.tuningIgnoresKeyTrack ? std::exp2 (keyTrack * (tuned + pitchBend - root) / 12.0) * std::exp2 (offset / 12.0)
                                               : std::exp2 (keyTrack * ((tuned + offset) + pitchBend - root) / 12.0);

    return 440.0 * std::exp2 ((root - 69.0) / 12.0) * ratio;
}

bool QVOscillatorPlayer::hasEnded() const noexcept
{
    // A sound with its own FM envelope ignores the amplitude envelope here; the second pass of
    // renderPiece() finds its end instead.
    return ! fmSelfEnvelope && ! envelope.isActive();
}

bool QVOscillatorPlayer::isEnding() const noexcept
{
    return note >= 0 && (isStealFading() || silentFrom >= 0 || hasEnded());
}

void QVOscillatorPlayer::render (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                 std::shared_ptr<QVModulationData>& modulation)
{
    if (note < 0 || zone == nullptr)
        return;

    // A zone that has left the preset falls silent.
    if (zone->live != nullptr && zone->live->removed.load())
    {
        // This cuts the note at once, without the fade that a finished note's effects get.
        clearPlaybackState();
        return;
    }

    // A capacity of 0 would give pieces of no length, and the loop below would not advance.
    if (capacity <= 0)
        return;

    // The sub-block's frames lie on the grid of 64-sample frames that goes on across blocks:
    // its first sample is this far into the first frame of the modulation data it is given.
    const auto phase = (sampler.getBlockFramePhase() + juce::jmax (0, startSample)) % frameLength;

    for (int done = 0; done < numSamples;)
    {
        const auto length = juce::jmin (capacity, numSamples - done);

        // The position is not wrapped, so it goes on through the modulation frames: with phase 46
        // and pieces of 128, the second piece starts at 174, in frame 2. After false the zone is
        // gone, so the loop must stop.
        if (! renderPiece (output, startSample + done, length, phase + done, modulation))
            return;

        done += length;
    }
}

bool QVOscillatorPlayer::renderPiece (juce::AudioBuffer<float>& output, int startSample, int n, int firstSample,
                                      std::shared_ptr<QVModulationData>& modulation)
{
    const auto& p = zone->parameters;
    const auto* data = modulation.get();
    firstSample = juce::jmax (0, firstSample);

    // The note has ended: only its group effects' output sounds on, fading.
    if (silentFrom >= 0)
        return renderChainTail (output, startSample, n, firstSample, modulation);

    const auto frameAt = [data, firstSample] (int i) -> const QVModulationData::Frame*
    {
        // A sample beyond the last modulation frame gets null, and pan and oscillator settings
        // then stay unmodulated.
        const auto f = (firstSample + i) / frameLength;
        return data != nullptr && f >= 0 && f < data->getNumFrames() ? data->getFrame (f) : nullptr;
    };

    // A piece that starts inside the frame the previous one began goes on with that frame;
    // new frames begin on the grid (or where the note starts inside a frame).
    const auto continues = firstSample % frameLength > 0 && frameSamplesLeft == frameLength - firstSample % frameLength;
    // If the last piece stopped at grid position 100, 28 samples of its frame remain. The next
    // piece resumes them if it starts 36 samples into a frame, even when a new block counts its
    // frames afresh.
    const auto resumedLength = continues ? juce::jmin (frameSamplesLeft, n) : 0;
    const auto lengthAt = [resumedLength, firstSample, n] (int start)
    {
        // Both passes cut the piece with this function, so endsAt from the first is a frame start
        // in the second.
        return start == 0 && resumedLength > 0 ? resumedLength
                                               : juce::jmin (frameLength - (firstSample + start) % frameLength, n - start);
    };

    const auto* groupLive = snapshot != nullptr && juce::isPositiveAndBelow (zone->group, (int) snapshot->groups.size())
                              ? snapshot->groups[(size_t) zone->group].live.get() : nullptr;
    // Default settings stand in where the snapshot has no instrument, so the reads below need no
    // null test.
    static const QVInstrumentLive neutral;
    const auto& instrument = snapshot != nullptr && snapshot->instrument != nullptr ? *snapshot->instrument : neutral;
    const auto* tags = groupTagCount > 0 ? groupTags : nullptr;

    // Pass 1: the frame's frequency and the smoothed gains of every sample. The note ends
    // with the first frame that finds the envelope idle; the frames before it still sound.
    auto endsAt = n;

    for (int start = 0, length = 0; start < n; start += length)
    {
        length = lengthAt (start);

        // Frequency and gain targets were set when the frame began, so here the smoothers and the
        // envelope just move on.
        if (continues && start == 0)
        {
            for (int i = 0; i < length; ++i)
            {
                frequencies[(size_t) i] = frameFrequency;
                leftGains[(size_t) i] = leftGainSmoother.getNextValue();
                rightGains[(size_t) i] = rightGainSmoother.getNextValue();
            }

            if (! fmSelfEnvelope)
                envelope.skipSamples (length);

            continue;
        }

        const auto* frame = frameAt (start);

        // Tested before the envelope advances, so the frame in which it runs out still sounds. The
        // loop goes on past the end to fill the arrays.
        if (endsAt == n && hasEnded())
            endsAt = start;

        auto seconds = (double) (samplesSinceStart + start);

        if (sampleRate > 1.0)
            seconds /= sampleRate;

        const auto offset = QVOscillatorModulation::pitchOffset (frame, instrument.tuning.load(), groupLive, groupIndex, tags,
                                                                 groupTagCount, p.tuning);
        const auto frequency = (float) frequencyAt (seconds, offset);
        frameFrequency = frequency;
        const auto amplitude = QVOscillatorModulation::amplitude (frame, groupLive, groupIndex, tags, groupTagCount, p.volume);

        auto groupPan = groupLive != nullptr ? groupLive->pan.load() : 0.0f;
        auto instrumentPan = instrument.pan.load();

        // The live pan values are the base that the modulators combine with. The zone's own pan is
        // added to the sum unmodulated.
        if (frame != nullptr && frame->getNumOutputs() > 0)
        {
            if (groupLive != nullptr)
                groupPan = frame->combine (groupPan, QVOscillatorModulation::groupLevel, QVOscillatorModulation::ampType,
                                           panParameter, groupIndex, -1, tags, groupTagCount);

            instrumentPan = frame->combine (instrumentPan, QVOscillatorModulation::instrumentLevel, QVOscillatorModulation::ampType,
                                            panParameter, -1, -1, nullptr, 0);
        }

        float panLeft, panRight;
        QVWavePlayer::panGains (sampler.getSineTable(), instrumentPan + groupPan + p.pan, panLeft, panRight);

        const auto level = fmSelfEnvelope ? 1.0f : envelope.getNextSample();

        // getNextSample() took one step, so this makes the envelope advance by the frame's length
        // within this piece. A frame split into 36 and 28 samples moves it 36 here and 28 when
        // resumed.
        if (! fmSelfEnvelope && length > 1)
            envelope.skipSamples (length - 1);

        // With level 0.8, gain 1, pan gain 0.7 and amplitude 1 the target is 0.28. The smoother
        // approaches it sample by sample, which softens the steps between frames.
        leftGainSmoother.setTargetValue (level * leftGain * panLeft * 0.5f * amplitude);
        rightGainSmoother.setTargetValue (level * rightGain * panRight * 0.5f * amplitude);

        for (int i = start; i < start + length; ++i)
        {
            frequencies[(size_t) i] = frequency;
            leftGains[(size_t) i] = leftGainSmoother.getNextValue();
            rightGains[(size_t) i] = rightGainSmoother.getNextValue();
        }
    }

    // Ending at position 100 leaves 28 samples. Ending at 128 gives 64, which the outer modulo
    // turns into 0: nothing to resume.
    frameSamplesLeft = (frameLength - (firstSample + n) % frameLength) % frameLength;

    // Pass 2: the oscillator, frame by frame.
    workBuffer.setSize (2, n, false, false, true);
    // Samples after the note's end must be zero, because the effects process the whole piece.
    workBuffer.clear();
    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);
    const auto stereo = oscillator->getNumChannels() == 2;
    auto* modulatable = oscillator->asModulatable();
    auto* fm = oscillator == &bank.getFm() ? &bank.getFm() : nullptr;
    const auto rate = (float) sampleRate;
    auto rendered = n;

    for (int start = 0, length = 0; start < n; start += length)
    {
        length = lengthAt (start);

        // The rest of a frame begun in the previous piece keeps the settings it began with.
        if (! (continues && start == 0))
        {
            // The zone's settings go in first, so that the frame's modulation has the last word.
            oscillator->updateFromZone (p);

            if (modulatable != nullptr && data != nullptr)
                if (const auto* frame = frameAt (start))
                    if (modulatable->isModulated (*data, QVOscillatorModulation::groupLevel, groupIndex, -1, tags, groupTagCount))
                        modulatable->applyModulation (*frame, QVOscillatorModulation::groupLevel, groupIndex, -1, tags, groupTagCount);

            // FM operators can end the note before the amplitude envelope does.
            if (start >= endsAt || (fm != nullptr && fm->allOperatorsEnded()))
            {
                rendered = start;
                break;
            }
        }

        for (int i = start; i < start + length; ++i)
        {
            // Frequency is constant within a frame, so this calls setFrequency() at most once per
            // frame, and not at all while the pitch holds.
            if (frequencies[(size_t) i] != lastFrequency)
            {
                lastFrequency = frequencies[(size_t) i];
                oscillator->setFrequency (lastFrequency, rate);
            }

            if (stereo)
            {
                float l, r;
                oscillator->getNextStereoSample (l, r);
                left[i] = l * leftGains[(size_t) i];
                right[i] = r * rightGains[(size_t) i];
            }
            else
            {
                const auto s = oscillator->getNextSample();
                left[i] = s * leftGains[(size_t) i];
                right[i] = s * rightGains[(size_t) i];
            }
        }
    }

    if (effectChain != nullptr && ! sampler.disableVoiceLevelEffects.load())
        effectChain->process (workBuffer, effectMidi, modulation, firstSample);

    // Where the note ends its group effects' output fades out rather than stop (as a wave
    // player's does).
    if (rendered < n && chainRuns())
    {
        // The clock still stands at the piece's start: at 1000 with 64 samples rendered, the fade
        // begins at 1064. Setting rendered to the full length then mixes the effects' tail and
        // keeps the player from being cleared below.
        silentFrom = samplesSinceStart + rendered;
        fadeChainOutput (n);
        rendered = n;
    }

    // A stolen note fades out, all of it, and ends with the fade.
    const auto stillSounds = fadeStolenOutput (rendered);

    if (rendered > 0)
        mixInto (output, startSample, rendered);

    // Both fades take this clock as the time of the buffer's first sample, so it must not advance
    // before them.
    samplesSinceStart += n;

    // The note is over if it stopped without running effects, if their tail has faded out, or if
    // its steal fade is complete.
    if (rendered < n || chainFaded || ! stillSounds)
    {
        clearPlaybackState();
        return false;
    }

    return true;
}

bool QVOscillatorPlayer::chainRuns() const noexcept
{
    return effectChain != nullptr && effectChain->getActiveCount() > 0 && effectChain->isPrepared()
        && ! sampler.disableVoiceLevelEffects.load();
}

void QVOscillatorPlayer::mixInto (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    const auto& p = zone->parameters;

    // The same buffer, effects included, can go to several destinations, each with its own volume.
    for (int out = 0; out < QVOscillatorParameters::numOutputs; ++out)
        if (p.outputTarget[out] != QVMPESampler::noOutput && p.outputVolume[out] > 0.0f)
            QVMPESampler::addToDestination (workBuffer, p.outputTarget[out], p.outputVolume[out], output,
                                            sampler.getBuses(), startSample, numSamples);
}

void QVOscillatorPlayer::fadeChainOutput (int numSamples) noexcept
{
    if (fadeOut (workBuffer, 0, numSamples, samplesSinceStart, silentFrom, fadeSamples (chainFadeSeconds)))
        chainFaded = true;
}

bool QVOscillatorPlayer::fadeStolenOutput (int numSamples) noexcept
{
    // A note that is not stolen skips the fade and leaves the buffer untouched.
    return ! isStealFading() || ! fadeOut (workBuffer, 0, numSamples, samplesSinceStart, stealFadeFrom, fadeSamples (stealFadeSeconds));
}

bool QVOscillatorPlayer::renderChainTail (juce::AudioBuffer<float>& output, int startSample, int n, int firstSample,
                                          std::shared_ptr<QVModulationData>& modulation)
{
    workBuffer.setSize (2, n, false, false, true);
    workBuffer.clear();

    auto stillSounds = true;

    // If the effects were switched off during the tail, nothing is mixed and the check below ends
    // the note.
    if (chainRuns())
    {
        effectChain->process (workBuffer, effectMidi, modulation, firstSample);
        fadeChainOutput (n);
        stillSounds = fadeStolenOutput (n);
        mixInto (output, startSample, n);
    }

    samplesSinceStart += n;

    if (chainFaded || ! stillSounds || ! chainRuns())
    {
        clearPlaybackState();
        return false;
    }

    return true;
}

/*
 * Renders additional notes from existing samples by pitch shifting, one file per target, and
 * gathers the written ones in an Outcome. renderExtendedNotes() runs the job: for each target it
 * picks the source by index, gets audio and loop from renderTarget(), writes the file and records
 * the note. renderTarget() splits a percussive source at the frame findTransientHead() returns,
 * shifts only the remainder and joins the two again. The cancel flag is read between notes, so a
 * note already begun is finished.
 */
#include "editor/tools/QVExtendedNotes.h"

#include "editor/tools/QVAudioLevels.h"
#include "editor/tools/QVFirstTransient.h"
#include "editor/tools/QVLoopDetection.h"
#include "shared/QVNoteNames.h"
#include "editor/tools/QVToolSampleWriter.h"
#include "editor/tools/pitchshift/PitchShiftRenderer.h"

#include <cmath>
#include <optional>

namespace QVExtendedNotes
{
bool hasEarlyAttack (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto onset = findFirstTransient (audio, sampleRate);
    // A negative onset means none was found. At 44100 Hz the limit is 4410 frames, and an onset at
    // exactly 4410 no longer counts.
    return onset >= 0 && onset < juce::roundToInt (sampleRate * 0.1);
}

int findTransientHead (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto onset = findFirstTransient (audio, sampleRate);

    // Without an onset there is no head to hold back, so renderTarget() shifts the whole sound.
    if (onset < 0)
        return 0;

    const auto frames = audio.getNumSamples(), channels = juce::jmin (2, audio.getNumChannels());
    int head = onset;

    if (frames > 0 && channels > 0 && sampleRate > 0.0 && onset < frames)
    {
        // At 44100 Hz the window is 441 frames and the hop 220. For a window below two frames the
        // hop stays 1, since half of it would be 0 and the loops below would not advance.
        auto window = juce::roundToInt (sampleRate * (double) 0.01f);
        int hop = 1;

        if (window < 2)
            window = 1;
        else
            hop = window / 2;

        // This is the last start at which a whole window still fits. Both search ends are capped
        // to it, so the level is not read past the end of the audio; an onset at or beyond it
        // skips the search and remains the head.
        const auto limit = frames - window;
        const auto peakEnd = juce::jmin (onset + (int) (0.15 * sampleRate), limit);
        const auto decayEnd = juce::jmin (onset + (int) (0.5 * sampleRate), limit);

        if (onset < peakEnd && onset < decayEnd)
        {
            float peak = 0.0f;
            int peakPos = onset;

            for (int start = onset; start <= peakEnd; start += hop)
            {
                // The comparison is strict, so of equally loud windows the first wins and the
                // decay is followed from there.
                if (const auto level = computeRMSLevel (audio, start, window, channels); level > peak)
                {
                    peak = level;
                    peakPos = start;
                }
            }

            if (peak <= 1e-9f)
            {
                head = onset;
            }
            else
            {
                // The factor is -12 dB as a gain, 10^(-12/20): a peak of 0.8 gives a threshold of
                // about 0.201.
                const auto threshold = peak * 0.25118864f;
                // Stays in force if the level does not fall that far before the search ends.
                head = decayEnd;

                for (int pos = peakPos; pos <= decayEnd; pos += hop)
                {
                    if (computeRMSLevel (audio, pos, window, channels) <= threshold)
                    {
                        head = pos;
                        break;
                    }
                }
            }
        }
    }

    return juce::jmin (head, frames);
}

bool renderTarget (const Source& source, double shift, juce::AudioBuffer<float>& audio,
                   bool& loopFound, int& loopStart, int& loopEnd)
{
    const auto& input = *source.audio;
    const auto frames = input.getNumSamples(), channels = input.getNumChannels();
    const auto head = source.percussive ? findTransientHead (input, source.sampleRate) : 0;

    juce::AudioBuffer<float> body (channels, juce::jmax (0, frames - head));

    for (int c = 0; c < channels; ++c)
        body.copyFrom (c, 0, input, c, head, body.getNumSamples());

    juce::AudioBuffer<float> rendered;

    // On failure the output arguments are left untouched, so the return value must be checked
    // before they are used.
    if (! renderPitchShifted (body, rendered, source.sampleRate, shift))
        return false;

    LoopPointResult loop;

    // The search runs on the rendered body, so the positions count from its first frame until keep
    // is added at the end.
    if (source.loopEnabled)
        loop = findLoopPoints (rendered, source.sampleRate);

    const auto renderedLength = rendered.getNumSamples();
    // The fade can be no longer than the head or the rendered body. At 44100 Hz it is at most 353
    // frames, so a head of 1000 leaves keep at 647, and the body is laid in from frame 647.
    const auto crossfade = juce::jmax (0, juce::jmin (juce::roundToInt (source.sampleRate * 0.008), head, renderedLength));
    const auto keep = head - crossfade;

    if (head == 0)
    {
        audio = std::move (rendered);
    }
    else
    {
        audio.setSize (channels, keep + renderedLength);

        for (int c = 0; c < channels; ++c)
        {
            audio.copyFrom (c, 0, input, c, 0, keep);

            for (int v = 0; v < crossfade; ++v)
            {
                // Square-root gains keep the sum of their squares at 1; halfway both are about
                // 0.707. As t starts at 0, the first faded frame is pure input and follows the
                // copied head without a step.
                const auto t = (float) v / (float) crossfade;
                audio.setSample (c, keep + v, input.getSample (c, keep + v) * std::sqrt (1.0f - t)
                                                  + rendered.getSample (c, v) * std::sqrt (t));
            }

            audio.copyFrom (c, keep + crossfade, rendered, c, crossfade, renderedLength - crossfade);
        }
    }

    loopFound = loop.found;
    // With keep at 647, a loop start of 2000 in the body becomes 2647 in the joined audio.
    loopStart = loop.found ? keep + loop.loopStart : 0;
    loopEnd = loop.found ? keep + loop.loopEnd : 0;
    return true;
}

void renderExtendedNotes (Job job)
{
    if (! job.outputFolder.isDirectory())
        job.outputFolder.createDirectory();

    Outcome outcome;
    outcome.runNumber = job.runNumber;
    int done = 0;
    const auto total = job.targets.size();
    // With several sources, targets may share a note, so the suffix also carries the one-based
    // source number: source 1 adds "_rr2".
    const auto numberRoundRobins = job.sources.size() >= 2;

    for (const auto& target : job.targets)
    {
        if (job.cancelFlag->load())
            break;

        // Declared outside the try so that the handler can reach it. It is reset once the note is
        // recorded, which keeps a recorded note's file from being deleted.
        juce::File written;

        try
        {
            const auto& source = job.sources.getReference (target.source);
            juce::AudioBuffer<float> audio;
            bool loopFound = false;
            int loopStart = 0, loopEnd = 0;

            if (! renderTarget (source, target.shift, audio, loopFound, loopStart, loopEnd))
            {
                ++outcome.failed;
            }
            else
            {
                auto suffix = "_extended_" + midiNoteToName (target.note);

                if (numberRoundRobins)
                    suffix << "_rr" << (target.source + 1);

                const auto loop = loopFound ? std::optional<QVToolSampleLoop> (QVToolSampleLoop { loopStart, loopEnd }) : std::nullopt;
                written = writeToolSample (job.outputFolder, source.stem, suffix, audio, source.sampleRate, loop, target.note);

                if (written == juce::File())
                {
                    ++outcome.failed;
                }
                else
                {
                    if (job.onNoteWritten)
                        job.onNoteWritten (target.note);

                    outcome.notes.add ({ written.getFullPathName(), target.note, source.hasSeqPosition, source.seqPosition,
                                         source.hasSeqMode, source.seqMode, loopFound, loopStart, loopEnd });
                    written = juce::File();
                }
            }
        }
        catch (...)
        {
            // A note whose buffers could not be had is left out, with its file if it got
            // one (nothing else would ever delete it); the others still count.
            written.deleteFile();
            ++outcome.failed;
        }

        // Failed notes count as well, so progress reaches the total unless the run stops early.
        ++done;

        if (job.onProgress)
            job.onProgress (done, total);
    }

    // Read again here, so a flag raised during the last note marks the outcome cancelled even
    // though every target was handled.
    outcome.cancelled = job.cancelFlag->load();

    if (job.onFinished)
        job.onFinished (std::move (outcome));
}
}

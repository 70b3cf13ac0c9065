/*
 * Splits the work into a pure planning step and a rendering loop. planTargets picks one or two
 * sources for each missing note, and renderInBetweenNotes later takes the targets one at a time,
 * has renderTarget build the audio, writes it to a file and gathers the outcome. Targets refer to
 * sources by index, and planTargets takes that index from the roots array, so the job's sources
 * must be in the same order as the roots that were planned. A failing note is counted and does not
 * stop the ones after it.
 */
#include "editor/tools/QVInBetweenNotes.h"

#include "shared/QVNoteNames.h"
#include "editor/tools/QVToolSampleWriter.h"
#include "editor/tools/pitchshift/PitchShiftRenderer.h"

#include <cmath>
#include <optional>

namespace QVInBetweenNotes
{
Plan planTargets (const juce::Array<int>& roots, int behavior, int spacing, int maxShiftDistance)
{
    Plan plan;
    // A spacing of 0 or less would keep the note loop below from ever advancing.
    spacing = juce::jmax (1, spacing);
    const auto limited = maxShiftDistance >= 0;
    const auto limit = (double) maxShiftDistance;

    for (int i = 0; i + 1 < roots.size(); ++i)
    {
        const auto lower = roots[i], upper = roots[i + 1];

        if (lower + 1 >= upper)
            continue;

        // Steps are counted afresh from each lower root and the upper root is excluded: roots 48
        // and 55 with spacing 3 give 51 and 54.
        for (int note = lower + spacing; note < upper; note += spacing)
        {
            const auto dLow = (double) (note - lower), dHigh = (double) (note - upper);
            const auto lowerOK = ! limited || limit >= std::abs (dLow);
            const auto upperOK = ! limited || limit >= std::abs (dHigh);

            const Target fromLower { note, i, dLow, -1, 0.0, 0.0f };
            const Target fromUpper { note, i + 1, dHigh, -1, 0.0, 0.0f };
            // The weight is the upper sample's share and grows towards it: note 49 between 48 and
            // 52 gets 0.25.
            const Target blend { note, i, dLow, i + 1, dHigh, (float) ((double) (note - lower) / (double) (upper - lower)) };

            const Target* chosen = nullptr;

            switch (behavior)
            {
                case 0:
                {
                    // A note exactly halfway goes to the lower root.
                    const auto lowerIsNearer = std::abs (dLow) <= std::abs (dHigh);
                    const auto* nearer = lowerIsNearer ? &fromLower : &fromUpper;
                    const auto* farther = lowerIsNearer ? &fromUpper : &fromLower;
                    const auto nearerOK = lowerIsNearer ? lowerOK : upperOK;
                    const auto fartherOK = lowerIsNearer ? upperOK : lowerOK;
                    chosen = nearerOK ? nearer : (fartherOK ? farther : nullptr);
                    break;
                }
                // The preferred side gives way to the other when it is out of reach: with roots 48
                // and 60 and a limit of 7, note 50 is 10 below the upper root, so it is made from
                // the lower one shifted up by 2.
                case 1:  chosen = upperOK ? &fromUpper : (lowerOK ? &fromLower : nullptr); break;
                case 2:  chosen = lowerOK ? &fromLower : (upperOK ? &fromUpper : nullptr); break;
                // Blends only where both roots are within the limit. With the same roots and
                // limit, note 54 blends, while note 50 uses the lower sample alone.
                default: chosen = lowerOK && upperOK ? &blend : (lowerOK ? &fromLower : (upperOK ? &fromUpper : nullptr)); break;
            }

            if (chosen != nullptr)
                plan.targets.add (*chosen);
            else
                ++plan.skipped;
        }
    }

    return plan;
}

bool renderTarget (const Job& job, const Target& target, juce::AudioBuffer<float>& audio,
                   bool& loopEnabled, int& loopStart, int& loopEnd)
{
    // The primary index is used unchecked and must be valid; the second index is tested below,
    // where -1 means there is no blend.
    const auto& primary = job.sources.getReference (target.source);
    juce::AudioBuffer<float> first;

    if (! renderPitchShifted (*primary.audio, first, primary.sampleRate, target.shift))
        return false;

    audio = std::move (first);

    if (juce::isPositiveAndBelow (target.secondSource, job.sources.size()))
    {
        const auto& second = job.sources.getReference (target.secondSource);
        juce::AudioBuffer<float> other;

        // If the second render fails, the primary render stands alone and the target still
        // succeeds.
        if (renderPitchShifted (*second.audio, other, second.sampleRate, target.secondShift))
        {
            const auto w = target.weight;

            if (w >= 1.0f)
            {
                audio = std::move (other);
            }
            else if (w > 0.0f)
            {
                const auto channels = juce::jmin (audio.getNumChannels(), other.getNumChannels());
                const auto frames = juce::jmin (audio.getNumSamples(), other.getNumSamples());
                // Equal-power gains: the squares add up to 1, so two unrelated signals keep their
                // level across the blend. A weight of 0.25 gives about 0.87 and 0.5.
                const auto gainFirst = std::sqrt (1.0f - w), gainSecond = std::sqrt (w);
                juce::AudioBuffer<float> blended (channels, frames);

                for (int c = 0; c < channels; ++c)
                {
                    const auto* a = audio.getReadPointer (c);
                    const auto* b = other.getReadPointer (c);
                    auto* out = blended.getWritePointer (c);

                    for (int i = 0; i < frames; ++i)
                        out[i] = a[i] * gainFirst + b[i] * gainSecond;
                }

                audio = std::move (blended);
            }
        }
    }

    // The loop comes from the primary source even when the audio is a blend.
    loopEnabled = primary.loopEnabled;
    loopStart = primary.loopStart;
    loopEnd = primary.loopEnd;

    // A blend shorter than its primary keeps a loop that fits inside it.
    const auto last = audio.getNumSamples() - 1;

    if (loopEnabled && loopEnd > last)
    {
        // With a loop of 1000 to 5000 and 4000 frames of audio, the end becomes 3999 and the start
        // stays. The end is settled first because it bounds the start; for empty audio both become
        // 0.
        loopEnd = juce::jmax (0, last);
        loopStart = juce::jlimit (0, loopEnd, loopStart);
    }

    return true;
}

// Takes the job by value, so the worker holds its own copy of the lists and callbacks. The cancel
// flag must be set, as it is read without a null check; the three callbacks may be empty.
void renderInBetweenNotes (Job job)
{
    if (! job.outputFolder.isDirectory())
        job.outputFolder.createDirectory();

    Outcome outcome;
    outcome.runNumber = job.runNumber;
    int failed = 0, done = 0;
    const auto total = job.targets.size();

    for (const auto& target : job.targets)
    {
        if (job.cancelFlag->load())
            break;

        // Declared outside the try block so that the handler still knows which file to delete.
        juce::File written;

        try
        {
            juce::AudioBuffer<float> audio;
            bool loopEnabled = false;
            int loopStart = 0, loopEnd = 0;

            if (! renderTarget (job, target, audio, loopEnabled, loopStart, loopEnd))
            {
                ++failed;
            }
            else
            {
                const auto& primary = job.sources.getReference (target.source);
                const auto loop = loopEnabled ? std::optional<QVToolSampleLoop> (QVToolSampleLoop { loopStart, loopEnd }) : std::nullopt;
                written = writeToolSample (job.outputFolder, primary.stem, "_pitched_" + midiNoteToName (target.note),
                                           audio, primary.sampleRate, loop, target.note);

                if (written == juce::File())
                {
                    ++failed;
                }
                else
                {
                    // Runs before the note is recorded: if it throws, the file is deleted and the
                    // outcome never lists a path that is gone.
                    if (job.onNoteWritten)
                        job.onNoteWritten (target.note);

                    outcome.generated.add ({ written.getFullPathName(), target.note, loopEnabled, loopStart, loopEnd });
                    // The outcome now lists the file, so the variable lets go of it and the
                    // handler can no longer delete it.
                    written = juce::File();
                }
            }
        }
        catch (...)
        {
            // A note whose buffers could not be had is left out, with its file if it got
            // one (nothing else would ever delete it); the others still count.
            written.deleteFile();
            ++failed;
        }

        // Failed notes count as done too, so progress reaches the total unless the run is
        // cancelled.
        ++done;

        if (job.onProgress)
            job.onProgress (done, total);
    }

    // Notes finished before a cancel stay in the outcome, and those never started are not counted
    // as skipped. A flag raised during the last note still marks the run as cancelled, even though
    // every target was handled.
    outcome.cancelled = job.cancelFlag->load();
    outcome.skipped = failed + job.skippedCount;

    if (job.onFinished)
        job.onFinished (std::move (outcome));
}
}

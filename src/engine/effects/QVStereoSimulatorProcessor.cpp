/*
 * Feeds the left channel into a ring buffer and builds both outputs from the current sample and
 * older ones read behind the write position. Settings store base values, modulation frames are
 * combined with those bases, and both routes end in ramp targets that the processing loops follow
 * sample by sample. process picks one of three loops, which share the history, the write position
 * and the delay ramp; the two positions in time, write position and LFO phase, are saved at the
 * end of a loop so that the next block continues without a jump. Until prepareToPlay has sized the
 * history, process leaves the buffer alone.
 */
#include "engine/effects/QVStereoSimulatorProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

QVStereoSimulatorProcessor::QVStereoSimulatorProcessor()
{
    addRamp (delaySmoother);
    addRamp (rateSmoother);
    addRamp (depthSmoother);
}

QVStereoSimulatorProcessor::~QVStereoSimulatorProcessor() = default;

const juce::String QVStereoSimulatorProcessor::getName() const
{
    static const juce::String name ("StereoSimulator");
    return name;
}

void QVStereoSimulatorProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    // At 48 kHz with blocks of 512 this gives 48512 samples.
    bufferLength = juce::jmax (0, maximumBlockSize) + (int) sampleRate;

    // A host that alternates block sizes must not have the history made anew each time:
    // the memory is made again only when it grows, and cleared once either way.
    history.setSize (2, bufferLength, false, false, true);
    history.clear();
    writePosition = 0;
    lfoPhase = 0.0f;

    const int rampLength = (int) std::floor (0.05 * sampleRate);

    for (auto [smoother, base] : { std::pair { &delaySmoother, baseDelay },
                                   std::pair { &rateSmoother, baseRate },
                                   std::pair { &depthSmoother, baseDepth } })
    {
        // The length goes in first, 2400 steps at 48 kHz; the ramp is then put straight on its
        // base value, so playback does not start with a glide.
        smoother->reset (rampLength);
        smoother->setCurrentAndTargetValue (base);
    }
}

void QVStereoSimulatorProcessor::reset()
{
    // Asking for a write pointer marks the history as used, so a second reset with no processing
    // in between skips the clearing.
    if (! history.hasBeenCleared())
        history.clear();

    writePosition = 0;
    lfoPhase = 0.0f;
}

void QVStereoSimulatorProcessor::snapToSettings() noexcept
{
    // Everything goes back to the base values before the base class is called, dropping whatever
    // the last modulation frame had set.
    width = baseWidth;
    delaySmoother.setTargetValue (baseDelay);
    rateSmoother.setTargetValue (baseRate);
    depthSmoother.setTargetValue (baseDepth);
    QVModulatableProcessorBase::snapToSettings();
}

void QVStereoSimulatorProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // A ramp towards an infinity never comes back, and a read offset that is no number
    // leaves the history: every value is held to its range before a ramp takes it.
    algorithm = settings->algorithm;
    // The setting is in seconds and the ramp in milliseconds: 0.005 becomes 5.
    baseDelay = QVParameterLimits::limit (0.0f, maximumDelay, 1000.0f * settings->delayTime, 5.0f);
    delaySmoother.setTargetValue (baseDelay);
    // Width has no ramp. processAdt reads it once per call, so a change takes effect as a step at
    // the start of a block.
    baseWidth = width = QVParameterLimits::limit (0.0f, 1.0f, settings->width, 0.5f);
    baseRate = QVParameterLimits::limit (0.0f, maximumRate, settings->modRate, 0.5f);
    rateSmoother.setTargetValue (baseRate);
    baseDepth = QVParameterLimits::limit (0.0f, maximumDepth, settings->modDepth, 0.3f);
    depthSmoother.setTargetValue (baseDepth);
}

bool QVStereoSimulatorProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                              int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { widthParameter, delayParameter, rateParameter, depthParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVStereoSimulatorProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                                       int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // Combining starts from the base value, not from the current one, so that successive frames do
    // not pile up on each other.
    const auto combined = [&] (float base, int parameter)
    {
        return combineFrame (*frame, base, parameter, level, groupIndex, effectIndex, tags, tagCount);
    };

    width = QVParameterLimits::limit (0.0f, 1.0f, combined (baseWidth, widthParameter), baseWidth);
    delaySmoother.setTargetValue (QVParameterLimits::limit (0.0f, maximumDelay, combined (baseDelay, delayParameter), baseDelay));
    rateSmoother.setTargetValue (QVParameterLimits::limit (0.0f, maximumRate, combined (baseRate, rateParameter), baseRate));
    depthSmoother.setTargetValue (QVParameterLimits::limit (0.0f, maximumDepth, combined (baseDepth, depthParameter), baseDepth));
}

int QVStereoSimulatorProcessor::getDelaySamples (float milliseconds) const noexcept
{
    // At 44.1 kHz, 5 ms gives 220.5 and is cut to 220. The negated comparison below also catches a
    // value that is no number, which would fail a plain "less than" test and reach the conversion.
    const double samples = (double) milliseconds * sampleRate / 1000.0;

    // Compared before the conversion, so that no delay however long overflows it.
    if (! (samples >= 1.0))
        return 1;

    // The farthest slot lies one less than the length back; a distance of the full length would
    // wrap round to the sample being written.
    if (samples >= (double) (bufferLength - 1))
        return bufferLength - 1;

    return (int) samples;
}

void QVStereoSimulatorProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || buffer.getNumChannels() < 2 || numSamples < 1 || bufferLength < 2)
        return;

    if (algorithm != lauridsen && algorithm != schroeder && algorithm != adt)
        return;

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getWritePointer (1, startSample);

    switch (algorithm)
    {
        case lauridsen:  processLauridsen (left, right, numSamples); break;
        case schroeder:  processSchroeder (left, right, numSamples); break;
        // Stands for adt alone, since other numbers were turned away above.
        default:         processAdt (left, right, numSamples); break;
    }
}

void QVStereoSimulatorProcessor::processLauridsen (float* left, float* right, int numSamples) noexcept
{
    auto* h = history.getWritePointer (0);
    const int length = bufferLength;
    int w = writePosition;
    // A settled ramp needs this conversion once per block; the loop repeats it only while the
    // delay is gliding.
    int d = getDelaySamples (delaySmoother.getCurrentValue());

    for (int i = 0; i < numSamples; ++i)
    {
        if (delaySmoother.isSmoothing())
            d = getDelaySamples (delaySmoother.getNextValue());

        const float x = left[i];
        h[w] = x;
        int r = w - d;
        // One wrap is enough because d stays below the length: with a length of 48512, w = 3 and d
        // = 220 give -217, which becomes 48295.
        r += r < 0 ? length : 0;
        const float y = h[r];

        // The two outputs add up to y, so a mono sum is the plain delayed signal without comb
        // filtering. With x = 0.8 and y = 0.2 they are -0.3 and 0.5.
        left[i] = (y - x) * 0.5f;
        right[i] = (x + y) * 0.5f;

        if (++w == length)
            w = 0;
    }

    writePosition = w;
}

void QVStereoSimulatorProcessor::processSchroeder (float* left, float* right, int numSamples) noexcept
{
    auto* h0 = history.getWritePointer (0);
    auto* h1 = history.getWritePointer (1);
    const int length = bufferLength;
    // The second read goes back 2 * d, so d is held to under half the length and a single wrap
    // still suffices: a length of 48512 allows 24255, which reads 48510 back.
    const int maxDelay = juce::jmax (1, length / 2 - 1);
    int w = writePosition;
    int d = juce::jmin (maxDelay, getDelaySamples (delaySmoother.getCurrentValue()));

    for (int i = 0; i < numSamples; ++i)
    {
        if (delaySmoother.isSmoothing())
            d = juce::jmin (maxDelay, getDelaySamples (delaySmoother.getNextValue()));

        const float x = left[i];
        int r1 = w - d;
        r1 += r1 < 0 ? length : 0;
        int r2 = w - 2 * d;
        r2 += r2 < 0 ? length : 0;

        // The second line stores what the first has already delayed by d, so reading it 2 * d back
        // gives the input 3 * d late: 660 samples for d = 220.
        const float y1 = h0[r1];
        h0[w] = x;
        const float y2 = h1[r2];
        h1[w] = y1;

        // The taps weigh -1, 2, -1 on the left and 1, 2, 1 on the right. A quarter of each keeps
        // input within -1..1 inside that range, and the two sides add up to y1.
        left[i] = (2.0f * y1 - x - y2) * 0.25f;
        right[i] = (x + 2.0f * y1 + y2) * 0.25f;

        if (++w == length)
            w = 0;
    }

    writePosition = w;
}

void QVStereoSimulatorProcessor::processAdt (float* left, float* right, int numSamples) noexcept
{
    auto* h = history.getWritePointer (0);
    const int length = bufferLength;
    const auto flength = (float) length;
    const auto samplesPerMs = (float) (sampleRate / 1000.0);
    const auto phaseStep = (float) (juce::MathConstants<double>::twoPi / sampleRate);
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // The read offset stays within the history, as the fixed delays of the other methods do.
    const float minOffset = 1.0f;
    // Leaves room for the interpolation's second sample, which lies one slot nearer to the write
    // position than the first.
    const auto maxOffset = (float) (length - 2);
    const float amountOfWidth = width;
    int w = writePosition;
    float phase = lfoPhase;

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = delaySmoother.getNextValue();
        const float rate = rateSmoother.getNextValue();
        const float depth = depthSmoother.getNextValue();

        const float x = left[i];
        h[w] = x;

        // The sine swings the delay around its set value: 5 ms with depth 0.3 at 44.1 kHz moves
        // between about 154 and 287 samples.
        const float offset = QVParameterLimits::limit (minOffset, maxOffset, (std::sin (phase) * depth + 1.0f) * d * samplesPerMs);
        float p = (float) w - offset;
        p += p < 0.0f ? flength : 0.0f;

        // p is not negative here, so the cast rounds down and the fraction lies in 0..1.
        const auto whole = (int) p;
        const float fraction = p - (float) whole;
        // A p slightly below zero can round up to exactly the length when the length is added in
        // float. Without this second wrap the read would land one past the end.
        const int i0 = whole < length ? whole : whole - length;
        const int i1 = i0 + 1 < length ? i0 + 1 : 0;
        const float y = h[i0] * (1.0f - fraction) + h[i1] * fraction;

        // The delayed copy enters with opposite signs, so the two sides add up to x again. At
        // width 0 both are half the input.
        left[i] = (amountOfWidth * y + x) * 0.5f;
        right[i] = (x - amountOfWidth * y) * 0.5f;

        phase += rate * phaseStep;

        // One subtraction is enough: at 20 Hz and 44.1 kHz the phase moves by about 0.0028 a
        // sample.
        if (phase >= twoPi)
            phase -= twoPi;

        if (++w == length)
            w = 0;
    }

    writePosition = w;
    lfoPhase = phase;
}

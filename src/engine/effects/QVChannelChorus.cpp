/*
 * Runs one of the chorus's two delay lines over a whole block in place. processLine picks the
 * line, and runLine copies the state of that line and its sine into locals, loops over the samples
 * and stores it all back. For each sample the sine sets the delay, the delay sets a fractional
 * read position, and the interpolated value is mixed with the input. The steps keep STK's order
 * because rounding, and with it the exact output, depends on it.
 */
#include "engine/effects/QVChannelChorus.h"

namespace
{
    // STK keeps the state of a line and of a sweep for subclasses of those classes, and the
    // chorus holds plain instances. Pointers to the members, formed inside subclasses (which
    // the language allows), reach that state without copying the classes.
    struct QVChorusLineState : stk::DelayL
    {
        // A pointer to an inherited member has the type of the class that declares it, so it can
        // be applied to a plain delay line although it was formed through this subclass.
        static auto inputs() noexcept  { return &QVChorusLineState::inputs_; }
        static auto gain() noexcept  { return &QVChorusLineState::gain_; }
        static auto lastFrame() noexcept  { return &QVChorusLineState::lastFrame_; }
        static auto inPoint() noexcept  { return &QVChorusLineState::inPoint_; }
        static auto outPoint() noexcept  { return &QVChorusLineState::outPoint_; }
        static auto delay() noexcept  { return &QVChorusLineState::delay_; }
        static auto alpha() noexcept  { return &QVChorusLineState::alpha_; }
        static auto omAlpha() noexcept  { return &QVChorusLineState::omAlpha_; }
        static auto nextOutput() noexcept  { return &QVChorusLineState::nextOutput_; }
        static auto doNextOut() noexcept  { return &QVChorusLineState::doNextOut_; }
    };

    struct QVChorusSweepState : stk::SineWave
    {
        static auto time() noexcept  { return &QVChorusSweepState::time_; }
        static auto rate() noexcept  { return &QVChorusSweepState::rate_; }
        static auto index() noexcept  { return &QVChorusSweepState::iIndex_; }
        static auto alpha() noexcept  { return &QVChorusSweepState::alpha_; }
        static auto lastFrame() noexcept  { return &QVChorusSweepState::lastFrame_; }

        // The sine table is a static member shared by all oscillators, so no object is needed to
        // reach it.
        static const stk::StkFloat* table() noexcept  { return &table_[0]; }
    };
}

void QVChannelChorus::processLine (float* samples, int numSamples, unsigned int line) noexcept
{
    if (numSamples < 1)
        return;

    // The choice becomes a template argument, which keeps it out of the sample loop. Any line
    // other than 0 means the second.
    if (line == 0)
        runLine<false> (samples, numSamples);
    else
        runLine<true> (samples, numSamples);
}

template <bool secondLine>
void QVChannelChorus::runLine (float* samples, int numSamples) noexcept
{
    using L = QVChorusLineState;
    using S = QVChorusSweepState;
    using stk::StkFloat;

    auto& delayLine = delayLine_[secondLine ? 1 : 0];
    auto& sweep = mods_[secondLine ? 1 : 0];

    auto& inputFrames = delayLine.*L::inputs();
    StkFloat* const inputs = &inputFrames[0];
    // Signed, like the two positions compared with it.
    const long size = (long) inputFrames.size();
    const StkFloat sizeAsFloat = (StkFloat) inputFrames.size();
    const StkFloat gain = delayLine.*L::gain();
    long inPoint = (long) (delayLine.*L::inPoint());
    long outPoint = (long) (delayLine.*L::outPoint());
    StkFloat delay = delayLine.*L::delay();
    StkFloat alpha = delayLine.*L::alpha();
    StkFloat omAlpha = delayLine.*L::omAlpha();
    StkFloat output = delayLine.*L::nextOutput();

    const StkFloat* const table = S::table();
    const StkFloat tableSize = (StkFloat) ::TABLE_SIZE;
    StkFloat time = sweep.*S::time();
    const StkFloat rate = sweep.*S::rate();
    unsigned int index = sweep.*S::index();
    StkFloat sweepAlpha = sweep.*S::alpha();
    StkFloat sweepOut = (sweep.*S::lastFrame())[0];

    // The line's delay in the tick's own order of operations: the base length times the
    // factor first.
    const StkFloat scaledBase = secondLine ? baseLength_ * 0.5 : baseLength_ * 0.707;
    // The lines differ in base length and in the sign of the sweep. With baseLength_ 1000, a depth
    // of 0.2 and the sine at 1, the first line's delay is 707 * 1.2 = 848.4 and the second's 500 *
    // 0.8 = 400.
    const StkFloat depth = modDepth_;
    const StkFloat mix = effectMix_;
    StkFloat result = lastFrame_[secondLine ? 1 : 0];

    for (int i = 0; i < numSamples; ++i)
    {
        // The sweep.
        while (time < 0.0)
            time += tableSize;

        while (time >= tableSize)
            time -= tableSize;

        // The wrapping above leaves time at 0 or more and below the table size, so index + 1 is at
        // most TABLE_SIZE; STK's table has one extra entry there for the interpolation.
        index = (unsigned int) time;
        sweepAlpha = time - index;
        sweepOut = table[index];
        sweepOut += sweepAlpha * (table[index + 1] - sweepOut);
        time += rate;

        // The new delay; one the line cannot hold leaves the old one in force.
        const StkFloat newDelay = secondLine ? scaledBase * (1.0 - depth * sweepOut)
                                             : scaledBase * (1.0 + depth * sweepOut);

        // Delays from 0 to size - 1 are accepted.
        if (! (newDelay + 1 > sizeAsFloat) && ! (newDelay < 0))
        {
            // With a size of 100, inPoint 10 and a delay of 30.25, the position is -20.25, wrapped
            // to 79.75: outPoint 79, alpha 0.75 and omAlpha 0.25, so entry 80 counts for three
            // quarters.
            StkFloat outPointer = (StkFloat) inPoint - newDelay;
            delay = newDelay;

            while (outPointer < 0)
                outPointer += sizeAsFloat;

            outPoint = (long) outPointer;
            alpha = outPointer - (StkFloat) outPoint;
            omAlpha = (StkFloat) 1.0 - alpha;

            // A tiny negative position plus the size can round to exactly the size, which is one
            // past the last entry.
            if (outPoint == size)
                outPoint = 0;
        }

        // The line.
        const StkFloat input = (StkFloat) samples[i];
        // The input goes in before the read, so a delay of 0 gives back the sample just written.
        inputs[inPoint++] = input * gain;

        if (inPoint == size)
            inPoint = 0;

        output = inputs[outPoint] * omAlpha;
        output += (outPoint + 1 < size ? inputs[outPoint + 1] : inputs[0]) * alpha;

        // The read position moves on with the write position, so if the next delay is refused the
        // old one still holds.
        if (++outPoint == size)
            outPoint = 0;

        result = mix * (output - input) + input;
        samples[i] = (float) result;
    }

    delayLine.*L::inPoint() = (unsigned long) inPoint;
    delayLine.*L::outPoint() = (unsigned long) outPoint;
    delayLine.*L::delay() = delay;
    delayLine.*L::alpha() = alpha;
    delayLine.*L::omAlpha() = omAlpha;
    delayLine.*L::nextOutput() = output;
    // Tells STK's line that its stored next output is used up, so that a later tick or nextOut
    // works out a new one from the positions saved here.
    delayLine.*L::doNextOut() = true;
    (delayLine.*L::lastFrame())[0] = output;

    sweep.*S::time() = time;
    sweep.*S::index() = index;
    sweep.*S::alpha() = sweepAlpha;
    (sweep.*S::lastFrame())[0] = sweepOut;

    lastFrame_[secondLine ? 1 : 0] = result;
}

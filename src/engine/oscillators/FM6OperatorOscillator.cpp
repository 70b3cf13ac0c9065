/*
 * Computes one note of six-operator phase modulation, sample by sample, through a render function
 * picked from 32 compile-time instances. setUp copies the zone into the operators, setFrequency
 * turns their ratios into phase increments, and noteStarted starts the envelopes; they run in that
 * order because each step reads what the one before it stored. Between samples updateFromZone puts
 * the zone's values back and applyModulation changes them for the current frame. Both raise dirty
 * when a ratio moved, and the increments stay old until setFrequency is called again. The last two
 * outputs of each operator are kept between samples for the feedback path.
 */
#include "engine/oscillators/FM6OperatorOscillator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    // One routing: for each operator (index 0 = operator 1) the mask of the operators that
    // modulate it (bit j = operator j + 1), the carriers and the operator feeding back on
    // itself (0-based). Every modulator has a higher number than what it modulates, so
    // evaluating 6 down to 1 always has the modulators ready.
    struct Routing
    {
        // In row 1 the third entry is op (4), which is 8: bit 3 is set, so operator 3 reads the
        // output of operator 4. A zero entry means the operator runs on its own phase.
        unsigned char modulators[6];
        unsigned char carriers;
        int feedback;
    };

    // Turns a 1-based operator number into its mask bit: op (3) is 1 << 2, or 4.
    constexpr unsigned char op (int n)  { return (unsigned char) (1u << (n - 1)); }

    // Row n sits at index n - 1. Row 5 holds three pairs, 2 into 1, 4 into 3 and 6 into 5; its
    // carriers are 1 | 4 | 16 = 21, and feedback 5 is operator 6. A new row must keep modulators
    // above what they modulate, because renderSample looks for inputs only among higher operators.
    constexpr Routing routings[FM6OperatorOscillator::numAlgorithms] {
        /*  1 */ { { op (2), 0, op (4), op (5), op (6), 0 }, (unsigned char) (op (1) | op (3)), 5 },
        /*  2 */ { { op (2), 0, op (4), op (5), op (6), 0 }, (unsigned char) (op (1) | op (3)), 1 },
        /*  3 */ { { op (2), op (3), 0, op (5), op (6), 0 }, (unsigned char) (op (1) | op (4)), 5 },
        /*  4 */ { { op (2), op (3), 0, op (5), op (6), 0 }, (unsigned char) (op (1) | op (4)), 5 },
        /*  5 */ { { op (2), 0, op (4), 0, op (6), 0 }, (unsigned char) (op (1) | op (3) | op (5)), 5 },
        /*  6 */ { { op (2), 0, op (4), 0, op (6), 0 }, (unsigned char) (op (1) | op (3) | op (5)), 4 },
        /*  7 */ { { op (2), 0, (unsigned char) (op (4) | op (5)), 0, op (6), 0 }, (unsigned char) (op (1) | op (3)), 5 },
        /*  8 */ { { op (2), 0, (unsigned char) (op (4) | op (5)), 0, op (6), 0 }, (unsigned char) (op (1) | op (3)), 3 },
        /*  9 */ { { op (2), 0, (unsigned char) (op (4) | op (5)), 0, op (6), 0 }, (unsigned char) (op (1) | op (3)), 1 },
        /* 10 */ { { op (2), op (3), 0, (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (4)), 2 },
        /* 11 */ { { op (2), op (3), 0, (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (4)), 5 },
        /* 12 */ { { op (2), 0, (unsigned char) (op (4) | op (5) | op (6)), 0, 0, 0 }, (unsigned char) (op (1) | op (3)), 1 },
        /* 13 */ { { op (2), 0, (unsigned char) (op (4) | op (5) | op (6)), 0, 0, 0 }, (unsigned char) (op (1) | op (3)), 5 },
        /* 14 */ { { op (2), 0, op (4), (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (3)), 5 },
        /* 15 */ { { op (2), 0, op (4), (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (3)), 1 },
        /* 16 */ { { (unsigned char) (op (2) | op (3) | op (5)), 0, op (4), 0, op (6), 0 }, op (1), 5 },
        /* 17 */ { { (unsigned char) (op (2) | op (3) | op (5)), 0, op (4), 0, op (6), 0 }, op (1), 1 },
        /* 18 */ { { (unsigned char) (op (2) | op (3) | op (4)), 0, 0, op (5), op (6), 0 }, op (1), 2 },
        /* 19 */ { { op (2), op (3), 0, op (6), op (6), 0 }, (unsigned char) (op (1) | op (4) | op (5)), 5 },
        /* 20 */ { { op (3), op (3), 0, (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (2) | op (4)), 2 },
        /* 21 */ { { op (3), op (3), 0, op (6), op (6), 0 }, (unsigned char) (op (1) | op (2) | op (4) | op (5)), 2 },
        /* 22 */ { { op (2), 0, op (6), op (6), op (6), 0 }, (unsigned char) (op (1) | op (3) | op (4) | op (5)), 5 },
        /* 23 */ { { 0, op (3), 0, op (6), op (6), 0 }, (unsigned char) (op (1) | op (2) | op (4) | op (5)), 5 },
        /* 24 */ { { 0, 0, op (6), op (6), op (6), 0 }, (unsigned char) (op (1) | op (2) | op (3) | op (4) | op (5)), 5 },
        /* 25 */ { { 0, 0, 0, op (6), op (6), 0 }, (unsigned char) (op (1) | op (2) | op (3) | op (4) | op (5)), 5 },
        /* 26 */ { { 0, op (3), 0, (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (2) | op (4)), 5 },
        /* 27 */ { { 0, op (3), 0, (unsigned char) (op (5) | op (6)), 0, 0 }, (unsigned char) (op (1) | op (2) | op (4)), 2 },
        /* 28 */ { { op (2), 0, op (4), op (5), 0, 0 }, (unsigned char) (op (1) | op (3) | op (6)), 4 },
        /* 29 */ { { 0, 0, op (4), 0, op (6), 0 }, (unsigned char) (op (1) | op (2) | op (3) | op (5)), 5 },
        /* 30 */ { { 0, 0, op (4), op (5), 0, 0 }, (unsigned char) (op (1) | op (2) | op (3) | op (6)), 4 },
        /* 31 */ { { 0, 0, 0, 0, op (6), 0 }, (unsigned char) (op (1) | op (2) | op (3) | op (4) | op (5)), 5 },
        /* 32 */ { { 0, 0, 0, 0, 0, 0 }, 0x3f, 5 },
    };

    // Gain steps by velocity / 2.
    constexpr int velocityTable[64] {
        0, 70, 86, 97, 106, 114, 121, 126, 132, 138, 142, 148, 152, 156, 160, 163, 166, 170, 173, 174, 178,
        181, 184, 186, 189, 190, 194, 196, 198, 200, 202, 205, 206, 209, 211, 214, 216, 218, 220, 222, 224,
        225, 227, 229, 230, 232, 233, 235, 237, 238, 240, 241, 242, 243, 244, 246, 246, 248, 249, 250, 251,
        252, 253, 254
    };

    // Must stay a power of two: readSine wraps its index with sineSize - 1 as a bit mask.
    constexpr int sineSize = 1024;
    constexpr float twoPiF = 6.2831853f;    // 2π in single precision
    constexpr double twoPi = 6.283185307179586;

    struct SineTable
    {
        float values[sineSize];

        SineTable() noexcept
        {
            for (int i = 0; i < sineSize; ++i)
                values[i] = (float) std::sin (twoPi * i / sineSize);
        }
    };

    const SineTable& sineTable() noexcept
    {
        // Built on the first call, which the constructor makes, so that rendering later finds the
        // table ready.
        static const SineTable table;
        return table;
    }

    // The table read at the remainder of the argument by 2π (lifted when negative), in
    // table steps. Within the range a note's phases and modulation reach, scaling in double
    // precision and dropping whole periods afterwards gives the position the remainder
    // gives, to single precision, without a library call or a division; far outside it the
    // remainder is taken by the library.
    inline float readSine (const float* table, float radians) noexcept
    {
        // About 162.97 steps per radian. It divides by the single-precision 2π, the same period
        // the remainder branch uses, so both branches agree on where a cycle ends.
        constexpr double stepsPerRadian = (double) sineSize / (double) twoPiF;

        // Written as a negated comparison so that NaN, which fails every comparison, also enters
        // this branch and is caught by the finite test.
        if (! (std::abs (radians) < 1.0e6f))
        {
            if (! std::isfinite (radians))
                return 0.0f;

            // remainderf returns a value between -π and π, so negative results are lifted by one
            // period.
            auto r = std::remainderf (radians, twoPiF);
            radians = r < 0.0f ? r + twoPiF : r;
        }

        const auto p = (double) radians * stepsPerRadian;
        // The cast truncates toward zero, so the next line steps down for negative positions to
        // get a floor. At p = -0.25 the cast gives 0, the correction gives -1 and the fraction is
        // 0.75, which reads between table[1023] and table[0].
        auto i = (long long) p;
        i -= p < (double) i ? 1 : 0;
        const auto fraction = (float) (p - (double) i);
        const auto a = table[i & (sineSize - 1)];
        const auto b = table[(i + 1) & (sineSize - 1)];
        return a + (b - a) * fraction;
    }

    // applyModulation turns the parameter code directly into an array index, so this range test is
    // also its bounds check. The accepted codes run from 147 to 166: one algorithm, six levels,
    // six ratios, six feedbacks and the shared feedback.
    bool matches (const QVModulationOutput& output, int level, int groupIndex, int effectIndex,
                  const int* tags, int numTags) noexcept
    {
        return output.level == level && output.type == QVModulatableOscillator::generalType
                && output.parameter >= FM6OperatorOscillator::algorithmParameter
                && output.parameter <= FM6OperatorOscillator::feedbackParameter
                && output.matchesScope (groupIndex, effectIndex, tags, numTags);
    }
}

//==============================================================================
FM6OperatorOscillator::FM6OperatorOscillator()
{
    sineTable();
    // Leaves sampleFunction pointing at a real instance, so a sample can be rendered before setUp
    // has run.
    setAlgorithm (1);
}

// The algorithm counts from 1 but the operator from 0. For algorithm 5 the carrier mask is 21, so
// index 2 (21 & 4) is a carrier and index 1 (21 & 2) is not.
bool FM6OperatorOscillator::isCarrier (int algorithmNumber, int opIndex) noexcept
{
    if (algorithmNumber < 1 || algorithmNumber > numAlgorithms || opIndex < 0 || opIndex >= numOperators)
        return false;

    return (routings[algorithmNumber - 1].carriers & (1u << opIndex)) != 0;
}

// Works in sixteenths of an octave around the table value 239. At sensitivity 7 and velocity 1 the
// index is 63 and the table gives 254: 7 * 15 + 7 = 112, shifted to 14, times 16 is 224, and
// 2^(224 / 256) is about 1.83. Velocities 98 and 99 of 127 read 238 and give exactly 1 at any
// sensitivity.
float FM6OperatorOscillator::velocityGain (int sensitivity, float velocityToUse) noexcept
{
    if (sensitivity <= 0)
        return 1.0f;

    // A non-finite velocity counts as 0, since converting it to an integer below would be
    // undefined.
    const auto v = std::isfinite (velocityToUse) ? std::clamp (velocityToUse, 0.0f, 1.0f) : 0.0f;
    const auto index = std::clamp ((int) std::nearbyint (v * 127.0f), 0, 127) >> 1;
    // Adding 7 before the shift by 3 rounds the eighth upward, for negative values too: at
    // sensitivity 7 and velocity 0, -1666 >> 3 is -209, a gain near 0.0001.
    const auto steps = ((std::min (sensitivity, 7) * (velocityTable[index] - 239) + 7) >> 3) * 16;
    return std::exp2f ((float) steps / 256.0f);
}

float FM6OperatorOscillator::sine (float radians) noexcept
{
    return readSine (sineTable().values, radians);
}

bool FM6OperatorOscillator::operatorsEndNotes (const QVOscillatorParameters& zone) noexcept
{
    // One operator is enough. A negative release marks an operator without a release of its own,
    // the same test noteStarted and noteReleased make.
    for (const auto& o : zone.fmOperators)
        if (o.dx7Envelope || o.envelope.release >= 0.0f)
            return true;

    return false;
}

// Keeps the number and the render function in step, so nothing else should write either of them.
// The choice is made here once per change instead of being tested in each sample; entry n - 1 must
// be the instance for routing n. Numbers outside the range are clamped: 0 selects 1 and 40 selects
// 32.
void FM6OperatorOscillator::setAlgorithm (int newAlgorithm) noexcept
{
    static constexpr SampleFunction functions[numAlgorithms] {
        &FM6OperatorOscillator::renderSample<1>,  &FM6OperatorOscillator::renderSample<2>,
        &FM6OperatorOscillator::renderSample<3>,  &FM6OperatorOscillator::renderSample<4>,
        &FM6OperatorOscillator::renderSample<5>,  &FM6OperatorOscillator::renderSample<6>,
        &FM6OperatorOscillator::renderSample<7>,  &FM6OperatorOscillator::renderSample<8>,
        &FM6OperatorOscillator::renderSample<9>,  &FM6OperatorOscillator::renderSample<10>,
        &FM6OperatorOscillator::renderSample<11>, &FM6OperatorOscillator::renderSample<12>,
        &FM6OperatorOscillator::renderSample<13>, &FM6OperatorOscillator::renderSample<14>,
        &FM6OperatorOscillator::renderSample<15>, &FM6OperatorOscillator::renderSample<16>,
        &FM6OperatorOscillator::renderSample<17>, &FM6OperatorOscillator::renderSample<18>,
        &FM6OperatorOscillator::renderSample<19>, &FM6OperatorOscillator::renderSample<20>,
        &FM6OperatorOscillator::renderSample<21>, &FM6OperatorOscillator::renderSample<22>,
        &FM6OperatorOscillator::renderSample<23>, &FM6OperatorOscillator::renderSample<24>,
        &FM6OperatorOscillator::renderSample<25>, &FM6OperatorOscillator::renderSample<26>,
        &FM6OperatorOscillator::renderSample<27>, &FM6OperatorOscillator::renderSample<28>,
        &FM6OperatorOscillator::renderSample<29>, &FM6OperatorOscillator::renderSample<30>,
        &FM6OperatorOscillator::renderSample<31>, &FM6OperatorOscillator::renderSample<32>,
    };

    algorithm = std::clamp (newAlgorithm, 1, numAlgorithms);
    sampleFunction = functions[algorithm - 1];
}

void FM6OperatorOscillator::setUp (const QVOscillatorParameters& zone) noexcept
{
    // The zone's algorithm decides which operators take the carrier offsets; outside
    // 1..32 every operator counts as a modulator.
    const auto zoneAlgorithm = zone.fmAlgorithm;
    setAlgorithm (zoneAlgorithm);

    for (int k = 0; k < numOperators; ++k)
    {
        const auto& source = zone.fmOperators[k];
        auto& o = operators[k];
        o.ratio = source.ratio;
        o.level = std::max (0.0f, source.level);
        o.feedback = std::clamp (source.feedback, 0.0f, 1.0f);
        o.fixedMode = source.fixedFrequency;
        o.fixedFrequency = std::max (0.0f, source.fixedFrequencyHz);
        o.rateLevelEnvelope = source.dx7Envelope;
        o.velocitySensitivity = std::clamp (source.velocitySensitivity, 0, 7);
        o.detune = std::clamp (source.detune, -7, 7);
        o.adsr = source.envelope;

        // Asked with the zone's own number, not the clamped one setAlgorithm stored.
        const auto carrier = isCarrier (zoneAlgorithm, k);
        const auto attackOffset = carrier ? zone.fmCarrierAttack : zone.fmModulatorAttack;
        const auto decayOffset = carrier ? zone.fmCarrierDecay : zone.fmModulatorDecay;

        for (int s = 0; s < QVFMOperatorEnvelope::numStages; ++s)
        {
            // Held as a float until the offset is taken off, so a fractional offset counts before
            // rounding. A rate of 60 with an attack offset of 12.6 becomes 47.4 and is stored as
            // 47. Only the first two stages take an offset.
            auto rate = (float) source.rates[s];

            if (s == 0)
                rate -= attackOffset;
            else if (s == 1)
                rate -= decayOffset;

            o.rates[s] = std::clamp ((int) std::nearbyint (rate), 0, 99);
            o.levels[s] = std::clamp (source.stageLevels[s], 0, 99);
        }
    }

    // Detune and fixed mode may have changed while the pitch did not, so the next setFrequency
    // must not take its early return.
    dirty = true;
}

// Restores just the values that modulation or a live edit may move; sensitivity, detune and
// envelope settings keep what setUp stored. Levels and feedback are read directly in each sample,
// so they change without raising dirty.
void FM6OperatorOscillator::updateFromZone (const QVOscillatorParameters& zone)
{
    setAlgorithm (zone.fmAlgorithm);

    for (int k = 0; k < numOperators; ++k)
    {
        const auto& source = zone.fmOperators[k];
        auto& o = operators[k];
        // Clamped before the comparison; a negative zone value compared raw would differ from the
        // stored 0 on each call and force the increments to be worked out again.
        const auto fixedFrequency = std::max (0.0f, source.fixedFrequencyHz);

        if (o.ratio != source.ratio || o.fixedMode != source.fixedFrequency || o.fixedFrequency != fixedFrequency)
            dirty = true;

        o.ratio = source.ratio;
        o.fixedMode = source.fixedFrequency;
        o.fixedFrequency = fixedFrequency;
        o.level = std::max (0.0f, source.level);
        o.feedback = std::clamp (source.feedback, 0.0f, 1.0f);
    }
}

void FM6OperatorOscillator::setFrequency (float hz, float rate)
{
    // The logarithms and exponentials below are costly, so an unchanged pitch and rate return at
    // once unless dirty was raised.
    if (! dirty && hz == frequency && (double) rate == sampleRate)
        return;

    frequency = hz;
    sampleRate = (double) rate;
    dirty = false;
    ++frequencyUpdates;

    for (int k = 0; k < numOperators; ++k)
    {
        const auto& o = operators[k];
        auto f = (double) (o.fixedMode ? o.fixedFrequency : hz);

        if (o.detune != 0)
        {
            // The floor of 1 Hz keeps the logarithm defined and not negative.
            const auto l = std::log2 (std::max (f, 1.0));
            // The detune shrinks in octaves as pitch rises. At 440 Hz, l is about 8.78 and a
            // detune of 7 adds about 0.0057 octave, giving 441.7 Hz; at 110 Hz it adds about
            // 0.0097 octave.
            f = std::exp2 (l * (1.0 + o.detune * 0.0209 * std::exp (-0.396 * l) / 7.0));
        }

        // Applied after the detune, so the ratio does not alter how many cents the detune amounts
        // to. A fixed operator ignores the ratio.
        if (! o.fixedMode)
            f *= (double) o.ratio;

        increments[k] = rate > 0.0f ? (double) (float) (f / (double) rate * twoPi) : 0.0;
    }
}

// Clears the output history as well as the phases, because the feedback operator reads its last
// two outputs before writing a new one. Settings, increments and velocity gains stay.
void FM6OperatorOscillator::reset()
{
    for (int k = 0; k < numOperators; ++k)
    {
        adsr[k].reset();
        rateLevel[k].reset();
        phases[k] = 0.0;
        outputs[k] = 0.0f;
        previousOutputs[k] = 0.0f;
    }
}

// Needs the operators from setUp and the rate from setFrequency. Each operator starts one of its
// two envelopes, and the same rateLevelEnvelope flag later decides which one is read, released and
// asked whether it has ended.
void FM6OperatorOscillator::noteStarted (float newVelocity)
{
    velocity = newVelocity;

    for (int k = 0; k < numOperators; ++k)
    {
        const auto& o = operators[k];
        velocityGains[k] = velocityGain (o.velocitySensitivity, velocity);

        if (o.rateLevelEnvelope)
        {
            rateLevel[k].start (o.rates, o.levels, sampleRate);
            continue;
        }

        auto& e = adsr[k];
        // A negative release means the operator has no ADSR of its own. It runs on these fixed
        // settings, and noteReleased leaves it alone, so releasing the key does not move its gain.
        const auto settings = o.adsr.release < 0.0f ? QVEnvelopeSettings { 0.0f, 0.0f, 1.0f, 100.0f, -100.0f, 100.0f, 100.0f }
                                                     : o.adsr;
        e.attack = settings.attack;
        e.decay = settings.decay;
        e.sustain = settings.sustain;
        e.release = settings.release;
        e.attackCurve = settings.attackCurve;
        e.decayCurve = settings.decayCurve;
        e.releaseCurve = settings.releaseCurve;
        e.setSampleRate (sampleRate > 0.0 ? sampleRate : 44100.0);
        e.noteOn();
    }
}

void FM6OperatorOscillator::noteReleased()
{
    for (int k = 0; k < numOperators; ++k)
    {
        if (operators[k].rateLevelEnvelope)
            rateLevel[k].release();
        else if (operators[k].adsr.release >= 0.0f && adsr[k].isActive())
            adsr[k].noteOff();
    }
}

// Only envelopes are consulted, not levels: a silent operator whose envelope still runs keeps the
// answer false.
bool FM6OperatorOscillator::allOperatorsEnded() const noexcept
{
    for (int k = 0; k < numOperators; ++k)
    {
        const auto ended = operators[k].rateLevelEnvelope ? rateLevel[k].hasEnded() : ! adsr[k].isActive();

        if (! ended)
            return false;
    }

    return true;
}

// Advances the envelope by one sample as well as reading it, so it must run exactly once per
// operator and sample, even for an operator whose level is 0.
inline float FM6OperatorOscillator::operatorGain (int k) noexcept
{
    if (! operators[k].rateLevelEnvelope)
    {
        auto& e = adsr[k];

        // A held note spends nearly all its time in the sustain stage: the envelope's own
        // step, taken here without a call (its sustain level is already within 0..1).
        if (e.state == QVADSREnvelope::stateSustain)
        {
            // Bypasses getNextSample, so a change to the envelope's sustain step has to be
            // repeated here.
            e.level = e.sustain;
            --e.samplesRemaining;
            return e.sustain;
        }

        return e.getNextSample();
    }

    auto& e = rateLevel[k];

    // The envelope is evaluated once in samplesPerEvaluation calls; the calls between return the
    // gain it holds and only count.
    if (e.tickCounter >= QVFMOperatorEnvelope::samplesPerEvaluation - 1)
    {
        e.tickCounter = 0;
        return e.evaluate();
    }

    ++e.tickCounter;
    return e.getGain();
}

template <int Algorithm>
float FM6OperatorOscillator::renderSample() noexcept
{
    // Being a constant expression, the routing lets the mask tests below be settled at compile
    // time for each instance.
    constexpr auto& routing = routings[Algorithm - 1];
    const auto* table = sineTable().values;
    float sum = 0.0f;

    // Unrolled, so that each routing's connections are constants.
   #pragma GCC unroll 6
    for (int k = numOperators - 1; k >= 0; --k)
    {
        const auto gain = operatorGain (k);
        float input = 0.0f;

       #pragma GCC unroll 6
        // Outputs above k already belong to this sample. Those at k and below still hold the
        // previous one, which the feedback below relies on.
        for (int j = k + 1; j < numOperators; ++j)
            if ((routing.modulators[k] & (1u << j)) != 0)
                input += outputs[j];

        // An operator nothing modulates reads its own phase; adding a zero input would
        // only cost time.
        auto argument = (float) phases[k];

        // A modulator output of 1 shifts the phase by 12.57 radians, two full cycles.
        if (routing.modulators[k] != 0)
            argument = input * modulationIndex + argument;

        // Averages the operator's last two outputs. With both at 0.5 and feedback 1 the phase
        // moves by half of 2π, or 3.14 radians.
        if (k == routing.feedback)
            argument += (outputs[k] + previousOutputs[k]) * 0.5f * operators[k].feedback * twoPiF;

        // The gains multiply beside the table read, so that an operator's output waits for
        // one multiplication after it instead of three.
        const auto y = readSine (table, argument) * (operators[k].level * gain * velocityGains[k]);

        // Must come before outputs[k] is overwritten, or the average would use the same sample
        // twice.
        if (k == routing.feedback)
            previousOutputs[k] = outputs[k];

        outputs[k] = y;

        if ((routing.carriers & (1u << k)) != 0)
            sum += y;

        // Advanced after the read, so a note's first sample uses phase 0. One subtraction is
        // enough to wrap as long as the increment is below 2π.
        phases[k] += increments[k];

        if (phases[k] >= twoPi)
            phases[k] -= twoPi;
    }

    // The scale does not depend on the number of carriers: six carriers at full output in routing
    // 32 reach 6 * 0.565 = 3.39.
    return sum * carrierScale;
}

float FM6OperatorOscillator::getNextSample()
{
    return (this->*sampleFunction)();
}

// Renders and discards, because the envelopes and the feedback history depend on every sample
// passed over and could not be reached by moving the phases alone.
void FM6OperatorOscillator::skipSamples (int numSamples)
{
    for (auto n = (unsigned) numSamples; n > 0; --n)
        (this->*sampleFunction)();
}

bool FM6OperatorOscillator::isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                                         const int* tags, int numTags) const
{
    if (data.getFramesUsed() <= 0)
        return false;

    for (const auto& target : data.getTargets())
        if (target.level == level && target.type == generalType && target.parameter >= algorithmParameter
             && target.parameter <= feedbackParameter && target.matchesScope (groupIndex, effectIndex, tags, numTags))
            return true;

    return false;
}

// Starts from the operators' present values, so updateFromZone has to restore the zone's first;
// otherwise one frame's result would be modulated again by the next. Working on local copies lets
// several outputs for one parameter build on each other before limits are applied.
void FM6OperatorOscillator::applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex,
                                             int effectIndex, const int* tags, int numTags)
{
    auto algorithmValue = (float) algorithm;
    float levels[numOperators], ratios[numOperators], feedbacks[numOperators];

    for (int k = 0; k < numOperators; ++k)
    {
        levels[k] = operators[k].level;
        ratios[k] = operators[k].ratio;
        feedbacks[k] = operators[k].feedback;
    }

    for (const auto& output : frame)
    {
        if (! matches (output, level, groupIndex, effectIndex, tags, numTags))
            continue;

        const auto apply = [&output] (float value) { return (float) output.applyTo ((double) value); };
        const auto p = output.parameter;

        if (p == algorithmParameter)
        {
            algorithmValue = apply (algorithmValue);
        }
        else if (p == feedbackParameter)
        {
            // Worked out from operator 1 and then given to all six. If operator 1 goes from 0.2 to
            // 0.3, each becomes 0.3; if its value does not change, the operators keep their
            // separate feedbacks.
            const auto result = apply (feedbacks[0]);

            if (result != feedbacks[0])
                std::fill (std::begin (feedbacks), std::end (feedbacks), result);
        }
        else if (p < firstRatioParameter)
        {
            // The single codes 147 and 166 were handled above, so the rest splits by range: 150 is
            // levels[2], operator 3.
            levels[p - firstLevelParameter] = apply (levels[p - firstLevelParameter]);
        }
        else if (p < firstFeedbackParameter)
        {
            ratios[p - firstRatioParameter] = apply (ratios[p - firstRatioParameter]);
        }
        else
        {
            feedbacks[p - firstFeedbackParameter] = apply (feedbacks[p - firstFeedbackParameter]);
        }
    }

    // Rounded once, after the outputs have combined as floats. A non-finite result keeps the
    // current routing.
    setAlgorithm (std::isfinite (algorithmValue) ? (int) std::clamp (std::nearbyint (algorithmValue), 1.0f, (float) numAlgorithms) : algorithm);

    for (int k = 0; k < numOperators; ++k)
    {
        auto& o = operators[k];
        o.level = std::max (levels[k], 0.0f);

        // The new ratio is not heard until setFrequency runs, which needsFrequencyUpdate tells the
        // caller.
        if (ratios[k] != o.ratio)
        {
            o.ratio = ratios[k];
            dirty = true;
        }

        o.feedback = std::clamp (feedbacks[k], 0.0f, 1.0f);
    }
}

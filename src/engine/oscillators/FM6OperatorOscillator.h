#pragma once

#include "engine/oscillators/QVFMOperatorEnvelope.h"
#include "engine/oscillators/QVModulatableOscillator.h"
#include "engine/voice/QVADSREnvelope.h"

// Six sine operators that phase-modulate one another in one of 32 fixed routings, the
// carriers summed into the output. Each operator has a frequency ratio (or a fixed
// frequency), a level, a velocity sensitivity, a detune and its own envelope: the curved
// ADSR of the amplitude envelope or the four-stage rate/level envelope. One operator of each
// routing feeds back into itself. The routing and every operator's level, ratio and
// feedback follow the zone and its modulation frames; the rest is fixed when the note starts.
//
// Made with its player on the message thread (the envelopes own their curve tables); on the
// audio thread nothing allocates.
class FM6OperatorOscillator : public QVModulatableOscillator
{
public:
    static constexpr int numOperators = QVOscillatorParameters::numFmOperators;
    static constexpr int numAlgorithms = 32;

    // Binding parameter codes: the routing, then per operator level, ratio and feedback,
    // then one feedback for all.
    static constexpr int algorithmParameter = 147;
    static constexpr int firstLevelParameter = 148;
    static constexpr int firstRatioParameter = 154;
    static constexpr int firstFeedbackParameter = 160;
    static constexpr int feedbackParameter = 166;

    // The phase input of a modulated operator is the sum of its modulators times this.
    static constexpr float modulationIndex = 12.566371f;
    static constexpr float carrierScale = 0.565f;

    FM6OperatorOscillator();

    // Takes everything from the zone: routing, operators, envelope settings, sensitivities,
    // detunes and the attack and decay offsets of carriers and modulators. Note start.
    void setUp (const QVOscillatorParameters& zone) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override;
    float getNextSample() override;
    void skipSamples (int numSamples) override;
    void noteStarted (float velocity) override;
    void noteReleased() override;
    void updateFromZone (const QVOscillatorParameters& zone) override;

    bool isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                      const int* tags, int numTags) const override;
    void applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                          const int* tags, int numTags) override;

    // Every operator is done: its rate/level envelope finished on a silent last level, or
    // its ADSR idle. The player ends such a note.
    bool allOperatorsEnded() const noexcept;

    // Whether the zone lets the operators' envelopes end the note when its own amplitude
    // envelope is off: some operator has a rate/level envelope or a release of its own.
    static bool operatorsEndNotes (const QVOscillatorParameters& zone) noexcept;

    // Whether the operator (0-based) is a carrier of the routing (1..32); outside that
    // range none is.
    static bool isCarrier (int algorithm, int op) noexcept;

    // The gain of a sensitivity 0..7 at a velocity 0..1.
    static float velocityGain (int sensitivity, float velocity) noexcept;

    // The sine the operators read: 1024 points, linear interpolation, any finite argument
    // in radians; 0 for a non-finite one.
    static float sine (float radians) noexcept;

    struct Operator
    {
        float ratio = 1.0f;
        float level = 0.0f;
        float feedback = 0.0f;
        bool fixedMode = false;
        float fixedFrequency = 440.0f;
        bool rateLevelEnvelope = false;
        int velocitySensitivity = 0;
        int detune = 0;
        QVEnvelopeSettings adsr;
        int rates[QVFMOperatorEnvelope::numStages] { 99, 99, 99, 99 };
        int levels[QVFMOperatorEnvelope::numStages] { 99, 99, 99, 99 };
    };

    int getAlgorithm() const noexcept                        { return algorithm; }
    const Operator& getOperator (int op) const noexcept      { return operators[op]; }
    double getIncrement (int op) const noexcept              { return increments[op]; }
    float getVelocityGain (int op) const noexcept            { return velocityGains[op]; }
    const QVFMOperatorEnvelope& getRateLevelEnvelope (int op) const noexcept  { return rateLevel[op]; }
    const QVADSREnvelope& getAdsr (int op) const noexcept    { return adsr[op]; }
    bool needsFrequencyUpdate() const noexcept               { return dirty; }

    // How often the increments have been worked out, for tests of the dirty flag.
    int getFrequencyUpdates() const noexcept                 { return frequencyUpdates; }

private:
    template <int Algorithm> float renderSample() noexcept;
    float operatorGain (int op) noexcept;
    void setAlgorithm (int newAlgorithm) noexcept;

    using SampleFunction = float (FM6OperatorOscillator::*)() noexcept;

    Operator operators[numOperators];
    QVADSREnvelope adsr[numOperators];
    QVFMOperatorEnvelope rateLevel[numOperators];
    double phases[numOperators] {};
    double increments[numOperators] {};
    float outputs[numOperators] {};
    float previousOutputs[numOperators] {};
    float velocityGains[numOperators] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    int algorithm = 1;
    SampleFunction sampleFunction = nullptr;
    float velocity = 1.0f;
    float frequency = 440.0f;
    bool dirty = true;
    double sampleRate = 44100.0;
    int frequencyUpdates = 0;
};

#pragma once

class QVVelocityPreprocessor;
struct QVMPECurveSettings;

// What the sampler and its voices read from the processor that owns them: the processor
// sits above the engine, so the voices reach it only through this. Every function is a
// plain read the audio thread may make (no lock, no allocation); the message thread writes
// the values behind them.
class QVSamplerOwner
{
public:
    virtual ~QVSamplerOwner() = default;

    // True while the host renders offline: the streaming then waits for its refills.
    virtual bool isRenderingOffline() const noexcept = 0;

    // The user's own output volume, as a gain.
    virtual float getUserVolume() const noexcept = 0;

    // Whether notes are read as MPE, and the curves that shape their timbre and pressure.
    virtual bool isMpeEnabled() const noexcept = 0;
    virtual QVMPECurveSettings& getMpeCurveSettings() noexcept = 0;

    // The velocity curve every note-on goes through.
    virtual QVVelocityPreprocessor& getVelocityPreprocessor() noexcept = 0;

    // Whether a note picks its zone by its pitch after the tuning rather than by its key.
    virtual bool selectsSamplesByAdjustedTuning() const noexcept = 0;
};

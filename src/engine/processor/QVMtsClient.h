#pragma once

#include <juce_core/juce_core.h>

// A client of an MTS-ESP master: another program that retunes every note of the
// instruments that listen to it. The master is reached through the shared library
// "libMTS.so", loaded at run time by that fixed name from the system's normal library
// search path, never from a path given by a preset, a state or a download. Without that
// library a client does nothing and the instrument keeps its own tuning.
class QVMtsClient
{
public:
    // The master library's entry points. A table of them may also come from elsewhere
    // (a stand-in in tests).
    struct Library
    {
        void (*registerClient)() = nullptr;
        void (*deregisterClient)() = nullptr;
        bool (*hasMaster)() = nullptr;
        const double* (*getTuningTable)() = nullptr;                     // 128 frequencies in Hz
        bool (*useMultiChannelTuning)(char channel) = nullptr;            // optional
        const double* (*getMultiChannelTuningTable)(char channel) = nullptr;   // optional
    };

    // The installed library, or null when it is absent or lacks a required entry point.
    // It is looked for once per process and never unloaded.
    static const Library* getSystemLibrary();

    // A new client is registered with the library at once; with no library it is inert.
    explicit QVMtsClient (const Library* library);

    // Deregisters when that has not been done yet.
    ~QVMtsClient();

    // Leaves the master's list of clients; later calls do nothing.
    void deregister();

    // Whether a library is present and a master is connected. Any thread.
    bool hasMaster() const noexcept;

    // The master's retuning of a note in semitones (12 x log2 of its frequency over the
    // note's twelve-tone equal-tempered frequency), read for MIDI channel 0; 0 without a
    // master or for a frequency that is not a positive number. Any thread.
    double getRetuningInSemitones (int note) const noexcept;

    // The client's own table before a master speaks: twelve-tone equal temperament.
    double getInitialFrequency (int note) const noexcept;
    const juce::String& getScaleName() const noexcept    { return scaleName; }

    bool isRegistered() const noexcept                   { return registered; }

private:
    const Library* library;
    bool registered = false;
    double initialFrequencies[128];
    juce::String scaleName { "12-TET" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMtsClient)
};

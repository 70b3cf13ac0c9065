/*
 * Reads note tunings through function pointers looked up in a shared library. getSystemLibrary
 * fills one table of them per process; a client given that table, or another, registers in its
 * constructor and deregisters at most once. Each retuning query asks the library afresh and
 * compares the frequency with equal temperament, falling back to 0 when a pointer it needs or the
 * table is null.
 */
#include "engine/processor/QVMtsClient.h"

#include <dlfcn.h>

#include <cmath>

namespace
{
    template <typename Function>
    void lookUp (void* handle, const char* name, Function& function)
    {
        function = reinterpret_cast<Function> (dlsym (handle, name));
    }

    double equalTemperedFrequency (int note) noexcept
    {
        return 440.0 * std::exp2 ((note - 69) / 12.0);
    }
}

const QVMtsClient::Library* QVMtsClient::getSystemLibrary()
{
    // The initialiser of a static local runs once even when several threads arrive together. A
    // failed search is remembered as null too, so a library installed later is not seen until the
    // process restarts.
    static const Library* const systemLibrary = []() -> const Library*
    {
        // A bare name: the dynamic loader searches only its usual places.
        auto* handle = dlopen ("libMTS.so", RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return nullptr;

        static Library library;
        lookUp (handle, "MTS_RegisterClient", library.registerClient);
        lookUp (handle, "MTS_DeregisterClient", library.deregisterClient);
        lookUp (handle, "MTS_HasMaster", library.hasMaster);
        lookUp (handle, "MTS_GetTuningTable", library.getTuningTable);
        lookUp (handle, "MTS_UseMultiChannelTuning", library.useMultiChannelTuning);
        lookUp (handle, "MTS_GetMultiChannelTuningTable", library.getMultiChannelTuningTable);

        if (library.registerClient == nullptr || library.deregisterClient == nullptr
            || library.hasMaster == nullptr || library.getTuningTable == nullptr)
        {
            dlclose (handle);
            library = {};
            return nullptr;
        }

        return &library;
    }();

    return systemLibrary;
}

QVMtsClient::QVMtsClient (const Library* libraryToUse)
    : library (libraryToUse)
{
    for (int note = 0; note < 128; ++note)
        initialFrequencies[note] = equalTemperedFrequency (note);

    if (library != nullptr && library->registerClient != nullptr)
    {
        library->registerClient();
        registered = true;
    }
}

QVMtsClient::~QVMtsClient()
{
    deregister();
}

void QVMtsClient::deregister()
{
    if (! registered)
        return;

    // Cleared first, so that the destructor after an explicit deregister finds nothing left to do.
    registered = false;

    if (library->deregisterClient != nullptr)
        library->deregisterClient();
}

bool QVMtsClient::hasMaster() const noexcept
{
    return library != nullptr && library->hasMaster != nullptr && library->hasMaster();
}

double QVMtsClient::getRetuningInSemitones (int note) const noexcept
{
    if (library == nullptr)
        return 0.0;

    const auto key = juce::jlimit (0, 127, note);
    const double* table = nullptr;

    // The two optional entry points are used only together; a null channel table falls through to
    // the single table below.
    if (library->useMultiChannelTuning != nullptr && library->getMultiChannelTuningTable != nullptr
        && library->useMultiChannelTuning (0))
        table = library->getMultiChannelTuningTable (0);

    if (table == nullptr && library->getTuningTable != nullptr)
        table = library->getTuningTable();

    if (table == nullptr)
        return 0.0;

    const auto frequency = table[key];

    if (! (frequency > 0.0) || ! std::isfinite (frequency))
        return 0.0;

    // With key 69 at 432 Hz this gives 12 x log2 (432 / 440), about -0.318 semitones.
    return 12.0 * std::log2 (frequency / equalTemperedFrequency (key));
}

double QVMtsClient::getInitialFrequency (int note) const noexcept
{
    return initialFrequencies[juce::jlimit (0, 127, note)];
}

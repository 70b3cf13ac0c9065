#include "model/QVSamplerSounds.h"

#include "engine/voice/QVMPESampler.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "model/QVSnapshotCompiler.h"

QVSamplerSounds::QVSamplerSounds (QVInstrumentOwner& processorToUse, QVInstrument& instrumentToUse, QVMPESampler& samplerToUse)
    : processor (processorToUse),
      instrument (instrumentToUse),
      sampler (samplerToUse)
{
}

QVSamplerSounds::~QVSamplerSounds()
{
    cancelPendingUpdate();
    stopTimer();

    // Sounds outlive this list when others still hold them: they must not call back.
    const juce::ScopedLock sl (soundListLock);

    for (auto* sound : sounds)
        sound->removeListener (this);

    sounds.clear();
}

//==============================================================================
int QVSamplerSounds::getNumSounds() const
{
    const juce::ScopedLock sl (soundListLock);
    return sounds.size();
}

QVSamplerSound::Ptr QVSamplerSounds::getSound (int index) const
{
    const juce::ScopedLock sl (soundListLock);
    return sounds[index];
}

void QVSamplerSounds::addSound (QVSamplerSound* sound)
{
    if (sound == nullptr)
        return;

    sound->addListener (this);

    {
        const juce::ScopedLock sl (soundListLock);
        sounds.add (sound);
    }

    // The message thread applies the file's facts (its end, its loop) once the file is in,
    // possibly after the loader prepared the zone but before this list listened: the change
    // then told no one, and the zone would join the list unprepared and stay silent. From
    // here on any change is heard; one made before shows as a stale preparation.
    if (sound->getPreloadBlock() != nullptr && ! sound->preparedForPlayback.load())
        prepareSoundCatchingErrors (*sound);

    snapshotNeedsCompiling();
}

void QVSamplerSounds::removeSound (QVSamplerSound* sound)
{
    if (sound == nullptr)
        return;

    // Its players stop at their next block, whichever snapshot they play.
    sound->live->removed = true;
    sound->removeListener (this);

    {
        const juce::ScopedLock sl (soundListLock);
        sounds.removeObject (sound);
    }

    snapshotNeedsCompiling();
}

void QVSamplerSounds::clearAllSounds()
{
    {
        const juce::ScopedLock sl (soundListLock);

        for (auto* sound : sounds)
            sound->removeListener (this);

        sounds.clear();
        ++soundListGeneration;
    }

    snapshotNeedsCompiling();
}

//==============================================================================
bool QVSamplerSounds::playsFromMemory (const QVSamplerSound& sound) const noexcept
{
    // Granular and slice modes need random access to the whole sample.
    return sound.sampleMode.load() != QVSamplerSound::normalMode
        || sound.playbackMode.load() == QVSamplerSound::memoryPlayback
        || (sound.playbackMode.load() == QVSamplerSound::autoPlayback && sampler.sampleEngineMode.load() == ramMode);
}

void QVSamplerSounds::prepareSoundForPlayback (QVSamplerSound& sound)
{
    const auto file = sound.getWaveCacheFile();

    if (playsFromMemory (sound))
    {
        sound.setPreloadSize (0);

        if (file != nullptr && file->loaded && ! file->fullyInMemory)
            file->loadIntoMemory();
    }
    else
    {
        sound.setPreloadSize (juce::jmax (sampler.diskStreamingPreloadBufferSize.load(), sampler.diskStreamingReadBufferSize.load()));

        auto keepCopy = file == nullptr || file->getInMemoryAudio() == nullptr;

        // The copy stays while another zone on the same file plays from memory. The search
        // ends at the first such zone, and does not start without a copy: every zone of a
        // large preset is prepared, and a walk over all zones for each of them made loading
        // grow with the square of the zone count.
        for (auto* group : instrument.groups)
        {
            if (keepCopy)
                break;

            for (auto* other : group->sampleZones)
            {
                if (other != nullptr && other != &sound && playsFromMemory (*other) && other->getWaveCacheFile() == file)
                {
                    keepCopy = true;
                    break;
                }
            }
        }

        if (! keepCopy)
            file->releaseMemory();
    }

    snapshotNeedsCompiling();
}

void QVSamplerSounds::prepareSoundCatchingErrors (QVSamplerSound& sound)
{
    // Running out of memory for one zone's buffers leaves that zone unprepared (it stays
    // silent); it must not end the thread that prepares every zone.
    try
    {
        prepareSoundForPlayback (sound);
    }
    catch (const QVSamplerSound::LoadingError& error)
    {
        QVLogger::getInstance()->logError ("Sample failed to load: " + error.sampleName + " (" + error.message + ")");
    }
}

void QVSamplerSounds::initPreloadBuffers()
{
    sampler.initPreloadBuffers();

    for (auto* group : instrument.groups)
    {
        for (auto* sound : group->sampleZones)
        {
            if (sound == nullptr)
                QVLogger::getInstance()->log (QVLogger::critical, "Init preload buffers was called, but one of the sounds in `synth` was nullptr. This should never happen.");
            else
                prepareSoundCatchingErrors (*sound);
        }
    }

    sampler.preloadBuffersNeedInit = false;
    snapshotNeedsCompiling();
}

void QVSamplerSounds::samplerSoundLoaded (QVSamplerSound* sound)
{
    if (sound == nullptr)
        return;

    const QVSamplerSound::Ptr retained (sound);
    prepareSoundCatchingErrors (*sound);
}

//==============================================================================
void QVSamplerSounds::snapshotNeedsCompiling() noexcept
{
    compileWanted = true;
    triggerAsyncUpdate();
}

void QVSamplerSounds::initPreloadBuffersSoon() noexcept
{
    preloadInitWanted = true;
    triggerAsyncUpdate();
}

void QVSamplerSounds::handleAsyncUpdate()
{
    // A preset being loaded is compiled once, when its load completes (or, should the load
    // end otherwise, when the timer finds it over).
    if (processor.isPresetLoadInProgress())
    {
        startTimer (50);
        return;
    }

    if (preloadInitWanted.exchange (false) && sampler.preloadBuffersNeedInit)
        initPreloadBuffers();

    if (compileWanted)
    {
        if (compilesHeld())
            startTimer (50);
        else
            compileSnapshot();
    }
}

void QVSamplerSounds::timerCallback()
{
    if (processor.isPresetLoadInProgress())
        return;

    if (preloadInitWanted.exchange (false) && sampler.preloadBuffersNeedInit)
        initPreloadBuffers();

    if (compileWanted && compilesHeld())
        return;

    stopTimer();

    if (compileWanted)
        compileSnapshot();
}

void QVSamplerSounds::holdCompilesForLoad (int load) noexcept
{
    compileHoldingLoad = load;
}

void QVSamplerSounds::endCompileHold (int load)
{
    auto holding = load;

    if (compileHoldingLoad.compare_exchange_strong (holding, noLoadHolding) && compileWanted)
        triggerAsyncUpdate();
}

void QVSamplerSounds::compileSnapshot()
{
    // The hold's end compiles it, or lets it be compiled.
    if (compilesHeld())
    {
        compileWanted = true;
        return;
    }

    compileWanted = false;

    juce::ReferenceCountedArray<QVSamplerSound> listed;
    juce::uint32 generation;

    {
        const juce::ScopedLock sl (soundListLock);
        listed = sounds;
        generation = soundListGeneration;
    }

    const QVSnapshotCompiler::Inputs inputs { instrument, listed, [this] (const QVSamplerSound& s) { return ! playsFromMemory (s); },
                                              generation };

    sampler.publishSnapshot (QVSnapshotCompiler::compile (inputs));
    ++snapshotsPublished;
}

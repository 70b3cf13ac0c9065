/*
 * Keeps a zone's enabled flag, key range and audio file in step with its `sample` element.
 * Construction and tree edits both go through applyProperty, which picks the reader for the
 * attribute, and getInheritedProperty finds the value over the sample, its group and `groups`. The
 * audio file comes from the processor's wave cache by its path text, and the zone joins the file's
 * listeners if it is still to load. Listening to groupsTree is enough, as edits of the elements
 * below it arrive there too.
 */
#include "engine/voice/QVSamplerSound.h"

#include "engine/processor/QVAudioProcessor.h"
#include "loading/QVWaveCache.h"
#include "model/QVHelpers.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"

QVSamplerSound::QVSamplerSound (QVAudioProcessor& processorToUse, QVInstrument& instrumentToUse, QVGroup& owningGroup,
                                juce::ValueTree sample, juce::ValueTree& groupElement, juce::ValueTree* groupsElement)
    : processor (processorToUse),
      instrument (instrumentToUse),
      group (&owningGroup),
      sampleTree (std::move (sample)),
      groupTree (groupElement),
      groupsTree (groupsElement != nullptr ? *groupsElement : juce::ValueTree())
{
    groupsTree.removeListener (this);

    applyProperty (QVIdentifiers::enabled, true);
    // Reads both bounds of the range. The path is not applied here, so waveCacheFile stays null
    // until applyProperty is called for it.
    applyProperty (QVIdentifiers::loNote, true);

    groupsTree.addListener (this);
}

QVSamplerSound::~QVSamplerSound()
{
    groupsTree.removeListener (this);

    // The file is counted and can outlive this zone, so the zone leaves its listener list before
    // letting go of it.
    if (waveCacheFile != nullptr)
        waveCacheFile->listeners.remove (this);

    waveCacheFile = nullptr;
}

bool QVSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNotes[midiNoteNumber];
}

juce::var QVSamplerSound::getInheritedProperty (const juce::Identifier& name, bool fromGroup, bool fromGroups,
                                                const juce::var& defaultValue) const
{
    if (! fromGroup || group.load() == nullptr)
        return sampleTree.getProperty (name, defaultValue);

    // Resolved from the widest level inwards, each result being the default for the next: 36 on
    // `groups`, 48 on the group and nothing on the sample gives 48.
    auto fallback = fromGroups ? groupsTree.getProperty (name, defaultValue) : defaultValue;
    fallback = groupTree.getProperty (name, fallback);
    return sampleTree.getProperty (name, fallback);
}

void QVSamplerSound::applyProperty (const juce::Identifier& name, bool inherit)
{
    if (name == QVIdentifiers::enabled)
        enabled = (bool) getInheritedProperty (name, inherit, inherit, true);
    else if (name == QVIdentifiers::loNote || name == QVIdentifiers::hiNote)
        applyNoteRange (inherit);
    else if (name == QVIdentifiers::path)
        applyPath (inherit);
}

void QVSamplerSound::applyNoteRange (bool inherit)
{
    const auto lo = parseNoteValue (getInheritedProperty (QVIdentifiers::loNote, inherit, inherit, 0).toString());
    const auto hi = parseNoteValue (getInheritedProperty (QVIdentifiers::hiNote, inherit, inherit, 127).toString());

    // Only keys 0 to 127 exist, so a wild range in a preset cannot make the set huge.
    const auto first = juce::jmax (lo, 0);
    const auto last = juce::jmin (hi, 127);

    juce::BigInteger notes;

    // Both ends count, so 60 to 72 sets 13 keys. A reversed range, or one outside the keyboard
    // such as 130 to 140, leaves the set empty and the loop below idle.
    if (last >= first)
        notes.setRange (first, last - first + 1, true);

    midiNotes = notes;

    for (int note = first; note <= last; ++note)
        instrument.mappedNotes[note] = true;
}

void QVSamplerSound::applyPath (bool inherit)
{
    const auto text = getInheritedProperty (QVIdentifiers::path, inherit, inherit, juce::String()).toString();

    // The same text means the same file, so neither the cache nor the listener lists are touched.
    if (waveCacheFile != nullptr && waveCacheFile->pathText == text)
        return;

    if (waveCacheFile != nullptr && ! waveCacheFile->loaded)
        waveCacheFile->listeners.remove (this);

    waveCacheFile = text.isNotEmpty() ? processor.getWaveCache().getOrCreateFile (text) : nullptr;

    if (waveCacheFile != nullptr && ! waveCacheFile->loaded)
        waveCacheFile->listeners.add (this);

    sampleName = waveCacheFile != nullptr ? waveCacheFile->resolvedFile.getFileName() : juce::String();
}

void QVSamplerSound::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The sound listens to all of `groups`: only its own sample, its own group and
    // `groups` itself concern it.
    const auto concernsThisSound = (tree == sampleTree && tree.hasType (QVIdentifiers::sample))
                                || (tree == groupTree && tree.hasType (QVIdentifiers::group))
                                || (tree == groupsTree && tree.hasType (QVIdentifiers::groups));

    // The value is looked up anew over the levels, so an edit on the group leaves a zone with its
    // own value unchanged.
    if (concernsThisSound)
        applyProperty (property, property != QVIdentifiers::volume);
}

void QVSamplerSound::waveCacheFileLoaded (QVWaveCacheFile*)
{
    // The zone reads the audio's facts (length, loop points) when its audio is applied;
    // the arrival itself changes nothing here.
}

void QVSamplerSound::detachFromWaveCacheFile()
{
    if (waveCacheFile != nullptr)
        waveCacheFile->listeners.remove (this);
}

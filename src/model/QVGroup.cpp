/*
 * Mirrors one group element of the preset tree as typed values, zones and effect settings. The
 * constructor reads the attributes and makes zones for the sample and oscillator children and
 * settings for the effects; from then on the tree's listener callbacks keep them in step. A
 * changed attribute is read here and then passed to the zones, while changes of children alter the
 * lists and ask the processor's sampler sounds for a new snapshot. Sample zones are also entered
 * in the instrument's sounds under soundLock; oscillator zones have a list of their own, guarded
 * by oscillatorLock.
 */
#include "model/QVGroup.h"

#include "model/QVWaveCache.h"
#include "model/QVEffectSetting.h"
#include "model/QVPresetContext.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "model/QVSamplerSounds.h"

namespace
{
    void logError (const juce::String& message)
    {
        // Without a logger the message is dropped.
        if (auto* logger = QVLogger::getInstance())
            logger->logError (message);
    }

    float readGain (const juce::var& text)
    {
        return (float) juce::jlimit (0.0, 16.0, parseGainValue (text.toString()));
    }
}

QVGroup::QVGroup (QVInstrumentOwner& processorToUse, QVInstrument& instrumentToUse,
                  juce::ValueTree group, juce::ValueTree* groupsElementToUse, int index)
    : processor (&processorToUse),
      instrument (&instrumentToUse),
      groupsElement (groupsElementToUse),
      groupIndex (index),
      groupTree (std::move (group))
{
    // Read before any zone is made, so a zone is handed a group whose values are already set.
    for (const auto* property : { &QVIdentifiers::volume, &QVIdentifiers::groupVolume, &QVIdentifiers::modVolume,
                                  &QVIdentifiers::groupPan, &QVIdentifiers::groupTuning, &QVIdentifiers::tags })
        readProperty (*property);

    groupTree.addListener (this);

    groupEffectsTree = groupTree.getChildWithName (QVIdentifiers::effects);

    if (! groupEffectsTree.isValid())
    {
        groupEffectsTree = juce::ValueTree (QVIdentifiers::effects);
        // The group listens already, so this append comes back through valueTreeChildAdded(),
        // which follows the still empty chain and asks for a snapshot.
        groupTree.appendChild (groupEffectsTree, nullptr);
    }

    // Zones made here load their samples once the whole preset has been read.
    for (int i = 0; i < groupTree.getNumChildren(); ++i)
    {
        auto child = groupTree.getChild (i);

        if (child.hasType (QVIdentifiers::sample))
        {
            auto* zone = sampleZones.add (new QVSamplerSound (*processor, *instrument, *this, child, groupTree, groupsElement));

            const juce::ScopedLock sl (instrument->soundLock);
            instrument->sounds.add (zone);
        }
        else if (child.hasType (QVIdentifiers::oscillator))
        {
            addOscillatorZone (child);
        }
        else if (child.hasType (QVIdentifiers::effects))
        {
            // A group may hold several `effects` elements; their effects form one list in tree
            // order.
            for (const auto& effect : child)
                if (effect.hasType (QVIdentifiers::effect))
                    effectSettings.add (makeEffectSetting (effect));
        }
    }
}

QVGroup::~QVGroup()
{
    groupTree.removeListener (this);

    // Zones are reference-counted and may outlive the group, so each loses its pointer back before
    // the list lets go of it.
    for (auto* zone : sampleZones)
        zone->group = nullptr;

    sampleZones.clear();

    {
        const juce::ScopedLock sl (oscillatorLock);

        for (auto* zone : oscillatorZones)
            zone->group = nullptr;

        oscillatorZones.clear();
    }

    effectSettings.clear();
}

void QVGroup::readProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::volume || name == QVIdentifiers::groupVolume)
    {
        // groupVolume wins over volume, and a change of either reads both again, so removing
        // groupVolume brings volume back.
        volume = readGain (QVNumbers::getProperty (groupTree, QVIdentifiers::groupVolume,
                                                   QVNumbers::getProperty (groupTree, QVIdentifiers::volume, "1")));
    }
    else if (name == QVIdentifiers::modVolume)
    {
        modVolume = readGain (QVNumbers::getProperty (groupTree, QVIdentifiers::modVolume, "1"));
    }
    else if (name == QVIdentifiers::groupPan)
    {
        // The attribute is in percent: -50 becomes -0.5, and 150 is held at 1.
        const auto value = QVNumbers::readFloat (groupTree, QVIdentifiers::groupPan, 0.0f) / 100.0f;

        if (value != pan)
            pan = juce::jlimit (-1.0f, 1.0f, value);
    }
    else if (name == QVIdentifiers::groupTuning)
    {
        const auto value = QVNumbers::readFloat (groupTree, QVIdentifiers::groupTuning, 0.0f);

        // Held to -36..36, so 48 is stored as 36.
        if (value != tuning)
            tuning = juce::jlimit (-36.0f, 36.0f, value);
    }
    else if (name == QVIdentifiers::tags)
    {
        readTags();
    }
}

void QVGroup::readTags()
{
    // The list is rebuilt from the attribute's current text, so an edit replaces the old
    // tags rather than adding to them. Pieces are taken exactly as split, empty ones too.
    juce::StringArray names;
    // Commas inside double quotes do not split, and the quotes stay in the piece. An empty text
    // gives no pieces, and so no tags.
    names.addTokens (groupTree.getProperty (QVIdentifiers::tags, juce::String()).toString(), ",", "\"");

    int count = 0;

    for (const auto& name : names)
    {
        if (count >= maxTags)
            break;

        tagIndices[count++] = instrument->findOrCreateTag (name);
    }

    tagCount = count;
}

void QVGroup::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears of changes inside the children, such as a sample's own attribute;
    // those are neither read nor passed on here.
    if (tree == groupTree && tree.hasType (QVIdentifiers::group))
    {
        readProperty (property);

        // Gains, pan and tuning reach the engine as they are; the tags need a new snapshot.
        if (property == QVIdentifiers::tags)
            processor->getSamplerSounds().snapshotNeedsCompiling();

        // Comes after readProperty(), so a zone that looks at the group finds the new value.
        passOnToZones (tree, property);
    }
}

void QVGroup::passOnToZones (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Counted copies: a zone's change may lead to edits that remove zones.
    const auto samples = sampleZones;

    for (auto* zone : samples)
        zone->valueTreePropertyChanged (tree, property);

    juce::ReferenceCountedArray<QVOscillatorSound> oscillators;

    {
        // The lock covers the copy only, so another thread that needs the list does not wait for
        // the zones' work.
        const juce::ScopedLock sl (oscillatorLock);
        oscillators = oscillatorZones;
    }

    for (auto* zone : oscillators)
        zone->valueTreePropertyChanged (tree, property);
}

void QVGroup::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (child.hasType (QVIdentifiers::effect) && isOwnEffectsElement (parent))
    {
        followEffectChain();
        return;
    }

    // Additions deeper in the tree, such as inside a sample, reach this listener too and end here.
    if (parent != groupTree)
        return;

    if (child.hasType (QVIdentifiers::sample))
    {
        QVSamplerSound::Ptr zone = new QVSamplerSound (*processor, *instrument, *this, child, groupTree, groupsElement);

        // The position counts children of this type only, to keep the zone list in tree order:
        // with children sample, oscillator, sample, the last one goes in at 1.
        const auto position = indexOfChildOfType (QVIdentifiers::sample, groupTree, child);

        if (position < 0)
        {
            logError ("Unable to find newly added sample!!!!");
            zone->group = nullptr;
            return;
        }

        sampleZones.insert (position, zone.get());

        {
            const juce::ScopedLock sl (instrument->soundLock);
            instrument->sounds.add (zone.get());
        }

        // The constructor leaves loading until the whole preset is read; a zone added later has to
        // ask for it here.
        processor->getPresetContext().loadSamplesAsNeeded();
    }
    else if (child.hasType (QVIdentifiers::oscillator))
    {
        addOscillatorZone (child);
    }
    else if (child.hasType (QVIdentifiers::effects))
    {
        followEffectChain();
    }

    processor->getSamplerSounds().snapshotNeedsCompiling();
}

// Shared by the constructor and valueTreeChildAdded(). It asks for no snapshot itself; the latter
// does so afterwards. The zone is built before the lock is taken, which then covers the insertion
// alone.
void QVGroup::addOscillatorZone (juce::ValueTree& oscillator)
{
    QVOscillatorSound::Ptr zone = new QVOscillatorSound (*processor, *instrument, *this, oscillator, groupTree, groupsElement);

    const auto position = indexOfChildOfType (QVIdentifiers::oscillator, groupTree, oscillator);

    if (position < 0)
    {
        logError ("Unable to find newly added oscillator!!!!");
        zone->group = nullptr;
        return;
    }

    const juce::ScopedLock sl (oscillatorLock);
    oscillatorZones.insert (position, zone.get());
}

// The constructor and followEffectChain() both make their settings here, so each one reports a
// change of its type.
std::shared_ptr<QVEffectSetting> QVGroup::makeEffectSetting (const juce::ValueTree& effect)
{
    auto setting = std::make_shared<QVEffectSetting> (processor->getPresetContext(), effect);

    // Another type may need another kind of processor: the chains are made again.
    setting->onTypeChanged = [this] { processor->getSamplerSounds().snapshotNeedsCompiling(); };
    return setting;
}

bool QVGroup::isOwnEffectsElement (const juce::ValueTree& tree) const
{
    // Trees compare by identity, not by content, so an equal-looking `effects` element of another
    // group does not match.
    return tree.hasType (QVIdentifiers::effects) && tree.getParent() == groupTree;
}

// Matches the settings to the tree again after any change of the chain, going through every
// `effects` child in order. The present settings are handed over together with a function that
// makes new ones, and the result replaces the list.
void QVGroup::followEffectChain()
{
    juce::Array<juce::ValueTree> effectsElements;

    for (const auto& child : groupTree)
        if (child.hasType (QVIdentifiers::effects))
            effectsElements.add (child);

    effectSettings = QVInstrument::matchEffectSettings (effectSettings, effectsElements,
                                                        [this] (const juce::ValueTree& effect) { return makeEffectSetting (effect); });
    processor->getSamplerSounds().snapshotNeedsCompiling();
}

// The indices are not needed, since the whole chain is read again. Moving samples or oscillators
// leaves the zone lists as they are, so their order can then differ from the tree's.
void QVGroup::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (isOwnEffectsElement (parent))
        followEffectChain();
}

void QVGroup::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (child.hasType (QVIdentifiers::effect) && isOwnEffectsElement (parent))
    {
        followEffectChain();
        return;
    }

    if (parent != groupTree)
    {
        logError ("valueTreeChildRemoved(): Being notified about someone else's child being removed!");
        return;
    }

    if (child.hasType (QVIdentifiers::sample))
    {
        // The zone is found by its element rather than by counting positions, so a zone
        // list that has fallen out of the children's order still loses the right zone.
        for (int i = 0; i < sampleZones.size(); ++i)
        {
            if (sampleZones.getUnchecked (i)->sampleTree == child)
            {
                // Returns without asking for a snapshot: removeSampleZone() has already told the
                // sampler sounds through removeSound().
                removeSampleZone (i);
                return;
            }
        }

        logError ("valueTreeChildRemoved(): We were just asked to remove a sample that seemingly wasn't in the preset!");
    }
    else if (child.hasType (QVIdentifiers::oscillator))
    {
        removeOscillatorZone (child);
    }
    else if (child.hasType (QVIdentifiers::effects))
    {
        followEffectChain();
    }

    processor->getSamplerSounds().snapshotNeedsCompiling();
}

// Takes a zone out of every list that holds it, and its file out of the cache when no other zone
// uses it. The position must be in range, as the zone is not tested for null.
void QVGroup::removeSampleZone (int position)
{
    // Both are held by counted pointers, so they last to the end of the method, and the file is
    // noted before the zone detaches from it.
    QVSamplerSound::Ptr zone = sampleZones[position];
    QVWaveCacheFile::Ptr file = zone->waveCacheFile;

    zone->detachFromWaveCacheFile();

    // Its sounding players stop, and new notes no longer find it.
    processor->getSamplerSounds().removeSound (zone.get());

    sampleZones.remove (position);

    // A zone left in the instrument's list would be loaded, and so sound, again.
    {
        const juce::ScopedLock sl (instrument->soundLock);
        instrument->sounds.removeObject (zone.get());
    }

    zone->group = nullptr;

    if (file == nullptr)
        return;

    // Zones may share a file. This zone has left sampleZones by now and does not count itself; if
    // two zones use the file, removing the first returns here and removing the second drops the
    // file.
    for (auto* group : instrument->groups)
        for (auto* other : group->sampleZones)
            if (other->waveCacheFile == file)
                return;

    processor->getWaveCache().removeFile (file.get());
}

void QVGroup::removeAllSampleZones()
{
    // Each call shortens the list by one, and taking the last zone spares the others from moving
    // up.
    while (! sampleZones.isEmpty())
        removeSampleZone (sampleZones.size() - 1);
}

void QVGroup::removeAllOscillatorZones()
{
    const juce::ScopedLock sl (oscillatorLock);

    for (auto* zone : oscillatorZones)
    {
        // The flag stops sounding players, as in removeOscillatorZone(). The tree keeps its
        // elements and no snapshot is asked for here.
        zone->live->removed = true;
        zone->group = nullptr;
    }

    oscillatorZones.clear();
}

void QVGroup::removeOscillatorZone (const juce::ValueTree& oscillator)
{
    // Held from the search to the removal, so the position found still belongs to the same zone.
    const juce::ScopedLock sl (oscillatorLock);

    QVOscillatorSound::Ptr zone;
    int position = 0;

    for (; position < oscillatorZones.size(); ++position)
    {
        if (oscillatorZones.getUnchecked (position)->oscillator == oscillator)
        {
            zone = oscillatorZones.getUnchecked (position);
            break;
        }
    }

    // Still null when the loop ran to the end without a match; the list is then left unchanged.
    if (zone == nullptr)
    {
        logError ("removeOscillator(): We were just asked to remove an oscillator that seemingly wasn't in the preset!");
        return;
    }

    // Its sounding players stop at their next block.
    zone->live->removed = true;
    zone->group = nullptr;
    oscillatorZones.remove (position);
}

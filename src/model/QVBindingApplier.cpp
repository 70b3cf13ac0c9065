/*
 * Applies a binding once: the value is translated, then routed by the binding's level, and within
 * it by type, to the elements it targets. The level functions find those elements by index or tags
 * in the instrument's trees and hand them, with the translated value, to the instrument's write
 * functions. Note sequences differ: unless the sequence element itself holds the parameter, they
 * start or stop a player, found by a text key, through the sequence manager. Groups and tags must
 * stand in the same order in the instrument's arrays as in its trees, since one index serves both.
 */
#include "model/QVBindingApplier.h"

#include "model/QVOscillatorSound.h"
#include "engine/processor/QVSequenceManager.h"
#include "engine/processor/QVSequencePlayer.h"
#include "model/QVSamplerSound.h"
#include "model/QVBindingParameterTable.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"

#include <algorithm>
#include <cmath>

namespace
{
    using ParameterTable = QVBindingParameterTable;
    using TargetKind = ParameterTable::TargetKind;

    void log (QVLogger::LogLevel level, const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log (level, message);
    }

    // Both types go the same way at instrument, group, sample, oscillator and tag level. Bus level
    // accepts amp alone, and UI level has a branch for general but none for amp.
    bool isAmpOrGeneral (const QVBinding& binding)
    {
        return binding.type == QVBinding::typeAmp || binding.type == QVBinding::typeGeneral;
    }

    // The index-th child of that type, counting only children of that type.
    juce::ValueTree childOfType (const juce::ValueTree& parent, const juce::Identifier& type, int index)
    {
        if (index < 0)
            return {};

        int count = 0;

        // The type test comes first, so count++ runs only for children of that type. With children
        // effect, note, effect and index 1, the first effect raises the count to 1, the note is
        // passed over, and the second effect is returned.
        for (const auto& child : parent)
            if (child.hasType (type) && count++ == index)
                return child;

        return {};
    }

    // A template, so that it takes whichever container holds the tags: groups and samples pass tag
    // indices with a separate count, oscillators a container with its size(). Entries at or past
    // ownCount are not read.
    template <typename TagContainer>
    bool anyTagIn (const TagContainer& ownTags, int ownCount, const QVBinding::TagList& list)
    {
        for (int i = 0; i < ownCount; ++i)
            if (list.contains (ownTags[i]))
                return true;

        return false;
    }
}

//==============================================================================
QVBindingApplier::QVBindingApplier (QVInstrument& instrumentToUse)
    : instrument (instrumentToUse),
      sequences (instrumentToUse.processor.getSequenceManager())
{
}

// Three outcomes: the identifier the binding carries, a `_uid` already on the element, or a new
// one written there. A binding without a valid element has nowhere to keep a `_uid`, so it falls
// back on its own identifier.
juce::String QVBindingApplier::getStablePlayerKey (const QVBinding& binding)
{
    auto element = binding.tree;

    // A binding read from an element without a key makes up a new one on every read, so
    // that one cannot find the player again; only a key written in the element is kept.
    if (! element.isValid() || element.hasProperty (QVIdentifiers::seqPlayerIdentifier))
        return binding.seqPlayerIdentifier;

    auto uid = element.getProperty (QVIdentifiers::_uid).toString();

    if (uid.isEmpty())
    {
        // Run-time only, outside the undo history, and no unsaved change: the preset
        // writer drops `_` names.
        uid = generateRandomIdentifier();

        if (binding.instrument != nullptr)
        {
            // Saved and put back, not cleared, so that changes already unsaved stay marked while
            // this write adds none.
            const auto wasChanged = binding.instrument->hasUnsavedChanges;
            element.setProperty (QVIdentifiers::_uid, uid, nullptr);
            binding.instrument->hasUnsavedChanges = wasChanged;
        }
        else
        {
            element.setProperty (QVIdentifiers::_uid, uid, nullptr);
        }
    }

    return uid;
}

// The value arrives untranslated. event, note and sampleOffset matter only to note sequences, and
// partialIndex only to oscillator parameters at group and oscillator level.
void QVBindingApplier::apply (const QVBinding& original, const juce::var& value, int event, int note, int sampleOffset,
                              float minValue, float maxValue, int partialIndex)
{
    // Tested before translating, so a disabled binding does not even log.
    if (! original.enabled)
        return;

    const auto t = original.translateValue (static_cast<double> (value), minValue, maxValue);
    log (QVLogger::debug, "Translation: " + value.toString() + " ----> " + t.toString());

    // A write below may re-read the binding's own element; work on a copy that cannot change.
    const QVBinding binding (original);

    switch (binding.level)
    {
        case QVBinding::levelBus:         applyBusLevel (binding, t); break;
        case QVBinding::levelGroup:       applyGroupLevel (binding, t, partialIndex); break;
        case QVBinding::levelInstrument:  applyInstrumentLevel (binding, t, event, note, sampleOffset); break;
        case QVBinding::levelMidi:        applyMidiLevel (binding, t); break;
        case QVBinding::levelOscillator:  applyOscillatorLevel (binding, t, partialIndex); break;
        case QVBinding::levelSample:      applySampleLevel (binding, t); break;
        case QVBinding::levelTag:         applyTagLevel (binding, t); break;
        case QVBinding::levelUi:          applyUiLevel (binding, t); break;
        default: break;
    }
}

//==============================================================================
void QVBindingApplier::forEachTargetEffect (const QVBinding& binding, const juce::ValueTree& effects, const juce::var& t)
{
    if (binding.effectTags.isEmpty())
    {
        // The index counts `effect` children only. When it finds none, the instrument is handed an
        // invalid tree.
        instrument.setEffectParameter (binding, t, childOfType (effects, QVIdentifiers::effect, binding.effectIndex));
        return;
    }

    for (const auto& effect : effects)
        if (effect.hasType (QVIdentifiers::effect)
            && instrument.elementHasAnyTag (effect, binding.effectTags.indices, binding.effectTags.count))
            instrument.setEffectParameter (binding, t, effect);
}

void QVBindingApplier::applyBusLevel (const QVBinding& binding, const juce::var& t)
{
    const auto bus = childOfType (instrument.busesTree, QVIdentifiers::bus, binding.busIndex);

    if (! bus.isValid())
        return;

    if (binding.type == QVBinding::typeAmp)
    {
        instrument.writeBindingTarget (bus, TargetKind::bus, binding, t);
    }
    else if (binding.type == QVBinding::typeEffect)
    {
        // Bus effects are chosen by index only.
        const auto effects = bus.getChildWithName (QVIdentifiers::effects);

        // A bus without `effects` is left as it is, whereas the group level creates the missing
        // element.
        if (effects.isValid())
            instrument.setEffectParameter (binding, t, childOfType (effects, QVIdentifiers::effect, binding.effectIndex));
    }
}

void QVBindingApplier::applyInstrumentLevel (const QVBinding& binding, const juce::var& t, int event, int note, int sampleOffset)
{
    switch (binding.type)
    {
        case QVBinding::typeAmp:
        case QVBinding::typeGeneral:
            // Looked up before writing, because a parameter may be a command instead of an
            // attribute. One with no instrument row does nothing.
            if (const auto* row = ParameterTable::findTarget (binding.parameter, TargetKind::instrument))
            {
                // ALL_NOTES_OFF is the row with this action. It has no attribute, so it must not
                // reach the write below.
                if (row->action == ParameterTable::Action::stopAllNoteSequences)
                    stopAllSequencePlayers();
                else
                    instrument.writeBindingTarget (instrument.groupsTree, TargetKind::instrument, binding, t);
            }
            break;

        case QVBinding::typeEffect:
            forEachTargetEffect (binding, instrument.effectsTree, t);
            break;

        case QVBinding::typeModulator:
            if (binding.modulatorTags.isEmpty())
            {
                // modulatorIndex counts children of any type, unlike effectIndex, which counts
                // `effect` children alone.
                if (binding.modulatorIndex >= 0)
                    instrument.applyModulatorBinding (binding, t, instrument.modulatorsTree.getChild (binding.modulatorIndex));
            }
            else
            {
                for (const auto& modulator : instrument.modulatorsTree)
                    if (instrument.elementHasAnyTag (modulator, binding.modulatorTags.indices, binding.modulatorTags.count))
                        instrument.applyModulatorBinding (binding, t, modulator);
            }
            break;

        case QVBinding::typeNoteSequence:
            applyNoteSequence (binding, t, event, note, sampleOffset);
            break;

        case QVBinding::typeArpeggiator:
            instrument.writeBindingTarget (instrument.arpeggiatorTree, TargetKind::arpeggiator, binding, t);
            break;

        default:
            break;
    }
}

void QVBindingApplier::applyGroupLevel (const QVBinding& binding, const juce::var& t, int partialIndex)
{
    const bool amp = isAmpOrGeneral (binding);
    // Without an index or tags an effect binding stops below, before the loop could create empty
    // `effects` elements in the groups.
    const bool effect = binding.type == QVBinding::typeEffect
                        && (binding.effectIndex >= 0 || ! binding.effectTags.isEmpty());

    if (! amp && ! effect)
        return;

    for (int i = 0; i < instrument.groups.size(); ++i)
    {
        const auto* group = instrument.groups.getUnchecked (i);

        // Index and tags add up: with groupIndex 2 and a tag held by groups 0 and 4, groups 0, 2
        // and 4 are all written.
        if (i != binding.groupIndex && ! anyTagIn (group->tagIndices, group->tagCount, binding.groupTags))
            continue;

        auto element = childOfType (instrument.groupsTree, QVIdentifiers::group, i);

        if (! element.isValid())
            continue;

        if (amp)
        {
            // Sound properties are tried first; a name they do not hold is then tried as an
            // oscillator parameter.
            if (! instrument.applySoundPropertyBinding (binding, t, element, true))
                instrument.setOscillatorParameter (binding, t, element, partialIndex);
        }
        else
        {
            // Created when missing, through the undo manager, so that the new element can be
            // undone too.
            const auto effects = element.getOrCreateChildWithName (QVIdentifiers::effects, instrument.undoManager);
            forEachTargetEffect (binding, effects, t);
        }
    }
}

void QVBindingApplier::applySampleLevel (const QVBinding& binding, const juce::var& t)
{
    if (binding.sampleTags.isEmpty() || ! isAmpOrGeneral (binding))
        return;

    for (auto* group : instrument.groups)
        for (auto* sound : group->sampleZones)
            if (anyTagIn (sound->tags.indices, sound->tags.count, binding.sampleTags))
                instrument.applySoundPropertyBinding (binding, t, sound->sampleTree, false);
}

void QVBindingApplier::applyOscillatorLevel (const QVBinding& binding, const juce::var& t, int partialIndex)
{
    if (binding.oscillatorTags.isEmpty() || ! isAmpOrGeneral (binding))
        return;

    for (auto* group : instrument.groups)
    {
        // Held while the group's oscillators are walked and written, and released before the next
        // group is locked.
        const juce::ScopedLock lock (group->oscillatorLock);

        for (auto* sound : group->oscillatorZones)
        {
            if (! anyTagIn (sound->tags, sound->tags.size(), binding.oscillatorTags))
                continue;

            if (! instrument.applySoundPropertyBinding (binding, t, sound->oscillator, false))
                instrument.setOscillatorParameter (binding, t, sound->oscillator, partialIndex);
        }
    }
}

void QVBindingApplier::applyTagLevel (const QVBinding& binding, const juce::var& t)
{
    if (binding.identifier.isEmpty() || ! isAmpOrGeneral (binding))
        return;

    for (int i = 0; i < instrument.tags.size(); ++i)
    {
        if (instrument.tags.getUnchecked (i)->name == binding.identifier)
        {
            // Tag i of the array stands for child i of tagsTree. The first exact, case-sensitive
            // name match ends the search.
            instrument.writeBindingTarget (instrument.tagsTree.getChild (i), TargetKind::tag, binding, t);
            return;
        }
    }

    log (QVLogger::debug, "Couldn't find tag: " + binding.identifier);
}

// Controls keep their tags as comma-separated text, while the list holds indices into the
// instrument's tags, so the indices are turned into names before comparing. An index outside the
// tags gives null and is passed over.
bool QVBindingApplier::controlMeetsTags (const juce::ValueTree& control, const QVBinding::TagList& list) const
{
    juce::StringArray names;
    names.addTokens (control.getProperty (QVIdentifiers::tags, juce::String()).toString(), ",", "\"");

    for (int i = 0; i < list.count; ++i)
        if (const auto* tag = instrument.tags[list.indices[i]])
            if (names.contains (tag->name))
                return true;

    return false;
}

void QVBindingApplier::applyUiLevel (const QVBinding& binding, const juce::var& t)
{
    const auto& ui = instrument.uiTree;

    if (binding.type == QVBinding::typeControl || binding.type == QVBinding::typeButtonStateBinding)
    {
        const auto tab = ui.getChildWithName (QVIdentifiers::tab);

        if (! tab.isValid())
            return;

        // Targets are gathered before the first write, so a write that alters the tab or a
        // control's tags cannot change which controls are reached.
        juce::Array<juce::ValueTree> controls;

        // An index of 0 or more wins over tags and counts the tab's children of any type.
        if (binding.controlIndex >= 0)
            controls.add (tab.getChild (binding.controlIndex));
        else
            for (const auto& child : tab)
                if (controlMeetsTags (child, binding.controlTags))
                    controls.add (child);

        for (const auto& control : controls)
        {
            // An index past the last child gives an invalid tree, which is dropped here.
            if (! control.isValid())
                continue;

            if (binding.type == QVBinding::typeControl)
                instrument.applyPerformanceElementBinding (binding, t, control);
            else
                instrument.setButtonStateBindingParameter (control, binding, t, binding.stateIndex, binding.bindingIndex);
        }
    }
    else if (binding.type == QVBinding::typeGeneral)
    {
        instrument.writeBindingTarget (ui, TargetKind::uiGeneral, binding, t);
    }
    else if (binding.type == QVBinding::typeKeyboardColor)
    {
        // A missing `keyboard` or an index out of range gives an invalid tree, which then fails
        // the type test.
        const auto color = ui.getChildWithName (QVIdentifiers::keyboard).getChild (binding.colorIndex);

        if (color.hasType (QVIdentifiers::color))
            instrument.writeBindingTarget (color, TargetKind::keyboardColor, binding, t);
    }
}

void QVBindingApplier::applyMidiLevel (const QVBinding& binding, const juce::var& t)
{
    const auto& midi = instrument.midiTree;
    // Invalid when the index is out of range, so the type tests below fail. Velocity bindings do
    // not use it.
    const auto element = midi.getChild (binding.midiElementIndex);

    switch (binding.type)
    {
        case QVBinding::typeCcBinding:
            if (element.hasType (QVIdentifiers::cc))
                instrument.setBindingElementParameter (binding, t, element.getChild (binding.bindingIndex));
            break;

        case QVBinding::typeNote:
            if (element.hasType (QVIdentifiers::note))
                instrument.writeBindingTarget (element, TargetKind::midiNote, binding, t);
            break;

        case QVBinding::typeNoteBinding:
            if (element.hasType (QVIdentifiers::note))
                instrument.setBindingElementParameter (binding, t, element.getChild (binding.bindingIndex));
            break;

        case QVBinding::typeVelocityBinding:
            instrument.setBindingElementParameter (binding, t,
                                                   midi.getChildWithName (QVIdentifiers::velocity).getChild (binding.bindingIndex));
            break;

        default:
            break;
    }
}

//==============================================================================
void QVBindingApplier::stopAllSequencePlayers()
{
    sequences.stopAllPlayers();
}

void QVBindingApplier::applyNoteSequence (const QVBinding& binding, const juce::var& t, int event, int note, int sampleOffset)
{
    if (binding.seqIndex < 0)
        return;

    const auto sequence = childOfType (instrument.noteSequencesTree, QVIdentifiers::sequence, binding.seqIndex);

    if (! sequence.isValid())
        return;

    // A parameter with a sequence row (RATE) only writes the sequence.
    if (ParameterTable::findTarget (binding.parameter, TargetKind::noteSequence) != nullptr)
    {
        instrument.writeBindingTarget (sequence, TargetKind::noteSequence, binding, t);
        return;
    }

    const bool isNoteEvent = event == QVInstrument::eventNoteOn || event == QVInstrument::eventNoteOff;
    // For seqTriggerMidiKey a note-off gives false and any other event true, those from controls
    // included. seqTriggerOn gives true whatever the event, and other behaviours give false.
    const bool startsPlayer = binding.seqTriggerBehavior == QVBinding::seqTriggerOn
                              || (binding.seqTriggerBehavior == QVBinding::seqTriggerMidiKey && event != QVInstrument::eventNoteOff);

    juce::String key;
    int playedNote = 0;

    if (isNoteEvent)
    {
        // Note-on and note-off of one note build the same key, so the release finds the player its
        // press started. Note 60 with sequence 2 gives MIDI_NOTE_60_SEQUENCE_2, and another note
        // gets another key.
        key = "MIDI_NOTE_" + juce::String (note) + "_SEQUENCE_" + juce::String (binding.seqIndex);
        playedNote = note;
    }
    else
    {
        key = getStablePlayerKey (binding);
        const auto fixed = binding.translationValue;
        const double number = fixed.isVoid() ? 0.0 : static_cast<double> (fixed);
        // The fraction is dropped and the note kept within 0 to 127: 60.7 gives 60 and 200 gives
        // 127. NaN and infinity, which have no int value, give 0.
        playedNote = std::isfinite (number) ? juce::jlimit (0, 127, (int) number) : 0;
    }

    // A root note of 0 or more transposes by distance: note 64 with root 60 gives 4, note 57 gives
    // -3. A negative root means the fixed seqTranspose applies.
    const int transpose = binding.seqTransposeWithRootNote >= 0 ? playedNote - binding.seqTransposeWithRootNote
                                                                : binding.seqTranspose;
    const float tracking = binding.seqTrackMidiInputVelocity;
    // Blends full velocity with the translated value: tracking 0 gives 1, tracking 1 gives t, and
    // tracking 0.5 with t at 0.4 gives 0.5 + 0.2 = 0.7.
    const float velocity = (1.0f - tracking) + (float) static_cast<double> (t) * tracking;

    QVSequencePlayer::StartSettings settings;
    settings.transpose = transpose;
    settings.playMode = binding.seqLoopMode;
    settings.startOffset = sampleOffset;
    settings.followGlobalTempo = binding.seqFollowGlobalTempo;
    settings.playbackRate = binding.seqPlaybackRate;
    settings.velocityScale = velocity;

    sequences.triggerSequence (key, startsPlayer, sequence, settings);
}

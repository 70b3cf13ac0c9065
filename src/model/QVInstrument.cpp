#include "model/QVInstrument.h"

#include "engine/processor/QVArpeggiator.h"
#include "engine/processor/QVAudioBusSetting.h"
#include "engine/processor/QVAudioProcessor.h"
#include "engine/processor/QVLimiterProcessor.h"
#include "engine/voice/QVMPESampler.h"
#include "loading/QVFileManager.h"
#include "model/QVBindingApplier.h"
#include "model/QVBindingParameterTable.h"
#include "model/QVEffectSetting.h"
#include "model/QVHelpers.h"
#include "model/QVIdentifiers.h"
#include "model/QVLogger.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
    void log (QVLogger::LogLevel level, const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log (level, message);
    }

    using ParameterTable = QVBindingParameterTable;

    // The identifier of every attribute the parameter table writes, made once (when the
    // first instrument is made) so that a write, on the audio thread too, never goes
    // through the string pool.
    const std::unordered_map<std::string_view, juce::Identifier>& attributeIdentifiers()
    {
        static const auto identifiers = []
        {
            std::unordered_map<std::string_view, juce::Identifier> map;

            for (auto kind = (int) ParameterTable::TargetKind::instrument; kind <= (int) ParameterTable::TargetKind::arpeggiator; ++kind)
                for (const auto& target : ParameterTable::getTargets ((ParameterTable::TargetKind) kind))
                    if (target.attribute != nullptr)
                        map.emplace (target.attribute, juce::Identifier (target.attribute));

            for (int partial = 0; partial < 64; ++partial)
                if (const auto* name = ParameterTable::getHarmonicPartialLevelAttribute (partial))
                    map.emplace (name, juce::Identifier (name));

            return map;
        }();

        return identifiers;
    }

    const juce::Identifier& attributeIdentifier (const char* attribute)
    {
        return attributeIdentifiers().at (attribute);
    }

    // Writes one converted value through the undo manager; a number that is not finite
    // is never stored.
    bool writeAttribute (juce::ValueTree& element, const char* attribute, const juce::var& value,
                         ParameterTable::Conversion conversion, juce::UndoManager* undoManager)
    {
        const auto isNonFinite = [] (const juce::var& v) { return v.isDouble() && ! std::isfinite (static_cast<double> (v)); };

        if (isNonFinite (value))
            return false;

        const auto converted = ParameterTable::convertValue (value, conversion);

        if (isNonFinite (converted))
            return false;

        element.setProperty (attributeIdentifier (attribute), converted, undoManager);
        return true;
    }

    // Whether a number names a loop mode (0 to 4) or a trigger behaviour (0 to 2); text is
    // left for the binding to judge when it reads it.
    bool namesAWord (const juce::var& value, ParameterTable::Conversion conversion)
    {
        if (value.isString() || (conversion != ParameterTable::Conversion::loopModeWord
                                 && conversion != ParameterTable::Conversion::triggerBehaviorWord))
            return true;

        const int highest = conversion == ParameterTable::Conversion::loopModeWord ? (int) QVBinding::seqLoopRandomNoRepeat
                                                                                  : (int) QVBinding::seqTriggerMidiKey;
        const auto number = std::trunc (static_cast<double> (value));
        return number >= 0.0 && number <= (double) highest;
    }

    bool isControl (const juce::ValueTree& tree)
    {
        return tree.hasType (QVIdentifiers::labeledKnobHyphenated) || tree.hasType (QVIdentifiers::labeledKnob)
            || tree.hasType (QVIdentifiers::control) || tree.hasType (QVIdentifiers::drawbars)
            || tree.hasType (QVIdentifiers::button) || tree.hasType (QVIdentifiers::menu)
            || tree.hasType (QVIdentifiers::xyPad);
    }
}

QVInstrument::QVInstrument (QVAudioProcessor& processorToUse, juce::UndoManager* undoManagerToUse, juce::ValueTree preset)
    : processor (processorToUse),
      undoManager (undoManagerToUse),
      presetTree (std::move (preset)),
      velocityBindings (std::make_shared<BindingList>())
{
    attributeIdentifiers();

    presetTree.addListener (this);
    listening = true;
}

QVInstrument::~QVInstrument()
{
    if (listening)
        presetTree.removeListener (this);

    listening = false;

    groups.clear();
    tags.clear();
    busSettings.clear();
}

//==============================================================================
void QVInstrument::ensureTopLevelElements()
{
    globalVolume = 1.0f;
    std::fill (std::begin (mappedNotes), std::end (mappedNotes), false);

    const std::pair<const juce::Identifier*, juce::ValueTree*> topLevel[] {
        { &QVIdentifiers::ui,            &uiTree },
        { &QVIdentifiers::effects,       &effectsTree },
        { &QVIdentifiers::groups,        &groupsTree },
        { &QVIdentifiers::tags,          &tagsTree },
        { &QVIdentifiers::buses,         &busesTree },
        { &QVIdentifiers::midi,          &midiTree },
        { &QVIdentifiers::modulators,    &modulatorsTree },
        { &QVIdentifiers::noteSequences, &noteSequencesTree },
        { &QVIdentifiers::arpeggiator,   &arpeggiatorTree },
    };

    for (const auto& [type, tree] : topLevel)
        *tree = presetTree.getOrCreateChildWithName (*type, undoManager);

    processor.getArpeggiator().setValueTree (arpeggiatorTree);

    const auto style = presetTree.getProperty (QVIdentifiers::limiterStyle, "default").toString().toLowerCase();
    processor.getLimiter().setLimiterStyle (style == "brickwall" ? 1 : 0);
}

void QVInstrument::loadFromValueTree (QVMPESampler& sampler, const juce::ValueTree& newPresetTree)
{
    // Nothing built below should reach this instrument's own callbacks.
    if (listening)
    {
        presetTree.removeListener (this);
        listening = false;
    }

    presetTree = newPresetTree;
    ensureTopLevelElements();

    for (const auto* name : { &QVIdentifiers::globalTuning, &QVIdentifiers::globalPan, &QVIdentifiers::pitchBendRange,
                              &QVIdentifiers::volume, &QVIdentifiers::globalVolume })
        readGlobalProperty (*name);

    auto& fileManager = processor.getFileManager();

    for (const auto& bus : busesTree)
    {
        if (! bus.hasType (QVIdentifiers::bus))
            continue;

        auto setting = std::make_unique<QVAudioBusSetting> (fileManager, undoManager, bus);

        for (int i = 0; i < bus.getNumProperties(); ++i)
        {
            const auto name = bus.getPropertyName (i);
            setting->readProperty (name, bus.getProperty (name));
        }

        for (const auto& effect : setting->effectsTree)
            if (effect.hasType (QVIdentifiers::effect))
                setting->effects.add (std::make_shared<QVEffectSetting> (fileManager, effect));

        setting->busTree.addListener (setting.get());
        busSettings.add (setting.release());
    }

    for (const auto& tag : tagsTree)
    {
        if (! tag.hasType (QVIdentifiers::tag))
            continue;

        const auto name = tag.getProperty (QVIdentifiers::name).toString();
        const auto exists = std::any_of (tags.begin(), tags.end(), [&] (const QVSampleTag* t) { return t->name == name; });

        if (! exists)
            tags.add (new QVSampleTag (tag));
    }

    int groupIndex = 0;

    for (int i = 0; i < groupsTree.getNumChildren(); ++i)
    {
        const auto child = groupsTree.getChild (i);

        if (child.hasType (QVIdentifiers::group))
            groups.add (new QVGroup (processor, sampler, *this, child, &groupsTree, groupIndex++));
    }

    buildControlBindings();
    readMidiBindings();

    for (const auto& effect : effectsTree)
        if (effect.hasType (QVIdentifiers::effect))
            effectSettings.add (std::make_shared<QVEffectSetting> (fileManager, effect));

    presetTree.addListener (this);
    listening = true;
}

void QVInstrument::clear()
{
    ensureTopLevelElements();

    controlBindings.clear();
    groups.clear();
    effectSettings.clear();
    tags.clear();
    busSettings.clear();
    std::fill (std::begin (mappedNotes), std::end (mappedNotes), false);

    {
        const juce::ScopedLock sl (soundLock);
        sounds.clear();
    }

    velocityBindings->clear();
    noteMappings.clear();
    ccBindings.clear();
}

//==============================================================================
void QVInstrument::readGlobalProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::globalPan)
    {
        const auto pan = (float) groupsTree.getProperty (name, 0.0f) / 100.0f;

        if (pan != globalPan.load())
            globalPan = juce::jlimit (-1.0f, 1.0f, pan);
    }
    else if (name == QVIdentifiers::pitchBendRange)
    {
        const auto range = (int) groupsTree.getProperty (name, 2);

        if (range != pitchBendRange.load())
            pitchBendRange = juce::jlimit (0, 48, range);
    }
    else if (name == QVIdentifiers::globalTuning)
    {
        setGlobalTuning ((float) groupsTree.getProperty (name, 0.0f), false);
    }
    else if (name == QVIdentifiers::volume || name == QVIdentifiers::globalVolume)
    {
        const auto text = groupsTree.hasProperty (QVIdentifiers::globalVolume) ? groupsTree[QVIdentifiers::globalVolume]
                                                                               : groupsTree.getProperty (QVIdentifiers::volume, "1");
        globalVolume = (float) juce::jlimit (0.0, 16.0, parseGainValue (text.toString()));
    }
}

void QVInstrument::setGlobalTuning (float semitones, bool writeToTree)
{
    if (semitones == globalTuning.load())
        return;

    const auto tuning = juce::jlimit (-36.0f, 36.0f, semitones);
    globalTuning = tuning;

    if (writeToTree)
        groupsTree.setPropertyExcludingListener (this, QVIdentifiers::globalTuning, (double) tuning, nullptr);
}

//==============================================================================
void QVInstrument::updateMappedNotes()
{
    std::fill (std::begin (mappedNotes), std::end (mappedNotes), false);

    const auto markNotes = [this] (juce::SynthesiserSound& zone)
    {
        for (int note = 0; note < 128; ++note)
            if (zone.appliesToNote (note))
                mappedNotes[note] = true;
    };

    for (auto* group : groups)
    {
        for (auto* zone : group->sampleZones)
            if (zone->enabled)
                markNotes (*zone);

        const juce::ScopedLock sl (group->oscillatorLock);

        for (auto* zone : group->oscillatorZones)
            if (zone->enabled)
                markNotes (*zone);
    }

    for (const auto& mapping : noteMappings)
        if (mapping->enabled)
            for (int note = juce::jmax (0, mapping->loNote); note <= juce::jmin (127, mapping->hiNote); ++note)
                mappedNotes[note] = true;
}

juce::ReferenceCountedObjectPtr<QVSamplerSound> QVInstrument::findSoundForTree (const juce::ValueTree& sampleTree) const
{
    for (auto* group : groups)
        for (auto* zone : group->sampleZones)
            if (zone->sampleTree == sampleTree)
                return zone;

    return nullptr;
}

//==============================================================================
int QVInstrument::findOrCreateTag (const juce::String& name)
{
    for (int i = 0; i < tags.size(); ++i)
        if (tags.getUnchecked (i)->name == name)
            return i;

    juce::ValueTree tag (QVIdentifiers::tag);
    tag.setProperty (QVIdentifiers::name, name, nullptr);
    tag.setProperty (QVIdentifiers::volume, 1, nullptr);
    tagsTree.appendChild (tag, nullptr);

    tags.add (new QVSampleTag (tag));
    return tags.size() - 1;
}

juce::StringArray QVInstrument::splitTagNames (const juce::ValueTree& element)
{
    juce::StringArray names;
    names.addTokens (element.getProperty (QVIdentifiers::tags, juce::String()).toString(), ",", "\"");
    return names;
}

bool QVInstrument::elementHasAnyTag (const juce::ValueTree& element, const int* tagIndices, int count) const
{
    const auto names = splitTagNames (element);

    for (int i = 0; i < count; ++i)
        if (const auto* tag = tags[tagIndices[i]])
            for (const auto& name : names)
                if (name.trim() == tag->name)
                    return true;

    return false;
}

bool QVInstrument::elementHasBindingTag (const juce::ValueTree& element, const QVBinding& binding) const
{
    const auto names = splitTagNames (element);

    for (int i = 0; i < binding.tags.count; ++i)
        if (const auto* tag = tags[binding.tags.indices[i]])
            if (names.contains (tag->name))
                return true;

    return false;
}

//==============================================================================
void QVInstrument::buildControlBindings()
{
    controlBindings.clear();

    const auto tab = uiTree.getChildWithName (QVIdentifiers::tab);

    if (! tab.isValid())
        return;

    for (int position = 0; position < tab.getNumChildren(); ++position)
    {
        auto child = tab.getChild (position);
        child.setPropertyExcludingListener (this, QVIdentifiers::_index, position, nullptr);

        auto list = std::make_shared<BindingList>();

        if (child.hasType (QVIdentifiers::labeledKnobHyphenated) || child.hasType (QVIdentifiers::labeledKnob)
            || child.hasType (QVIdentifiers::control) || child.hasType (QVIdentifiers::drawbars))
        {
            const auto minimum = (double) child.getProperty (QVIdentifiers::minValue, 0.0);
            const auto maximum = (double) child.getProperty (QVIdentifiers::maxValue, 1.0);

            for (const auto& element : child)
            {
                if (! element.hasType (QVIdentifiers::binding))
                    continue;

                auto* binding = list->add (new QVBinding (*this));
                binding->setValueTree (element);
                binding->inputMin = minimum;
                binding->inputMax = maximum;
            }
        }

        controlBindings[position] = std::move (list);
    }
}

void QVInstrument::readMidiBindings()
{
    const auto addBindings = [this] (const juce::ValueTree& element, BindingList& list)
    {
        for (const auto& child : element)
        {
            if (child.hasType (QVIdentifiers::binding))
            {
                auto* binding = list.add (new QVBinding (*this));
                binding->setValueTree (child);
                binding->inputMin = 0.0;
                binding->inputMax = 1.0;
            }
        }
    };

    if (velocityBindings == nullptr)
        velocityBindings = std::make_shared<BindingList>();

    velocityBindings->clear();
    ccBindings.clear();
    noteMappings.clear();

    for (const auto& child : midiTree)
    {
        if (child.hasType (QVIdentifiers::velocity))
        {
            addBindings (child, *velocityBindings);
        }
        else if (child.hasType (QVIdentifiers::cc))
        {
            const auto number = (double) child.getProperty (QVIdentifiers::number, 0.0);

            if (number < 0.0 || number > 127.0)
            {
                const auto message = "Invalid CC Number " + juce::String (number) + " in MIDI bindings.";
                processor.getFileManager().addPresetIssue (message, 1);
                log (QVLogger::debug, message);
                continue;
            }

            auto list = std::make_shared<BindingList>();
            addBindings (child, *list);
            ccBindings[(int) number] = std::move (list);
        }
        else if (child.hasType (QVIdentifiers::note))
        {
            readNoteMapping (child);
        }
    }
}

void QVInstrument::readNoteMapping (const juce::ValueTree& note)
{
    const auto noteText = note.getProperty (QVIdentifiers::note).toString();
    const auto swallowNotes = (bool) note.getProperty (QVIdentifiers::swallowNotes, false);
    const auto enabled = (bool) note.getProperty (QVIdentifiers::enabled, true);
    const auto eventType = note.getProperty (QVIdentifiers::eventType, "any").toString();

    const auto reportIssue = [this] (const juce::String& message)
    {
        processor.getFileManager().addPresetIssue (message, 1);
        log (QVLogger::debug, message);
    };

    if (! juce::StringArray { "note_on", "note_off", "any", "first_note_on", "last_note_off" }.contains (eventType))
    {
        reportIssue ("Invalid eventType " + eventType + " in MIDI bindings.");
        return;
    }

    juce::StringArray pieces;
    pieces.addTokens (noteText, "-", "");

    const auto loNote = parseNoteValue (pieces.size() >= 2 ? pieces[0] : noteText);
    const auto hiNote = parseNoteValue (pieces.size() >= 2 ? pieces[1] : noteText);

    if (! juce::isPositiveAndBelow (loNote, 128) || ! juce::isPositiveAndBelow (hiNote, 128))
    {
        reportIssue ("Invalid MIDI Note " + noteText + " in MIDI bindings.");
        return;
    }

    std::shared_ptr<MIDINoteMapping> mapping;
    auto isNew = true;

    if (note.hasProperty (QVIdentifiers::_uid))
    {
        const auto uid = note.getProperty (QVIdentifiers::_uid).toString();

        for (const auto& existing : noteMappings)
        {
            if (existing->uid == uid)
            {
                mapping = existing;
                isNew = false;
                break;
            }
        }
    }

    if (mapping == nullptr)
    {
        mapping = std::make_shared<MIDINoteMapping>();
        mapping->uid = generateRandomIdentifier();
        juce::ValueTree (note).setProperty (QVIdentifiers::_uid, mapping->uid, nullptr);
    }

    mapping->bindings.clear();

    for (const auto& child : note)
    {
        if (child.hasType (QVIdentifiers::binding))
        {
            auto* binding = mapping->bindings.add (new QVBinding (*this));
            binding->setValueTree (child);
            binding->inputMin = 0.0;
            binding->inputMax = 1.0;
        }
    }

    mapping->onNoteOn = eventType == "note_on" || eventType == "any";
    mapping->onNoteOff = eventType == "note_off" || eventType == "any";
    mapping->onFirstNoteOn = eventType == "first_note_on";
    mapping->onLastNoteOff = eventType == "last_note_off";
    mapping->loNote = loNote;
    mapping->hiNote = hiNote;
    mapping->swallowNotes = swallowNotes;
    mapping->enabled = enabled;

    if (isNew)
        noteMappings.push_back (std::move (mapping));

    updateMappedNotes();
}

std::shared_ptr<QVInstrument::BindingList> QVInstrument::getBindingsForCc (int number, bool create)
{
    if (const auto found = ccBindings.find (number); found != ccBindings.end())
        return found->second;

    auto list = std::make_shared<BindingList>();

    if (create)
        ccBindings[number] = list;

    return list;
}

//==============================================================================
void QVInstrument::setEffectParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree effect)
{
    if (! effect.hasType (QVIdentifiers::effect))
        return;

    const auto type = effect.getProperty (QVIdentifiers::type).toString();

    if (const auto* target = ParameterTable::findTarget (binding.parameter, ParameterTable::TargetKind::effect, type))
        if (target->action == ParameterTable::Action::write)
            writeAttribute (effect, target->attribute, value, target->conversion, undoManager);
}

bool QVInstrument::setOscillatorParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree element, int partialIndex)
{
    const auto* target = ParameterTable::findTarget (binding.parameter, ParameterTable::TargetKind::oscillator);

    if (target == nullptr || ! element.isValid())
        return false;

    switch (target->action)
    {
        case ParameterTable::Action::write:
            return writeAttribute (element, target->attribute, value, target->conversion, undoManager);

        case ParameterTable::Action::writeHarmonicPartialOfIndex:
            if (const auto* attribute = ParameterTable::getHarmonicPartialLevelAttribute (partialIndex))
                return writeAttribute (element, attribute, value, ParameterTable::Conversion::asIs, undoManager);

            return false;

        case ParameterTable::Action::stopAllNoteSequences:
            break;
    }

    return false;
}

void QVInstrument::setBindingElementParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree target)
{
    if (! target.isValid() || ! target.hasType (QVIdentifiers::binding))
        return;

    if (const auto* row = ParameterTable::findTarget (binding.parameter, ParameterTable::TargetKind::bindingElement))
        if (row->action == ParameterTable::Action::write && namesAWord (value, row->conversion))
            writeAttribute (target, row->attribute, value, row->conversion, undoManager);
}

void QVInstrument::setButtonStateBindingParameter (juce::ValueTree button, const QVBinding& binding, const juce::var& value,
                                                   int stateIndex, int bindingIndex)
{
    if (! button.hasType (QVIdentifiers::button))
        return;

    // Indices out of range give invalid elements, which write nothing.
    const auto state = button.getChild (stateIndex);

    if (state.hasType (QVIdentifiers::state))
        setBindingElementParameter (binding, value, state.getChild (bindingIndex));
}

//==============================================================================
void QVInstrument::applyBinding (const QVBinding& binding, const juce::var& value, int event, int note, int sampleOffset,
                                 float minValue, float maxValue, int partialIndex)
{
    // A binding may write a control whose own bindings write back into the first one;
    // the listeners that re-apply a control's bindings would then recurse without end.
    // Each binding element is applied at most once per call chain, and the chain itself
    // is bounded for bindings that have no element.
    static constexpr int maxApplicationDepth = 32;

    if (binding.tree.isValid() && bindingsBeingApplied.contains (binding.tree))
    {
        log (QVLogger::warning, "Binding cycle stopped: a binding is already being applied");
        return;
    }

    if (bindingApplicationDepth >= maxApplicationDepth)
    {
        log (QVLogger::warning, "Binding cycle stopped: too many nested binding applications");
        return;
    }

    ++bindingApplicationDepth;

    if (binding.tree.isValid())
        bindingsBeingApplied.add (binding.tree);

    QVBindingApplier (*this).apply (binding, value, event, note, sampleOffset, minValue, maxValue, partialIndex);

    if (binding.tree.isValid())
        bindingsBeingApplied.removeFirstMatchingValue (binding.tree);

    --bindingApplicationDepth;
}

bool QVInstrument::writeBindingTarget (juce::ValueTree element, ParameterTable::TargetKind kind, const QVBinding& binding,
                                       const juce::var& value, juce::StringRef elementType)
{
    if (! element.isValid())
        return false;

    if (const auto* row = ParameterTable::findTarget (binding.parameter, kind, elementType))
        if (row->action == ParameterTable::Action::write)
            return writeAttribute (element, row->attribute, value, row->conversion, undoManager);

    return false;
}

bool QVInstrument::applySoundPropertyBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element,
                                              bool isGroupElement)
{
    const auto kind = isGroupElement ? ParameterTable::TargetKind::group : ParameterTable::TargetKind::sampleOrOscillator;
    const auto* row = ParameterTable::findTarget (binding.parameter, kind);

    if (row == nullptr)
        return false;

    if (row->action == ParameterTable::Action::write && element.isValid())
        writeAttribute (element, row->attribute, value, row->conversion, undoManager);

    return true;
}

void QVInstrument::applyModulatorBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element)
{
    writeBindingTarget (element, ParameterTable::TargetKind::modulator, binding, value, element.getType().toString());
}

void QVInstrument::applyPerformanceElementBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element)
{
    writeBindingTarget (element, ParameterTable::TargetKind::uiControl, binding, value, element.getType().toString());
}

//==============================================================================
void QVInstrument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    hasUnsavedChanges = true;

    if (isControl (tree))
        return;   // Applying a control's bindings is the binding code's work.

    if (tree == groupsTree)
        readGlobalProperty (property);
    else if (tree.hasType (QVIdentifiers::note) && property == QVIdentifiers::enabled && tree.getParent() == midiTree)
        readNoteMapping (tree);
}

void QVInstrument::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    hasUnsavedChanges = true;

    if (parent.hasType (QVIdentifiers::cc) && child.hasType (QVIdentifiers::binding))
    {
        const auto number = (int) parent.getProperty (QVIdentifiers::number);

        if (! juce::isPositiveAndBelow (number, 128))
        {
            log (QVLogger::error, "QVInstrument::valueTreeChildAdded just received a call to add a <cc> element with a bad controller number: "
                                      + juce::String (number));
            return;
        }

        auto* binding = getBindingsForCc (number, true)->add (new QVBinding (*this));
        binding->setValueTree (child);
        binding->inputMin = 0.0;
        binding->inputMax = 1.0;
        return;
    }

    if (child.hasType (QVIdentifiers::group))
    {
        const auto index = groupsTree.indexOf (child);

        if (index < 0)
            return;

        // The group objects stay in the order of the group elements, whatever other
        // children `groups` may hold.
        int position = 0;

        for (int i = 0; i < index; ++i)
            if (groupsTree.getChild (i).hasType (QVIdentifiers::group))
                ++position;

        groups.insert (position, new QVGroup (processor, processor.getSampler(), *this, child, &groupsTree, index));
    }
}

void QVInstrument::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    hasUnsavedChanges = true;

    if (parent.hasType (QVIdentifiers::cc))
    {
        readMidiBindings();
        return;
    }

    if (child.hasType (QVIdentifiers::group))
    {
        for (int i = 0; i < groups.size(); ++i)
        {
            if (auto* group = groups.getUnchecked (i); group->groupTree == child)
            {
                // Its sample zones leave the sampler too, or they would go on sounding.
                group->removeAllSampleZones();
                groups.remove (i);
                break;
            }
        }
    }
    else if (parent.hasType (QVIdentifiers::velocity))
    {
        readMidiBindings();
    }
}

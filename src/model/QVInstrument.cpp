/*
 * Turns a preset's element tree into live objects such as groups, tags, buses, effect settings and
 * bindings, and keeps them in step while the tree is edited. loadFromValueTree appends to the
 * lists, so clear has to run before a second load; afterwards the tree callbacks decide what is
 * rebuilt. A control's change goes straight to applyBinding, which writes converted values back
 * into tree attributes. MIDI notes read published tables instead: they trigger sequences directly
 * and queue other writes, which drainBindingWrites applies from the timer. presetGeneration ties a
 * queued write to the preset it was made for.
 */
#include "model/QVInstrument.h"

#include "engine/processor/QVArpeggiator.h"
#include "model/QVAudioBusSetting.h"
#include "engine/processor/QVLimiterProcessor.h"
#include "engine/processor/QVSequenceManager.h"
#include "engine/voice/QVMPESampler.h"
#include "model/QVSamplerSounds.h"
#include "model/QVBindingApplier.h"
#include "model/QVBindingParameterTable.h"
#include "model/QVEffectSetting.h"
#include "model/QVPresetContext.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <string_view>
#include <utility>

namespace
{
    void logInstrument (QVLogger::LogLevel level, const juce::String& message)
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
        // The keys are string_views onto the table's own strings and copy nothing, so those
        // strings must live as long as this map. The loop runs over the enum from instrument to
        // arpeggiator; a target kind placed outside that span would have no identifiers here, and
        // attributeIdentifier would throw when one of its attributes is written.
        static const auto identifiers = []
        {
            std::unordered_map<std::string_view, juce::Identifier> map;

            for (auto kind = (int) ParameterTable::TargetKind::instrument; kind <= (int) ParameterTable::TargetKind::arpeggiator; ++kind)
                for (const auto& target : ParameterTable::getTargets ((ParameterTable::TargetKind) kind))
                    if (target.attribute != nullptr)
                        map.emplace (target.attribute, juce::Identifier (target.attribute));

            // Partial levels are looked up by number and not through a row's attribute, so they
            // are added separately. setOscillatorParameter writes them through the same map and
            // needs them here. Numbers without a name give null and are skipped.
            for (int partial = 0; partial < 64; ++partial)
                if (const auto* name = ParameterTable::getHarmonicPartialLevelAttribute (partial))
                    map.emplace (name, juce::Identifier (name));

            return map;
        }();

        return identifiers;
    }

    // Uses at(), which throws for an unknown name, so callers may pass only attribute names that
    // come from the parameter table or from its partial-level lookup.
    const juce::Identifier& attributeIdentifier (const char* attribute)
    {
        return attributeIdentifiers().at (attribute);
    }

    // Writes one converted value through the undo manager; a number that is not finite
    // is never stored.
    bool writeAttribute (juce::ValueTree& element, const char* attribute, const juce::var& value,
                         ParameterTable::Conversion conversion, juce::UndoManager* undoManager)
    {
        // The check runs twice, on the value as given and on the converted one, because a
        // conversion can turn a finite number into an infinite one. Only doubles are tested; text
        // and integers go on to the conversion. On false the attribute keeps its former value.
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
        // The fraction is cut off before the range check, so 4.7 counts as loop mode 4 and 5.0 is
        // refused. A NaN fails both comparisons and is refused too.
        const auto number = std::trunc (static_cast<double> (value));
        return number >= 0.0 && number <= (double) highest;
    }

    // The control types whose bindings are direct children and which hold a single `value`.
    // makeControlBindingList and applyControlChange both rely on this, so a type added here gets a
    // binding list as well as the reaction to its value.
    bool isKnobLike (const juce::ValueTree& tree)
    {
        return tree.hasType (QVIdentifiers::labeledKnobHyphenated) || tree.hasType (QVIdentifiers::labeledKnob)
            || tree.hasType (QVIdentifiers::control);
    }

    // The drawbar number of a `levelN` attribute name (level1 gives 0); -1 for any other.
    int drawbarIndexOf (const juce::Identifier& name)
    {
        const auto text = name.toString();
        // Text without a number after "level" reads as 0 and so gives -1, as does level0; callers
        // treat a negative result as not being a drawbar.
        return text.startsWith ("level") ? text.substring (5).getIntValue() - 1 : -1;
    }

    // Decides in valueTreePropertyChanged whether a change goes to applyControlChange. A control
    // type left out here would have its value stored in the tree without its bindings being
    // applied.
    bool isControl (const juce::ValueTree& tree)
    {
        return tree.hasType (QVIdentifiers::labeledKnobHyphenated) || tree.hasType (QVIdentifiers::labeledKnob)
            || tree.hasType (QVIdentifiers::control) || tree.hasType (QVIdentifiers::drawbars)
            || tree.hasType (QVIdentifiers::button) || tree.hasType (QVIdentifiers::menu)
            || tree.hasType (QVIdentifiers::xyPad);
    }
}

QVInstrument::QVInstrument (QVInstrumentOwner& processorToUse, juce::UndoManager* undoManagerToUse, juce::ValueTree preset)
    : processor (processorToUse),
      undoManager (undoManagerToUse),
      presetTree (std::move (preset)),
      velocityBindings (std::make_shared<BindingList>())
{
    // Fills the identifier map now, so that its first use, which allocates and goes through the
    // string pool, does not fall on the audio thread. The first tables are published here as well,
    // because getMidiBindingTables dereferences what it finds even before a preset is loaded.
    attributeIdentifiers();
    publishMidiBindingTables();

    presetTree.addListener (this);
    listening = true;

    // Stays on the member, whichever preset's element it is later given.
    groupsTree.addListener (&groupsListener);
    drainPace.start (*this);
}

QVInstrument::~QVInstrument()
{
    // The timer stops first so that no drain runs on a half-destroyed instrument. The listeners go
    // next, since their callbacks walk the lists cleared below. The groups are cleared by hand
    // because they hold a reference to this instrument and a pointer to groupsTree, both of which
    // must still exist while they are destroyed.
    drainPace.stop (*this);
    groupsTree.removeListener (&groupsListener);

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

    // Missing elements are created, so the code after this can read the nine tree members without
    // testing whether the preset wrote them. The arpeggiator is given its element below for the
    // same reason: it is a different element for each preset.
    for (const auto& [type, tree] : topLevel)
        *tree = presetTree.getOrCreateChildWithName (*type, undoManager);

    processor.getArpeggiator().setValueTree (arpeggiatorTree);

    const auto style = presetTree.getProperty (QVIdentifiers::limiterStyle, "default").toString().toLowerCase();
    // The comparison ignores case, and a missing or unknown style gives 0, the same as "default".
    processor.getLimiter().setLimiterStyle (style == "brickwall" ? 1 : 0);
}

void QVInstrument::loadFromValueTree (const juce::ValueTree& newPresetTree)
{
    // Nothing built below should reach this instrument's own callbacks.
    if (listening)
    {
        presetTree.removeListener (this);
        listening = false;
    }

    presetTree = newPresetTree;
    ensureTopLevelElements();

    // The new preset's values that are no finite numbers are named, even where an earlier
    // preset had the same ones.
    QVNumbers::forgetReported();

    // Both volume names lead to the same branch of readGlobalProperty, which looks at the two
    // attributes together, so reading them in turn gives the same gain twice. This has to follow
    // ensureTopLevelElements, which points groupsTree at the new preset.
    for (const auto* name : { &QVIdentifiers::globalTuning, &QVIdentifiers::globalPan, &QVIdentifiers::pitchBendRange,
                              &QVIdentifiers::volume, &QVIdentifiers::globalVolume })
        readGlobalProperty (*name);

    auto& fileManager = processor.getPresetContext();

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
                setting->effects.add (makeEffectSetting (effect));

        // The listener is added after the attributes and effects have been read, so the setting
        // gets no callbacks while it is being filled. The array takes ownership on the next line;
        // until then the unique_ptr holds the setting.
        setting->busTree.addListener (setting.get());
        busSettings.add (setting.release());
    }

    for (const auto& tag : tagsTree)
    {
        if (! tag.hasType (QVIdentifiers::tag))
            continue;

        const auto name = tag.getProperty (QVIdentifiers::name).toString();
        // The first `tag` element with a name wins and later ones with the same name get no
        // object, since lookups go by name. Tags are read before the groups, so a findOrCreateTag
        // call made while a group is built finds the preset's own tag instead of appending a new
        // one.
        const auto exists = std::any_of (tags.begin(), tags.end(), [&] (const QVSampleTag* t) { return t->name == name; });

        if (! exists)
            tags.add (new QVSampleTag (tag));
    }

    int groupIndex = 0;

    for (int i = 0; i < groupsTree.getNumChildren(); ++i)
    {
        const auto child = groupsTree.getChild (i);

        if (child.hasType (QVIdentifiers::group))
            groups.add (new QVGroup (processor, *this, child, &groupsTree, groupIndex++));
    }

    // Runs after the groups exist because it also applies the drawbar levels at once, and those
    // writes can reach a live object only if it has been built.
    buildControlBindings();
    readMidiBindings();

    for (const auto& effect : effectsTree)
        if (effect.hasType (QVIdentifiers::effect))
            effectSettings.add (makeEffectSetting (effect));

    presetTree.addListener (this);
    listening = true;
}

std::shared_ptr<QVEffectSetting> QVInstrument::makeEffectSetting (const juce::ValueTree& effect)
{
    auto setting = std::make_shared<QVEffectSetting> (processor.getPresetContext(), effect);

    // Another type may need another kind of processor: the chains are made again.
    setting->onTypeChanged = [this] { processor.getSamplerSounds().snapshotNeedsCompiling(); };
    return setting;
}

// Builds the list in the order of the elements and reuses the setting that already belongs to an
// element, so a moved effect keeps its object and whatever state that object holds. Trees are
// compared by identity, not by content. With settings for A and B and elements B and C, the result
// is the old B followed by a new C; A is left out.
juce::Array<std::shared_ptr<QVEffectSetting>>
    QVInstrument::matchEffectSettings (const juce::Array<std::shared_ptr<QVEffectSetting>>& current,
                                       const juce::Array<juce::ValueTree>& effectsElements,
                                       const std::function<std::shared_ptr<QVEffectSetting> (const juce::ValueTree&)>& make)
{
    juce::Array<std::shared_ptr<QVEffectSetting>> matched;

    for (const auto& effects : effectsElements)
    {
        for (const auto& effect : effects)
        {
            if (! effect.hasType (QVIdentifiers::effect))
                continue;

            const auto found = std::find_if (current.begin(), current.end(),
                                             [&effect] (const std::shared_ptr<QVEffectSetting>& s) { return s->effectTree == effect; });
            matched.add (found != current.end() ? *found : make (effect));
        }
    }

    return matched;
}

// Returns true when the chain belongs to the instrument or to one of its buses. A group's
// `effects` element gives false and changes nothing here, so the callbacks go on to their other
// cases. Any change in a chain asks for a new snapshot, since the one now playing was made from
// the old list.
bool QVInstrument::followEffectChain (const juce::ValueTree& effects)
{
    if (! effects.hasType (QVIdentifiers::effects))
        return false;

    const auto make = [this] (const juce::ValueTree& effect) { return makeEffectSetting (effect); };

    if (effects == effectsTree)
    {
        effectSettings = matchEffectSettings (effectSettings, { effectsTree }, make);
    }
    else
    {
        const auto found = std::find_if (busSettings.begin(), busSettings.end(),
                                         [&effects] (const QVAudioBusSetting* bus) { return bus->effectsTree == effects; });

        if (found == busSettings.end())
            return false;

        (*found)->effects = matchEffectSettings ((*found)->effects, { effects }, make);
    }

    processor.getSamplerSounds().snapshotNeedsCompiling();
    return true;
}

// Empties what loadFromValueTree appends to. ensureTopLevelElements runs first, so the tree
// members refer to elements of the current preset and the globals it sets are back at their
// defaults even if no load follows.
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
    laterTabControlBindings.clear();

    // Writes the previous preset's notes queued are not applied to the next one.
    ++presetGeneration;
    publishMidiBindingTables();
}

//==============================================================================
void QVInstrument::readGlobalProperty (const juce::Identifier& name)
{
    if (name == QVIdentifiers::globalPan)
    {
        // The attribute is a percentage: -50 becomes -0.5, and 250 becomes 2.5 and is then limited
        // to 1.0. The limit is applied after the comparison, so an out-of-range value just stores
        // the same limited number again.
        const auto pan = QVNumbers::readFloat (groupsTree, name, 0.0f) / 100.0f;

        if (pan != globalPan.load())
            globalPan = juce::jlimit (-1.0f, 1.0f, pan);
    }
    else if (name == QVIdentifiers::pitchBendRange)
    {
        const auto range = QVNumbers::readInt (groupsTree, name, 2);

        if (range != pitchBendRange.load())
            pitchBendRange = juce::jlimit (0, 48, range);
    }
    else if (name == QVIdentifiers::globalTuning)
    {
        setGlobalTuning (QVNumbers::readFloat (groupsTree, name, 0.0f), false);
    }
    else if (name == QVIdentifiers::volume || name == QVIdentifiers::globalVolume)
    {
        // globalVolume is preferred, then volume, then "1", whichever of the two names changed.
        // The value is handled as text because parseGainValue does the reading; its result is kept
        // between 0 and 16.
        const auto text = QVNumbers::getProperty (groupsTree, QVIdentifiers::globalVolume,
                                                  QVNumbers::getProperty (groupsTree, QVIdentifiers::volume, "1"));
        globalVolume = (float) juce::jlimit (0.0, 16.0, parseGainValue (text.toString()));
    }
}

void QVInstrument::setGlobalTuning (float semitones, bool writeToTree)
{
    if (semitones == globalTuning.load())
        return;

    const auto tuning = juce::jlimit (-36.0f, 36.0f, semitones);
    globalTuning = tuning;

    // Leaves out only this object's own callback, since globalTuning is set already.
    // groupsListener is a separate listener and still hears the write, which is how the change
    // reaches the zones. readGlobalProperty passes false because its value has just come from the
    // tree.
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

// Compares elements by identity, so a copy of a `sample` element with the same attributes finds
// nothing. The result shares ownership, which keeps the zone alive even if it leaves its group
// meanwhile.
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
    processor.getSamplerSounds().snapshotNeedsCompiling();
    return tags.size() - 1;
}

juce::StringArray QVInstrument::splitTagNames (const juce::ValueTree& element)
{
    juce::StringArray names;
    // Commas split the text except inside double quotes, so a quoted name may contain a comma. An
    // element without tags gives an empty list.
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
    rebuildControlBindingLists (true);
}

void QVInstrument::rebuildControlBindingLists (bool applyDrawbarLevels)
{
    controlBindings.clear();
    laterTabControlBindings.clear();

    auto isFirstTab = true;

    for (const auto& tab : uiTree)
    {
        if (! tab.hasType (QVIdentifiers::tab))
            continue;

        for (int position = 0; position < tab.getNumChildren(); ++position)
        {
            auto child = tab.getChild (position);
            // The position is stored on the element so that getControlIndex need not search. All
            // of them are written again here, because adding or removing one control shifts those
            // after it. The instrument's own callback is left out, as the write would otherwise
            // come back to it for each control.
            child.setPropertyExcludingListener (this, QVIdentifiers::_index, position, nullptr);

            auto list = makeControlBindingList (child);

            // Controls of later tabs repeat the first tab's positions; they keep lists of
            // their own, found by the element itself.
            if (isFirstTab)
                controlBindings[position] = list;
            else if (! list->isEmpty())
                laterTabControlBindings.emplace_back (child, list);

            if (applyDrawbarLevels && child.hasType (QVIdentifiers::drawbars))
                applyDrawbarBindings (child, *list);
        }

        isFirstTab = false;
    }
}

// Sends stored values through valueTreePropertyChanged by hand, because nothing has changed in the
// tree and no callback would come by itself. While the flag is set, applyElementBindings applies
// only bindings marked triggerOnLoad. The former flag is put back, not simply cleared, so that a
// replay inside another one does not end the outer one early.
void QVInstrument::replayStoredControlValues (const juce::ValueTree& element, bool withChildren)
{
    const auto wasReplaying = std::exchange (replayingControlValues, true);

    const auto replay = [this] (juce::ValueTree tree)
    {
        if (tree.hasProperty (QVIdentifiers::value))
            valueTreePropertyChanged (tree, QVIdentifiers::value);
    };

    replay (element);

    if (withChildren)
        for (auto child : element)
            replay (child);

    replayingControlValues = wasReplaying;
}

bool QVInstrument::changesControlBindings (const juce::ValueTree& parent, const juce::ValueTree& child) const
{
    // Two invalid trees compare equal. Without this test, a parent that has no parent of its own
    // would match an invalid uiTree and be taken for a tab. Bindings deeper down, in a button's
    // state or a menu's option, are not reported, because they are read from the tree when the
    // control changes and have no list here.
    if (! uiTree.isValid())
        return false;

    // A tab, a control in a tab, or a binding of such a control.
    return parent == uiTree
        || parent.getParent() == uiTree
        || (child.hasType (QVIdentifiers::binding) && parent.getParent().getParent() == uiTree);
}

void QVInstrument::takeUpAddedControl (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    // Controls that arrive later (a template, a paste, an undo) must act as they would after
    // the preset is saved and opened again: their bindings are found, and the values they
    // bring reach the engine as a load's replay would bring them.
    rebuildControlBindingLists (false);

    // An undo or redo restores the controls' targets with them; writes now would be lost.
    if (undoManager != nullptr && undoManager->isPerformingUndoRedo())
        return;

    // A binding added to an existing control is found by the rebuild above, but the control's
    // value is not sent again; it takes effect at the next change.
    if (child.hasType (QVIdentifiers::binding))
        return;

    // When a whole tab arrives, one callback stands for all its controls, so the children are
    // replayed too. For a single control its children are bindings, states or options and need no
    // replay.
    const auto addedTab = parent == uiTree;
    replayStoredControlValues (child, addedTab);

    // Drawbars have no single value: a load applies their levels when it finds their bindings.
    const auto applyLevels = [this] (const juce::ValueTree& control)
    {
        if (control.hasType (QVIdentifiers::drawbars))
            applyDrawbarBindings (control, *getBindingsForControl (control));
    };

    applyLevels (child);

    if (addedTab)
        for (const auto& control : child)
            applyLevels (control);
}

// Returns an empty list, not null, for controls that are neither knob-like nor drawbars: buttons,
// menus and pads keep their bindings in child elements that are read at the moment of a change.
// The control's own range is given to each binding as its input range, 0 to 1 if none is written.
std::shared_ptr<QVInstrument::BindingList> QVInstrument::makeControlBindingList (const juce::ValueTree& control)
{
    auto list = std::make_shared<BindingList>();

    if (! isKnobLike (control) && ! control.hasType (QVIdentifiers::drawbars))
        return list;

    const auto minimum = (double) control.getProperty (QVIdentifiers::minValue, 0.0);
    const auto maximum = (double) control.getProperty (QVIdentifiers::maxValue, 1.0);

    for (const auto& element : control)
    {
        if (! element.hasType (QVIdentifiers::binding))
            continue;

        auto* binding = list->add (new QVBinding (*this));
        binding->setValueTree (element);
        binding->inputMin = minimum;
        binding->inputMax = maximum;
    }

    return list;
}

std::shared_ptr<QVInstrument::BindingList> QVInstrument::getBindingsForControl (int controlIndex)
{
    if (const auto found = controlBindings.find (controlIndex); found != controlBindings.end())
        return found->second;

    // A list that is not stored anywhere: callers may walk the result without a test, but adding
    // to it would have no effect on later lookups.
    return std::make_shared<BindingList>();
}

std::shared_ptr<QVInstrument::BindingList> QVInstrument::getBindingsForControl (const juce::ValueTree& control)
{
    // Later tabs are searched by element first, since their positions repeat those of the first
    // tab. Position 2 of the second tab would otherwise find the list of the first tab's third
    // child. Only a direct child of the first tab may go on to the lookup by position.
    for (const auto& [element, list] : laterTabControlBindings)
        if (element == control)
            return list;

    const auto parent = control.getParent();

    if (parent.hasType (QVIdentifiers::tab) && parent == uiTree.getChildWithName (QVIdentifiers::tab))
        return getBindingsForControl (getControlIndex (control));

    return std::make_shared<BindingList>();
}

// Gives the position inside the control's own tab, so it does not identify a control across tabs.
// The stored position is trusted when there is one; if not, the search also stores the positions
// it passes. A control outside the tabs gives -1, for which getBindingsForControl returns an empty
// list.
int QVInstrument::getControlIndex (const juce::ValueTree& control)
{
    if (control.hasProperty (QVIdentifiers::_index))
        return (int) control.getProperty (QVIdentifiers::_index);

    for (const auto& tab : uiTree)
    {
        if (! tab.hasType (QVIdentifiers::tab))
            continue;

        for (int position = 0; position < tab.getNumChildren(); ++position)
        {
            auto child = tab.getChild (position);

            if (! child.hasProperty (QVIdentifiers::_index))
                child.setPropertyExcludingListener (this, QVIdentifiers::_index, position, nullptr);

            if (child == control)
                return position;
        }
    }

    return -1;
}

// Counts only `state` children, from 0. With three states and a value of 2, the third one is
// selected and its bindings get 2 in a range of 0 to 2. A negative value or one past the last
// state selects nothing and applies nothing. The counting goes on after the match, because the
// number of states sets the upper end of the range.
void QVInstrument::applyMultiStateValue (const juce::ValueTree& control)
{
    const auto v = (int) control.getProperty (QVIdentifiers::value);
    juce::ValueTree selected;
    int numStates = 0;

    for (const auto& child : control)
    {
        if (! child.hasType (QVIdentifiers::state))
            continue;

        if (numStates == v)
            selected = child;

        ++numStates;
    }

    if (selected.isValid())
        applyElementBindings (selected, (float) v, (float) (numStates - 1));
}

void QVInstrument::applyElementBindings (const juce::ValueTree& element, float value, float maxValue)
{
    for (const auto& child : element)
    {
        if (! child.hasType (QVIdentifiers::binding))
            continue;

        // Read from the element on the spot, so edits to it count at the next change without a
        // list to rebuild. An invalid element has no children and applies nothing, which is what
        // happens for a pad without an `x` or `y` element.
        QVBinding binding (*this);
        binding.setValueTree (child);

        if (! replayingControlValues || binding.triggerOnLoad)
            applyBinding (QVBinding (binding), (double) value, eventControlValue, 0, 0, 0.0f, maxValue, -1);
    }
}

void QVInstrument::applyDrawbarBindings (const juce::ValueTree& drawbars, const BindingList& bindings)
{
    const auto minimum = (float) (double) drawbars.getProperty (QVIdentifiers::minValue, 0.0);
    const auto maximum = (float) (double) drawbars.getProperty (QVIdentifiers::maxValue, 1.0);

    // Goes through the attributes that are present, so a drawbar without a written level is not
    // applied. The number travels with the value as the partial: level3 calls each binding with
    // partial 2.
    for (int i = 0; i < drawbars.getNumProperties(); ++i)
    {
        const auto name = drawbars.getPropertyName (i);
        const auto partial = drawbarIndexOf (name);

        if (partial < 0)
            continue;

        for (const auto* binding : bindings)
            if (! replayingControlValues || binding->triggerOnLoad)
                applyBinding (QVBinding (*binding), drawbars.getProperty (name), eventControlValue, 0, 0, minimum, maximum, partial);
    }
}

void QVInstrument::applyControlChange (const juce::ValueTree& control, const juce::Identifier& property)
{
    const auto readRange = [&control]
    {
        return std::pair { (float) (double) control.getProperty (QVIdentifiers::minValue, 0.0),
                           (float) (double) control.getProperty (QVIdentifiers::maxValue, 1.0) };
    };

    // Only `value` sets off the bindings; a change of the control's range is not applied by
    // itself. A multi_state knob first applies the bindings of the chosen state and then its own
    // direct bindings, so both kinds may be used together.
    if (isKnobLike (control) && property == QVIdentifiers::value)
    {
        const auto v = (double) control.getProperty (QVIdentifiers::value);
        const auto valueType = control.getProperty (QVIdentifiers::valueType,
                                                    control.getProperty (QVIdentifiers::type, "float")).toString().toLowerCase();

        if (valueType == "multi_state")
            applyMultiStateValue (control);

        const auto [minimum, maximum] = readRange();
        const auto list = getBindingsForControl (control);

        // The shared list is held here because a write may rebuild the control lists while the
        // loop is still running. Each binding is applied from a copy, so a write that changes the
        // binding's own element does not alter the values in use.
        for (const auto* binding : *list)
            applyBinding (QVBinding (*binding), v, eventControlValue, 0, 0, minimum, maximum, -1);
    }

    if (control.hasType (QVIdentifiers::drawbars))
    {
        if (const auto partial = drawbarIndexOf (property); partial >= 0)
        {
            // One attribute belongs to one drawbar, so only the level that moved is applied.
            // applyDrawbarBindings does the same for the whole set.
            const auto v = (double) control.getProperty (property);
            const auto [minimum, maximum] = readRange();
            const auto list = getBindingsForControl (control);

            for (const auto* binding : *list)
                applyBinding (QVBinding (*binding), v, eventControlValue, 0, 0, minimum, maximum, partial);
        }
    }

    if (control.hasType (QVIdentifiers::button) && property == QVIdentifiers::value)
        applyMultiStateValue (control);

    if (control.hasType (QVIdentifiers::menu) && property == QVIdentifiers::value)
    {
        // The value is the menu's item id: option n is the n-th `option` child, as the menu
        // numbers its items; other children take no number, and 0 or less chooses nothing.
        const auto n = (int) control.getProperty (QVIdentifiers::value);
        juce::ValueTree option;

        for (int i = 0, seen = 0; i < control.getNumChildren() && n > 0 && ! option.isValid(); ++i)
            if (const auto child = control.getChild (i); child.hasType (QVIdentifiers::option) && ++seen == n)
                option = child;

        if (! option.isValid())
            return;

        const auto [minimum, maximum] = readRange();

        for (const auto& child : option)
        {
            if (! child.hasType (QVIdentifiers::binding))
                continue;

            QVBinding binding (*this);
            binding.setValueTree (child);
            applyBinding (QVBinding (binding), 1.0, eventControlValue, 0, 0, minimum, maximum, -1);
        }
    }

    if (control.hasType (QVIdentifiers::xyPad))
    {
        if (property == QVIdentifiers::xValue)
            applyElementBindings (control.getChildWithName (QVIdentifiers::x), (float) control.getProperty (property), 1.0f);
        else if (property == QVIdentifiers::yValue)
            applyElementBindings (control.getChildWithName (QVIdentifiers::y), (float) control.getProperty (property), 1.0f);
    }
}

// Reads the whole `midi` element again in place of following single edits. The lists are emptied
// first, so calling it repeatedly gives no duplicates. Numbers outside 0 to 127 are reported and
// skipped; a fraction is cut off when the number becomes a key, so 64.5 gives 64. A second `cc`
// element with the same number takes the place of the first.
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
            const auto number = QVNumbers::readDouble (child, QVIdentifiers::number, 0.0);

            if (number < 0.0 || number > 127.0)
            {
                const auto message = "Invalid CC Number " + juce::String (number) + " in MIDI bindings.";
                processor.getPresetContext().addPresetIssue (message, 1);
                logInstrument (QVLogger::debug, message);
                continue;
            }

            auto list = std::make_shared<BindingList>();
            addBindings (child, *list);
            ccBindings[(int) number] = std::move (list);
        }
        else if (child.hasType (QVIdentifiers::note))
        {
            // readNoteMapping publishes the tables itself when it is called for a single edit. The
            // flag holds that back here, so that a preset with many notes publishes once, at the
            // end, when its lists are complete.
            const juce::ScopedValueSetter<bool> deferred (readingMidiBindings, true);
            readNoteMapping (child);
        }
    }

    publishMidiBindingTables();
}

void QVInstrument::readNoteMapping (const juce::ValueTree& note)
{
    const auto noteText = note.getProperty (QVIdentifiers::note).toString();
    const auto swallowNotes = (bool) note.getProperty (QVIdentifiers::swallowNotes, false);
    const auto enabled = (bool) note.getProperty (QVIdentifiers::enabled, true);
    const auto eventType = note.getProperty (QVIdentifiers::eventType, "any").toString();

    const auto reportIssue = [this] (const juce::String& message)
    {
        processor.getPresetContext().addPresetIssue (message, 1);
        logInstrument (QVLogger::debug, message);
    };

    // The event type and the range are both checked before anything is changed, so an invalid edit
    // leaves an existing mapping as it was.
    if (! juce::StringArray { "note_on", "note_off", "any", "first_note_on", "last_note_off" }.contains (eventType))
    {
        reportIssue ("Invalid eventType " + eventType + " in MIDI bindings.");
        return;
    }

    juce::StringArray pieces;
    pieces.addTokens (noteText, "-", "");

    // A dash separates the ends of a range: "60-72" gives 60 and 72, while "60" has one piece and
    // serves as both ends.
    const auto loNote = parseNoteValue (pieces.size() >= 2 ? pieces[0] : noteText);
    const auto hiNote = parseNoteValue (pieces.size() >= 2 ? pieces[1] : noteText);

    if (! juce::isPositiveAndBelow (loNote, 128) || ! juce::isPositiveAndBelow (hiNote, 128))
    {
        reportIssue ("Invalid MIDI Note " + noteText + " in MIDI bindings.");
        return;
    }

    std::shared_ptr<MIDINoteMapping> mapping;
    auto isNew = true;

    // The _uid ties an element to its mapping when the element is read again, so that an edit
    // updates the mapping in place and keeps its position and its remembered first note. After
    // readMidiBindings has emptied the list, a stored _uid matches nothing and is replaced by a
    // fresh one.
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
        // The copy of the handle refers to the same element, so the property lands on the preset's
        // own `note`. The leading underscore keeps this write from marking the preset as changed.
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

    // "any" sets the two plain events. The first and last kinds stand apart because they depend on
    // what else is held in the range, which the processMidi methods work out from the held notes.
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

    if (! readingMidiBindings)
        publishMidiBindingTables();
}

// With create the list is stored, so that a binding added to it is found later. Without it, an
// unknown controller gives a passing empty list and the map does not grow by being asked.
std::shared_ptr<QVInstrument::BindingList> QVInstrument::getBindingsForCc (int number, bool create)
{
    if (const auto found = ccBindings.find (number); found != ccBindings.end())
        return found->second;

    auto list = std::make_shared<BindingList>();

    if (create)
        ccBindings[number] = list;

    return list;
}

void QVInstrument::applyControllerBindings (int number, int value)
{
    // The list stays alive while a binding's write makes the table be read again.
    const auto list = getBindingsForCc (number, false);

    // The value is passed on in the controller's own range of 0 to 127. Unlike note bindings,
    // these are applied directly and do not go through the published tables or the write queue.
    for (const auto* binding : *list)
        applyBinding (QVBinding (*binding), value, eventController, number, 0, 0.0f, 127.0f, -1);
}

void QVInstrument::collectControllerNumbers (const juce::ValueTree& element, juce::Array<int>& numbers,
                                             const juce::StringArray& prefixes)
{
    for (int i = 0; i < element.getNumProperties(); ++i)
    {
        const auto name = element.getPropertyName (i).toString();

        for (const auto& prefix : prefixes)
        {
            if (! name.startsWith (prefix))
                continue;

            // The number is what follows the prefix, so a prefix `abc` and an attribute `abc64`
            // give 64. A number found under several attributes or prefixes is listed once.
            const auto number = name.substring (prefix.length()).getIntValue();

            if (juce::isPositiveAndBelow (number, 128))
                numbers.addIfNotAlreadyThere (number);
        }
    }
}

//==============================================================================
void QVInstrument::publishMidiBindingTables()
{
    auto tables = std::make_shared<QVMidiBindingTables>();
    tables->generation = presetGeneration;
    // Cleared here and set again only if some binding starts or stops a sequence. The tree
    // callbacks ask it before publishing, so editing sequences that no note uses costs no new
    // tables.
    tablesStartSequences = false;

    // One snapshot per sequence, shared by every binding that starts it.
    std::map<int, std::shared_ptr<const QVSequenceSnapshot>> snapshots;

    for (const auto& source : noteMappings)
    {
        QVMidiBindingTables::NoteMapping mapping;
        mapping.enabled = source->enabled;
        mapping.swallowNotes = source->swallowNotes;
        mapping.loNote = source->loNote;
        mapping.hiNote = source->hiNote;
        mapping.onNoteOn = source->onNoteOn;
        mapping.onNoteOff = source->onNoteOff;
        mapping.onFirstNoteOn = source->onFirstNoteOn;
        mapping.onLastNoteOff = source->onLastNoteOff;
        // The pointer is shared, not the number copied, so a first note stored through the old
        // tables is still known after new ones are published in the middle of a held chord.
        mapping.firstNote = source->firstNote;

        for (const auto* binding : source->bindings)
        {
            mapping.bindings.push_back (std::make_unique<const QVBinding> (*binding));
            auto trigger = QVMidiBindingTables::makeSequenceTrigger (*binding);

            if (trigger.kind == QVMidiBindingTables::SequenceTrigger::startOrStop)
            {
                auto& snapshot = snapshots[trigger.sequenceIndex];

                if (snapshot == nullptr)
                {
                    int count = 0;

                    // The index counts only `sequence` children. If there are fewer, the snapshot
                    // stays null and fireSequenceTrigger does nothing for that binding.
                    for (const auto& child : noteSequencesTree)
                        if (child.hasType (QVIdentifiers::sequence) && count++ == trigger.sequenceIndex)
                            snapshot = QVSequenceSnapshot::fromTree (child);
                }

                trigger.snapshot = snapshot;
                tablesStartSequences = true;
            }

            // One trigger is added for each binding, whatever its kind, so both arrays keep the
            // same positions; fireMidiBindings pairs them by index.
            mapping.sequenceTriggers.push_back (std::move (trigger));
        }

        tables->noteMappings.push_back (std::move (mapping));
    }

    if (velocityBindings != nullptr)
        for (const auto* binding : *velocityBindings)
            tables->velocityBindings.push_back (std::make_unique<const QVBinding> (*binding));

    tables->finish();

    publishedTables.publish (std::move (tables));
}

const QVMidiBindingTables& QVInstrument::getMidiBindingTables() noexcept
{
    // Takes up newer tables if there are some. The reference stays good until the next call, which
    // may exchange them, so the processMidi methods fetch it once and use it for the whole event.
    // midiThreadTables has no lock and belongs to the one thread that calls this.
    publishedTables.refresh (midiThreadTables);
    return *midiThreadTables;
}

bool QVInstrument::isNoteSwallowed (int note) noexcept
{
    return getMidiBindingTables().isNoteSwallowed (note);
}

// Looks at counts summed over the channels, so a note held on one channel keeps the range held
// when another channel lets go. The range is cut to 0 to 127, and one whose low end is above its
// high end is never held.
bool QVInstrument::isRangeHeld (int loNote, int hiNote) const noexcept
{
    for (int note = juce::jmax (0, loNote); note <= juce::jmin (127, hiNote); ++note)
        if (heldNoteCounts[note] > 0)
            return true;

    return false;
}

void QVInstrument::fireMidiBindings (const QVMidiBindingTables::NoteMapping& mapping, int event, int note,
                                     int sampleOffset, float velocity) noexcept
{
    for (size_t i = 0; i < mapping.bindings.size(); ++i)
    {
        const auto& binding = mapping.bindings[i];

        if (i < mapping.sequenceTriggers.size()
            && mapping.sequenceTriggers[i].kind != QVMidiBindingTables::SequenceTrigger::queued)
        {
            fireSequenceTrigger (*binding, mapping.sequenceTriggers[i], event, note, sampleOffset, velocity);
            continue;
        }

        // The write carries a hold on the tables along with a plain pointer to the binding inside
        // them. Without that hold the binding could be gone by the time the queue is drained.
        // Nothing is written to the tree here, because that would call listeners on the audio
        // thread.
        QVBindingWriteQueue::Write write;
        write.tables = midiThreadTables;
        write.binding = binding.get();
        write.value = (double) velocity;
        write.event = event;
        write.note = note;
        write.sampleOffset = sampleOffset;
        write.minValue = 0.0f;
        write.maxValue = 1.0f;
        write.partialIndex = -1;
        bindingWrites.push (std::move (write));
    }
}

void QVInstrument::fireSequenceTrigger (const QVBinding& binding, const QVMidiBindingTables::SequenceTrigger& trigger,
                                        int event, int note, int sampleOffset, float velocity) noexcept
{
    using Trigger = QVMidiBindingTables::SequenceTrigger;

    if (! binding.enabled)
        return;

    auto& sequences = processor.getSequenceManager();

    if (trigger.kind == Trigger::stopAll)
    {
        sequences.stopAllPlayersOnAudioThread();
        return;
    }

    // No such sequence: the binding does nothing, as on the message thread.
    if (trigger.snapshot == nullptr)
        return;

    const auto t = static_cast<double> (binding.translateValue ((double) velocity, 0.0, 1.0));
    // Any combination that does not start a player is passed on as a request to stop. With the
    // MIDI key behaviour, a note on starts the player and the note off of the same key stops it;
    // the player is found by a key made from note and sequence index.
    const bool startsPlayer = trigger.triggerBehavior == QVBinding::seqTriggerOn
                              || (trigger.triggerBehavior == QVBinding::seqTriggerMidiKey && event != eventNoteOff);

    QVSequencePlayer::StartSettings settings;
    // With a root note the sequence follows the key: root 60 and key 64 give +4. A negative root
    // means none is set, and the fixed transposition is used.
    settings.transpose = trigger.transposeWithRootNote >= 0 ? note - trigger.transposeWithRootNote : trigger.transpose;
    settings.playMode = trigger.loopMode;
    settings.startOffset = sampleOffset;
    settings.followGlobalTempo = trigger.followGlobalTempo;
    settings.playbackRate = trigger.playbackRate;
    // Blends between full level and the translated velocity: at a tracking of 0 the scale is 1
    // whatever the velocity, at 1 it is the velocity itself. A tracking of 0.25 with a velocity of
    // 0.5 gives 0.75 + 0.125 = 0.875.
    settings.velocityScale = (1.0f - trigger.trackVelocity) + (float) t * trigger.trackVelocity;

    juce::uint32 startNumber = 0;
    // The snapshot goes over as a plain pointer into the tables, so a hold on them goes with it
    // and keeps it alive while the player uses it, even after newer tables are published.
    const auto slot = sequences.triggerSequenceOnAudioThread (QVSequenceManager::TriggerMap::hashMidiNoteKey (note, trigger.sequenceIndex),
                                                              startsPlayer, trigger.snapshot.get(), midiThreadTables.keepAlive(),
                                                              settings, startNumber);

    if (slot < 0)
        return;

    // The player's listening to its sequence is changed on the message thread.
    QVBindingWriteQueue::Write write;
    write.tables = midiThreadTables;
    write.sequencePlayer = slot;
    write.sequenceStart = startNumber;
    write.sequenceIndex = trigger.sequenceIndex;
    bindingWrites.push (std::move (write));
}

// Plain note-on mappings answer to each message, repeated ones too. First-note mappings are judged
// before the new note is entered as held, since the note would otherwise count itself and its
// range would not look empty.
void QVInstrument::processMidiNoteOn (int channel, int note, int sampleOffset, float velocity) noexcept
{
    const auto& tables = getMidiBindingTables();

    for (const auto& mapping : tables.noteMappings)
        if (mapping.holdsNote (note) && mapping.enabled && mapping.onNoteOn)
            fireMidiBindings (mapping, eventNoteOn, note, sampleOffset, velocity);

    if (! juce::isPositiveAndBelow (note, 128))
        return;

    auto* held = heldNotes[juce::jlimit (1, 16, channel) - 1];

    // A repeated note on without its note off is counted once.
    if (held[note])
        return;

    for (const auto& mapping : tables.noteMappings)
    {
        // A mapping for the last note off takes part too, and before its enabled flag is looked
        // at, because its first note has to be remembered now for use at the release.
        if (! mapping.holdsNote (note) || ! (mapping.onFirstNoteOn || mapping.onLastNoteOff))
            continue;

        if (isRangeHeld (mapping.loNote, mapping.hiNote))
            continue;

        mapping.firstNote->store (note);

        if (mapping.enabled && mapping.onFirstNoteOn)
            fireMidiBindings (mapping, eventNoteOn, note, sampleOffset, velocity);
    }

    held[note] = true;
    ++heldNoteCounts[note];
}

// Plain note-off mappings answer even to a release with no note on before it. The last-note check
// needs a note that was really held and runs after it is taken out, so that the range can be found
// empty.
void QVInstrument::processMidiNoteOff (int channel, int note, int sampleOffset, float velocity) noexcept
{
    const auto& tables = getMidiBindingTables();

    for (const auto& mapping : tables.noteMappings)
        if (mapping.holdsNote (note) && mapping.enabled && mapping.onNoteOff)
            fireMidiBindings (mapping, eventNoteOff, note, sampleOffset, velocity);

    if (! juce::isPositiveAndBelow (note, 128))
        return;

    auto* held = heldNotes[juce::jlimit (1, 16, channel) - 1];

    if (! held[note])
        return;

    held[note] = false;
    heldNoteCounts[note] = juce::jmax (0, heldNoteCounts[note] - 1);

    for (const auto& mapping : tables.noteMappings)
    {
        if (! mapping.holdsNote (note) || ! mapping.enabled || ! mapping.onLastNoteOff)
            continue;

        if (! isRangeHeld (mapping.loNote, mapping.hiNote))
        {
            // The event carries the note that began the phrase, not the one released last. With 60
            // and then 64 pressed and 64 released last, it is sent with 60, so that a sequence
            // started by the first note is found under the same key.
            const auto first = mapping.firstNote->load();
            fireMidiBindings (mapping, eventNoteOff, first >= 0 ? first : note, sampleOffset, velocity);
        }
    }
}

void QVInstrument::processAllNotesOff (int channel, int sampleOffset) noexcept
{
    const auto& tables = getMidiBindingTables();
    auto* held = heldNotes[juce::jlimit (1, 16, channel) - 1];

    // What the channel held before, so that the mappings that held a note then can be
    // found once the channel's notes are gone.
    bool wasHeldHere[128];

    for (int note = 0; note < 128; ++note)
    {
        wasHeldHere[note] = held[note];

        if (held[note])
        {
            held[note] = false;
            heldNoteCounts[note] = juce::jmax (0, heldNoteCounts[note] - 1);
        }
    }

    // A mapping fires only if this channel held a note in its range and no channel holds one now.
    // Without the look back, this message would fire last-note-off mappings that had nothing held.
    // Plain note-off mappings do not answer to it.
    for (const auto& mapping : tables.noteMappings)
    {
        if (! mapping.enabled || ! mapping.onLastNoteOff || isRangeHeld (mapping.loNote, mapping.hiNote))
            continue;

        auto wasHeld = false;

        for (int note = juce::jmax (0, mapping.loNote); note <= juce::jmin (127, mapping.hiNote) && ! wasHeld; ++note)
            wasHeld = wasHeldHere[note];

        if (! wasHeld)
            continue;

        const auto first = mapping.firstNote->load();
        fireMidiBindings (mapping, eventNoteOff, first >= 0 ? first : mapping.loNote, sampleOffset, 0.0f);
    }
}

// Applies on the message thread what the MIDI side has queued, in the order it was queued. Writes
// from before the last clear are taken out but not applied, since their targets belong to the
// former preset. Returns the number of bindings applied; sequence hand-overs and reclaimed tables
// count only towards foundWorkInLastDrain, which sets the timer's pace.
int QVInstrument::drainBindingWrites()
{
    int applied = 0;
    int handled = 0;
    QVBindingWriteQueue::Write write;

    while (bindingWrites.pop (write))
    {
        ++handled;
        if (write.sequencePlayer >= 0 && write.tables && write.tables->generation == presetGeneration)
        {
            // Stays invalid if the sequence has been removed since the player started, and is
            // passed on like that.
            juce::ValueTree sequence;
            int count = 0;

            for (const auto& child : noteSequencesTree)
                if (child.hasType (QVIdentifiers::sequence) && count++ == write.sequenceIndex)
                    sequence = child;

            processor.getSequenceManager().followSequence (write.sequencePlayer, write.sequenceStart, sequence);
        }
        else if (write.binding != nullptr && write.tables && write.tables->generation == presetGeneration)
        {
            applyBinding (*write.binding, write.getValue(), write.event, write.note, write.sampleOffset,
                          write.minValue, write.maxValue, write.partialIndex);
            ++applied;
        }

        // `write` is used again for the next item and lives until the end of the method, so its
        // hold on the tables is given up here; otherwise the last one would still be held when
        // reclaim runs below.
        write.tables.release();
    }

    if (const auto dropped = bindingWrites.takeDroppedCount(); dropped > 0)
        logInstrument (QVLogger::warning, "MIDI binding writes lost, the hand-over queue was full: " + juce::String (dropped));

    // Sequences that controls started play; now they follow their sequences too.
    handled += processor.getSequenceManager().followStartedSequences();

    handled += publishedTables.reclaim();
    foundWorkInLastDrain = handled > 0;
    return applied;
}

// Sequences are addressed by position, so moving one changes which snapshot a binding should
// start, although no sequence has changed itself. Effects play in the order of their elements, so
// a move there needs a new chain.
void QVInstrument::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (tablesStartSequences && isInNoteSequences (parent))
        publishMidiBindingTables();

    followEffectChain (parent);
}

void QVInstrument::timerCallback()
{
    drainBindingWrites();

    drainPace.afterTick (foundWorkInLastDrain, *this);
}

//==============================================================================
void QVInstrument::setEffectParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree effect)
{
    if (! effect.hasType (QVIdentifiers::effect))
        return;

    // The effect's own type takes part in the lookup, since which attribute a parameter stands for
    // can depend on it. A parameter that has no row for this type writes nothing.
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

        // Here the attribute depends on the drawbar that moved and not on the row. A partial
        // number without an attribute, such as the -1 passed for other controls, writes nothing
        // and gives false.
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

    // Elements are compared by identity, so the copies that callers pass are still known as the
    // same binding. If knob A writes knob B and B writes A, A's binding is met again while still
    // in the list, and the chain ends there.
    if (binding.tree.isValid() && bindingsBeingApplied.contains (binding.tree))
    {
        logInstrument (QVLogger::warning, "Binding cycle stopped: a binding is already being applied");
        return;
    }

    if (bindingApplicationDepth >= maxApplicationDepth)
    {
        logInstrument (QVLogger::warning, "Binding cycle stopped: too many nested binding applications");
        return;
    }

    // The depth and the list have to be undone in full after the call. A return added between here
    // and the end would leave the binding marked as being applied, and it would be refused from
    // then on.
    ++bindingApplicationDepth;

    if (binding.tree.isValid())
        bindingsBeingApplied.add (binding.tree);

    QVBindingApplier (*this).apply (binding, value, event, note, sampleOffset, minValue, maxValue, partialIndex);

    if (binding.tree.isValid())
        bindingsBeingApplied.removeFirstMatchingValue (binding.tree);

    --bindingApplicationDepth;
}

// Returns whether a value was really written: an invalid element, an unknown parameter, a row with
// another action and a number that is not finite all give false.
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

    // True means that the parameter is one of this kind of sound, not that something was written:
    // an invalid element or a refused value gives true as well. False tells the caller that the
    // name is unknown here.
    return true;
}

std::unique_ptr<QVModulatorBinding> QVInstrument::createModulatorBinding (const juce::ValueTree& element,
                                                                         double inputMin, double inputMax)
{
    auto binding = std::make_unique<QVBinding> (*this);
    binding->setValueTree (element);
    binding->inputMin = inputMin;
    binding->inputMax = inputMax;
    return binding;
}

void QVInstrument::applyModulatorBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element)
{
    // The element's type name goes into the lookup, so the same parameter name can stand for
    // different attributes in different kinds of modulator.
    writeBindingTarget (element, ParameterTable::TargetKind::modulator, binding, value, element.getType().toString());
}

void QVInstrument::applyPerformanceElementBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element)
{
    writeBindingTarget (element, ParameterTable::TargetKind::uiControl, binding, value, element.getType().toString());
}

//==============================================================================
bool QVInstrument::isInNoteSequences (const juce::ValueTree& tree) const
{
    // The validity test is needed because two invalid trees compare equal. isAChildOf looks at the
    // whole line of parents, so a single note deep inside a sequence counts too.
    return noteSequencesTree.isValid() && (tree == noteSequencesTree || tree.isAChildOf (noteSequencesTree));
}

void QVInstrument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Underscore properties are the program's own bookkeeping and never reach a preset file
    // (the editor marks each listed zone with its group's index), so they change nothing
    // the user would save.
    if (! property.toString().startsWithChar ('_') && ! ScopedWritesThatAreNoEdit::isActiveOnThisThread())
        hasUnsavedChanges = true;

    // Comes before the branches below, which may return early. The snapshots in the tables are
    // copies, so without this a note binding would start the sequence as it was before the edit.
    if (tablesStartSequences && isInNoteSequences (tree))
        publishMidiBindingTables();

    if (isControl (tree))
    {
        // An undo or redo restores the control's targets with it; writes made now would
        // be thrown away by the undo manager anyway.
        if (undoManager == nullptr || ! undoManager->isPerformingUndoRedo())
            applyControlChange (tree, property);

        return;
    }

    // A change to `enabled` reads the whole note element again, which updates its mapping in
    // place, works out the mapped notes and publishes the tables.
    if (tree == groupsTree)
        readGlobalProperty (property);
    else if (tree.hasType (QVIdentifiers::note) && property == QVIdentifiers::enabled && tree.getParent() == midiTree)
        readNoteMapping (tree);
    else if (tree.hasType (QVIdentifiers::binding) && tree.isAChildOf (midiTree)
             && ! property.toString().startsWith ("_"))
        publishMidiBindingTables();   // the binding has read its element again; the frozen copies follow
}

void QVInstrument::GroupsListener::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener hears changes of the elements below `groups` as well. Without this test, a
    // write to one zone or group would be handed to the zones of all groups.
    if (tree != owner.groupsTree)
        return;

    for (auto* group : owner.groups)
        group->passOnToZones (tree, property);
}

// The cases are tried from the most particular to the general, and the first that takes the child
// ends the method. An effect in a group's own chain is refused by followEffectChain and falls
// through.
void QVInstrument::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! ScopedWritesThatAreNoEdit::isActiveOnThisThread())
        hasUnsavedChanges = true;

    if (tablesStartSequences && isInNoteSequences (parent))
        publishMidiBindingTables();

    if (parent.hasType (QVIdentifiers::cc) && child.hasType (QVIdentifiers::binding))
    {
        const auto number = (int) parent.getProperty (QVIdentifiers::number);

        if (! juce::isPositiveAndBelow (number, 128))
        {
            logInstrument (QVLogger::error, "QVInstrument::valueTreeChildAdded just received a call to add a <cc> element with a bad controller number: "
                                              + juce::String (number));
            return;
        }

        // Added to the live list directly, with no new tables, because the published tables hold
        // no controller bindings.
        auto* binding = getBindingsForCc (number, true)->add (new QVBinding (*this));
        binding->setValueTree (child);
        binding->inputMin = 0.0;
        binding->inputMax = 1.0;
        return;
    }

    if (changesControlBindings (parent, child))
    {
        takeUpAddedControl (parent, child);
        return;
    }

    if (child.hasType (QVIdentifiers::effect) && followEffectChain (parent))
        return;

    if (child.hasType (QVIdentifiers::group))
    {
        const auto index = groupsTree.indexOf (child);

        // A `group` element that is not a direct child of `groups` is ignored.
        if (index < 0)
            return;

        // The group objects stay in the order of the group elements, whatever other
        // children `groups` may hold.
        int position = 0;

        // Counts the group elements in front of the new one. If `groups` holds some other element,
        // a group and then the new group, the new one has index 2 in the tree but goes to position
        // 1 in the list.
        for (int i = 0; i < index; ++i)
            if (groupsTree.getChild (i).hasType (QVIdentifiers::group))
                ++position;

        groups.insert (position, new QVGroup (processor, *this, child, &groupsTree, index));
        processor.getSamplerSounds().snapshotNeedsCompiling();
    }
}

void QVInstrument::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! ScopedWritesThatAreNoEdit::isActiveOnThisThread())
        hasUnsavedChanges = true;

    if (tablesStartSequences && isInNoteSequences (parent))
        publishMidiBindingTables();

    // Taking one binding out of a list would need a search for its object, so the MIDI lists are
    // all read again. The same is done at the end for velocity bindings, which also need new
    // tables because the MIDI side reads copies of them.
    if (parent.hasType (QVIdentifiers::cc))
    {
        readMidiBindings();
        return;
    }

    if (changesControlBindings (parent, child))
    {
        // False, because the controls that remain have not changed and their drawbar levels need
        // not be written again.
        rebuildControlBindingLists (false);
        return;
    }

    if (child.hasType (QVIdentifiers::effect) && followEffectChain (parent))
        return;

    if (child.hasType (QVIdentifiers::group))
    {
        for (int i = 0; i < groups.size(); ++i)
        {
            // The removed element is still the same object, so identity finds its group. The zones
            // are taken out while the group still exists, since removing it from the array deletes
            // it, and the new snapshot is asked for after that.
            if (auto* group = groups.getUnchecked (i); group->groupTree == child)
            {
                // Its zones leave the sampler too, or they would go on sounding.
                group->removeAllSampleZones();
                group->removeAllOscillatorZones();
                groups.remove (i);
                processor.getSamplerSounds().snapshotNeedsCompiling();
                break;
            }
        }
    }
    else if (parent.hasType (QVIdentifiers::velocity))
    {
        readMidiBindings();
    }
}

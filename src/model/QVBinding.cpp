/*
 * Turns the attributes of one `binding` element into plain fields, and turns source values into
 * target values with the help of those fields. setValueTree attaches the element and reads it; a
 * later change to a property of that same element leads to another full reading. Each reading is
 * built in a separate binding, exchanged in under fieldLock, and then announced through onRead.
 * The fields are used in three ways: copied whole as a snapshot under the same lock, flattened by
 * compile into a descriptor, or applied in place by the two translate methods. The input range
 * belongs to the owner and survives each reading.
 */
#include "model/QVBinding.h"

#include "model/QVBindingParameterTable.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

// The descriptors the audio thread reads carry the same codes.
static_assert ((int) QVBinding::translationFixedValue == (int) QVBindingDescriptor::translationFixedValue
                && (int) QVBinding::translationNone == (int) QVBindingDescriptor::translationNone
                && (int) QVBinding::translationLinear == (int) QVBindingDescriptor::translationLinear
                && (int) QVBinding::translationTable == (int) QVBindingDescriptor::translationTable);
// compile copies modBehavior across as a bare int, so these codes have to agree by number and not
// just by name.
static_assert ((int) QVBinding::modBehaviorAdd == (int) QVBindingDescriptor::add
                && (int) QVBinding::modBehaviorMultiply == (int) QVBindingDescriptor::multiply
                && (int) QVBinding::modBehaviorModulate == (int) QVBindingDescriptor::modulate);

namespace
{
    using CodeName = QVBinding::CodeName;

    // The preset checker lists candidates in this order.
    constexpr CodeName levelNames[] =
    {
        { "bus",        QVBinding::levelBus },
        { "ui",         QVBinding::levelUi },
        { "instrument", QVBinding::levelInstrument },
        { "group",      QVBinding::levelGroup },
        { "midi",       QVBinding::levelMidi },
        { "sample",     QVBinding::levelSample },
        { "oscillator", QVBinding::levelOscillator },
        { "tag",        QVBinding::levelTag },
    };

    // Two words share typeControl, so a search by code instead of by word meets "labeled_knob"
    // first.
    constexpr CodeName typeNames[] =
    {
        { "amp",                  QVBinding::typeAmp },
        { "button_state_binding", QVBinding::typeButtonStateBinding },
        { "cc_binding",           QVBinding::typeCcBinding },
        { "effect",               QVBinding::typeEffect },
        { "general",              QVBinding::typeGeneral },
        { "keyboard_color",       QVBinding::typeKeyboardColor },
        { "modulator",            QVBinding::typeModulator },
        { "note",                 QVBinding::typeNote },
        { "note_binding",         QVBinding::typeNoteBinding },
        { "note_sequence",        QVBinding::typeNoteSequence },
        { "arpeggiator",          QVBinding::typeArpeggiator },
        { "labeled_knob",         QVBinding::typeControl },
        { "control",              QVBinding::typeControl },
        { "velocity_binding",     QVBinding::typeVelocityBinding },
    };

    // modBehaviorReplace has no word here: readFieldsFrom falls back to it when the attribute is
    // absent or matches none of these.
    constexpr CodeName modBehaviorNames[] =
    {
        { "add",      QVBinding::modBehaviorAdd },
        { "multiply", QVBinding::modBehaviorMultiply },
        { "modulate", QVBinding::modBehaviorModulate },
    };

    // seqLoopNone has no word either; it is the fallback for an absent or unknown mode.
    constexpr CodeName seqLoopModeNames[] =
    {
        { "forward",          QVBinding::seqLoopForward },
        { "reverse",          QVBinding::seqLoopReverse },
        { "random",           QVBinding::seqLoopRandom },
        { "random_no_repeat", QVBinding::seqLoopRandomNoRepeat },
    };

    // "midi_key" is also the fallback in readFieldsFrom, so a misspelt word acts exactly like this
    // one.
    constexpr CodeName seqTriggerBehaviorNames[] =
    {
        { "on",       QVBinding::seqTriggerOn },
        { "off",      QVBinding::seqTriggerOff },
        { "midi_key", QVBinding::seqTriggerMidiKey },
    };

    // The code of a word, compared exactly; fallback for any other text.
    int lookUp (std::span<const CodeName> names, const juce::var& value, int fallback)
    {
        // An absent attribute arrives as a void var, whose text is empty. No table holds an empty
        // word, so it ends at the fallback like any unknown text.
        const auto text = value.toString();

        for (const auto& name : names)
            if (text == name.text)
                return name.code;

        return fallback;
    }

    // A double outside the int range (or NaN) would make juce::var's plain cast undefined.
    int clampedInt (const juce::var& value)
    {
        if (value.isDouble())
        {
            const auto number = static_cast<double> (value);
            // The clamp comes before the cast and the cast drops the fraction: 3e9 gives
            // 2147483647 and -1.9 gives -1.
            return std::isnan (number) ? 0 : static_cast<int> (juce::jlimit ((double) INT_MIN, (double) INT_MAX, number));
        }

        // Integers and text take JUCE's own conversion, which reads the leading digits of a text:
        // "7.9" gives 7.
        return static_cast<int> (value);
    }

    // A 32-bit real; text that is not a number reads as 0, and values beyond the float
    // range are held at its ends rather than becoming infinite.
    float toReal (double number)
    {
        // NaN compares false with both ends of the range, so the clamp below would let it through;
        // it has to be caught first.
        if (std::isnan (number))
            return 0.0f;

        return static_cast<float> (juce::jlimit (-(double) FLT_MAX, (double) FLT_MAX, number));
    }

    float toReal (const juce::var& value)
    {
        return toReal (static_cast<double> (value));
    }

    // Stricter than the plain bool cast used for `enabled`: the number 1 or the text "yes" is true
    // there but false here, where only a real bool or the word "true" in any case counts.
    bool readsAsTrue (const juce::var& value)
    {
        // A bool needs its own path because JUCE writes true as the text "1", which the comparison
        // below would reject.
        if (value.isBool())
            return static_cast<bool> (value);

        return value.toString().equalsIgnoreCase ("true");
    }

    // Each comma ends a piece, so "a,,b" gives three pieces with an empty one in the middle, while
    // empty text gives none. Commas between double quotes do not split, and the quotes stay in the
    // piece. Trimming and dropping of empty pieces is left to the caller.
    juce::StringArray splitTagText (const juce::var& text)
    {
        juce::StringArray pieces;
        pieces.addTokens (text.toString(), ",", "\"");
        return pieces;
    }
}

//==============================================================================
std::span<const CodeName> QVBinding::getLevelNames() noexcept              { return levelNames; }
std::span<const CodeName> QVBinding::getTypeNames() noexcept               { return typeNames; }
std::span<const CodeName> QVBinding::getModBehaviorNames() noexcept        { return modBehaviorNames; }
std::span<const CodeName> QVBinding::getSeqLoopModeNames() noexcept        { return seqLoopModeNames; }
std::span<const CodeName> QVBinding::getSeqTriggerBehaviorNames() noexcept { return seqTriggerBehaviorNames; }

const std::unordered_map<juce::String, int>& QVBinding::getParameterTable()
{
    return QVBindingParameterTable::getParameterTable();
}

int QVBinding::getParameterCode (const juce::String& text)
{
    return QVBindingParameterTable::getParameterCode (text);
}

//==============================================================================
QVBinding::QVBinding (QVInstrument& owner)
    : instrument (&owner)
{
}

// listening and onRead keep their defaults here, so destroying a copy never touches the listener
// registration of the original. A new field has to be added to this list by hand, and, if it is
// read from the element, to readFieldsFrom and swapReadFields as well.
QVBinding::QVBinding (const QVBinding& other)
    : juce::ValueTree::Listener(),
      QVModulatorBinding()
{
    // The lock taken is the source's, the same one a re-reading holds while it exchanges the
    // fields. The object under construction needs none, since no other thread can know it yet.
    const juce::SpinLock::ScopedLockType sl (other.fieldLock);

    instrument = other.instrument;
    tree = other.tree;
    enabled = other.enabled;
    level = other.level;
    type = other.type;
    busIndex = other.busIndex;
    bindingIndex = other.bindingIndex;
    colorIndex = other.colorIndex;
    controlIndex = other.controlIndex;
    effectIndex = other.effectIndex;
    groupIndex = other.groupIndex;
    midiElementIndex = other.midiElementIndex;
    stateIndex = other.stateIndex;
    modulatorIndex = other.modulatorIndex;
    parameter = other.parameter;
    modAmount = other.modAmount;
    factor = other.factor;
    identifier = other.identifier;
    seqPlayerIdentifier = other.seqPlayerIdentifier;
    seqFollowGlobalTempo = other.seqFollowGlobalTempo;
    tags = other.tags;
    groupTags = other.groupTags;
    sampleTags = other.sampleTags;
    oscillatorTags = other.oscillatorTags;
    effectTags = other.effectTags;
    modulatorTags = other.modulatorTags;
    controlTags = other.controlTags;
    seqIndex = other.seqIndex;
    seqPlaybackRate = other.seqPlaybackRate;
    seqLoopMode = other.seqLoopMode;
    seqTransposeWithRootNote = other.seqTransposeWithRootNote;
    seqTranspose = other.seqTranspose;
    seqTrackMidiInputVelocity = other.seqTrackMidiInputVelocity;
    seqTriggerBehavior = other.seqTriggerBehavior;
    modBehavior = other.modBehavior;
    translationKind = other.translationKind;
    inputMin = other.inputMin;
    inputMax = other.inputMax;
    translationOutputMin = other.translationOutputMin;
    translationOutputMax = other.translationOutputMax;
    translationValue = other.translationValue;
    translationReversed = other.translationReversed;
    triggerOnLoad = other.triggerOnLoad;
    translationPoints = other.translationPoints;
}

QVBinding::~QVBinding()
{
    // The tree keeps a plain pointer to this listener, so it has to be withdrawn before the object
    // goes. Snapshots and bindings that were never attached have nothing to withdraw.
    if (listening)
        tree.removeListener (this);
}

void QVBinding::setValueTree (const juce::ValueTree& newTree)
{
    // The registration is undone while `tree` still refers to the old element; after the exchange
    // below it would be the wrong element to leave.
    if (listening)
        tree.removeListener (this);

    {
        auto previous = newTree;   // the old element is released outside the lock
        const juce::SpinLock::ScopedLockType sl (fieldLock);
        std::swap (tree, previous);
    }

    // Reads from `tree`, so it has to follow the exchange above.
    readFromValueTree();

    tree.addListener (this);
    listening = true;
}

void QVBinding::readFromValueTree()
{
    // Read into a separate binding, then exchange the fields in one short step, so that a
    // snapshot taken meanwhile sees either the old reading or the new one. The old values
    // are released with `fresh`, outside the lock.
    QVBinding fresh (*instrument);
    // Parsing allocates and may add tags to the instrument, so it runs before the lock is taken; a
    // thread copying this binding would otherwise spin for the whole of it.
    fresh.readFieldsFrom (tree);

    {
        const juce::SpinLock::ScopedLockType sl (fieldLock);
        swapReadFields (fresh);
    }

    // Called with the lock released, so the callback may copy this binding. juce::SpinLock is not
    // re-entrant: a copy made while this thread still held it would wait forever.
    if (onRead)
        onRead();
}

// Takes no lock, and so relies on running on the same thread as the readings that change these
// fields.
QVBindingDescriptor QVBinding::compile() const noexcept
{
    QVBindingDescriptor compiled;
    compiled.level = level;
    compiled.type = type;
    compiled.parameter = parameter;
    compiled.groupIndex = groupIndex;
    compiled.effectIndex = effectIndex;
    // A TagList can hold 128 entries but the descriptor's array only maxTags, so the count is cut
    // before the copy and surplus tags drop off the end.
    compiled.tagCount = juce::jlimit (0, QVModulationTarget::maxTags, tags.count);
    std::copy (tags.indices, tags.indices + compiled.tagCount, compiled.tags);

    compiled.behaviour = modBehavior;
    compiled.translationKind = translationKind;
    compiled.factor = factor;
    compiled.reversed = translationReversed;
    compiled.outputMin = translationOutputMin;
    compiled.outputMax = translationOutputMax;
    // The descriptor carries a plain double, so a fixed value held as text is converted here;
    // translateValue still returns it with its own type. Other kinds get 0.
    compiled.fixedValue = translationKind == translationFixedValue ? static_cast<double> (translationValue) : 0.0;
    compiled.inputMin = inputMin;
    compiled.inputMax = inputMax;

    // Only the first maxPoints points fit, in the order of the table; translateValue goes on using
    // the full list.
    compiled.numPoints = juce::jmin (translationPoints.size(), QVBindingDescriptor::maxPoints);

    for (int i = 0; i < compiled.numPoints; ++i)
        compiled.points[i] = { translationPoints[i].x, translationPoints[i].y };

    return compiled;
}

void QVBinding::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier&)
{
    // A ValueTree listener also hears of changes in child elements, which are ignored here. The
    // comparison is by identity, not content. The whole element is read again whichever property
    // changed, because fields depend on one another: `position`, for example, is placed by level
    // and type.
    if (changedTree == tree)
        readFromValueTree();
}

//==============================================================================
void QVBinding::readFieldsFrom (const juce::ValueTree& element)
{
    // A value that is no finite number counts as absent.
    const auto integer = [&element] (const juce::Identifier& name, int fallback)
    {
        const auto value = QVNumbers::getProperty (element, name, {});
        return value.isVoid() ? fallback : clampedInt (value);
    };

    const auto real = [&element] (const juce::Identifier& name, float fallback)
    {
        const auto value = QVNumbers::getProperty (element, name, {});
        return value.isVoid() ? fallback : toReal (value);
    };

    busIndex = integer (QVIdentifiers::busIndex, -1);
    bindingIndex = integer (QVIdentifiers::bindingIndex, -1);
    colorIndex = integer (QVIdentifiers::colorIndex, -1);
    level = lookUp (levelNames, element.getProperty (QVIdentifiers::level), levelNone);
    modAmount = juce::jlimit (-1.0f, 1.0f, real (QVIdentifiers::modAmount, 0.0f));
    modBehavior = lookUp (modBehaviorNames, element.getProperty (QVIdentifiers::modBehavior), modBehaviorReplace);
    // `noteIndex` counts only when `midiElementIndex` gives no number: 3 and 5 give 3, an absent
    // one and 5 give 5, and neither gives -1.
    midiElementIndex = integer (QVIdentifiers::midiElementIndex, integer (QVIdentifiers::noteIndex, -1));
    stateIndex = integer (QVIdentifiers::stateIndex, -1);
    type = lookUp (typeNames, element.getProperty (QVIdentifiers::type), typeNone);
    controlIndex = integer (QVIdentifiers::controlIndex, -1);
    effectIndex = integer (QVIdentifiers::effectIndex, -1);
    enabled = static_cast<bool> (element.getProperty (QVIdentifiers::enabled, true));
    factor = real (QVIdentifiers::factor, 1.0f);
    groupIndex = integer (QVIdentifiers::groupIndex, -1);
    modulatorIndex = integer (QVIdentifiers::modulatorIndex, -1);

    // `position` fills the one index that the level and type use, unless it was given.
    if (element.hasProperty (QVIdentifiers::position))
    {
        const auto atGroupOrInstrument = level == levelGroup || level == levelInstrument;
        int* index = nullptr;

        // The order of these tests matters: level bus wins whatever the type, and a control is
        // reached at any other level. With level "group", type "amp" and position 2, groupIndex
        // becomes 2. Level and type must therefore have been read by now.
        if (level == levelBus)                                                   index = &busIndex;
        else if (atGroupOrInstrument && type == typeEffect)                      index = &effectIndex;
        else if (atGroupOrInstrument && (type == typeAmp || type == typeGeneral)) index = &groupIndex;
        else if (atGroupOrInstrument && type == typeModulator)                   index = &modulatorIndex;
        else if (type == typeControl)                                            index = &controlIndex;

        // -1 stands for "not given", so an index written out as -1 is filled from `position` too.
        if (index != nullptr && *index == -1)
            *index = clampedInt (element.getProperty (QVIdentifiers::position));
    }

    identifier = element.getProperty (QVIdentifiers::identifier).toString();
    parameter = getParameterCode (element.getProperty (QVIdentifiers::parameter).toString());
    seqIndex = integer (QVIdentifiers::seqIndex, -1);
    seqLoopMode = lookUp (seqLoopModeNames, element.getProperty (QVIdentifiers::seqLoopMode), seqLoopNone);
    seqFollowGlobalTempo = static_cast<bool> (element.getProperty (QVIdentifiers::seqFollowGlobalTempo, true));
    // The lower end keeps the rate above zero: 0 or a negative rate becomes 0.001.
    seqPlaybackRate = juce::jlimit (0.001f, 8096.0f, real (QVIdentifiers::seqPlaybackRate, 1.0f));

    // A binding without a player key gets a new one on every read; it is not stored.
    seqPlayerIdentifier = element.hasProperty (QVIdentifiers::seqPlayerIdentifier)
                              ? element.getProperty (QVIdentifiers::seqPlayerIdentifier).toString()
                              : generateRandomIdentifier();

    seqTrackMidiInputVelocity = real (QVIdentifiers::seqTrackMidiInputVelocity, 1.0f);
    seqTranspose = integer (QVIdentifiers::seqTranspose, 0);
    seqTransposeWithRootNote = parseNoteValue (element.getProperty (QVIdentifiers::seqTransposeWithRootNote, "-1").toString());
    seqTriggerBehavior = lookUp (seqTriggerBehaviorNames, element.getProperty (QVIdentifiers::seqTriggerBehavior), seqTriggerMidiKey);

    // `tags`: every piece as written, an empty one naming the tag with the empty name.
    tags.clear();

    for (const auto& name : splitTagText (element.getProperty (QVIdentifiers::tags)))
    {
        // Leaves before the next name is looked up, so the instrument gets no new tag for a name
        // this list could not hold.
        if (tags.count >= TagList::capacity)
            break;

        // Reading a binding can thus change the instrument: a name it does not know yet becomes a
        // tag. Only the index is kept.
        tags.add (instrument->findOrCreateTag (name));
    }

    // The per-kind lists: pieces trimmed, empty ones skipped.
    const std::pair<const juce::Identifier*, TagList*> tagLists[] =
    {
        { &QVIdentifiers::groupTags,      &groupTags },
        { &QVIdentifiers::sampleTags,     &sampleTags },
        { &QVIdentifiers::oscillatorTags, &oscillatorTags },
        { &QVIdentifiers::effectTags,     &effectTags },
        { &QVIdentifiers::modulatorTags,  &modulatorTags },
        { &QVIdentifiers::controlTags,    &controlTags },
    };

    for (const auto& [name, list] : tagLists)
    {
        list->clear();

        for (const auto& piece : splitTagText (element.getProperty (*name)))
        {
            if (list->count >= TagList::capacity)
                break;

            // The text " lead, , bass" gives two tags here, "lead" and "bass"; the same text in
            // `tags` gives three, with their spaces. Skipped pieces do not count towards the
            // capacity.
            if (const auto trimmed = piece.trim(); trimmed.isNotEmpty())
                list->add (instrument->findOrCreateTag (trimmed));
        }
    }

    // `tags` stands in for the one list the level and type use, when that list is empty.
    if (! tags.isEmpty())
    {
        TagList* specific = nullptr;

        // At most one list is chosen, and level is looked at before type. With level "group", tags
        // "a,b" and no `groupTags`, groupTags receives a and b; if `groupTags` named "c", it would
        // keep c alone. `tags` itself stays as it was read.
        if (level == levelGroup)                                       specific = &groupTags;
        else if (level == levelSample)                                 specific = &sampleTags;
        else if (level == levelOscillator)                             specific = &oscillatorTags;
        else if (level == levelInstrument && type == typeEffect)       specific = &effectTags;
        else if (level == levelInstrument && type == typeModulator)    specific = &modulatorTags;
        else if (type == typeControl)                                  specific = &controlTags;

        // The copying happens in the loop's condition, which is why the body is empty. Both lists
        // have the same capacity and the target is empty, so every index fits.
        if (specific != nullptr && specific->isEmpty())
            for (int i = 0; i < tags.count && specific->add (tags.indices[i]); ++i) {}
    }

    // Translation; anything incomplete or unknown is no translation.
    const auto translation = element.hasProperty (QVIdentifiers::translation)
                                 ? element.getProperty (QVIdentifiers::translation).toString()
                                 : element.getProperty (QVIdentifiers::translationType).toString();

    // The defaults go in first, so that a branch below which is not taken leaves no translation:
    // "linear" with only a minimum stays at translationNone with the range 0 to 1.
    translationKind = translationNone;
    translationValue = juce::var();
    translationOutputMin = 0.0;
    translationOutputMax = 1.0;
    translationPoints.clear();

    const auto fixedValue = QVNumbers::getProperty (element, QVIdentifiers::translationValue, {});
    const auto outputMin = QVNumbers::getProperty (element, QVIdentifiers::translationOutputMin, {});
    const auto outputMax = QVNumbers::getProperty (element, QVIdentifiers::translationOutputMax, {});

    if (translation == "fixed_value" && ! fixedValue.isVoid())
    {
        translationKind = translationFixedValue;
        translationValue = fixedValue;
    }
    else if (translation == "linear" && ! outputMin.isVoid() && ! outputMax.isVoid())
    {
        translationKind = translationLinear;
        // The ends pass through a 32-bit float although the fields are doubles, so 0.1 is stored
        // as about 0.10000000149. Values beyond the float range are held at its ends.
        translationOutputMin = toReal (outputMin.toString().getDoubleValue());
        translationOutputMax = toReal (outputMax.toString().getDoubleValue());
    }
    else if (translation == "table")
    {
        translationKind = translationTable;
        // The default text gives exactly the points (0, 0) and (1, 1); it already starts at 0 and
        // ends at 1, so no end point is added.
        readTranslationTable (element.getProperty (QVIdentifiers::translationTable, "0,0;1,1").toString());
    }

    translationReversed = readsAsTrue (element.getProperty (QVIdentifiers::translationReversed, "false"));
    // True when absent, but any text other than "true" turns it off.
    triggerOnLoad = readsAsTrue (element.getProperty (QVIdentifiers::triggerOnLoad, "true"));
}

// Builds the point list row by row, in the order of the text and without sorting, and adds end
// points where the rows do not reach 0 and 1. For "0.5,10;0.8,20" the result is (0, 0), (0.5, 10),
// (0.8, 20), (1, 1). Text without a usable row gives an empty list.
void QVBinding::readTranslationTable (const juce::String& text)
{
    std::vector<TranslationPoints::Point> points;

    juce::StringArray rows;
    rows.addTokens (text, ";", "");

    for (int r = 0; r < rows.size(); ++r)
    {
        juce::StringArray pieces;
        pieces.addTokens (rows[r], ",", "");

        // A row counts only with exactly two pieces; "0.5" or "0.5,1,2" is passed over without a
        // message.
        if (pieces.size() != 2)
            continue;

        const auto x = toReal (pieces[0].getDoubleValue());
        const auto y = toReal (pieces[1].getDoubleValue());

        // The message does not reject the table: a start at (0, 0) is put in front and the row
        // itself is kept.
        if (r == 0 && x != 0.0f)
        {
            if (auto* logger = QVLogger::getInstance())
                logger->log (QVLogger::info, "ERROR: The first index in a translation table must be at 0.");

            points.push_back ({ 0.0f, 0.0f });
        }

        points.push_back ({ x, y });

        // The closing point is (1, 1) whatever the last y was. A last x of 1 or more adds nothing.
        if (r == rows.size() - 1 && x < 1.0f)
            points.push_back ({ 1.0f, 1.0f });
    }

    // Puts a new list in place instead of editing the old one, so snapshots that share the old
    // list keep their points unchanged.
    translationPoints.set (std::move (points));
}

// The caller holds this binding's fieldLock; the other's is not taken, so the other must be out of
// reach of other threads. instrument, tree, onRead and listening stay put, and so do inputMin and
// inputMax: exchanging them would replace the owner's range with the fresh binding's 0 to 1. A
// field read from the element but left out here would never change after construction.
void QVBinding::swapReadFields (QVBinding& other) noexcept
{
    using std::swap;

    swap (enabled, other.enabled);
    swap (level, other.level);
    swap (type, other.type);
    swap (busIndex, other.busIndex);
    swap (bindingIndex, other.bindingIndex);
    swap (colorIndex, other.colorIndex);
    swap (controlIndex, other.controlIndex);
    swap (effectIndex, other.effectIndex);
    swap (groupIndex, other.groupIndex);
    swap (midiElementIndex, other.midiElementIndex);
    swap (stateIndex, other.stateIndex);
    swap (modulatorIndex, other.modulatorIndex);
    swap (parameter, other.parameter);
    swap (modAmount, other.modAmount);
    swap (factor, other.factor);
    identifier.swapWith (other.identifier);
    seqPlayerIdentifier.swapWith (other.seqPlayerIdentifier);
    swap (seqFollowGlobalTempo, other.seqFollowGlobalTempo);
    // Tag lists hold their indices in place, so exchanging them copies whole arrays but neither
    // allocates nor frees while the lock is held.
    swap (tags, other.tags);
    swap (groupTags, other.groupTags);
    swap (sampleTags, other.sampleTags);
    swap (oscillatorTags, other.oscillatorTags);
    swap (effectTags, other.effectTags);
    swap (modulatorTags, other.modulatorTags);
    swap (controlTags, other.controlTags);
    swap (seqIndex, other.seqIndex);
    swap (seqPlaybackRate, other.seqPlaybackRate);
    swap (seqLoopMode, other.seqLoopMode);
    swap (seqTransposeWithRootNote, other.seqTransposeWithRootNote);
    swap (seqTranspose, other.seqTranspose);
    swap (seqTrackMidiInputVelocity, other.seqTrackMidiInputVelocity);
    swap (seqTriggerBehavior, other.seqTriggerBehavior);
    swap (modBehavior, other.modBehavior);
    swap (translationKind, other.translationKind);
    swap (translationOutputMin, other.translationOutputMin);
    swap (translationOutputMax, other.translationOutputMax);
    translationValue.swapWith (other.translationValue);
    swap (translationReversed, other.translationReversed);
    swap (triggerOnLoad, other.triggerOnLoad);
    translationPoints.swap (other.translationPoints);
}

//==============================================================================
juce::var QVBinding::translateValue (double value, double min, double max) const
{
    // Returned before any arithmetic, so a fixed value that is text stays text; value, min and max
    // play no part.
    if (translationKind == translationFixedValue)
        return translationValue;

    // The points go over as a bare pointer and a count; without a table these are null and 0. The
    // pointer is valid only as long as this binding keeps its list.
    return QVBindingDescriptor::translateThrough (translationKind, factor, translationReversed, translationOutputMin,
                                                  translationOutputMax, translationPoints.begin(), translationPoints.size(),
                                                  value, min, max);
}

// Gives an offset that is 0 at the neutral point, for a source whose rest should leave the target
// alone. A fixed value takes no notice of the input, so both terms are equal and the offset is 0.
juce::var QVBinding::translateRelativeToNeutral (double value) const
{
    // A range of -1 to 1 has its neutral point at 0; a range of 20 to 100 does not contain 0 and
    // uses 20.
    const auto neutral = (inputMin <= 0.0 && 0.0 <= inputMax) ? 0.0 : inputMin;
    const auto result = static_cast<double> (translateValue (value, inputMin, inputMax))
                      - static_cast<double> (translateValue (neutral, inputMin, inputMax));

    // The difference of two finite numbers can still overflow, as 1e308 minus -1e308 does; such a
    // result becomes 0, which means no offset.
    return std::isfinite (result) ? result : 0.0;
}

/*
 * Turns one sample element, with what it inherits from its group and from the groups element, into
 * the settings a zone plays by, and ties the zone to its audio file. Settings are applied one
 * attribute at a time, at construction and again on changes in the trees. A path leads to a shared
 * file; once its audio is in, the end and loop settings are applied with the file's facts as
 * defaults. Range and loop edits step a generation counter, by which the preloading tells whether
 * the buffers it has just read still fit.
 */
#include "model/QVSamplerSound.h"

#include "model/QVPreloadBlockCache.h"

#include "model/QVAudioBusSetting.h"
#include "model/QVSamplerSounds.h"
#include "model/QVWaveCache.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVPresetContext.h"
#include "model/QVNoteRange.h"
#include "shared/QVNumbers.h"
#include "shared/QVLogger.h"
#include "snapshot/QVZoneLoopRule.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
    // A number as juce::var reads it; what is not a finite number reads as 0.
    double toNumber (const juce::var& value)
    {
        // The finite test matters because a NaN compares false with both limits of jlimit and
        // would come through it unchanged.
        const auto number = (double) value;
        return std::isfinite (number) ? number : 0.0;
    }

    float toFloat (const juce::var& value, float low, float high)
    {
        // The limits are applied in double, before the narrowing, so a number too large for a
        // float becomes the high limit first.
        return (float) juce::jlimit ((double) low, (double) high, toNumber (value));
    }

    float toFloatAtLeastZero (const juce::var& value)
    {
        // Limited on the lower side only: -3 becomes 0, while 5000 stays 5000.
        return (float) juce::jmax (0.0, toNumber (value));
    }

    // {low, high-exclusive}, never running backwards; high is kept clear of overflow.
    QVSamplerSound::ControllerRange makeRange (int low, int high)
    {
        // The sum is made in 64 bits because high + 1 would overflow an int at INT_MAX. For
        // example, 20 to 64 becomes {20, 65}, and the reversed 90 to 10 becomes the empty {90,
        // 90}.
        const auto highExclusive = (int) juce::jmin ((juce::int64) high + 1, (juce::int64) INT_MAX);
        return { low, juce::jmax (highExclusive, low) };
    }

    // The controller number after a range attribute's prefix: decimal digits, 0 to 127;
    // -1 when the name has no such number.
    int controllerNumberAfter (const juce::String& name, int prefixLength)
    {
        const auto rest = name.substring (prefixLength);

        // The first character after the prefix must itself be a digit, so a sign or a space gives
        // -1 instead of being skipped.
        if (rest.isEmpty() || ! juce::CharacterFunctions::isDigit (rest[0]))
            return -1;

        const auto number = rest.initialSectionContainingOnly ("0123456789");

        // Long numbers are refused by their digit count, before the conversion could overflow.
        // Leading zeros count as digits: "007" gives 7, "0007" gives -1.
        if (number.length() > 3)
            return -1;

        const auto n = number.getIntValue();
        return n <= 127 ? n : -1;
    }

    bool isControllerRangeName (const juce::String& name)
    {
        return name.startsWith ("loCC") || name.startsWith ("hiCC");
    }

    bool isControllerTriggerName (const juce::String& name)
    {
        return name.startsWith ("onLoCC") || name.startsWith ("onHiCC");
    }

    // "1/16" (a fraction of a whole note) in beats; a bad text gives a sixteenth.
    double parseSliceGrid (const juce::String& text)
    {
        const auto trimmed = text.trim();
        double result = 0.0;

        if (trimmed.contains ("/"))
        {
            const auto numerator = trimmed.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
            const auto denominator = trimmed.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();

            // A zero denominator leaves the result at 0, which the last line turns into the
            // default.
            if (denominator != 0.0)
                result = numerator / denominator;
        }
        else
        {
            // Text without a slash is a decimal fraction of a whole note: "0.125" comes out as 0.5
            // beats.
            result = trimmed.getDoubleValue();
        }

        // A whole note has four beats, so "1/16" gives 0.0625 * 4 = 0.25 and "1/4" gives 1. The
        // test below also guarantees a positive result, which the grid loop in rebuildSliceTable
        // needs in order to advance.
        result *= 4.0;
        return std::isfinite (result) && result > 0.0 ? result : 0.25;
    }

    juce::uint32 nextZoneId() noexcept
    {
        // Incremented before it is handed out, so the first id is 1. The atomic counter gives
        // distinct ids to sounds built on several threads at once, until 32 bits wrap round.
        static std::atomic<juce::uint32> counter { 0 };
        return ++counter;
    }

    juce::StringArray splitAtSpacesAndCommas (const juce::String& text)
    {
        // Two separators in a row make an empty token. Those are dropped, so "12, -12" gives two
        // items and an empty text gives none.
        auto items = juce::StringArray::fromTokens (text, " ,", {});
        items.removeEmptyStrings();
        return items;
    }

    // The texts a zone falls back on where no level names a setting, made once: every zone
    // of a preset reads some twenty of them as it is built. Those compared in lower case
    // are written in lower case.
    struct ZoneDefaultTexts
    {
        const juce::String none, one { "1" }, zero { "0.0" }, equalPower { "equal_power" }, attack { "attack" },
                           always { "always" }, fast { "fast" }, legato { "legato" }, seconds { "seconds" },
                           beats { "beats" }, automatic { "auto" }, normal { "normal" }, grainIntervals { "12,-12" },
                           hann { "hann" }, sixteenth { "1/16" }, forward { "forward" };
    };

    const ZoneDefaultTexts& zoneDefaultTexts()
    {
        // Built on the first call, by a single thread even when several arrive together; later
        // calls hand out the same object.
        static const ZoneDefaultTexts texts;
        return texts;
    }
}

// Stores the range of one controller and allocates the table only when a range first differs from
// the fallback. A null table therefore means that every controller has the fallback range.
void QVSamplerSound::ControllerRanges::set (int controller, ControllerRange range)
{
    if (controller < 0 || controller >= numControllers)
        return;

    // The shortcut applies only while there is no table. Once there is one, setting a controller
    // back to the fallback has to overwrite its earlier range.
    if (table == nullptr)
    {
        if (range.low == fallback.low && range.high == fallback.high)
            return;

        table = std::make_unique<std::array<ControllerRange, numControllers>>();
        // Filled before the single write below, so that the controllers nobody has set read as the
        // fallback.
        table->fill (fallback);
    }

    (*table)[(size_t) controller] = range;
}

bool QVSamplerSound::TagList::contains (int index) const noexcept
{
    // Only the first count entries belong to the list; what lies beyond them in the array has no
    // meaning.
    for (int i = 0; i < count; ++i)
        if (indices[i] == index)
            return true;

    return false;
}

//==============================================================================
QVSamplerSound::QVSamplerSound (QVInstrumentOwner& processorToUse, QVInstrument& instrumentToUse, QVGroup& owningGroup,
                                juce::ValueTree sample, juce::ValueTree& groupElement, juce::ValueTree* groupsElement)
    : processor (processorToUse),
      instrument (instrumentToUse),
      zoneId (nextZoneId()),
      group (&owningGroup),
      sampleTree (std::move (sample)),
      groupTree (groupElement),
      groupsTree (groupsElement != nullptr ? *groupsElement : juce::ValueTree())
{
    namespace id = QVIdentifiers;

    // The path, the end, the loop points, the loop switch and the loop crossfade are in none of
    // the lists here. The path has to be applied separately, and onWaveLoaded applies the others
    // once the file can supply their defaults.
    for (const auto* name : { &id::enabled, &id::start, &id::seqMode, &id::seqLength, &id::seqPosition })
        applyProperty (*name, true);

    // Read from the sample alone, so a volume written on the group or on groups does not end up in
    // the zone's own gain.
    applyProperty (id::volume, false);
    applyProperty (id::rootNote, true);
    // One name of the pair is enough: applying loVel reads hiVel as well.
    applyProperty (id::loVel, true);

    // Controller attributes carry their number in the name, so they are found by scanning the
    // trees rather than from a fixed list.
    syncCCProperties();

    for (const auto* name : { &id::tuning, &id::pan, &id::playbackMode, &id::sampleMode, &id::grainPosition, &id::grainScan,
                              &id::grainSize, &id::grainDensity, &id::grainPositionScatter, &id::grainPitchScatter,
                              &id::grainIntervals, &id::grainIntervalChance, &id::grainPanScatter, &id::grainReverse,
                              &id::grainWindow, &id::slices, &id::beats, &id::originalTempo, &id::sliceGrid,
                              &id::sliceLoopMode, &id::sliceEnvelope, &id::loNote, &id::ampEnvEnabled,
                              &id::attack, &id::attackCurve, &id::decay, &id::decayCurve, &id::sustain, &id::release,
                              &id::releaseCurve, &id::pitchKeyTrack, &id::tuningIgnoresKeyTrack, &id::trigger,
                              &id::releaseTriggerDecay, &id::loopCrossfadeMode, &id::loopDuringRelease, &id::tags,
                              &id::legatoInterval, &id::silencedByTags, &id::silencingDecay, &id::silencingMode,
                              &id::previousNote, &id::previousNotes, &id::ampVelTrack, &id::glideTime, &id::glideMode,
                              &id::delay, &id::delayUnit, &id::retriggerEnabled, &id::retriggerInterval,
                              &id::retriggerIntervalUnit })
        applyProperty (*name, true);

    // loNote above applied the whole key range, hiNote included.

    for (int n = 1; n <= numOutputs; ++n)
    {
        // Outputs are numbered from 1 in the attribute names, while the arrays they fill start at
        // 0.
        applyProperty (id::outputTarget (n), true);
        applyProperty (id::outputVolume (n), true);
    }

    // Listening starts last, when the settings have their first values, so no change is applied to
    // a half-built sound.
    sampleTree.addListener (this);
}

QVSamplerSound::~QVSamplerSound()
{
    // A load that has arrived but is not yet handled must not call onWaveLoaded on a destroyed
    // sound; JUCE's AsyncUpdater also expects no pending update when it is destroyed.
    cancelPendingUpdate();
    sampleTree.removeListener (this);

    // Leaving a loaded file's list is harmless, and leaves no stale entry behind.
    if (waveCacheFile != nullptr)
        waveCacheFile->listeners.remove (this);

    waveCacheFile = nullptr;
}

bool QVSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNoteNumber >= 0 && midiNotes[midiNoteNumber];
}

QVWaveCacheFile::Ptr QVSamplerSound::getWaveCacheFile() const
{
    // applyPath may replace the pointer while another thread asks for it. The caller works on its
    // own copy, taken under the lock.
    const juce::ScopedLock sl (soundLock);
    return waveCacheFile;
}

juce::String QVSamplerSound::getSampleName() const
{
    // Copying a juce::String while another thread assigns to it would be a data race, hence the
    // lock.
    const juce::ScopedLock sl (soundLock);
    return sampleName;
}

//==============================================================================
juce::var QVSamplerSound::getInheritedProperty (const juce::Identifier& name, bool fromGroup, bool fromGroups,
                                                const juce::var& defaultValue) const
{
    // Once the group is null the sound stands alone: the group trees are still members, but they
    // are no longer consulted.
    if (! fromGroup || group.load() == nullptr)
        return sampleTree.getProperty (name, defaultValue);

    // Built from the outermost level inwards: what one level yields is the default for the next
    // nearer one. With a release of 0.5 on groups and 0.2 on the group, a sample without its own
    // release gets 0.2.
    auto fallback = fromGroups ? groupsTree.getProperty (name, defaultValue) : defaultValue;
    fallback = groupTree.getProperty (name, fallback);
    return sampleTree.getProperty (name, fallback);
}

juce::var QVSamplerSound::getInheritedNumber (const juce::Identifier& name, bool fromGroup, bool fromGroups,
                                              const juce::var& defaultValue) const
{
    // As getInheritedProperty, where an element whose value is no finite number counts as
    // not holding the attribute.
    if (! fromGroup || group.load() == nullptr)
        return QVNumbers::getProperty (sampleTree, name, defaultValue);

    // The same walk from the outside in, but a level whose value is infinite, say, is passed over
    // in favour of the next level out, where getInheritedProperty would hand that value on.
    auto fallback = fromGroups ? QVNumbers::getProperty (groupsTree, name, defaultValue) : defaultValue;
    fallback = QVNumbers::getProperty (groupTree, name, fallback);
    return QVNumbers::getProperty (sampleTree, name, fallback);
}

int QVSamplerSound::getInheritedWholeNumber (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const
{
    return readInherited (QVNumbers::readWholeNumber, name, inherit, defaultValue, low, high);
}

int QVSamplerSound::getInheritedNote (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const
{
    return readInherited (QVNumbers::readNote, name, inherit, defaultValue, low, high);
}

// The walk shared by whole numbers and notes, which differ only in the reader function passed in.
// The limits go to the reader at each level, so they are applied to each level's value and not
// just to the final one.
int QVSamplerSound::readInherited (int (*read) (const juce::ValueTree&, const juce::Identifier&, int, int, int),
                                  const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const
{
    auto value = defaultValue;

    if (inherit && group.load() != nullptr)
    {
        // Each result is handed on as the default of the next nearer level, so the sample has the
        // last word.
        value = read (groupsTree, name, value, low, high);
        value = read (groupTree, name, value, low, high);
    }

    return read (sampleTree, name, value, low, high);
}

// Unlike a single setting, a list adds up over the levels: the items of groups come first, then
// those of the group, then the sample's own, with duplicates kept. "a" on groups and "b,c" on the
// sample give a, b, c.
juce::StringArray QVSamplerSound::getInheritedList (const juce::Identifier& name, bool fromGroups, bool fromGroup) const
{
    juce::StringArray items;

    const auto addItemsOf = [&items, &name] (const juce::ValueTree& tree)
    {
        // Commas inside double quotes do not split an item, and items are not trimmed here, so a
        // space after a comma stays part of the text.
        if (tree.isValid() && tree.hasProperty (name))
            items.addTokens (tree.getProperty (name).toString(), ",", "\"");
    };

    // Both outer levels depend on the sound having a group; without one, only the sample's own
    // list is read.
    const auto hasGroup = group.load() != nullptr;

    if (fromGroups && hasGroup)
        addItemsOf (groupsTree);

    if (fromGroup && hasGroup)
        addItemsOf (groupTree);

    addItemsOf (sampleTree);
    return items;
}

//==============================================================================
void QVSamplerSound::applyProperty (const juce::Identifier& name, bool inherit)
{
    namespace id = QVIdentifiers;

    // The chain below does not receive a new value but derives the setting from the trees again.
    // For settings read through the helpers here, removing an attribute thus works like changing
    // it: the next level out or the default takes over.
    const auto& defaults = zoneDefaultTexts();

    // The value of the nearest level that holds the setting (as getInheritedProperty
    // chooses it), or null: a default is then used as it is, with no copy made of it.
    const auto held = [&]() -> const juce::var*
    {
        // These are pointers into the trees' own storage. They hold only until that tree is
        // changed, so the helpers below read them at once and do not keep them.
        if (const auto* own = sampleTree.getPropertyPointer (name))
            return own;

        // With inherit false, as for volume, a setting the sample does not hold goes straight to
        // the default.
        if (! inherit || group.load() == nullptr)
            return nullptr;

        if (const auto* ofGroup = groupTree.getPropertyPointer (name))
            return ofGroup;

        // Null when groups does not hold the setting, and also when the sound was built without a
        // groups element, since an invalid tree has no properties.
        return groupsTree.getPropertyPointer (name);
    };

    const auto value = [&] (const juce::var& defaultValue)
    {
        const auto* found = held();
        return found != nullptr ? *found : defaultValue;
    };

    // Where no level holds the setting there is nothing to check: most settings of most
    // zones are left at their defaults.
    const auto number = [&] (const juce::var& defaultValue)
    {
        // held only tells whether some level has the attribute. The value is then looked up again,
        // because the number reader may pass over a level that held would have chosen.
        return held() == nullptr ? defaultValue : getInheritedNumber (name, inherit, inherit, defaultValue);
    };
    const auto text = [&] (const juce::String& defaultText)
    {
        const auto* found = held();
        return found != nullptr ? found->toString() : defaultText;
    };
    const auto numberText = [&] (const juce::String& defaultText) { return number (defaultText).toString(); };
    const auto whole = [&] (int defaultValue, int low, int high)
    {
        return held() == nullptr ? defaultValue : getInheritedWholeNumber (name, inherit, defaultValue, low, high);
    };
    const auto lowerText = [&] (const juce::String& lowerCaseDefault)
    {
        const auto* found = held();
        return found != nullptr ? found->toString().toLowerCase() : lowerCaseDefault;
    };

    // Settings that depend on each other go to a method that reads them together, so a change to
    // hiNote also reads loNote again. Pan is written in percent: 50 is stored as 0.5, and -250 is
    // cut to -1. Volume is limited to 0 to 16 after its text is parsed, whereas attack, decay,
    // release and the curves are made finite but get no limits here.
    if (name == id::path)                        applyPath (inherit);
    else if (name == id::enabled)                enabled = (bool) value (true);
    else if (name == id::rootNote)               rootNote = held() == nullptr ? 48 : getInheritedNote (name, inherit, 48, 0, 127);
    else if (name == id::loNote || name == id::hiNote)  applyNoteRange (inherit);
    else if (name == id::loVel || name == id::hiVel)    applyVelocityRange (inherit);
    else if (name == id::start)                  setRangeMember (start, whole (0, INT_MIN, INT_MAX));
    else if (name == id::end || name == id::loopStart || name == id::loopEnd
             || name == id::loopEnabled || name == id::loopCrossfade)
        applyRangeOrLoop (name, inherit);
    else if (name == id::loopCrossfadeMode)      setRangeMember (loopCrossfadeMode, lowerText (defaults.equalPower) == "linear" ? linearCrossfade : equalPowerCrossfade);
    else if (name == id::loopDuringRelease)      setRangeMember (loopDuringRelease, (bool) value (true));
    else if (name == id::tuning)                 tuning = toNumber (number (0.0));
    else if (name == id::volume)                 volume = (float) juce::jlimit (0.0, 16.0, parseGainValue (numberText (defaults.one)));
    else if (name == id::pan)                    pan = (float) juce::jlimit (-1.0, 1.0, toNumber (number (0.0)) / 100.0);
    else if (name == id::ampVelTrack)            ampVelTrack = toFloat (number (1.0), 0.0f, 1.0f);
    else if (name == id::pitchKeyTrack)          pitchKeyTrack = toFloat (number (1.0), 0.0f, 1.0f);
    else if (name == id::tuningIgnoresKeyTrack)  tuningIgnoresKeyTrack = (bool) value (false);
    else if (name == id::ampEnvEnabled)          ampEnvEnabled = (bool) value (true);
    else if (name == id::attack)                 attack = (float) toNumber (number (0.0));
    else if (name == id::decay)                  decay = (float) toNumber (number (0.0));
    else if (name == id::sustain)                sustain = toFloat (number (1.0), 0.0f, 1.0f);
    else if (name == id::release)                release = (float) toNumber (number (0.5));
    else if (name == id::attackCurve)            attackCurve = (float) toNumber (number (-100.0));
    else if (name == id::decayCurve)             decayCurve = (float) toNumber (number (100.0));
    else if (name == id::releaseCurve)           releaseCurve = (float) toNumber (number (100.0));
    else if (name == id::trigger)
    {
        const auto code = lowerText (defaults.attack);
        // A word that matches none of these gives the attack trigger, the same as no setting at
        // all.
        trigger = code == "continuous" ? continuousTrigger
                : code == "release"    ? releaseTrigger
                : code == "cc"         ? ccTrigger
                : code == "first"      ? firstTrigger
                : code == "legato"     ? legatoTrigger
                                       : attackTrigger;
    }
    else if (name == id::releaseTriggerDecay)    releaseTriggerDecay = parseReleaseTriggerDecay (numberText (defaults.zero));
    else if (name == id::legatoInterval)         legatoInterval = whole (-99, INT_MIN, INT_MAX);
    else if (name == id::previousNote || name == id::previousNotes)  applyPreviousNotes (name, inherit);
    else if (name == id::seqMode)                seqMode = juce::jmax (0, parseSequenceMode (text (defaults.always)));
    else if (name == id::seqLength)              seqLength = whole (0, 0, 99);
    else if (name == id::seqPosition)            seqPosition = whole (1, INT_MIN, INT_MAX);
    else if (name == id::tags)                   applyTagList (name, tags, inherit);
    else if (name == id::silencedByTags)         applyTagList (name, silencedByTags, inherit);
    else if (name == id::silencingMode)          silencingMode = lowerText (defaults.fast) == "normal" ? 1 : 2;
    else if (name == id::silencingDecay)         silencingDecay = toFloatAtLeastZero (number (0.0));
    else if (name == id::glideMode)
    {
        const auto mode = text (defaults.legato);
        // Stored as 0 for off, 1 for legato and 2 for always. The words are matched exactly as
        // written, and whatever else is found gives 1.
        glideMode = mode == "off" ? 0 : mode == "always" ? 2 : 1;
    }
    else if (name == id::glideTime)              glideTime = toFloat (number (0.0), 0.0f, 10.0f);
    else if (name == id::delay)                  delay = toFloatAtLeastZero (number (0.0));
    else if (name == id::delayUnit)
    {
        const auto unit = lowerText (defaults.seconds);
        // 0 is seconds, 1 beats and 2 samples. The retrigger interval's unit uses the same codes,
        // but there an unknown word means beats, while here it means seconds.
        delayUnit = unit == "beats" ? 1 : unit == "samples" ? 2 : 0;
    }
    else if (name == id::retriggerEnabled)       retriggerEnabled = (bool) value (false);
    else if (name == id::retriggerInterval)      retriggerInterval = toFloatAtLeastZero (number (4.0));
    else if (name == id::retriggerIntervalUnit)
    {
        const auto unit = lowerText (defaults.beats);
        retriggerIntervalUnit = unit == "seconds" ? 0 : unit == "samples" ? 2 : 1;
    }
    else if (name == id::playbackMode)
    {
        const juce::ScopedLock sl (soundLock);
        playbackMode = lowerText (defaults.automatic) == "memory" ? memoryPlayback : autoPlayback;
    }
    else if (name == id::sampleMode)
    {
        const auto mode = lowerText (defaults.normal);
        // Any mode but normal makes playsFromMemory return true, which can shorten the playable
        // length and with it the effective range.
        sampleMode = mode == "granular" ? granularMode : mode == "slice_stretch" ? sliceStretchMode : normalMode;
    }
    else if (name == id::grainPosition)          grainPosition = toFloat (number (0.0), 0.0f, 1.0f);
    else if (name == id::grainScan)              grainScan = toFloat (number (0.0), -4.0f, 4.0f);
    else if (name == id::grainSize)              grainSize = toFloat (number (80.0), 1.0f, 2000.0f);
    else if (name == id::grainDensity)           grainDensity = toFloat (number (30.0), 0.1f, 500.0f);
    else if (name == id::grainPositionScatter)   grainPositionScatter = toFloat (number (0.0), 0.0f, 10000.0f);
    else if (name == id::grainPitchScatter)      grainPitchScatter = toFloat (number (0.0), 0.0f, 48.0f);
    else if (name == id::grainIntervals)
    {
        const auto items = splitAtSpacesAndCommas (text (defaults.grainIntervals));
        // Items beyond the capacity of the fixed array are dropped.
        const auto count = juce::jmin (items.size(), maxGrainIntervals);

        for (int i = 0; i < count; ++i)
            grainIntervals[i] = toFloat (items[i], -48.0f, 48.0f);

        // Set after the entries, so a longer list is not announced before its values are in place.
        numGrainIntervals = count;
    }
    else if (name == id::grainIntervalChance)    grainIntervalChance = toFloat (number (0.0), 0.0f, 1.0f);
    else if (name == id::grainPanScatter)        grainPanScatter = toFloat (number (0.0), 0.0f, 1.0f);
    else if (name == id::grainReverse)           grainReverse = toFloat (number (0.0), 0.0f, 1.0f);
    else if (name == id::grainWindow)
    {
        const auto window = lowerText (defaults.hann);
        // Stored as 0 for rectangular, 1 for Hann, 2 for Gaussian and 3 for trapezoid; an unknown
        // name gives Hann.
        grainWindow = (window == "rectangular" || window == "rectangle") ? 0
                    : (window == "gaussian" || window == "gauss")        ? 2
                    : window == "trapezoid"                              ? 3
                                                                         : 1;
    }
    else if (name == id::slices)
    {
        std::vector<int> positions;

        // Positions are kept as written, in any order and even outside the zone's range, because
        // that range may change later. rebuildSliceTable sorts them and drops those that cannot be
        // used. An item that is no number reads as 0.
        for (const auto& item : splitAtSpacesAndCommas (text (defaults.none)))
            positions.push_back (item.getIntValue());

        slices = std::move (positions);
    }
    else if (name == id::beats)                  beats = juce::jmax (0.0, toNumber (number (0.0)));
    else if (name == id::originalTempo)          originalTempo = juce::jmax (0.0, toNumber (number (0.0)));
    else if (name == id::sliceGrid)              sliceGrid = parseSliceGrid (text (defaults.sixteenth));
    else if (name == id::sliceLoopMode)
    {
        const auto mode = lowerText (defaults.forward);
        // Stored as 0 for off, 1 for forward and 2 for back and forth; an unknown word gives
        // forward.
        sliceLoopMode = mode == "off" ? 0 : mode == "back_and_forth" ? 2 : 1;
    }
    else if (name == id::sliceEnvelope)          sliceEnvelope = toFloat (number (100.0), 0.0f, 100.0f);
    else
    {
        // The outputs are told apart by identity, before any text is made of the name.
        for (int n = 1; n <= numOutputs; ++n)
        {
            if (name == id::outputTarget (n))
            {
                // Where no level names a target, the first output plays to the main bus and
                // the others to none.
                static const int mainTarget = QVAudioBusSetting::parseOutputTargetName ("MAIN_OUTPUT", true);
                // Both codes are static locals, so the two names are parsed once per run and not
                // for each output of each zone.
                static const int noTarget = QVAudioBusSetting::parseOutputTargetName ("NO_OUTPUT", true);

                const auto* found = held();
                outputTarget[n - 1] = found != nullptr ? QVAudioBusSetting::parseOutputTargetName (found->toString(), true)
                                                       : (n == 1 ? mainTarget : noTarget);
                return;
            }

            if (name == id::outputVolume (n))
            {
                // Made finite but not limited: unlike the zone's own volume, an output's factor
                // may be negative or above 16.
                outputVolume[n - 1] = (float) toNumber (number (1.0));
                return;
            }
        }

        // What gets this far is a controller range or a name the sound has no use for; the latter
        // is ignored without a message.
        const auto nameText = name.toString();

        if (isControllerRangeName (nameText) || isControllerTriggerName (nameText))
            applyControllerRange (nameText, inherit);
    }
}

void QVSamplerSound::applyNoteRange (bool inherit)
{
    // A note written as a number is a whole number; a name is looked up.
    const auto note = [this, inherit] (const juce::Identifier& name, int defaultValue)
    {
        // The text decides how the note is read: "60" goes through the whole-number reader, while
        // a name such as "C3" goes to parseNoteValue.
        const auto text = getInheritedNumber (name, inherit, inherit, defaultValue).toString();
        return isWrittenAsNumber (text) ? getInheritedWholeNumber (name, inherit, defaultValue, INT_MIN, INT_MAX)
                                        : parseNoteValue (text);
    };

    // Both ends are read afresh whichever of the two changed, because the key table is made from
    // the pair.
    const auto lo = note (QVIdentifiers::loNote, 0);
    const auto hi = note (QVIdentifiers::hiNote, 127);

    midiNotes = QVNoteRange::keysFor (lo, hi, instrument.mappedNotes);
}

void QVSamplerSound::applyVelocityRange (bool inherit)
{
    // Velocities are kept as fractions of 127: 64 becomes about 0.504, and 127 becomes exactly 1.
    const auto lo = (float) getInheritedWholeNumber (QVIdentifiers::loVel, inherit, 0, 0, 127) / 127.0f;
    const auto hi = (float) getInheritedWholeNumber (QVIdentifiers::hiVel, inherit, 127, 0, 127) / 127.0f;

    loVel = lo;
    // A high end below the low one is raised to it: with loVel 100 and hiVel 20, both become 100 /
    // 127.
    hiVel = juce::jmax (hi, lo);
}

void QVSamplerSound::applyControllerRange (const juce::String& name, bool inherit)
{
    namespace id = QVIdentifiers;

    const auto triggers = isControllerTriggerName (name);
    // onLoCC and onHiCC are 6 characters long, loCC and hiCC are 4. A name such as "loCC200" has
    // no valid number and changes nothing.
    const auto n = controllerNumberAfter (name, triggers ? 6 : 4);

    if (n < 0)
        return;

    if (triggers)
    {
        // A trigger needs both ends. If either is found on no level it stays at -1, and the range
        // becomes {-1, -1}, which holds no controller value. With 64 and 127 the range is {64,
        // 128}.
        const auto lo = getInheritedWholeNumber (id::onLoCC (n), inherit, -1, -1, 127);
        const auto hi = getInheritedWholeNumber (id::onHiCC (n), inherit, -1, -1, 127);
        ccTriggerRanges.set (n, (lo < 0 || hi < 0) ? ControllerRange { -1, -1 } : makeRange (lo, hi));
    }
    else
    {
        // Here an end that is not given leaves its side open: a loCC of 30 alone gives {30, 128}.
        const auto lo = getInheritedWholeNumber (id::loCC (n), inherit, 0, 0, 127);
        const auto hi = getInheritedWholeNumber (id::hiCC (n), inherit, 127, 0, 127);
        ccRanges.set (n, makeRange (lo, hi));
    }
}

void QVSamplerSound::syncCCProperties()
{
    // Collects the controller numbers that either prefix names on any of the three levels. Each
    // number is kept once, so a controller with both ends given is applied a single time.
    const auto collect = [this] (const char* prefixA, const char* prefixB)
    {
        juce::Array<int> numbers;

        // All three levels have to be scanned, since a range may be written on the group or on
        // groups alone. A tree that does not exist has no properties and adds nothing.
        for (const auto* tree : { &sampleTree, &groupTree, &groupsTree })
        {
            for (int i = 0; i < tree->getNumProperties(); ++i)
            {
                const auto name = tree->getPropertyName (i).toString();

                for (const auto* prefix : { prefixA, prefixB })
                {
                    if (! name.startsWith (prefix))
                        continue;

                    const auto n = controllerNumberAfter (name, (int) std::strlen (prefix));

                    if (n >= 0)
                        numbers.addIfNotAlreadyThere (n);
                }
            }
        }

        return numbers;
    };

    // The lo name stands for the pair: applyControllerRange takes just the number from it and
    // reads both ends, so a controller with only hiCC is covered too.
    for (const auto n : collect ("loCC", "hiCC"))
        applyProperty (QVIdentifiers::loCC (n), true);

    for (const auto n : collect ("onLoCC", "onHiCC"))
        applyProperty (QVIdentifiers::onLoCC (n), true);
}

// Turns the tag names of the levels into indices through the instrument. Names add up over the
// levels as in getInheritedList, so a zone carries its group's tags besides its own.
void QVSamplerSound::applyTagList (const juce::Identifier& name, TagList& list, bool inherit)
{
    // Built aside and then copied in, so a reader never sees more entries than are written.
    TagList fresh;

    for (const auto& tagName : getInheritedList (name, inherit, inherit))
    {
        // Names past the capacity are dropped before they are looked up, so they do not create a
        // tag either.
        if (fresh.count >= TagList::capacity)
            break;

        fresh.indices[fresh.count++] = instrument.findOrCreateTag (tagName);
    }

    list.count = 0;
    std::copy (std::begin (fresh.indices), std::end (fresh.indices), std::begin (list.indices));
    list.count = fresh.count;
}

void QVSamplerSound::applyPreviousNotes (const juce::Identifier& name, bool inherit)
{
    const auto mark = [this] (const juce::String& item)
    {
        // An empty item names no note.
        if (item.trim().isEmpty())
            return;

        const auto note = parseNoteValue (item);

        // Only 0 to 127 are positions in the table; a result outside them marks nothing.
        if (juce::isPositiveAndBelow (note, 128))
            previousNoteTable[note] = 1;
    };

    // previousNote is a single setting, where the nearest level wins; previousNotes is a list, to
    // which all levels contribute. Both mark notes in the same table.
    if (name == QVIdentifiers::previousNote)
        mark (getInheritedProperty (name, inherit, inherit, juce::String()).toString());
    else
        for (const auto& item : getInheritedList (name, inherit, inherit))
            mark (item);
}

void QVSamplerSound::applyRangeOrLoop (const juce::Identifier& name, bool inherit)
{
    namespace id = QVIdentifiers;

    // The file's facts serve as defaults only once it is loaded. Until then an unset end stays -1
    // and unset loop points stay 0, and onWaveLoaded applies these settings again when the audio
    // is in.
    const auto file = getWaveCacheFile();
    const auto fileLoaded = file != nullptr && file->loaded;

    if (name == id::end)
    {
        auto value = getInheritedWholeNumber (name, inherit, -1, INT_MIN, INT_MAX);

        // With the audio in, "to the end" and ends past the file become its last frame.
        if (fileLoaded && (value < 0 || value > file->lengthInSamples))
            value = file->lengthInSamples - 1;

        setRangeMember (end, value);
    }
    else if (name == id::loopStart)
    {
        // A loop start given by the preset beats the one stored in the file, even if it is 0.
        setRangeMember (loopStart, getInheritedWholeNumber (name, inherit, fileLoaded ? file->loopStart : 0, INT_MIN, INT_MAX));
    }
    else if (name == id::loopEnd)
    {
        setRangeMember (loopEnd, getInheritedWholeNumber (name, inherit, fileLoaded ? file->loopEnd : 0, INT_MIN, INT_MAX));

        // A zone that says nothing about looping loops as its loop end decides.
        applyRangeOrLoop (id::loopEnabled, inherit);
    }
    else if (name == id::loopEnabled)
    {
        // Three cases must stay apart: on, off and not set. A void value means that no level holds
        // the attribute, and only then may the loop end decide. That is why the loop end has to be
        // stored before this branch runs.
        const auto setting = getInheritedProperty (name, inherit, inherit, {});
        setRangeMember (loopEnabled, zonePlaysLoop (setting.isVoid() ? std::nullopt : std::optional<bool> ((bool) setting),
                                                    loopEnd.load()));
    }
    else if (name == id::loopCrossfade)
    {
        setRangeMember (loopCrossfade, getInheritedWholeNumber (name, inherit, 0, INT_MIN, INT_MAX));
    }
}

// Range and loop settings are written through here. A real change marks the preload as out of date
// and steps the generation in the same locked section, so a setPreloadSize under way on another
// thread finds that its buffers no longer fit.
void QVSamplerSound::setRangeMember (std::atomic<int>& member, int value)
{
    {
        const juce::ScopedLock sl (soundLock);

        // Writing the same value again must not count as an edit: it would discard a good preload
        // and call the listeners for nothing.
        if (member.load() == value)
            return;

        member = value;
        preparedForPlayback = false;
        ++rangeGeneration;
    }

    // Called after soundLock is released, so a listener may wait for another thread that needs the
    // lock itself.
    rangeMemberChanged();
}

// Has to keep in step with the overload for whole numbers: a step left out here would let a loop
// switch change while the old preload still counts as ready.
void QVSamplerSound::setRangeMember (std::atomic<bool>& member, bool value)
{
    {
        const juce::ScopedLock sl (soundLock);

        if (member.load() == value)
            return;

        member = value;
        preparedForPlayback = false;
        ++rangeGeneration;
    }

    rangeMemberChanged();
}

void QVSamplerSound::rangeMemberChanged()
{
    // Before the audio is in, nobody needs to be told: onWaveLoaded calls the listeners itself
    // when it has finished.
    if (audioLoaded)
        notifyListeners();
}

//==============================================================================
void QVSamplerSound::applyPath (bool inherit)
{
    // Moves the zone to another file in a fixed order: leave the old file, put the new one in
    // place, reset the facts, register, and only then open it. The steps below depend on this
    // order.
    const auto text = getInheritedProperty (QVIdentifiers::path, inherit, inherit, juce::String()).toString();
    const auto oldFile = getWaveCacheFile();

    // An unchanged path ends here, before it could count as an edit or open the file again.
    if (oldFile != nullptr && oldFile->pathText == text)
        return;

    // The first path belongs to the making of the zone; a later one counts as an edit. The
    // exchange reads and sets the flag in one step, and onWaveLoaded uses up the result.
    if (pathApplied.exchange (true))
        fileGivenByEdit = true;

    // Should a call from the old file still come through, waveCacheFileLoaded drops it, because it
    // compares the file with the current one.
    if (oldFile != nullptr && ! oldFile->loaded)
        oldFile->listeners.remove (this);

    const auto file = text.isNotEmpty() ? processor.getWaveCache().getOrCreateFile (text) : QVWaveCacheFile::Ptr();

    {
        // The new file must be in place before the sound registers with it and opens it, since an
        // arrival from any file other than the current one is ignored.
        const juce::ScopedLock sl (soundLock);
        waveCacheFile = file;
    }

    // While the new file is not loaded this sets the length to -1 and the rate to 0, so nothing
    // goes on reckoning with the old file's length.
    updateFileFacts();

    if (file != nullptr)
    {
        // Registering comes first and the state is tested again afterwards. The other way round, a
        // load finished by another thread between the test and the registration would go
        // unnoticed.
        if (! file->loaded)
            file->listeners.add (this);

        if (! file->loaded)
            openWaveCacheFile (*file);

        // Also when another thread opened the file while this sound was registering.
        if (file->loaded)
            waveCacheFileLoaded (file.get());
    }

    const auto name = file != nullptr ? file->getResolvedFile().getFileName() : juce::String();

    const juce::ScopedLock sl (soundLock);
    sampleName = name;
}

void QVSamplerSound::openWaveCacheFile (QVWaveCacheFile& file)
{
    // Backslashes become forward slashes, so a path written on Windows also resolves on systems
    // where the backslash is no separator.
    const auto relativePath = file.pathText.replace ("\\", "/");

    juce::Array<juce::File> tried;

    // The order decides when several folders hold such a file: the preset folder comes first, then
    // the sample path, then the folder of the preset file, and the first candidate that opens is
    // used.
    for (const auto& base : { processor.getPresetFolder(), processor.getSamplePath(), processor.getPresetFileFolder() })
    {
        // A folder that was never set is no place to look.
        if (base == juce::File())
            continue;

        const auto candidate = resolvePathIgnoringCase (base, relativePath);

        // The folders often coincide: each file is tried, and reported, once.
        if (tried.contains (candidate))
            continue;

        tried.add (candidate);

        if (file.open (candidate))
        {
            // What is remembered is the base folder, without the subfolders that the path itself
            // names.
            processor.rememberSampleFolder (base);
            return;
        }

        // A file that exists but was refused has been reported with its reason.
        if (! candidate.exists())
        {
            std::printf ("File %s does not exist!\n", candidate.getFullPathName().toRawUTF8());
            std::fflush (stdout);
        }
    }
}

void QVSamplerSound::updateFileFacts()
{
    const auto file = getWaveCacheFile();

    if (file != nullptr && file->loaded)
    {
        // The rate goes in before the length. getPlayableLength reads the length first, so when it
        // sees that of a newly loaded file the rate is there too; in the other order it could
        // multiply by 0 and report an empty sample.
        fileSampleRate = file->sampleRate;
        fileLength = juce::jmax (0, (int) file->lengthInSamples);
    }
    else
    {
        // -1 means that the length is not known, which is different from 0, an empty sample.
        // Callers test the sign to tell the two apart.
        fileLength = -1;
        fileSampleRate = 0.0;
    }
}

// Takes the sound out of the file's listeners but keeps the file itself, so its facts and audio
// stay available.
void QVSamplerSound::detachFromWaveCacheFile()
{
    if (const auto file = getWaveCacheFile())
        file->listeners.remove (this);
}

//==============================================================================
void QVSamplerSound::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    namespace id = QVIdentifiers;

    // The sound listens to its own sample only; its group and the instrument pass on the
    // changes of the group and of `groups` (QVGroup::passOnToZones), so one write reaches
    // the sounds it concerns rather than every sound of the preset.
    ++treeChangesHeard;

    // Set while onWaveLoaded replaces the path by its resolved form. Without this test the group
    // would send that write back here, and applyPath would see a new text and look up a second
    // file for the same audio.
    if (writingInheritedPath)
        return;

    // Comparing value trees tells whether they are the same node, not whether their contents
    // match. The type test also rules out two invalid trees, which compare equal.
    const auto concernsThisSound = (tree == sampleTree && tree.hasType (id::sample))
                                || (tree == groupTree && tree.hasType (id::group))
                                || (tree == groupsTree && tree.hasType (id::groups));

    if (! concernsThisSound)
        return;

    applyProperty (property, property != id::volume);

    // The slice table is laid out between the effective start and end, so moving either one calls
    // for a new table just as the slice settings do. It is rebuilt after applyProperty, because it
    // reads the stored members.
    if (property == id::sampleMode || property == id::slices || property == id::beats || property == id::originalTempo
        || property == id::sliceGrid || property == id::start || property == id::end)
        rebuildSliceTable();

    // Comes last, so that the snapshot is asked for when the settings already have their new
    // values.
    snapshotNeedsCompiling();
}

void QVSamplerSound::snapshotNeedsCompiling()
{
    processor.getSamplerSounds().snapshotNeedsCompiling();
}

void QVSamplerSound::waveCacheFileLoaded (QVWaveCacheFile* file)
{
    if (file == nullptr)
        return;

    {
        const juce::ScopedLock sl (soundLock);

        // The path may have been changed while this file was still loading.
        if (file != waveCacheFile.get())
            return;
    }

    // Done at once on the calling thread and not left to onWaveLoaded, so whyItPlaysNothing can go
    // by the real length before the message thread has had its turn.
    updateFileFacts();

    auto* collector = arrivalCollectorOfThisThread();

    // A collector set for this thread may take the sound over by returning true. No update is then
    // triggered, so calling onWaveLoaded is left to the collector. Otherwise the message thread
    // does it, and several triggers before it gets there lead to one call.
    if (collector == nullptr || ! collector->audioArrived (*this))
        triggerAsyncUpdate();
}

QVSamplerSound::ArrivalCollector*& QVSamplerSound::arrivalCollectorOfThisThread() noexcept
{
    // One pointer per thread, returned by reference so that a loader can set it and clear it again
    // without affecting arrivals on other threads.
    static thread_local ArrivalCollector* collector = nullptr;
    return collector;
}

void QVSamplerSound::handleAsyncUpdate()
{
    onWaveLoaded();
}

void QVSamplerSound::onWaveLoaded()
{
    namespace id = QVIdentifiers;

    const auto file = getWaveCacheFile();

    // Taken back even when the function returns just below, so the flag speaks for one arrival and
    // does not linger until a later one.
    const auto givenByEdit = fileGivenByEdit.exchange (false);

    if (file == nullptr || ! file->loaded)
        return;

    const auto resolvedFile = file->getResolvedFile();

    {
        const juce::ScopedLock sl (soundLock);
        sampleName = resolvedFile.getFileName();
    }

    updateFileFacts();

    // What the file turned out to be and where it was found is no edit of the preset's.
    const QVInstrument::ScopedWritesThatAreNoEdit loadingIsNoEdit;

    // The facts of the file, for the editor; the sound does not hear its own writes.
    const auto writeFact = [this] (const juce::Identifier& name, const juce::var& value)
    {
        // The null undo manager keeps these writes out of the undo history, and an unchanged fact
        // is not written at all.
        if (sampleTree.getProperty (name) != value)
            sampleTree.setPropertyExcludingListener (this, name, value, nullptr);
    };

    writeFact (id::_fileLength, (int) file->lengthInSamples);
    writeFact (id::_fileSampleRate, file->sampleRate);
    writeFact (id::_fileLoopStart, (int) file->loopStart);
    writeFact (id::_fileLoopEnd, (int) file->loopEnd);

    // In this order, so that the file's loop is the default and turns looping on.
    for (const auto* name : { &id::end, &id::loopEnd, &id::loopStart, &id::loopCrossfade, &id::loopEnabled })
        applyProperty (*name, true);

    // A loop without an end runs to the end of the sample.
    if (loopEnabled && loopEnd.load() == 0)
        setRangeMember (loopEnd, getEffectiveEnd());

    // The nearest level naming the path gets the path as it resolves from the preset's folder.
    const auto hasGroup = group.load() != nullptr;

    // Searched from the sample outwards, stopping at the first level that names a path. Levels
    // farther out keep their text, since other zones may inherit it.
    for (auto* tree : { &sampleTree, &groupTree, &groupsTree })
    {
        if (tree != &sampleTree && ! hasGroup)
            break;

        if (! tree->hasProperty (id::path))
            continue;

        // Where no relative path exists, as between two drives on Windows, JUCE gives the full
        // path here.
        const auto relativePath = resolvedFile.getRelativePathFrom (processor.getPresetFolder());

        if (tree->getProperty (id::path).toString() != relativePath)
        {
            // The group passes its changes on to every zone, this one included.
            const juce::ScopedValueSetter<bool> writing (writingInheritedPath, true);
            // Excluding this listener covers a write to the zone's own sample; the flag above
            // covers a write to the group or to groups, which reaches the sound by way of the
            // group.
            tree->setPropertyExcludingListener (this, id::path, relativePath, nullptr);
        }

        break;
    }

    // Set after the range settings, so that on a first load they do not call the listeners one by
    // one, and before the slice table, which is not built without it.
    audioLoaded = true;
    rebuildSliceTable();
    notifyListeners();

    // A zone whose load found no audio (it named no file, or a missing one) was never given
    // to the sampler; the file an edit gave it since makes it play, through the loader as
    // every zone does. A preset being loaded gives each of its zones to the sampler itself.
    if (givenByEdit && hasGroup && ! processor.isPresetLoadInProgress() && ! processor.getSamplerSounds().isListed (*this))
        processor.getPresetContext().loadSamplesAsNeeded();
}

void QVSamplerSound::notifyListeners()
{
    // Listeners get this call for later range and loop changes too, not just for the load, so they
    // must be ready to be called repeatedly for the same sound.
    listeners.call ([this] (Listener& l) { l.samplerSoundLoaded (this); });
}

//==============================================================================
bool QVSamplerSound::playsFromMemory() const noexcept
{
    return sampleMode.load() != normalMode || playbackMode.load() == memoryPlayback || requestedPreloadSize.load() == 0;
}

int QVSamplerSound::getPlayableLength() const noexcept
{
    const auto length = fileLength.load();

    // A negative length passes through unchanged, so callers can still tell a file that is not
    // loaded from an empty sample.
    if (length < 0 || ! playsFromMemory())
        return length;

    // A zone played from memory has just the first part of a long file. With a limit of 10
    // seconds, for example, a file at 44100 Hz would be cut at 441,000 frames, while a shorter one
    // keeps its full length.
    const auto kept = std::floor (QVWaveCacheFile::maxSecondsInMemory * fileSampleRate.load());
    return (int) juce::jmax (0.0, juce::jmin ((double) length, kept));
}

QVZoneRange QVSamplerSound::getRange() const noexcept
{
    QVZoneRange range;
    // The members are read one by one without a lock, so a copy taken during an edit may mix old
    // and new values. setPreloadSize finds this out through the generation and reads again.
    range.playableLength = getPlayableLength();
    range.start = start.load();
    range.end = end.load();
    range.loopStart = loopStart.load();
    range.loopEnd = loopEnd.load();
    range.loopCrossfade = loopCrossfade.load();
    return range;
}

QVZoneAudio QVSamplerSound::getAudio() const
{
    QVZoneAudio audio;
    static_cast<QVZoneRange&> (audio) = getRange();
    audio.loopEnabled = loopEnabled.load();
    audio.crossfadeMode = loopCrossfadeMode.load() == linearCrossfade ? QVZoneAudio::linearCrossfade
                                                                      : QVZoneAudio::equalPowerCrossfade;

    const juce::ScopedLock sl (soundLock);
    audio.source = waveCacheFile.get();
    audio.preload = preloadBlock;
    return audio;
}

std::shared_ptr<const QVLoopCrossfadeFrames> QVSamplerSound::getLoopCrossfadeFrames (const QVZoneAudio& audio,
                                                                                  const std::shared_ptr<const juce::AudioBuffer<float>>& memory) const
{
    // Threads that ask at the same moment wait here for one build instead of each making their
    // own. The lock is separate from soundLock, so a build does not hold up those who just want
    // the file or the name.
    const juce::ScopedLock sl (crossfadeFramesLock);

    // Frames that no longer match are replaced by a new object and not altered, so a pointer
    // handed out earlier keeps its contents.
    if (crossfadeFrames == nullptr || ! crossfadeFrames->matches (audio, memory))
        crossfadeFrames = QVLoopCrossfadeFrames::build (audio, memory);

    return crossfadeFrames;
}

juce::String QVSamplerSound::whyItPlaysNothing() const
{
    // Read from the tree: the zone takes its range up on the message thread once its audio
    // has arrived, and may not have yet.
    QVZoneRange range;
    range.playableLength = getPlayableLength();
    range.start = getInheritedWholeNumber (QVIdentifiers::start, true, 0, INT_MIN, INT_MAX);
    range.end = getInheritedWholeNumber (QVIdentifiers::end, true, -1, INT_MIN, INT_MAX);

    // The end is the last frame played: a zone from a frame to that same frame, or to one
    // before it, sounds for a frame at most.
    if (range.playableLength < 0 || range.getEffectiveEnd() > range.getEffectiveStart())
        return {};

    // With one frame or none, no choice of start and end could make the zone sound, so the sample
    // is named as the cause and not the range.
    if (range.playableLength <= 1)
        return "its sample holds " + juce::String (range.playableLength) + (range.playableLength == 1 ? " frame" : " frames");

    // An end the zone gives is reported as written, and a negative one as the frame it resolves
    // to. An end of 500 with a start of 800 reads "it ends at frame 500, at or before its start at
    // frame 800".
    return "it ends at frame " + juce::String (range.end >= 0 ? range.end : range.getEffectiveEnd())
           + ", at or before its start at frame " + juce::String (range.start);
}

// Each of these getters takes a new copy of the range, so two calls in a row may straddle an edit.
// Code that needs several values which belong together should call getRange once.
int QVSamplerSound::getEffectiveEnd() const noexcept           { return getRange().getEffectiveEnd(); }
int QVSamplerSound::getEffectiveStart() const noexcept         { return getRange().getEffectiveStart(); }
int QVSamplerSound::getEffectiveLoopStart() const noexcept     { return getRange().getEffectiveLoopStart(); }
int QVSamplerSound::getEffectiveLoopEnd() const noexcept       { return getRange().getEffectiveLoopEnd(); }
int QVSamplerSound::getEffectiveLoopCrossfade() const noexcept { return getRange().getEffectiveLoopCrossfade(); }
int QVSamplerSound::getLoopCrossfadeStart() const noexcept     { return getRange().getLoopCrossfadeStart(); }

//==============================================================================
void QVSamplerSound::readFrames (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame,
                                 int destinationOffset, bool applyLoopCrossfade)
{
    // Reads from a copy of the zone's settings, so an edit made during the read does not change
    // the range half way through.
    getAudio().readFrames (destination, count, startFrame, destinationOffset, applyLoopCrossfade);
}

juce::int64 QVSamplerSound::readFramesAcrossLoop (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame)
{
    return getAudio().readFramesAcrossLoop (destination, count, startFrame);
}

//==============================================================================
void QVSamplerSound::setPreloadSize (int n)
{
    // Lets one preparation of this sound run at a time. The lock is a juce::CriticalSection, which
    // the same thread may enter again; the call this method makes to itself at the end depends on
    // that. soundLock is held just for short exchanges, so the getters do not wait for file reads.
    const juce::ScopedLock preparing (preparationLock);
    std::uint32_t generation;

    {
        const juce::ScopedLock sl (soundLock);
        preparedForPlayback = false;
        requestedPreloadSize = n;
        // Noted before any setting is read, so an edit from here on shows as a difference when the
        // buffers are done.
        generation = rangeGeneration;
    }

    const auto file = getWaveCacheFile();

    if (file == nullptr || ! file->loaded)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log (QVLogger::severe, "Attempted to setPreloadSize() on a sample with a bad file. This hsould never happen.");

        // On this way out preparedForPlayback stays false, and the block from an earlier call
        // stays where it is.
        return;
    }

    // Brings the length up to date before getAudio derives the zone's range from it.
    updateFileFacts();

    try
    {
        // The reads below go to the file: the zone's old preload is not used for them.
        auto audio = getAudio();
        audio.preload = nullptr;

        // The tail is the audio from the loop crossfade onwards, for zones that leave their loop
        // on release. Where the loop goes on during the release, no tail is kept.
        const auto keepsReleaseTail = loopEnabled && ! loopDuringRelease;
        // The key is made from the same three values the builder below works with. Whatever else
        // the builder came to depend on would have to enter the key too, or a zone could be handed
        // a block read for other settings.
        const auto key = QVPreloadBlockCache::keyFor (audio, n, keepsReleaseTail);

        auto block = QVPreloadBlockCache::getOrBuild (key, audio.source, [&] (PreloadBlock& built)
        {
            const auto playable = juce::jmax (0, audio.playableLength);
            const auto effectiveStart = audio.getEffectiveStart();
            const auto available = juce::jmax (0, playable - effectiveStart);
            // A negative n asks for all there is, and a size beyond the sample is cut: with 1000
            // frames available, both -1 and 4096 give 1000. The block still records n itself as
            // the requested size.
            const auto size = (n < 0 || n > available) ? available : n;

            // The reads below write every frame they are given, silence included.
            built.requestedPreloadSize = n;
            built.preloadStart = effectiveStart;
            built.preloadSize = size;
            built.preloadBuffer.setSize (2, size);
            audio.readPlain (nullptr, built.preloadBuffer, 0, size, effectiveStart);
            // Reading straight on continues with the frame after the last one preloaded: a start
            // of 100 and a size of 4096 give 4196.
            built.streamContinuePosition = effectiveStart + size;

            if (audio.loopEnabled && audio.getEffectiveLoopEnd() < n)
            {
                built.loopedPreloadBuffer.setSize (2, n);
                built.loopedPreloadBuffer.clear();
                // Across a loop the next frame is no longer the start plus the count, so the
                // position from the read replaces the one set above.
                built.streamContinuePosition = (int) audio.readFramesAcrossLoop (&built, built.loopedPreloadBuffer, 0, n, effectiveStart);
                built.loopedPreloadValid = true;
            }

            if (keepsReleaseTail)
            {
                const auto tailStart = audio.getLoopCrossfadeStart();
                // The tail ends with whichever comes first: the effective end, which is itself
                // played, the end of the playable sample, or the preload size. From frame 900 with
                // an end of 1999, 5000 playable frames and a size of 512, the limits are 1100,
                // 4100 and 512, so 512 frames are kept.
                const auto tailLength = juce::jmax (0, juce::jmin (audio.getEffectiveEnd() - tailStart + 1, playable - tailStart, size));

                built.releaseTailBuffer.setSize (2, juce::jmax (tailLength, 1));
                built.releaseTailBuffer.clear();
                audio.readPlain (nullptr, built.releaseTailBuffer, 0, tailLength, tailStart);
                // The buffer was made at least one frame long for the read and now shrinks to its
                // real length, which may be 0. The last argument keeps the frames just read.
                built.releaseTailBuffer.setSize (2, tailLength, true);
            }
            else
            {
                built.releaseTailBuffer.setSize (2, 0);
            }
        });

        bool stale = false;

        {
            const juce::ScopedLock sl (soundLock);
            preloadBlock = std::move (block);
            // The block is stored either way, but it counts as ready only if no edit has stepped
            // the generation since it was noted at the top.
            preparedForPlayback = generation == rangeGeneration;
            stale = ! preparedForPlayback;
        }

        // An edit made while the buffers were read (the file's own loop and end arriving, for
        // one) leaves them stale: they are read again for the zone as it now is, since whoever
        // made the edit may have had no listener to tell yet. A few rounds at most.
        static thread_local int rereads = 0;

        if (stale && rereads < 3)
        {
            // The guard takes the count back even when the nested call throws, so an outermost
            // call starts from 0 and makes at most four passes. If edits keep coming, the zone is
            // left marked as not prepared.
            ++rereads;
            const auto done = juce::ScopeGuard { [] { --rereads; } };
            setPreloadSize (n);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Only a failed allocation is translated, into an error that names the sample.
        // preparedForPlayback is still false at this point, and a LoadingError from the nested
        // call passes through unchanged.
        throw LoadingError { getSampleName(), "out of Memory!" };
    }
}

std::shared_ptr<const QVSamplerSound::PreloadBlock> QVSamplerSound::getPreloadBlock() const noexcept
{
    // The shared pointer keeps the block alive for the caller after setPreloadSize has put a new
    // one in its place. It is null until the first preload.
    const juce::ScopedLock sl (soundLock);
    return preloadBlock;
}

//==============================================================================
void QVSamplerSound::rebuildSliceTable()
{
    // Outside slice mode, or without audio, an earlier table must go, so that readers get null and
    // not slices from a former mode or file.
    if (sampleMode.load() != sliceStretchMode || ! audioLoaded || fileLength.load() < 0)
    {
        const juce::ScopedLock sl (soundLock);
        sliceTable = nullptr;
        return;
    }

    // Filled in aside and put in place at the very end, so readers get either the previous table
    // or a complete new one.
    auto table = std::make_shared<QVSliceTable>();
    const auto first = getEffectiveStart();
    const auto last = juce::jmax (getEffectiveEnd(), first);
    // The last frame is itself played, hence the + 1. As last is never below first, there is at
    // least one frame, and the divisions by this number further down are never by zero.
    const auto frames = (double) (last - first + 1);
    const auto rate = fileSampleRate.load();
    // Without a usable rate the frame count stands in for seconds, which keeps the duration above
    // 0 for the division and the logarithm below.
    const auto duration = rate > 1.0 ? frames / rate : frames;

    double length;

    if (beats > 0.0)
    {
        length = beats;
    }
    else if (originalTempo > 0.0)
    {
        // Beats are tempo times minutes: 90 BPM over 4 seconds give 90 * 4 / 60 = 6 beats.
        length = originalTempo * duration / 60.0;
    }
    else
    {
        // The power of two whose tempo lies nearest to 120 BPM, in octaves.
        const auto distanceFrom120 = [duration] (double candidate) { return std::abs (std::log2 (candidate * 60.0 / duration / 120.0)); };

        // Lengths from 1 to 128 beats are compared. For a sample of 3 seconds, 4 beats mean 80
        // BPM, about 0.58 octaves below 120, and 8 beats mean 160 BPM, about 0.42 above, so 8 is
        // chosen.
        length = 1.0;
        auto bestDistance = distanceFrom120 (length);

        for (double candidate = 2.0; candidate <= 128.0; candidate *= 2.0)
        {
            const auto distance = distanceFrom120 (candidate);

            // Strictly less, so of two equally distant lengths the shorter one stays.
            if (distance < bestDistance)
            {
                length = candidate;
                bestDistance = distance;
            }
        }
    }

    // The grid below divides by the length, so it must not come near 0 even when very small beats
    // are given.
    length = juce::jmax (0.001, length);

    const auto keepPlayable = [first, last] (std::vector<int> points)
    {
        // The first frame is left out because it is added below as the start of the first slice.
        // In a range from 100 to 1000, the points 500, 100, 500 and 1200 come down to 500.
        points.erase (std::remove_if (points.begin(), points.end(), [first, last] (int p) { return p <= first || p > last; }),
                      points.end());
        // std::unique only drops equal neighbours, so the points have to be sorted first.
        std::sort (points.begin(), points.end());
        points.erase (std::unique (points.begin(), points.end()), points.end());
        return points;
    };

    // There are three sources in order of preference: the zone's own slices, the file's cue
    // points, and an even grid. Each is used only if the one before left no playable point, so
    // slices that all lie outside the range count as none.
    auto points = keepPlayable (slices);

    if (points.empty())
        if (const auto file = getWaveCacheFile())
            points = keepPlayable (std::vector<int> (file->cuePoints.begin(), file->cuePoints.end()));

    // The small margin keeps rounding errors from adding a slice at the very end of the sample. A
    // grid as long as the sample or longer leaves one single slice.
    if (points.empty() && sliceGrid > 0.0 && sliceGrid < length - 0.000001)
    {
        // A grid finer than one frame cannot give more distinct points than there are frames.
        std::vector<int> grid;

        // Counting starts at 1 because the start is added separately. With 4 beats over 48,000
        // frames from frame 0 and a grid of 1 beat, the points are 12,000, 24,000 and 36,000.
        for (int k = 1; (double) k * sliceGrid < length - 0.000001 && (double) k <= frames; ++k)
            grid.push_back (first + (int) std::llround ((double) k * sliceGrid / length * frames));

        points = keepPlayable (std::move (grid));
    }

    table->startFrame = first;
    table->endFrame = last;
    table->lengthInBeats = length;
    // The start is the first slice whatever the points are, so a finished table has at least one
    // slice.
    table->slicePositions.push_back (first);
    table->slicePositions.insert (table->slicePositions.end(), points.begin(), points.end());

    // One beat position for each slice, in the same order, so both lists can be read with one
    // index. Beats grow evenly with the frames: in the grid example above, frame 12,000 lies at
    // beat 1.
    for (const auto position : table->slicePositions)
        table->sliceBeatPositions.push_back ((double) (position - first) / frames * length);

    const juce::ScopedLock sl (soundLock);
    sliceTable = std::move (table);
}

std::shared_ptr<const QVSliceTable> QVSamplerSound::getSliceTable() const noexcept
{
    // Null unless the zone is in slice mode and its audio has arrived. The caller's copy stays
    // valid when a new table takes its place.
    const juce::ScopedLock sl (soundLock);
    return sliceTable;
}

/*
 * Turns the attributes of one oscillator element into the values its zone plays with. The
 * constructor and valueTreePropertyChanged both go through applyProperty, which reads one
 * attribute with the inheritance helpers, converts or limits it and stores it in parameters or
 * another member. Names it does not know go on to applyFamilyMember and then
 * applyFmOperatorAttribute. File attributes also load wavetable tables or snapshot data, and a
 * failed load goes to reportFileProblem. The pitch and amplitude methods combine the stored tuning
 * and volume with the group's state and a modulation frame.
 */
#include "model/QVOscillatorSound.h"

#include "shared/QVRegularFile.h"

#include "engine/oscillators/QVOscillatorModulation.h"
#include "model/QVAudioBusSetting.h"
#include "model/QVGroup.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "model/QVNoteRange.h"
#include "model/QVPresetContext.h"
#include "model/QVSamplerSounds.h"
#include "shared/QVRegularFile.h"
#include "shared/QVNumbers.h"
#include "model/QVWavetableFile.h"

#include <climits>

namespace
{
    namespace id = QVIdentifiers;

    // The position in this list is what parameters.vowel stores, so reordering the names changes
    // the vowel a preset selects. "ee" must stay first because an unknown name falls back to index
    // 0.
    const juce::StringArray& vowelNames()
    {
        static const juce::StringArray names { "ee", "ih", "eh", "aa", "oh", "oo", "uh" };
        return names;
    }

    // The var is converted through double, so a number held as text is parsed too, and the result
    // is then limited to [low, high].
    float clampedFloat (const juce::var& value, float low, float high)
    {
        return juce::jlimit (low, high, (float) (double) value);
    }

}

// Fills each member by running the attributes through applyProperty, the same path a later edit
// takes, so a loaded zone and an edited one follow the same rules. The zone number comes from a
// process-wide atomic counter that is incremented before use, so the first zone gets 1. Without a
// `groups` element groupsTree is an invalid tree, which yields the default for every lookup.
QVOscillatorSound::QVOscillatorSound (QVInstrumentOwner& processorToUse, QVInstrument& instrumentToUse, QVGroup& owningGroup,
                                      juce::ValueTree oscillatorElement, juce::ValueTree& groupElement,
                                      juce::ValueTree* groupsElement)
    : processor (processorToUse),
      instrument (instrumentToUse),
      zoneId ([] { static std::atomic<juce::uint32> counter { 0 }; return ++counter; }()),
      group (&owningGroup),
      oscillator (std::move (oscillatorElement)),
      groupTree (groupElement),
      groupsTree (groupsElement != nullptr ? *groupsElement : juce::ValueTree())
{
    // The order matters where attributes share state: `fmFeedback` before each operator's
    // own feedback, `wavetableFile` before `wavetableFrameSize`, `volume` without inheritance.
    for (const auto* name : { &id::enabled, &id::waveform, &id::pluckType, &id::damping })
        applyProperty (*name, true);

    // The file name has to be stored before the frame size is applied, because applying the frame
    // size loads the file again by that name.
    applyProperty (id::wavetableFile, false);
    applyProperty (id::snapshotFile, false);

    for (const auto* name : { &id::loopDuringRelease, &id::fmAlgorithm, &id::fmFeedback, &id::fmModulatorAttack,
                              &id::fmModulatorDecay, &id::fmCarrierAttack, &id::fmCarrierDecay })
        applyProperty (*name, true);

    // Operators and their stages are numbered from 1 in the attribute names but from 0 in the
    // parameter arrays.
    for (int k = 1; k <= QVOscillatorParameters::numFmOperators; ++k)
    {
        for (const auto* name : { &id::fmOpRatio (k), &id::fmOpMode (k), &id::fmOpFixedFreq (k), &id::fmOpLevel (k),
                                  &id::fmOpFeedback (k), &id::fmOpAttack (k), &id::fmOpDecay (k), &id::fmOpSustain (k),
                                  &id::fmOpRelease (k), &id::fmOpEgType (k) })
            applyProperty (*name, true);

        for (int m = 1; m <= QVOscillatorParameters::numFmStages; ++m)
            applyProperty (id::fmOpEgRate (k, m), true);

        for (int m = 1; m <= QVOscillatorParameters::numFmStages; ++m)
            applyProperty (id::fmOpEgLevel (k, m), true);

        applyProperty (id::fmOpVelocitySensitivity (k), true);
        applyProperty (id::fmOpDetune (k), true);
    }

    for (int n = 1; n <= QVOscillatorParameters::maxPartials; ++n)
        applyProperty (id::harmonicPartialLevel (n), true);

    for (const auto* name : { &id::numPartials, &id::harmonicTilt, &id::harmonicOddEvenBalance, &id::harmonicNormalization,
                              &id::formantPreset, &id::formantFreq (1), &id::formantBw (1), &id::formantFreq (2),
                              &id::formantBw (2), &id::formantFreq (3), &id::formantBw (3) })
        applyProperty (*name, true);

    applyProperty (id::wavetableFrameSize, false);

    for (const auto* name : { &id::wavetablePosition, &id::randomPhase, &id::wavetableFrameInterpolation })
        applyProperty (*name, true);

    applyProperty (id::volume, false);

    // loVel stands for both velocity bounds here, since its branch reads loVel and hiVel together.
    // loNote and hiNote likewise share one branch, so the second of them recomputes the same key
    // range.
    for (const auto* name : { &id::rootNote, &id::loVel, &id::tuning, &id::pan, &id::loNote, &id::hiNote,
                              &id::ampEnvEnabled, &id::polyphony, &id::attack, &id::attackCurve, &id::decay,
                              &id::decayCurve, &id::sustain, &id::release, &id::releaseCurve, &id::ampVelTrack,
                              &id::pitchKeyTrack, &id::tuningIgnoresKeyTrack, &id::glideTime, &id::glideMode,
                              &id::seqMode, &id::seqLength, &id::seqPosition })
        applyProperty (*name, true);

    for (int n = 1; n <= QVOscillatorParameters::numOutputs; ++n)
    {
        applyProperty (id::outputTarget (n), true);
        applyProperty (id::outputVolume (n), true);
    }

    applyProperty (id::tags, true);

    // Registered last, when the members are filled. Only the oscillator's own tree is listened to
    // here; changes of the group and `groups` arrive through calls from their owners.
    oscillator.addListener (this);
}

QVOscillatorSound::~QVOscillatorSound()
{
    // JUCE keeps listeners per ValueTree object, so the removal must go through the same member
    // that addListener was called on.
    oscillator.removeListener (this);
}

// BigInteger answers false for a bit outside its range, so a note number beyond the stored keys
// needs no check.
bool QVOscillatorSound::appliesToNote (int midiNoteNumber)
{
    return midiNotes[midiNoteNumber];
}

// Works from the outermost level inwards: the value found on `groups` becomes the default for the
// group, and that result the default for the oscillator, so the nearest level wins. With attack
// 0.2 on `groups`, none on the group and 0.5 on the oscillator the result is 0.5; without the
// oscillator's value it is 0.2. A zone whose group pointer is null reads its own element only.
juce::var QVOscillatorSound::getInheritedProperty (const juce::Identifier& name, bool inherit,
                                                   const juce::var& defaultValue) const
{
    if (! inherit || group.load() == nullptr)
        return oscillator.getProperty (name, defaultValue);

    auto fallback = groupsTree.getProperty (name, defaultValue);
    fallback = groupTree.getProperty (name, fallback);
    return oscillator.getProperty (name, fallback);
}

juce::var QVOscillatorSound::getInheritedNumber (const juce::Identifier& name, bool inherit,
                                                 const juce::var& defaultValue) const
{
    // As getInheritedProperty, where an element whose value is no finite number counts as
    // not holding the attribute.
    if (! inherit || group.load() == nullptr)
        return QVNumbers::getProperty (oscillator, name, defaultValue);

    auto fallback = QVNumbers::getProperty (groupsTree, name, defaultValue);
    fallback = QVNumbers::getProperty (groupTree, name, fallback);
    return QVNumbers::getProperty (oscillator, name, fallback);
}

int QVOscillatorSound::getInheritedWholeNumber (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const
{
    return readInherited (QVNumbers::readWholeNumber, name, inherit, defaultValue, low, high);
}

int QVOscillatorSound::getInheritedNote (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const
{
    return readInherited (QVNumbers::readNote, name, inherit, defaultValue, low, high);
}

// Each read gets the previous level's result as its default, so a level that yields nothing passes
// the outer value through. The reader is a function pointer so that whole numbers and notes share
// this one walk. The same low and high go to the reader at each level.
int QVOscillatorSound::readInherited (int (*read) (const juce::ValueTree&, const juce::Identifier&, int, int, int),
                                     const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const
{
    auto value = defaultValue;

    if (inherit && group.load() != nullptr)
    {
        value = read (groupsTree, name, value, low, high);
        value = read (groupTree, name, value, low, high);
    }

    return read (oscillator, name, value, low, high);
}

// Searches from the oscillator outwards and stops at the first hit, the reverse of the value
// readers. It tests only whether the attribute is present, so an attribute written with its
// default value still counts as set.
int QVOscillatorSound::getPropertySource (const juce::Identifier& name, bool inherit) const
{
    if (oscillator.hasProperty (name))
        return 1;

    if (inherit && group.load() != nullptr && groupTree.hasProperty (name))
        return 2;

    if (inherit && groupsTree.hasProperty (name))
        return 3;

    return 0;
}

// Reads the attribute afresh from the trees instead of taking a new value from the caller. That is
// why removing an attribute works like editing it: the lookup then gives the inherited value or
// the default. The lambdas below fix the name and the inherit flag, so each branch states only its
// default and its limits.
void QVOscillatorSound::applyProperty (const juce::Identifier& name, bool inherit)
{
    auto& p = parameters;
    const auto value = [&] (const juce::var& defaultValue) { return getInheritedProperty (name, inherit, defaultValue); };
    const auto text = [&] (const char* defaultText) { return value (juce::String (defaultText)).toString(); };
    // Use this for numeric attributes and `value` for text and switches: a level holding something
    // that is no finite number is skipped here, so the next level out can still supply the value.
    const auto numeric = [&] (const juce::var& defaultValue) { return getInheritedNumber (name, inherit, defaultValue); };
    const auto number = [&] (double defaultValue) { return (double) numeric (defaultValue); };
    const auto whole = [&] (int defaultValue, int low, int high) { return getInheritedWholeNumber (name, inherit, defaultValue, low, high); };

    // Several branches convert units or fold special values. Pan is written in percent, so 50
    // becomes 0.5 and 250 is limited to 1.0. A polyphony of 0 or less is stored as -1. Volume and
    // releaseTriggerDecay are passed on as text because their parsers take the written form.
    if (name == id::enabled)                          enabled = (bool) value (true);
    else if (name == id::waveform)
    {
        // The two arrays run in parallel, so a new name needs its code at the same index. Some
        // codes have two spellings: "noise" and "white_noise" both give 4, "fm" and "fm6op" both
        // give 7.
        static const char* const names[] { "saw", "square", "triangle", "white_noise", "noise", "pluck1", "pluck",
                                           "wavetable", "fm6op", "fm", "harmonic", "harmonic_snapshot", "formant" };
        static const int codes[] { 1, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 10 };
        const auto waveform = text ("sine");
        // Sine has no entry in the table; it is what remains when no name matches, which also
        // covers unknown names. The comparison is case-sensitive, so "Saw" plays as a sine.
        p.waveformType = QVOscillatorParameters::sine;

        for (size_t i = 0; i < std::size (names); ++i)
            if (waveform == names[i])
                p.waveformType = codes[i];
    }
    else if (name == id::loNote || name == id::hiNote)  applyNoteRange (inherit);
    else if (name == id::loVel || name == id::hiVel)    applyVelocityRange (inherit);
    else if (name == id::rootNote)                   p.rootNote = getInheritedNote (name, inherit, 60, 0, 127);
    else if (name == id::tuning)                     p.tuning = number (0.0);
    else if (name == id::pitchKeyTrack)              p.pitchKeyTrack = clampedFloat (numeric (1.0), 0.0f, 1.0f);
    else if (name == id::tuningIgnoresKeyTrack)      p.tuningIgnoresKeyTrack = (bool) value (false);
    else if (name == id::volume)                     p.volume = (float) juce::jlimit (0.0, 16.0, parseGainValue (getInheritedNumber (name, false, "1.0").toString()));
    else if (name == id::pan)                        p.pan = (float) juce::jlimit (-1.0, 1.0, number (0.0) / 100.0);
    else if (name == id::ampVelTrack)                p.ampVelTrack = clampedFloat (numeric (1.0), 0.0f, 1.0f);
    else if (name == id::releaseTriggerDecay)        p.releaseTriggerDecay = parseReleaseTriggerDecay (numeric (juce::String ("0.0")).toString());
    else if (name == id::polyphony)                  { const auto n = whole (-1, INT_MIN, INT_MAX); p.polyphony = n <= 0 ? -1 : n; }
    else if (name == id::ampEnvEnabled)              p.ampEnvEnabled = (bool) value (true);
    else if (name == id::attack)                     p.ampEnvelope.attack = (float) number (0.0);
    else if (name == id::decay)                      p.ampEnvelope.decay = (float) number (0.0);
    else if (name == id::sustain)                    p.ampEnvelope.sustain = (float) number (1.0);
    else if (name == id::release)                    p.ampEnvelope.release = (float) number (0.0);
    else if (name == id::attackCurve)                p.ampEnvelope.attackCurve = (float) number (-100.0);
    else if (name == id::decayCurve)                 p.ampEnvelope.decayCurve = (float) number (100.0);
    else if (name == id::releaseCurve)               p.ampEnvelope.releaseCurve = (float) number (100.0);
    else if (name == id::glideMode)
    {
        const auto mode = text ("legato");
        // Any text other than "off" or "always" gives 1, the same as "legato".
        p.glideMode = mode == "off" ? 0 : mode == "always" ? 2 : 1;
    }
    else if (name == id::glideTime)                  p.glideTime = clampedFloat (numeric (0.0), 0.0f, 10.0f);
    else if (name == id::seqMode)                    seqMode = juce::jmax (0, parseSequenceMode (text ("always")));
    else if (name == id::seqLength)                  seqLength = whole (0, 0, 99);
    else if (name == id::seqPosition)                seqPosition = juce::jmax (1, whole (1, INT_MIN, INT_MAX));
    else if (name == id::tags)                       applyTags (inherit);
    else if (name == id::pluckType)                  p.pluckType = clampedFloat (numeric (0.5), 0.0f, 1.0f);
    else if (name == id::damping)                    p.damping = clampedFloat (numeric (0.5), 0.0f, 1.0f);
    else if (name == id::wavetableFile)
    {
        // Read without inheritance, so a file named on the group or on `groups` is not picked up.
        wavetableFile = getInheritedProperty (name, false, juce::String()).toString();
        loadWavetableFile();
    }
    else if (name == id::wavetableFrameSize)
    {
        const auto size = getInheritedWholeNumber (name, false, 2048, INT_MIN, INT_MAX);
        // A size of zero or less falls back to 2048, so the loader is given a positive frame size.
        p.wavetableFrameSize = size <= 0 ? 2048 : size;
        // The tables depend on the frame size, so a new size means loading the file again. The
        // load may then replace the size just stored with the one it settled on.
        loadWavetableFile();
    }
    else if (name == id::wavetablePosition)          p.wavetablePosition = clampedFloat (numeric (0.0), 0.0f, 1.0f);
    else if (name == id::randomPhase)                p.randomPhase = (bool) value (false);
    else if (name == id::wavetableFrameInterpolation) p.wavetableFrameInterpolation = (bool) value (true);
    else if (name == id::snapshotFile)               applySnapshotFile();
    else if (name == id::loopDuringRelease)          p.loopDuringRelease = (bool) value (true);
    else if (name == id::numPartials)                p.numPartials = whole (8, 1, 64);
    else if (name == id::harmonicTilt)               p.harmonicTilt = clampedFloat (numeric (0.0), -1.0f, 1.0f);
    else if (name == id::harmonicOddEvenBalance)     p.harmonicOddEvenBalance = clampedFloat (numeric (0.5), 0.0f, 1.0f);
    else if (name == id::harmonicNormalization)      p.harmonicNormalization = clampedFloat (numeric (0.0), 0.0f, 1.0f);
    else if (name == id::formantPreset)
    {
        // The cleaned text is kept even when it names no vowel, while the index then falls back to
        // 0. " OH " is stored as "oh" and gives index 4; "xy" stays "xy" and gives index 0.
        formantPreset = text ("ee").trim().toLowerCase();
        p.vowel = juce::jmax (0, vowelNames().indexOf (formantPreset));
    }
    else if (name == id::fmAlgorithm)                p.fmAlgorithm = whole (1, 1, 32);
    else if (name == id::fmFeedback)
    {
        const auto feedback = clampedFloat (numeric (0.0), 0.0f, 1.0f);

        // The shared value is written into each operator, so an operator's own feedback holds only
        // if it is applied after this, as the constructor does.
        for (auto& op : p.fmOperators)
            op.feedback = feedback;
    }
    else if (name == id::fmModulatorAttack)          p.fmModulatorAttack = clampedFloat (numeric (0.0), -99.0f, 99.0f);
    else if (name == id::fmModulatorDecay)           p.fmModulatorDecay = clampedFloat (numeric (0.0), -99.0f, 99.0f);
    else if (name == id::fmCarrierAttack)            p.fmCarrierAttack = clampedFloat (numeric (0.0), -99.0f, 99.0f);
    else if (name == id::fmCarrierDecay)             p.fmCarrierDecay = clampedFloat (numeric (0.0), -99.0f, 99.0f);
    else
        applyFamilyMember (name, inherit);
}

// Handles the numbered attributes by comparing the name with each generated identifier in turn,
// and returns true at the first match. Attribute numbers start at 1, hence the i + 1. What matches
// neither outputs, partials nor formants is left to the FM operators.
bool QVOscillatorSound::applyFamilyMember (const juce::Identifier& name, bool inherit)
{
    auto& p = parameters;

    for (int i = 0; i < QVOscillatorParameters::numOutputs; ++i)
    {
        if (name == id::outputTarget (i + 1))
        {
            // A zone with no output attributes is therefore routed to the main output once,
            // through its first slot.
            const auto fallback = i == 0 ? "MAIN_OUTPUT" : "NO_OUTPUT";
            p.outputTarget[i] = QVAudioBusSetting::parseOutputTargetName (getInheritedProperty (name, inherit, fallback).toString(), true);
            return true;
        }

        if (name == id::outputVolume (i + 1))
        {
            p.outputVolume[i] = (float) parseGainValue (getInheritedNumber (name, inherit, "1.0").toString());
            return true;
        }
    }

    for (int i = 0; i < QVOscillatorParameters::maxPartials; ++i)
    {
        if (name == id::harmonicPartialLevel (i + 1))
        {
            // Only the first partial is on by default, so with no partial levels set the sum is a
            // single sine at the fundamental.
            p.partialLevels[i] = clampedFloat (getInheritedNumber (name, inherit, i == 0 ? 1.0 : 0.0), 0.0f, 1.0f);
            return true;
        }
    }

    for (int i = 0; i < QVOscillatorParameters::numFormants; ++i)
    {
        // One branch serves both halves of a formant: the flag picks the target, the default and
        // the lower limit, 20 for a frequency and 1 for a bandwidth.
        const auto isFrequency = name == id::formantFreq (i + 1);

        if (isFrequency || name == id::formantBw (i + 1))
        {
            // Both default tables have three entries and are indexed by formant, so numFormants
            // must not exceed three unless they grow with it.
            static const float defaultFrequencies[] { 270.0f, 2300.0f, 3000.0f };
            static const float defaultBandwidths[] { 130.0f, 70.0f, 160.0f };
            auto& target = isFrequency ? p.formantFreq[i] : p.formantBw[i];
            target = clampedFloat (getInheritedNumber (name, inherit, isFrequency ? defaultFrequencies[i] : defaultBandwidths[i]),
                                   isFrequency ? 20.0f : 1.0f, 20000.0f);
            // Records whether the attribute was written at some level, as the stored number alone
            // cannot tell a written default from a missing one. Frequencies use the slots from 0
            // and bandwidths those from numFormants, so the bandwidth of formant 2 lands at
            // numFormants + 1.
            p.formantOverrides[isFrequency ? i : QVOscillatorParameters::numFormants + i] = getPropertySource (name, inherit) != 0;
            return true;
        }
    }

    return applyFmOperatorAttribute (name, inherit);
}

// Tries each operator's attribute names in turn and returns false when none of them matches, which
// leaves the parameters untouched.
bool QVOscillatorSound::applyFmOperatorAttribute (const juce::Identifier& name, bool inherit)
{
    for (int k = 1; k <= QVOscillatorParameters::numFmOperators; ++k)
    {
        auto& op = parameters.fmOperators[k - 1];
        const auto value = [&] (const juce::var& defaultValue) { return getInheritedProperty (name, inherit, defaultValue); };
        const auto numeric = [&] (const juce::var& defaultValue) { return getInheritedNumber (name, inherit, defaultValue); };
        const auto whole = [&] (int defaultValue, int low, int high) { return getInheritedWholeNumber (name, inherit, defaultValue, low, high); };

        // The default ratio is the operator's own number, so operator 3 starts at 3.0. Only
        // operator 1 has a default level above zero; the others add nothing until the preset gives
        // them a level.
        if (name == id::fmOpRatio (k))              op.ratio = (float) (double) numeric ((double) k);
        else if (name == id::fmOpMode (k))          op.fixedFrequency = value ("ratio").toString() == "fixed";
        else if (name == id::fmOpFixedFreq (k))     op.fixedFrequencyHz = juce::jmax (0.0f, (float) (double) numeric (440.0));
        else if (name == id::fmOpLevel (k))         op.level = clampedFloat (numeric (k == 1 ? 1.0 : 0.0), 0.0f, 1.0f);
        else if (name == id::fmOpFeedback (k))      op.feedback = clampedFloat (numeric (0.0), 0.0f, 1.0f);
        else if (name == id::fmOpAttack (k))        op.envelope.attack = (float) (double) numeric (0.0);
        else if (name == id::fmOpDecay (k))         op.envelope.decay = (float) (double) numeric (0.0);
        else if (name == id::fmOpSustain (k))       op.envelope.sustain = (float) (double) numeric (1.0);
        else if (name == id::fmOpRelease (k))       op.envelope.release = (float) (double) numeric (-1.0);
        else if (name == id::fmOpEgType (k))        op.dx7Envelope = value ("adsr").toString().trim().equalsIgnoreCase ("dx7");
        else if (name == id::fmOpVelocitySensitivity (k))  op.velocitySensitivity = whole (0, 0, 7);
        else if (name == id::fmOpDetune (k))        op.detune = whole (0, -7, 7);
        else
        {
            // The stage attributes carry two numbers, so they are searched only after the
            // operator's single attributes have failed to match. Stage m is stored at index m - 1.
            for (int m = 1; m <= QVOscillatorParameters::numFmStages; ++m)
            {
                if (name == id::fmOpEgRate (k, m))
                {
                    op.rates[m - 1] = whole (99, 0, 99);
                    return true;
                }

                if (name == id::fmOpEgLevel (k, m))
                {
                    op.stageLevels[m - 1] = whole (99, 0, 99);
                    return true;
                }
            }

            // The name does not belong to operator k, so go on to the next one; the return below
            // is reached only after a match in the chain above.
            continue;
        }

        return true;
    }

    return false;
}

// Reads both bounds whichever of them changed, because the key set depends on the pair. loNote 60
// with hiNote 72 gives 13 keys, and the defaults 0 and 127 give the whole keyboard. A low bound
// above the high one gives an empty set, so the zone answers no key.
void QVOscillatorSound::applyNoteRange (bool inherit)
{
    // A note written as a number is a whole number; a name is looked up.
    const auto note = [this, inherit] (const juce::Identifier& name, int defaultValue)
    {
        const auto text = getInheritedNumber (name, inherit, defaultValue).toString();
        // The full int range is passed here because keysFor does the limiting to 0..127. Limiting
        // earlier would turn a range such as 130 to 140, which covers no key, into the single key
        // 127.
        return isWrittenAsNumber (text) ? getInheritedWholeNumber (name, inherit, defaultValue, INT_MIN, INT_MAX)
                                        : parseNoteValue (text);
    };

    const auto lo = note (QVIdentifiers::loNote, 0);
    const auto hi = note (QVIdentifiers::hiNote, 127);

    // Besides returning the zone's keys, this marks them in the instrument's mappedNotes, which is
    // state shared beyond this zone.
    midiNotes = QVNoteRange::keysFor (lo, hi, instrument.mappedNotes);
}

// Velocities are written as 0 to 127 and stored as 0.0 to 1.0. The upper bound is raised to the
// lower one when it is smaller: loVel 100 with hiVel 50 stores 100 / 127, about 0.787, for both,
// so loVel never exceeds hiVel.
void QVOscillatorSound::applyVelocityRange (bool inherit)
{
    const auto lo = getInheritedWholeNumber (QVIdentifiers::loVel, inherit, 0, 0, 127);
    const auto hi = getInheritedWholeNumber (QVIdentifiers::hiVel, inherit, 127, 0, 127);

    parameters.loVel = (float) lo / 127.0f;
    parameters.hiVel = (float) juce::jmax (hi, lo) / 127.0f;
}

// Splits the text at commas, except those between double quotes, and turns each name into an index
// in the instrument's tag list. An unknown name is added to that list on the way. Blank entries
// are skipped, so "a, ,b" gives two indices.
void QVOscillatorSound::applyTags (bool inherit)
{
    juce::StringArray names;
    names.addTokens (getInheritedProperty (QVIdentifiers::tags, inherit, juce::String()).toString(), ",", "\"");

    juce::Array<int> indices;

    for (const auto& name : names)
    {
        const auto trimmed = name.trim();

        if (trimmed.isNotEmpty())
            indices.add (instrument.findOrCreateTag (trimmed));
    }

    // The new list is built aside and swapped in whole, which drops the zone's earlier tags.
    tags.swapWith (indices);
}

void QVOscillatorSound::applySnapshotFile()
{
    snapshotFile = getInheritedProperty (QVIdentifiers::snapshotFile, false, juce::String()).toString();
    // Cleared before anything can return, so that clearing the name or failing to read the new
    // file does not leave the previous snapshot playing.
    parameters.snapshotData = nullptr;

    if (snapshotFile.isEmpty())
        return;

    const auto file = processor.getPresetFolder().getChildFile (snapshotFile);

    // A missing or unreadable snapshot leaves the zone silent; the editor shows the file,
    // the log says why.
    if (file.existsAsFile())
    {
        auto result = readSnapshotFile (file);
        parameters.snapshotData = std::move (result.data);

        if (parameters.snapshotData == nullptr)
            reportFileProblem ("Harmonic snapshot file not loaded: " + file.getFullPathName() + ": " + result.error);
    }
}

// Logs each time but adds the preset issue only when the message differs from the last one. This
// matters while a zone is being built: the constructor loads the wavetable once for its name and
// once for its frame size, so one bad file can fail twice with the same text.
void QVOscillatorSound::reportFileProblem (const juce::String& message)
{
    if (auto* logger = QVLogger::getInstance())
        logger->logError (message);

    // The loading dialog lists it too: the zone is silent without a sign in the window
    // otherwise. Once for each problem, however often the file is read again.
    if (message != lastFileProblem)
        processor.getPresetContext().addPresetIssue (message, 1);

    lastFileProblem = message;
}

// Reads the whole file into memory first, bounded by maxFileBytes, and parses it from there. The
// data pointer is null when the file cannot be read, and the error then includes the reason the
// reader gave.
QVHarmonicSnapshotData::ReadResult QVOscillatorSound::readSnapshotFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    juce::String why;

    if (! QVRegularFile::read (file, QVHarmonicSnapshotData::maxFileBytes, bytes, why))
        return { nullptr, "Cannot open: " + file.getFullPathName() + " (the file " + why + ")" };

    // The stream refers to the block without copying it, so the block must outlive the stream;
    // declaring it earlier in the function ensures that.
    juce::MemoryInputStream stream (bytes, false);
    return QVHarmonicSnapshotData::readFromStream (stream);
}

// Runs when the file name or the frame size is applied, using the frame size stored at that
// moment. The tables and the size are replaced only after a successful load, so the two stay
// matched.
void QVOscillatorSound::loadWavetableFile()
{
    if (wavetableFile.isEmpty())
        return;

    const auto file = processor.getPresetFolder().getChildFile (wavetableFile);
    auto result = QVWavetableFile::load (file, parameters.wavetableFrameSize);

    if (result.levels == nullptr)
    {
        reportFileProblem (result.error);
        return;
    }

    // Take the size before the move, since the result no longer owns the tables afterwards. The
    // loader's size is stored because it can differ from the one requested, and the size must
    // describe the tables in use.
    parameters.wavetableFrameSize = result.levels->frameSize;
    parameters.levels = std::move (result.levels);
}

// The group pointer is atomic and can become null, so it is loaded once and the arguments are all
// taken from that one value. Without a group the call gets null pointers, index -1 and a tag count
// of 0, which leaves the global and the zone's own tuning.
float QVOscillatorSound::getPitchModulation (const QVModulationData::Frame* frame) const
{
    const auto* owner = group.load();
    return QVOscillatorModulation::pitchOffset (frame, instrument.globalTuning.load(), owner != nullptr ? owner->live.get() : nullptr,
                                                owner != nullptr ? owner->groupIndex : -1,
                                                owner != nullptr ? owner->tagIndices : nullptr,
                                                owner != nullptr ? juce::jlimit (0, QVGroup::maxTags, owner->tagCount) : 0,
                                                parameters.tuning);
}

// Gathers its arguments as getPitchModulation does. The tag count is limited to 0..maxTags so that
// it cannot run past the group's tag indices.
float QVOscillatorSound::getAmplitudeModulation (const QVModulationData::Frame* frame) const
{
    const auto* owner = group.load();
    return QVOscillatorModulation::amplitude (frame, owner != nullptr ? owner->live.get() : nullptr,
                                              owner != nullptr ? owner->groupIndex : -1,
                                              owner != nullptr ? owner->tagIndices : nullptr,
                                              owner != nullptr ? juce::jlimit (0, QVGroup::maxTags, owner->tagCount) : 0,
                                              parameters.volume);
}

// Comparing ValueTrees tests whether they refer to the same underlying node, not whether their
// contents match, so an identical-looking element of another zone is ignored. Changes of the
// parent trees count too, because this zone may inherit the attribute.
void QVOscillatorSound::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto concernsThisSound = (tree == oscillator && tree.hasType (QVIdentifiers::oscillator))
                                || (tree == groupTree && tree.hasType (QVIdentifiers::group))
                                || (tree == groupsTree && tree.hasType (QVIdentifiers::groups));

    if (concernsThisSound)
    {
        // Volume is the one attribute read without inheritance here, because the group's volume is
        // a separate factor in the gain and inheriting it would apply it twice.
        applyProperty (property, property != QVIdentifiers::volume);
        // Requested after the member has been updated, so that the next compiled snapshot copies
        // the new value. Without it the engine would keep playing the old copy.
        processor.getSamplerSounds().snapshotNeedsCompiling();
    }
}

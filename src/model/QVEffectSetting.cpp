/*
 * Turns the attributes of one effect element into typed values and publishes them as a fresh copy
 * after every change to the element. On construction the attributes are read, the type's defaults
 * fill what is still unset, and the first copy goes out before listening begins. Later changes
 * arrive one attribute at a time and take the same path through readProperty and publish.
 * Publishing also brings a convolution's impulse response up to date, so an audio file may be read
 * there. Tables of names, members and defaults drive most of the reading, and the type code
 * decides how level, gain and defaults are treated.
 */
#include "model/QVEffectSetting.h"

#include "model/QVAudioFileCheck.h"
#include "model/QVWavChunkFilter.h"
#include "model/QVPresetContext.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "snapshot/QVImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
    // Pairs one spelling with a type code. Two spellings may share a code, as lowpass and
    // lowpass_4pl do, so a code does not lead back to a single text.
    struct TypeName
    {
        const char* text;
        int code;
    };

    // The effect types as preset files name them, lower case.
    constexpr TypeName effectTypeNames[] =
    {
        { "chorus",           QVEffectSetting::chorus },
        { "convolution",      QVEffectSetting::convolution },
        { "delay",            QVEffectSetting::delay },
        { "gain",             QVEffectSetting::gainEffect },
        { "lowpass",          QVEffectSetting::lowpass },
        { "lowpass_4pl",      QVEffectSetting::lowpass },
        { "lowpass_1pl",      QVEffectSetting::lowpass1Pole },
        { "bandpass",         QVEffectSetting::bandpass },
        { "highpass",         QVEffectSetting::highpass },
        { "phaser",           QVEffectSetting::phaser },
        { "reverb",           QVEffectSetting::reverb },
        { "wave_folder",      QVEffectSetting::waveFolder },
        { "wave_shaper",      QVEffectSetting::waveShaper },
        { "peak",             QVEffectSetting::peak },
        { "notch",            QVEffectSetting::notch },
        { "pitch_shift",      QVEffectSetting::pitchShiftEffect },
        { "stereo_simulator", QVEffectSetting::stereoSimulator },
        { "bit_crusher",      QVEffectSetting::bitCrusher },
        { "compressor",       QVEffectSetting::compressor },
        { "stutter",          QVEffectSetting::stutter },
        { "low_shelf",        QVEffectSetting::lowShelf },
        { "high_shelf",       QVEffectSetting::highShelf },
    };

    using FloatMember = float QVEffectSetting::*;

    // Attributes read as a plain float.
    struct FloatAttribute
    {
        // Held by reference, so the identifier has to outlive the table.
        const juce::Identifier& name;
        FloatMember member;
    };

    // A row here does two jobs: it tells readProperty where the number goes, and it makes
    // isNumericAttribute report the name as numeric, so the value is checked before it is
    // converted.
    const FloatAttribute floatAttributes[] =
    {
        { QVIdentifiers::frequency,       &QVEffectSetting::frequency },
        { QVIdentifiers::resonance,       &QVEffectSetting::resonance },
        { QVIdentifiers::threshold,       &QVEffectSetting::threshold },
        { QVIdentifiers::release,         &QVEffectSetting::release },
        { QVIdentifiers::damping,         &QVEffectSetting::damping },
        { QVIdentifiers::roomSize,        &QVEffectSetting::roomSize },
        { QVIdentifiers::wetLevel,        &QVEffectSetting::wetLevel },
        { QVIdentifiers::mix,             &QVEffectSetting::mix },
        { QVIdentifiers::modDepth,        &QVEffectSetting::modDepth },
        { QVIdentifiers::modRate,         &QVEffectSetting::modRate },
        { QVIdentifiers::centerFrequency, &QVEffectSetting::centerFrequency },
        { QVIdentifiers::feedback,        &QVEffectSetting::feedback },
        { QVIdentifiers::delayTime,       &QVEffectSetting::delayTime },
        { QVIdentifiers::stereoOffset,    &QVEffectSetting::stereoOffset },
        { QVIdentifiers::feedbackCutoff,  &QVEffectSetting::feedbackCutoff },
        { QVIdentifiers::drive,           &QVEffectSetting::drive },
        { QVIdentifiers::outputLevel,     &QVEffectSetting::outputLevel },
        { QVIdentifiers::driveBoost,      &QVEffectSetting::driveBoost },
        { QVIdentifiers::q,               &QVEffectSetting::q },
        { QVIdentifiers::pitchShift,      &QVEffectSetting::pitchShift },
        { QVIdentifiers::attack,          &QVEffectSetting::attack },
        { QVIdentifiers::inputGain,       &QVEffectSetting::inputGain },
        { QVIdentifiers::outputGain,      &QVEffectSetting::outputGain },
    };

    // Attributes read as a float and silently limited to a range.
    struct ClampedAttribute
    {
        const juce::Identifier& name;
        FloatMember member;
        float minimum, maximum;
    };

    // The dryWet row writes the same member as wetLevel in the table above, so when an element has
    // both, the one read last decides. As an example of the limits, a bitDepth of 30 is stored as
    // 24 and a ratio of 0.5 as 1.
    const ClampedAttribute clampedAttributes[] =
    {
        { QVIdentifiers::dryWet,              &QVEffectSetting::wetLevel,            0.0f, 1.0f },
        { QVIdentifiers::width,               &QVEffectSetting::width,               0.0f, 1.0f },
        { QVIdentifiers::bitDepth,            &QVEffectSetting::bitDepth,            1.0f, 24.0f },
        { QVIdentifiers::sampleRateReduction, &QVEffectSetting::sampleRateReduction, 1.0f, 32.0f },
        { QVIdentifiers::ratio,               &QVEffectSetting::ratio,               1.0f, std::numeric_limits<float>::max() },
        { QVIdentifiers::amount,              &QVEffectSetting::amount,              0.0f, 1.0f },
    };

    // What a type gives the parameters its element leaves unset.
    struct TypeDefault
    {
        // The type the default belongs to. A convolution also matches the rows of the delay.
        int code;
        FloatMember member;
        float value;
    };

    // One over the square root of two, the Q at which a second-order low-pass or high-pass filter
    // has no resonant peak.
    constexpr float sqrtHalf = 0.70710677f;

    // A type may have no row for a member it uses: lowpass1Pole has none at all, so its missing
    // frequency stays unset. The convolution's own row and the delay's rows name different
    // members, so the order of the two groups does not affect the result.
    constexpr TypeDefault typeDefaults[] =
    {
        { QVEffectSetting::chorus,           &QVEffectSetting::mix,                 0.5f },
        { QVEffectSetting::chorus,           &QVEffectSetting::modDepth,            0.2f },
        { QVEffectSetting::chorus,           &QVEffectSetting::modRate,             0.2f },

        { QVEffectSetting::convolution,      &QVEffectSetting::mix,                 0.5f },
        // ... and, below, every default of the delay, whose feedback path it shares.

        { QVEffectSetting::delay,            &QVEffectSetting::wetLevel,            0.5f },
        { QVEffectSetting::delay,            &QVEffectSetting::delayTime,           0.5f },
        { QVEffectSetting::delay,            &QVEffectSetting::stereoOffset,        -0.02f },
        { QVEffectSetting::delay,            &QVEffectSetting::feedback,            0.5f },
        { QVEffectSetting::delay,            &QVEffectSetting::feedbackCutoff,      22000.0f },

        { QVEffectSetting::gainEffect,       &QVEffectSetting::level,               0.5f },

        { QVEffectSetting::lowpass,          &QVEffectSetting::frequency,           22000.0f },
        { QVEffectSetting::lowpass,          &QVEffectSetting::resonance,           sqrtHalf },

        { QVEffectSetting::bandpass,         &QVEffectSetting::frequency,           3000.0f },
        { QVEffectSetting::bandpass,         &QVEffectSetting::resonance,           sqrtHalf },

        { QVEffectSetting::highpass,         &QVEffectSetting::frequency,           60.0f },
        { QVEffectSetting::highpass,         &QVEffectSetting::resonance,           sqrtHalf },

        { QVEffectSetting::phaser,           &QVEffectSetting::mix,                 0.8f },
        { QVEffectSetting::phaser,           &QVEffectSetting::modDepth,            0.2f },
        { QVEffectSetting::phaser,           &QVEffectSetting::modRate,             0.2f },
        { QVEffectSetting::phaser,           &QVEffectSetting::centerFrequency,     400.0f },
        { QVEffectSetting::phaser,           &QVEffectSetting::feedback,            0.7f },

        { QVEffectSetting::reverb,           &QVEffectSetting::damping,             0.3f },
        { QVEffectSetting::reverb,           &QVEffectSetting::roomSize,            0.7f },
        { QVEffectSetting::reverb,           &QVEffectSetting::wetLevel,            0.0f },

        { QVEffectSetting::waveFolder,       &QVEffectSetting::drive,               1.0f },
        { QVEffectSetting::waveFolder,       &QVEffectSetting::threshold,           0.25f },

        { QVEffectSetting::waveShaper,       &QVEffectSetting::drive,               1.0f },
        { QVEffectSetting::waveShaper,       &QVEffectSetting::outputLevel,         0.1f },
        { QVEffectSetting::waveShaper,       &QVEffectSetting::driveBoost,          0.0f },

        // The shelf and peak filters' gain is defaulted only when no gain was given at all.
        { QVEffectSetting::peak,             &QVEffectSetting::frequency,           22040.0f },
        { QVEffectSetting::peak,             &QVEffectSetting::q,                   sqrtHalf },

        { QVEffectSetting::notch,            &QVEffectSetting::frequency,           22040.0f },
        { QVEffectSetting::notch,            &QVEffectSetting::q,                   sqrtHalf },

        { QVEffectSetting::pitchShiftEffect, &QVEffectSetting::pitchShift,          0.0f },
        { QVEffectSetting::pitchShiftEffect, &QVEffectSetting::mix,                 1.0f },

        { QVEffectSetting::stereoSimulator,  &QVEffectSetting::delayTime,           0.005f },
        { QVEffectSetting::stereoSimulator,  &QVEffectSetting::width,               0.5f },
        { QVEffectSetting::stereoSimulator,  &QVEffectSetting::modRate,             0.5f },
        { QVEffectSetting::stereoSimulator,  &QVEffectSetting::modDepth,            0.3f },

        { QVEffectSetting::bitCrusher,       &QVEffectSetting::bitDepth,            24.0f },
        { QVEffectSetting::bitCrusher,       &QVEffectSetting::sampleRateReduction, 1.0f },
        { QVEffectSetting::bitCrusher,       &QVEffectSetting::mix,                 1.0f },

        { QVEffectSetting::compressor,       &QVEffectSetting::threshold,           -12.0f },
        { QVEffectSetting::compressor,       &QVEffectSetting::ratio,               4.0f },
        { QVEffectSetting::compressor,       &QVEffectSetting::attack,              5.0f },
        { QVEffectSetting::compressor,       &QVEffectSetting::release,             100.0f },
        { QVEffectSetting::compressor,       &QVEffectSetting::inputGain,           0.0f },
        { QVEffectSetting::compressor,       &QVEffectSetting::outputGain,          0.0f },

        { QVEffectSetting::stutter,          &QVEffectSetting::amount,              0.5f },
        { QVEffectSetting::stutter,          &QVEffectSetting::mix,                 1.0f },

        { QVEffectSetting::lowShelf,         &QVEffectSetting::frequency,           200.0f },
        { QVEffectSetting::lowShelf,         &QVEffectSetting::q,                   sqrtHalf },

        { QVEffectSetting::highShelf,        &QVEffectSetting::frequency,           5000.0f },
        { QVEffectSetting::highShelf,        &QVEffectSetting::q,                   sqrtHalf },
    };

    // Numbers the impulse responses read; settings may be read on more than one thread.
    std::atomic<std::uint64_t> responsesRead { 0 };

    float toFloat (const juce::var& value)
    {
        return static_cast<float> (value);
    }

    // The gain effect's level in decibels (only the number at the start of the text
    // counts) as a linear factor: nothing at -100 dB and below, at most +24 dB.
    float decibelLevelToGain (const juce::String& text)
    {
        // Text that does not start with a number reads as 0 here, which is 0 dB and gives a factor
        // of 1.
        const auto decibels = text.getDoubleValue();

        if (decibels <= -100.0)
            return 0.0f;

        // 24 dB times 0.05 is the exponent 1.2, a factor of about 15.85, so the curve meets its
        // ceiling without a step.
        if (decibels > 24.0)
            return static_cast<float> (std::pow (10.0, 1.2));

        // Amplitude decibels: -6 gives 10 to the power of -0.3, about 0.501, and 20 gives 10.
        return static_cast<float> (std::pow (10.0, decibels * 0.05));
    }
}

//==============================================================================
int QVEffectSetting::getTypeCode (const juce::String& typeText)
{
    // Case is the one difference that is forgiven. Surrounding spaces are kept, so a padded name
    // matches no row.
    const auto lowerCased = typeText.toLowerCase();

    for (const auto& type : effectTypeNames)
        if (lowerCased == type.text)
            return type.code;

    return noEffect;
}

// A ValueTree is a handle to shared data, so the member refers to the caller's element and sees
// later edits to it. The levelUnit attribute is met again in the loop, which just stores the same
// unit a second time.
QVEffectSetting::QVEffectSetting (QVPresetContext& fileManagerToUse, juce::ValueTree effect)
    : fileManager (&fileManagerToUse),
      effectTree (std::move (effect))
{
    // The level's unit decides how the level reads, wherever the two stand in the element.
    if (effectTree.hasProperty (QVIdentifiers::levelUnit))
        readProperty (QVIdentifiers::levelUnit, effectTree.getProperty (QVIdentifiers::levelUnit));

    // Only the attributes an effect reads are looked up by name: a lookup walks all the
    // element's attributes, so looking each one up would take the square of their number.
    for (int i = 0; i < effectTree.getNumProperties(); ++i)
        if (const auto name = effectTree.getPropertyName (i); isReadAttribute (name))
            readProperty (name, effectTree.getProperty (name));

    // Defaults have to wait until the loop is done, because the type may be the last attribute,
    // and have to come before publish, so that the first published copy already holds them.
    applyTypeDefaults();
    publish();

    // Registered last, so no change callback can run while the members are still being filled.
    effectTree.addListener (this);
}

QVEffectSetting::~QVEffectSetting()
{
    // The element can outlive this object, and its listener list holds a plain pointer that would
    // dangle if it stayed registered.
    effectTree.removeListener (this);
}

//==============================================================================
void QVEffectSetting::readProperty (const juce::Identifier& name, const juce::var& value)
{
    // Type and irFile are texts with their own readers, so they leave before the numeric check.
    // Each attribute ends in one branch, and a name that matches none changes nothing.
    if (name == QVIdentifiers::type)          { readType (value); return; }
    if (name == QVIdentifiers::irFile)        { readIrFile (value); return; }

    // This check stands before the numeric conversions below, because a rejected value must not
    // reach a member. After the report the attribute is treated as if the element did not have it.
    if (isNumericAttribute (name) && ! QVNumbers::isUsable (value))
    {
        QVNumbers::report (effectTree, name, value.toString());
        readAbsent (name);
        return;
    }

    if (name == QVIdentifiers::level)         { readLevel (value); return; }

    // An absent attribute means enabled, as it does when the element is first read.
    if (name == QVIdentifiers::enabled)       { enabled = value.isVoid() || static_cast<bool> (value); return; }
    // Unlike enabled, these two flags read a removed attribute as false, since a void value
    // converts to false.
    if (name == QVIdentifiers::highQuality)   { highQuality = static_cast<bool> (value); return; }
    if (name == QVIdentifiers::autoBypass)    { autoBypass = static_cast<bool> (value); return; }

    // An unknown or missing unit falls back to 0, which readLevel treats as decibels for the gain
    // effect.
    if (name == QVIdentifiers::levelUnit)     { levelUnit = value.toString().toLowerCase() == "linear" ? 1 : 0; return; }
    if (name == QVIdentifiers::gainUnit)      { gainUnit = value.toString().toLowerCase() == "decibels" ? 1 : 0; return; }
    // Compared as written, so the case of the text counts here, unlike for the two units above.
    if (name == QVIdentifiers::delayTimeFormat) { delayTimeFormat = value.toString() == "musical_time" ? 1 : 0; return; }

    if (name == QVIdentifiers::gain)
    {
        gain = toFloat (value);
        // Remembers that the number came from the element, so applyTypeDefaults leaves it alone.
        gainGiven = true;
        return;
    }

    if (name == QVIdentifiers::algorithm)
    {
        const auto text = value.toString().toLowerCase();
        // The three names map to 0, 1 and 2. Other values are converted to an integer without a
        // range limit, so "2" gives the same result as "adt".
        algorithm = text == "lauridsen" ? 0 : text == "schroeder" ? 1 : text == "adt" ? 2 : static_cast<int> (value);
        return;
    }

    for (const auto& attribute : floatAttributes)
    {
        if (name == attribute.name)
        {
            this->*attribute.member = toFloat (value);
            return;
        }
    }

    for (const auto& attribute : clampedAttributes)
    {
        if (name == attribute.name)
        {
            // Limited without a report, so the published number may differ from the one in the
            // element.
            this->*attribute.member = juce::jlimit (attribute.minimum, attribute.maximum, toFloat (value));
            return;
        }
    }
}

// Decides which attributes the constructor looks up. A new branch in readProperty needs its name
// here or in the numeric tests; otherwise the attribute is skipped at construction and takes
// effect only on a later change, which reaches readProperty without this filter.
bool QVEffectSetting::isReadAttribute (const juce::Identifier& name)
{
    namespace id = QVIdentifiers;

    for (const auto* read : { &id::type, &id::irFile, &id::enabled, &id::highQuality, &id::autoBypass, &id::levelUnit,
                              &id::gainUnit, &id::delayTimeFormat })
        if (name == *read)
            return true;

    return isNumericAttribute (name);
}

bool QVEffectSetting::isNumericAttribute (const juce::Identifier& name)
{
    // These three are numeric but have reading rules of their own in readProperty, so they are not
    // in the two tables.
    if (name == QVIdentifiers::level || name == QVIdentifiers::gain || name == QVIdentifiers::algorithm)
        return true;

    for (const auto& attribute : floatAttributes)
        if (name == attribute.name)
            return true;

    for (const auto& attribute : clampedAttributes)
        if (name == attribute.name)
            return true;

    return false;
}

// Puts back what a missing attribute would have given, for a value that readProperty rejected. A
// reverb with an unusable damping gets 0.3, while a lowpass1Pole with an unusable frequency gets
// unset.
void QVEffectSetting::readAbsent (const juce::Identifier& name)
{
    // The effect's own default where its type has one; otherwise unset, which leaves the
    // default to the processor. While the element is first read the type may still be to
    // come: unset members take the type's defaults once every attribute is read.
    const auto defaultOf = [this] (FloatMember member)
    {
        // The same matching rule as in applyTypeDefaults, including the delay rows for a
        // convolution. The two have to change together, or a rejected attribute and a missing one
        // would end up with different values.
        for (const auto& entry : typeDefaults)
            if (entry.member == member && (entry.code == typeCode || (typeCode == convolution && entry.code == delay)))
                return entry.value;

        return unset;
    };

    if (name == QVIdentifiers::algorithm)
    {
        // The defaults table holds float members only, so the integer's default is taken from a
        // freshly made set of values.
        algorithm = QVEffectValues().algorithm;
        return;
    }

    if (name == QVIdentifiers::gain)
    {
        // Clearing the flag lets applyTypeDefaults still supply the gain when the type is read
        // after this attribute during construction.
        gainGiven = false;
        gain = (typeCode == peak || typeCode == lowShelf || typeCode == highShelf) ? 1.0f : unset;
        return;
    }

    if (name == QVIdentifiers::level)
    {
        // The gain effect has the one level row in the table, 0.5; other types get unset.
        level = defaultOf (&QVEffectSetting::level);
        return;
    }

    // Goes by the attribute's name but restores by member, so a rejected dryWet, found in the
    // second table, resets wetLevel.
    for (const auto& attribute : floatAttributes)
        if (name == attribute.name)
            this->*attribute.member = defaultOf (attribute.member);

    for (const auto& attribute : clampedAttributes)
        if (name == attribute.name)
            this->*attribute.member = defaultOf (attribute.member);
}

void QVEffectSetting::readType (const juce::var& value)
{
    // The original spelling is kept for the messages, while the lower-cased text is used for the
    // lookup. An unknown type still sets the code, to noEffect, so a previous type does not
    // linger.
    const auto written = value.toString();
    const auto lowerCased = written.toLowerCase();
    typeCode = getTypeCode (lowerCased);

    if (fileManager == nullptr)
        return;

    if (typeCode == noEffect)
        fileManager->addPresetIssue ("Unknown effect type \"" + written + "\". This effect will be ignored.", 1);
    else if (written != lowerCased)
        fileManager->addPresetIssue ("Effect type \"" + written + "\" should be lower case (\"" + lowerCased + "\"). Accepted for now.", 0);
}

// Reads the level in one of three ways. Types other than the gain effect go through
// parseGainValue; a linear gain level is limited to 0 to 8, so 10 becomes 8; a decibel level goes
// through decibelLevelToGain, where "-6" becomes about 0.501 and the ceiling is about 15.85.
void QVEffectSetting::readLevel (const juce::var& value)
{
    if (typeCode != gainEffect)
        level = static_cast<float> (parseGainValue (value.toString()));
    else if (levelUnit == 1)
        level = juce::jlimit (0.0f, 8.0f, toFloat (value));
    else
        level = decibelLevelToGain (value.toString());
}

void QVEffectSetting::readIrFile (const juce::var& value)
{
    // Backslashes become slashes so that a path written on Windows also resolves elsewhere:
    // IR\hall.wav becomes IR/hall.wav.
    irFileAsWritten = value.toString().replaceCharacter ('\\', '/');
    // Cleared first, so an empty attribute or a missing context does not leave the previous path
    // behind. No audio is read here; that happens in readImpulseResponse, when publish runs.
    irFile = {};

    if (irFileAsWritten.isNotEmpty() && fileManager != nullptr)
        irFile = fileManager->resolvePresetRelativeFile (irFileAsWritten).getFullPathName();
}

void QVEffectSetting::reportImpulseResponseProblem (const juce::String& message)
{
    // The log gets the message on every call, while the issue list below skips a message equal to
    // the last one.
    QVLogger::getInstance()->logWarning (message);

    // The loading dialog lists it too: the preset plays dry without a sign in the window
    // otherwise. Once for each problem, however often the response is read again.
    if (fileManager != nullptr && message != lastImpulseResponseProblem)
        fileManager->addPresetIssue (message, 1);

    lastImpulseResponseProblem = message;
}

void QVEffectSetting::readImpulseResponse()
{
    // The response and its path stay when the type changes away from convolution, so changing back
    // with the same file needs no new read.
    if (typeCode != convolution)
        return;

    if (irFileAsWritten.isEmpty())
    {
        // Both are cleared together. With the path left behind, naming the same file again would
        // count as already loaded and bring no response back.
        loadedIrFile = {};
        impulseResponse = nullptr;
        return;
    }

    // A path that resolved nowhere is reported as the preset wrote it, beside the preset.
    const auto file = irFile.isNotEmpty() || fileManager == nullptr ? juce::File (irFile)
                                                                    : fileManager->getPresetFolder().getChildFile (irFileAsWritten);

    // The response read before stays: whatever plays it, and every voice that starts, keeps
    // playing it.
    if (! file.existsAsFile())
    {
        reportImpulseResponseProblem ("Convolution file doesn't exist: " + file.getFullPathName());
        // Forgetting the path makes a file that reappears be read again at the next publish,
        // although the old response is still held.
        loadedIrFile = {};
        return;
    }

    // The path alone decides; the file's content and date are not compared.
    if (file.getFullPathName() == loadedIrFile)
        return;

    // Only a regular file, and no more than a few minutes of audio: a FIFO would block the
    // reading thread for good, and the whole response is held in memory.
    if (const auto why = QVAudioFileCheck::whyNotReadable (file, maxImpulseResponseBytes); why.isNotEmpty())
    {
        reportImpulseResponseProblem ("Unable to create a reader for Convolution file: " + file.getFullPathName() + " (" + why + ")");
        // The loaded path still names the earlier file here, so going back to that file finds its
        // response in place, and the refused one is tried again at the next publish.
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = QVWavChunkFilter::createReaderFor (formats, file);

    // The rate is tested first, so a file with a rate below 1 Hz is not reported as too long but
    // falls through to the general failure below.
    if (reader != nullptr && reader->sampleRate >= 1.0 && reader->lengthInSamples > reader->sampleRate * maxImpulseResponseSeconds)
    {
        reportImpulseResponseProblem ("Unable to create a reader for Convolution file: " + file.getFullPathName()
                                      + " (it lasts longer than the " + juce::String ((int) (maxImpulseResponseSeconds / 60))
                                      + " minutes an impulse response may)");
        return;
    }

    // Filled as a separate object, so that a failed read can drop it without touching the response
    // in use.
    auto response = std::make_shared<QVImpulseResponse>();
    // A rate below 1 Hz would make a response of no rate at all.
    bool read = reader != nullptr
                 && reader->sampleRate >= 1.0
                 && reader->sampleRate <= (double) std::numeric_limits<int>::max()
                 && reader->lengthInSamples >= 0
                 && reader->lengthInSamples <= std::numeric_limits<int>::max();

    // The limits above keep the casts of rate and length to int within range. A length of zero
    // passes them.
    if (read)
    {
        // The convolution uses the first two channels.
        response->samples.setSize ((int) juce::jmin (2u, reader->numChannels), (int) reader->lengthInSamples);
        // A fractional rate loses its fraction: 44100.5 becomes 44100.
        response->fileRate = (int) reader->sampleRate;
        response->path = file.getFullPathName();
        // Incrementing before use makes the numbers start at 1. The number is taken before the
        // samples are read, so a failed read leaves a gap in the series but no repeat.
        response->serial = ++responsesRead;
        read = reader->read (&response->samples, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    // Reached for a missing reader, a rate or length outside the limits, and a read that failed
    // part of the way.
    if (! read)
    {
        reportImpulseResponseProblem ("Unable to create a reader for Convolution file: " + file.getFullPathName());
        return;
    }

    // Until the new response is ready to play, the last one that was plays in its place.
    if (impulseResponse != nullptr)
        response->standIn.publish (impulseResponse->prepared.getLatest() != nullptr ? impulseResponse
                                                                                    : impulseResponse->standIn.getLatest());

    impulseResponse = std::move (response);
    loadedIrFile = file.getFullPathName();
}

// Fills in members still equal to unset and leaves given ones alone: a delay with a delayTime of
// 0.25 keeps it and gets 0.5 for its wetLevel. The test is by equality, so unset must be a value
// that compares equal to itself, which NaN does not.
void QVEffectSetting::applyTypeDefaults()
{
    const auto applies = [this] (int code)
    {
        // A convolution takes the delay's defaults after its own.
        return code == typeCode || (typeCode == convolution && code == delay);
    };

    for (const auto& entry : typeDefaults)
        if (applies (entry.code) && this->*entry.member == unset)
            this->*entry.member = entry.value;

    // Gain goes by its flag instead of the unset test, and the three types are the same ones that
    // readAbsent gives 1.
    if ((typeCode == peak || typeCode == lowShelf || typeCode == highShelf) && ! gainGiven)
        gain = 1.0f;
}

//==============================================================================
void QVEffectSetting::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    // A listener on a tree also hears about changes in its children, whose attributes must not be
    // read as the effect's own.
    if (tree != effectTree)
        return;

    // This copy keeps the old response alive, so a new one cannot get the same address and pass
    // for unchanged in the comparison below.
    const auto responseBefore = impulseResponse;
    // For a removed attribute this passes a void value. The new values are published before
    // onTypeChanged runs, so whoever it calls finds them in place.
    readProperty (name, tree.getProperty (name));
    publish();

    // A new response is made ready to play when the snapshot is compiled again; until then
    // the one before plays on.
    if ((name == QVIdentifiers::type || impulseResponse != responseBefore) && onTypeChanged != nullptr)
        onTypeChanged();
}

// Runs on the thread that changed the element, file reading included, because tree callbacks are
// synchronous.
void QVEffectSetting::publish()
{
    readImpulseResponse();
    // Copies just the QVEffectValues part of this object into a new constant one, so a reader
    // holding an earlier copy keeps a consistent set while members here go on changing.
    parameters->publish (std::make_shared<const QVEffectValues> (static_cast<const QVEffectValues&> (*this)));
}

#pragma once

#include <juce_data_structures/juce_data_structures.h>

class QVFileManager;

// One `effect` element of an effect chain (the main bus's, a group's or an auxiliary
// bus's), mirrored as typed values: the effect type as a code, every parameter the effect
// types use, with the conversions and defaults that make a sparse element complete. The
// effect processors listen to their setting and apply it; the effect chain makes one
// processor per setting from its type code.
//
// A parameter that the element does not give and whose type has no default for it holds
// unset (-1), which tells the processor to use its own default.
class QVEffectSetting : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Called after an attribute of the setting's element changed and was read, on the
        // thread that changed the element (the audio thread when a MIDI binding wrote it).
        virtual void effectSettingChanged (QVEffectSetting& setting) = 0;
    };

    // The value of a parameter that is neither given nor defaulted.
    static constexpr float unset = -1.0f;

    // Effect type codes (the `type` attribute, lower-cased). 0 makes no effect; 5 is
    // given to no type.
    enum TypeCode
    {
        noEffect        = 0,
        chorus          = 1,
        convolution     = 2,
        delay           = 3,
        gainEffect      = 4,
        lowpass         = 6,   // "lowpass" and "lowpass_4pl"
        lowpass1Pole    = 7,
        bandpass        = 8,
        highpass        = 9,
        phaser          = 10,
        reverb          = 11,
        waveFolder      = 12,
        waveShaper      = 13,
        peak            = 14,
        notch           = 15,
        pitchShiftEffect = 16,
        stereoSimulator = 17,
        bitCrusher      = 18,
        compressor      = 19,
        stutter         = 20,
        lowShelf        = 21,
        highShelf       = 22
    };

    // The code of a type text as a preset writes it, lower-cased before the lookup;
    // noEffect for a text that names no type.
    static int getTypeCode (const juce::String& typeText);

    // Reads every attribute of the element, applies the defaults of its type and starts
    // listening to it. Problems with the type are recorded with the file manager.
    QVEffectSetting (QVFileManager& fileManager, juce::ValueTree effect);

    // Stops listening to effectTree.
    ~QVEffectSetting() override;

    // Reads one attribute into its member; other names are ignored. A removed attribute
    // is read from a void value.
    void readProperty (const juce::Identifier& name, const juce::var& value);

    // For the setting's own element: reads the changed attribute, then tells every
    // listener. The type's defaults are not applied again.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    juce::ListenerList<Listener> listeners;
    QVFileManager* fileManager = nullptr;
    juce::ValueTree effectTree;

    int typeCode = noEffect;
    juce::String irFile;                  // full path of an existing file, else empty
    bool enabled = true;
    float frequency = unset;
    float resonance = unset;
    float level = unset;                  // gain effect: a linear factor, 0 to 8 (or 10^1.2 from decibels)
    int levelUnit = 0;                    // 1 linear, 0 decibels
    float threshold = unset;
    float release = unset;
    float damping = unset;
    float roomSize = unset;
    float wetLevel = unset;               // also from `dryWet`, clamped to [0, 1]
    float mix = unset;
    float modDepth = unset;
    float modRate = unset;
    float centerFrequency = unset;
    float feedback = unset;
    float delayTime = unset;
    float stereoOffset = unset;
    float feedbackCutoff = unset;
    int delayTimeFormat = 0;              // 1 musical time, 0 seconds
    float drive = unset;
    float outputLevel = unset;
    float driveBoost = unset;
    bool highQuality = false;
    float gain = unset;
    float q = unset;
    bool gainGiven = false;               // true once a `gain` attribute was read
    int gainUnit = 0;                     // 1 decibels, 0 linear
    float pitchShift = unset;
    int algorithm = 2;                    // 0 lauridsen, 1 schroeder, 2 adt, or the number given
    float width = unset;                  // [0, 1]
    float bitDepth = unset;               // [1, 24]
    float sampleRateReduction = unset;    // [1, 32]
    float ratio = unset;                  // at least 1
    float attack = unset;
    float inputGain = unset;
    float outputGain = unset;
    bool autoBypass = false;
    float amount = unset;                 // [0, 1]

private:
    void readType (const juce::var& value);
    void readLevel (const juce::var& value);
    void readIrFile (const juce::var& value);
    void applyTypeDefaults();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectSetting)
};

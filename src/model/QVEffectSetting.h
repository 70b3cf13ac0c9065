#pragma once

#include "snapshot/QVEffectParameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class QVPresetContext;

// One `effect` element of an effect chain (the main bus's, a group's or an auxiliary
// bus's), mirrored as typed values (QVEffectValues): the effect type as a code, every
// parameter the effect types use, with the conversions and defaults that make a sparse
// element complete. The effect chain makes one processor per setting from its type code.
//
// Message thread. Every change of the element is published whole (getParameters()): the
// processors pick the newest values up when they process; nothing here calls them.
class QVEffectSetting : public juce::ValueTree::Listener,
                        public QVEffectValues
{
public:
    // The code of a type text as a preset writes it, lower-cased before the lookup;
    // noEffect for a text that names no type.
    static int getTypeCode (const juce::String& typeText);

    // Reads every attribute of the element, applies the defaults of its type, publishes the
    // values and starts listening to the element. Problems with the type are recorded with
    // the file manager.
    QVEffectSetting (QVPresetContext& fileManager, juce::ValueTree effect);

    // Stops listening to effectTree.
    ~QVEffectSetting() override;

    // Reads one attribute into its member; other names are ignored. A removed attribute
    // is read from a void value. Nothing is published (see publish()).
    void readProperty (const juce::Identifier& name, const juce::var& value);

    // For the setting's own element: reads the changed attribute and publishes the values.
    // The type's defaults are not applied again.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // Publishes the current values for the processors. A convolution first reads the file
    // its `irFile` names when that is not the file read last (see readImpulseResponse()).
    void publish();

    // What the processors of this effect read; shared with them.
    const std::shared_ptr<QVEffectParameters>& getParameters() const noexcept  { return parameters; }

    QVPresetContext* fileManager = nullptr;
    juce::ValueTree effectTree;

    // Called after the element's `type` changed, or a convolution read another response
    // (message thread): the effect may need another kind of processor, or its response
    // made ready to play, both of which a new snapshot brings.
    std::function<void()> onTypeChanged;

    juce::String irFile;                  // full path of an existing file, else empty
    juce::String irFileAsWritten;         // the attribute's text, slashes turned forward

private:
    // Whether the attribute is read as a number (and so falls under the rule that a value
    // that is not finite counts as absent).
    static bool isNumericAttribute (const juce::Identifier& name);

    // Whether readProperty reads the attribute at all.
    static bool isReadAttribute (const juce::Identifier& name);

    // Reads a numeric attribute as if the element did not hold it: the type's default.
    void readAbsent (const juce::Identifier& name);

    void readType (const juce::var& value);
    void readLevel (const juce::var& value);
    void readIrFile (const juce::var& value);
    void applyTypeDefaults();

    // Reads the impulse response of a convolution, once per file: a file that cannot be read,
    // or a named file that does not exist, leaves the response read before (it plays on) and
    // is tried again at the next change. Both are logged as warnings, at every change that
    // still names them. A new response names the one before as its stand-in, which plays
    // until the new one is ready.
    void readImpulseResponse();

    // Logs an impulse response that is not played and lists it among the preset's problems
    // (once for the same message in a row).
    void reportImpulseResponseProblem (const juce::String& message);
    juce::String lastImpulseResponseProblem;

    // An impulse response is read whole into memory: at most a few minutes of audio, from
    // a file of at most 1 GB.
    static constexpr double maxImpulseResponseSeconds = 180.0;
    static constexpr juce::int64 maxImpulseResponseBytes = 1024 * 1024 * 1024;

    juce::String loadedIrFile;

    std::shared_ptr<QVEffectParameters> parameters = std::make_shared<QVEffectParameters>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectSetting)
};

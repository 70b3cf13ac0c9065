#include "model/QVAudioBusSetting.h"

#include "model/QVEffectSetting.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

int QVAudioBusSetting::parseOutputTargetName (const juce::String& text, bool allowBuses)
{
    if (text.equalsIgnoreCase ("MAIN_OUTPUT"))
        return 1;

    // Every zone reads eight targets while a preset loads: the names are matched in place
    // rather than by building the 32 candidates. The number is written as 1 to 16, without
    // a sign or leading zero.
    const auto numberAfter = [&text] (juce::StringRef prefix)
    {
        if (! text.startsWithIgnoreCase (prefix))
            return 0;

        auto rest = text.getCharPointer() + (int) prefix.length();
        int value = 0, digits = 0;

        for (; ! rest.isEmpty(); ++rest, ++digits)
        {
            const auto c = *rest;

            if (c < '0' || c > '9' || digits == 2 || (digits == 0 && c == '0'))
                return 0;

            value = value * 10 + (int) (c - '0');
        }

        return value <= 16 ? value : 0;
    };

    if (const auto n = numberAfter ("AUX_STEREO_OUTPUT_"); n > 0)
        return n + 1;

    if (allowBuses)
        if (const auto n = numberAfter ("BUS_"); n > 0)
            return n + 17;

    return 0;
}

QVAudioBusSetting::QVAudioBusSetting (QVPresetContext& fileManagerToUse, juce::UndoManager* undoManager, juce::ValueTree bus)
    : fileManager (fileManagerToUse),
      busTree (std::move (bus))
{
    effectsTree = busTree.getOrCreateChildWithName (QVIdentifiers::effects, undoManager);
}

QVAudioBusSetting::~QVAudioBusSetting()
{
    busTree.removeListener (this);
}

void QVAudioBusSetting::readProperty (const juce::Identifier& name, const juce::var& value)
{
    // A void value is an attribute that was removed (an undo, an edit): the bus goes back
    // to that setting's default rather than to a silent 0. So does a value that is no finite
    // number; a finite one is held to what a gain can sensibly be.
    const auto readVolume = [this, &value, &name]
    {
        if (value.isVoid())
            return 1.0f;

        if (! QVNumbers::isUsable (value))
        {
            QVNumbers::report (busTree, name, value.toString());
            return 1.0f;
        }

        return juce::jlimit (-maximumGain, maximumGain, (float) value);
    };

    if (name == QVIdentifiers::busVolume)
    {
        busVolume = readVolume();
        return;
    }

    for (int n = 1; n <= numOutputs; ++n)
    {
        if (name == QVIdentifiers::outputTarget (n))
            outputTarget[n - 1] = parseOutputTargetName (value.toString(), false);
        else if (name == QVIdentifiers::outputVolume (n))
            outputVolume[n - 1] = readVolume();
    }
}

void QVAudioBusSetting::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == busTree)
        readProperty (property, tree.getProperty (property));
}

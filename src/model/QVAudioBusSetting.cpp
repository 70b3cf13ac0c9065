#include "model/QVAudioBusSetting.h"

#include "model/QVEffectSetting.h"
#include "model/QVIdentifiers.h"

int QVAudioBusSetting::parseOutputTargetName (const juce::String& text, bool allowBuses)
{
    if (text.equalsIgnoreCase ("MAIN_OUTPUT"))
        return 1;

    for (int n = 1; n <= 16; ++n)
    {
        if (text.equalsIgnoreCase ("AUX_STEREO_OUTPUT_" + juce::String (n)))
            return n + 1;

        if (allowBuses && text.equalsIgnoreCase ("BUS_" + juce::String (n)))
            return n + 17;
    }

    return 0;
}

QVAudioBusSetting::QVAudioBusSetting (QVFileManager& fileManagerToUse, juce::UndoManager* undoManager, juce::ValueTree bus)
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
    // to that setting's default rather than to a silent 0.
    const auto readVolume = [&value] { return value.isVoid() ? 1.0f : (float) value; };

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

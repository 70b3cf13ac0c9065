#include "model/QVEffectSetting.h"

#include "model/QVIdentifiers.h"

QVEffectSetting::QVEffectSetting (QVFileManager& fileManagerToUse, juce::ValueTree effect)
    : fileManager (&fileManagerToUse),
      effectTree (std::move (effect))
{
    for (int i = 0; i < effectTree.getNumProperties(); ++i)
    {
        const auto name = effectTree.getPropertyName (i);
        readProperty (name, effectTree.getProperty (name));
    }

    effectTree.addListener (this);
}

QVEffectSetting::~QVEffectSetting()
{
    effectTree.removeListener (this);
}

void QVEffectSetting::readProperty (const juce::Identifier& name, const juce::var& value)
{
    if (name == QVIdentifiers::enabled)
        enabled = value.isVoid() ? true : (bool) value;
}

void QVEffectSetting::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree != effectTree)
        return;

    readProperty (name, tree.getProperty (name));
    listeners.call ([this] (Listener& l) { l.effectSettingChanged (*this); });
}

#pragma once

#include <juce_data_structures/juce_data_structures.h>

class QVFileManager;

// One `effect` element of an effect chain (the main bus's, a group's or a bus's), mirrored
// as typed values that the effect processors listen to.
class QVEffectSetting : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Called after an attribute of the setting's element changed and was read.
        virtual void effectSettingChanged (QVEffectSetting& setting) = 0;
    };

    QVEffectSetting (QVFileManager& fileManager, juce::ValueTree effect);
    ~QVEffectSetting() override;

    // Reads one attribute into its member; other names are ignored.
    void readProperty (const juce::Identifier& name, const juce::var& value);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    juce::ListenerList<Listener> listeners;
    QVFileManager* fileManager = nullptr;
    juce::ValueTree effectTree;

    // The effect type's code; 0 makes no effect.
    int typeCode = 0;
    bool enabled = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEffectSetting)
};

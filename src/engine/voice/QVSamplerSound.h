#pragma once

#include "loading/QVWaveCacheFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class QVAudioProcessor;
class QVInstrument;
class QVGroup;

// One sample zone of the instrument: the engine's mirror of one `sample` element of a
// group. It reads its attributes (a value missing on the sample is looked up on its group
// and then on `groups`), follows edits of them, and holds the wave-cache file of its path.
class QVSamplerSound : public juce::SynthesiserSound,
                       public juce::ValueTree::Listener,
                       public QVWaveCacheFile::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVSamplerSound>;

    // Told when the sound's audio has arrived (the sampler prepares it for playback).
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void samplerSoundLoaded (QVSamplerSound* sound) = 0;
    };

    QVSamplerSound (QVAudioProcessor& processor, QVInstrument& instrument, QVGroup& group,
                    juce::ValueTree sample, juce::ValueTree& groupElement, juce::ValueTree* groupsElement);
    ~QVSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    // Reads one attribute into its member; with inherit, a value missing on the sample is
    // taken from the group and then from `groups`. Other attributes are not read yet.
    void applyProperty (const juce::Identifier& name, bool inherit);

    // The nearest level that has the attribute wins: sample, then group (with fromGroup),
    // then `groups` (with fromGroups as well), then the default.
    juce::var getInheritedProperty (const juce::Identifier& name, bool fromGroup, bool fromGroups,
                                    const juce::var& defaultValue) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void waveCacheFileLoaded (QVWaveCacheFile* file) override;

    // Leaves the wave-cache file's listener list. The sound keeps its reference to the file,
    // so voices still playing it read valid audio until they let go of the sound.
    void detachFromWaveCacheFile();

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    QVAudioProcessor& processor;
    QVInstrument& instrument;

    // The owning group; null once the zone has left its group or the group is gone.
    std::atomic<QVGroup*> group;

    // The shared `sample` element.
    juce::ValueTree sampleTree;

    // The group's element and the `groups` element; counted copies, so they stay valid
    // for as long as the sound lives, whatever happens to the group object.
    juce::ValueTree groupTree;
    juce::ValueTree groupsTree;

    // The file of the zone's path; null until the path is applied.
    QVWaveCacheFile::Ptr waveCacheFile;

    // The file name of the zone's audio file.
    juce::String sampleName;

    // A disabled zone never plays.
    bool enabled = true;

    // The keys loNote..hiNote.
    juce::BigInteger midiNotes;

private:
    void applyNoteRange (bool inherit);
    void applyPath (bool inherit);

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSamplerSound)
};

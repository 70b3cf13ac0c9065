#include "model/QVOscillatorSound.h"

#include "engine/processor/QVAudioProcessor.h"
#include "model/QVHelpers.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVNoteRange.h"

QVOscillatorSound::QVOscillatorSound (QVAudioProcessor& processorToUse, QVInstrument& instrumentToUse, QVGroup& owningGroup,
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
    for (const auto* name : { &QVIdentifiers::enabled, &QVIdentifiers::loNote, &QVIdentifiers::seqMode,
                              &QVIdentifiers::seqLength, &QVIdentifiers::seqPosition, &QVIdentifiers::tags })
        applyProperty (*name, true);

    oscillator.addListener (this);
}

QVOscillatorSound::~QVOscillatorSound()
{
    oscillator.removeListener (this);
}

bool QVOscillatorSound::appliesToNote (int midiNoteNumber)
{
    return midiNotes[midiNoteNumber];
}

juce::var QVOscillatorSound::getInheritedProperty (const juce::Identifier& name, bool inherit,
                                                   const juce::var& defaultValue) const
{
    if (! inherit || group.load() == nullptr)
        return oscillator.getProperty (name, defaultValue);

    auto fallback = groupsTree.getProperty (name, defaultValue);
    fallback = groupTree.getProperty (name, fallback);
    return oscillator.getProperty (name, fallback);
}

void QVOscillatorSound::applyProperty (const juce::Identifier& name, bool inherit)
{
    if (name == QVIdentifiers::enabled)
        enabled = (bool) getInheritedProperty (name, inherit, true);
    else if (name == QVIdentifiers::loNote || name == QVIdentifiers::hiNote)
        applyNoteRange (inherit);
    else if (name == QVIdentifiers::seqMode)
        seqMode = juce::jmax (0, parseSequenceMode (getInheritedProperty (name, inherit, "always").toString()));
    else if (name == QVIdentifiers::seqLength)
        seqLength = juce::jlimit (0, 99, (int) getInheritedProperty (name, inherit, 0));
    else if (name == QVIdentifiers::seqPosition)
        seqPosition = juce::jmax (1, (int) getInheritedProperty (name, inherit, 1));
    else if (name == QVIdentifiers::tags)
        applyTags (inherit);
}

void QVOscillatorSound::applyNoteRange (bool inherit)
{
    const auto lo = parseNoteValue (getInheritedProperty (QVIdentifiers::loNote, inherit, 0).toString());
    const auto hi = parseNoteValue (getInheritedProperty (QVIdentifiers::hiNote, inherit, 127).toString());

    midiNotes = QVNoteRange::keysFor (lo, hi, instrument.mappedNotes);
}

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

    tags.swapWith (indices);
}

void QVOscillatorSound::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto concernsThisSound = (tree == oscillator && tree.hasType (QVIdentifiers::oscillator))
                                || (tree == groupTree && tree.hasType (QVIdentifiers::group))
                                || (tree == groupsTree && tree.hasType (QVIdentifiers::groups));

    if (concernsThisSound)
    {
        applyProperty (property, property != QVIdentifiers::volume);
        processor.getSamplerSounds().snapshotNeedsCompiling();
    }
}

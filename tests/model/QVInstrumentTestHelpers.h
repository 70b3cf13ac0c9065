#pragma once

#include "engine/processor/QVAudioProcessor.h"
#include "model/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest
{
    // A processor with no audio device, whose instrument loads presets given as XML text
    // the way the file manager does: empty the instrument, replace the processor's preset
    // tree, attach the instrument to it.
    class InstrumentFixture : public ::testing::Test
    {
    protected:
        void load (const juce::String& presetXml)
        {
            auto tree = juce::ValueTree::fromXml (presetXml);
            ASSERT_TRUE (tree.isValid()) << presetXml;

            instrument.clear();
            sampler.clearAllSounds();
            processor->getPresetTree() = tree;
            undoManager.clearUndoHistory();
            instrument.loadFromValueTree (sampler, processor->getPresetTree());
        }

        // Hands a zone to the sampler as the sample loader does once its audio is in.
        void addToSampler (QVSamplerSound* sound)
        {
            const juce::ScopedLock poolLock (sampler.getWavePlayerPoolLock());
            const juce::ScopedLock listLock (sampler.getSoundListLock());
            sound->addListener (&sampler);
            sampler.getSounds().add (sound);
        }

        juce::Array<QVSamplerSound*> samplerSounds() const
        {
            juce::Array<QVSamplerSound*> result;

            for (int i = 0; i < sampler.getNumSounds(); ++i)
                result.add (sampler.getSound (i).get());

            return result;
        }

        juce::ValueTree groupElement (int index) const  { return instrument.groupsTree.getChild (index); }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVInstrument& instrument = processor->getInstrument();
        QVMPESampler& sampler = processor->getSampler();
        juce::UndoManager& undoManager = processor->getUndoManager();
    };
}

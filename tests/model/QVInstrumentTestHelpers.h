#pragma once

#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"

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
            sounds.clearAllSounds();
            processor->getPresetTree() = tree;
            undoManager.clearUndoHistory();
            instrument.loadFromValueTree (processor->getPresetTree());
            sounds.compileSnapshot();
        }

        // Hands a zone to the sampler as the sample loader does once its audio is in, and
        // lets the engine play it at once.
        void addToSampler (QVSamplerSound* sound)
        {
            sounds.addSound (sound);
            sounds.compileSnapshot();
        }

        juce::Array<QVSamplerSound*> samplerSounds() const
        {
            juce::Array<QVSamplerSound*> result;

            for (int i = 0; i < sounds.getNumSounds(); ++i)
                result.add (sounds.getSound (i).get());

            return result;
        }

        // The snapshot the engine plays now.
        std::shared_ptr<const QVInstrumentSnapshot> snapshot() const  { return sampler.getSnapshot(); }

        // The engine's copy of a zone in the snapshot it plays now.
        const QVZoneSnapshot& zoneSnapshot (const QVSamplerSound& sound) const
        {
            const auto* zone = sampler.getSnapshot()->findZone (sound.zoneId);
            EXPECT_NE (zone, nullptr) << "the zone is not in the engine's snapshot";
            static const QVZoneSnapshot none;
            return zone != nullptr ? *zone : none;
        }

        juce::ValueTree groupElement (int index) const  { return instrument.groupsTree.getChild (index); }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVInstrument& instrument = processor->getInstrument();
        QVMPESampler& sampler = processor->getSampler();
        QVSamplerSounds& sounds = processor->getSamplerSounds();
        juce::UndoManager& undoManager = processor->getUndoManager();
    };
}

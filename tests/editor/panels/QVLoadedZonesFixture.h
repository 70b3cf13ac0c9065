#pragma once

#include "loading/QVAudioFileTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"

#include <gtest/gtest.h>

#include <functional>

namespace qvtest
{
    // A preset of sample zones over WAV files in a temporary folder, loaded by a processor
    // so that each zone has its sound with the audio read.
    struct LoadedZonesFixture : PresetLoadingFixture
    {
        // A mono 32-bit float WAV of the given frames, each value(i).
        juce::File writeMono (const juce::String& name, int frames, double sampleRate, const std::function<float (int)>& value)
        {
            juce::AudioBuffer<float> audio (1, frames);

            for (int i = 0; i < frames; ++i)
                audio.setSample (0, i, value (i));

            return writeAudioFile (juce::WavAudioFormat(), folder / name, audio, sampleRate, 32);
        }

        // Loads one group (with these attributes) of zones, each given by its attributes,
        // the path included; returns the zones in order.
        juce::Array<juce::ValueTree> load (const juce::StringArray& zoneAttributes, const juce::String& groupAttributes = {})
        {
            juce::String xml ("<Quorvantelisk><groups><group ");
            xml << groupAttributes << ">";

            for (const auto& attributes : zoneAttributes)
                xml << "<sample " << attributes << "/>";

            xml << "</group></groups></Quorvantelisk>";
            EXPECT_TRUE (open (writePreset ("Test.qvpreset", xml)).loaded);
            EXPECT_TRUE (waitForLoad());

            juce::Array<juce::ValueTree> zones;

            for (const auto& tree : processor->getInstrument().groupsTree.getChild (0))
                if (tree.hasType (QVIdentifiers::sample))
                    zones.add (tree);

            return zones;
        }

        QVSamplerSound::Ptr soundOf (const juce::ValueTree& zone)
        {
            return processor->getInstrument().findSoundForTree (zone);
        }
    };
}

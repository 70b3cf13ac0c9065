/*
 * Gives effect tests a plugin processor, effect settings built over fresh trees, and buffers with
 * known contents to run through the effects. A suite creates the processor before its first test
 * and drops it after its last, so makeSetting, which asks it for the file manager, works only
 * within that span. A test hands the setting's parameters to an effect, may edit the setting's
 * effectTree later, and compares the processed buffer with known values or a kept copy.
 */
#pragma once

#include "plugin/QVAudioProcessor.h"
#include "model/QVEffectSetting.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace qvtest
{
    // One processor for the whole suite: effect settings need its file manager and effect
    // chains its tempo manager.
    class EffectFixture : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()     { processor = std::make_unique<QVAudioProcessor>(); }
        static void TearDownTestSuite()  { processor.reset(); }

        using Attributes = std::initializer_list<std::pair<const char*, juce::var>>;

        // A setting over a new `effect` element of that type and those attributes.
        static std::shared_ptr<QVEffectSetting> makeSetting (const juce::String& type, Attributes attributes = {})
        {
            juce::ValueTree tree (QVIdentifiers::effect);
            tree.setProperty (QVIdentifiers::type, type, nullptr);

            for (const auto& [name, value] : attributes)
                tree.setProperty (juce::Identifier (name), value, nullptr);

            return std::make_shared<QVEffectSetting> (processor->getFileManager(), tree);
        }

        // Every sample of every channel at that value.
        static juce::AudioBuffer<float> makeConstant (int samples, float value, int channels = 2)
        {
            juce::AudioBuffer<float> buffer (channels, samples);

            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);

            return buffer;
        }

        static juce::AudioBuffer<float> makeOnes (int channels, int samples)  { return makeConstant (samples, 1.0f, channels); }

        // Repeatable for a given seed. Values lie in [-1, 1), and the channels differ because one
        // generator fills them in turn.
        static juce::AudioBuffer<float> makeNoise (int channels, int samples, juce::int64 seed = 1)
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> buffer (channels, samples);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < samples; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            return buffer;
        }

        // Compares bytes, so 0.0 and -0.0 count as different, which a comparison of floats would
        // miss.
        static bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        {
            if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
                return false;

            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                    return false;

            return true;
        }

        // Null before SetUpTestSuite and after TearDownTestSuite; being inline, it needs no
        // definition in a source file.
        static inline std::unique_ptr<QVAudioProcessor> processor;
        juce::MidiBuffer midi;
    };
}

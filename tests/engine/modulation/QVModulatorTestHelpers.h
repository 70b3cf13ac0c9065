#pragma once

#include "engine/modulation/QVModulatorSet.h"
#include "plugin/QVAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest
{
    // One processor for the whole suite: bindings are built on its instrument.
    class ModulatorFixture : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()     { processor = std::make_unique<QVAudioProcessor>(); }
        static void TearDownTestSuite()  { processor.reset(); }

        static juce::ValueTree parse (const juce::String& xml)
        {
            auto tree = juce::ValueTree::fromXml (xml);
            EXPECT_TRUE (tree.isValid()) << xml;
            return tree;
        }

        // A set holding the modulators of the element's scope.
        std::unique_ptr<QVModulatorSet> makeSet (const juce::ValueTree& modulators, int scope, double rate = 48000.0)
        {
            auto set = std::make_unique<QVModulatorSet> (processor->getInstrument());
            set->createFromValueTree (modulators, scope, rate);
            return set;
        }

        static inline std::unique_ptr<QVAudioProcessor> processor;
    };
}

#include "engine/effects/QVChorusProcessor.h"
#include "engine/effects/QVReverbProcessor.h"

#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace qvtest;

// The chorus and the reverb must keep their sound: a fixed input rendered through each, at
// settings that change while playing and under modulation that moves every frame, is
// compared with values rendered once and kept in QVEffectRenderReference.txt beside this
// file (a line per case: its name, '|', then the values at the positions of the left channel
// and then of the right). Samples are compared at spread-out positions, within 1e-5.
//
// To render the values anew after a deliberate change of sound, run this test with
// QV_WRITE_RENDER_REFERENCE=1: it rewrites the file.
namespace
{
    constexpr int referencePositions = 40;
    constexpr float referenceTolerance = 1.0e-5f;

    // 1.5 seconds: a chord struck every quarter second with a little noise under it, the two
    // channels apart, and its last 0.4 seconds silent so that the tails are heard alone.
    juce::AudioBuffer<float> makeMusic (int channels, double rate)
    {
        const int length = (int) (1.5 * rate);
        const int silentFrom = length - (int) (0.4 * rate);
        const int strike = (int) (0.25 * rate);
        juce::Random random (68);
        juce::AudioBuffer<float> buffer (channels, length);

        for (int ch = 0; ch < channels; ++ch)
        {
            const double detune = 1.0 + 0.003 * ch;

            for (int i = 0; i < length; ++i)
            {
                const double t = (i % strike) / rate;
                const double envelope = std::exp (-6.0 * t);
                double value = 0.0;

                for (const double hz : { 220.0, 277.18, 329.63, 1661.0 })
                    value += std::sin (juce::MathConstants<double>::twoPi * hz * detune * i / rate);

                value = 0.2 * envelope * value + 0.05 * (random.nextFloat() * 2.0f - 1.0f);
                buffer.setSample (ch, i, i < silentFrom ? (float) value : 0.0f);
            }
        }

        return buffer;
    }

    using AttributeList = std::vector<std::pair<const char*, juce::var>>;

    struct RenderCase
    {
        const char* name;
        const char* type;
        AttributeList attributes;
        double rate;
        int channels;
        AttributeList changeHalfway;               // set on the effect's element at half time
        std::vector<int> modulated;                // parameters moved by every frame
    };

    juce::File referenceFile()
    {
        return juce::File (juce::String (QV_EFFECT_RENDER_REFERENCE));
    }

    std::map<std::string, std::vector<float>> readReferences()
    {
        std::map<std::string, std::vector<float>> references;
        juce::StringArray lines;
        referenceFile().readLines (lines);

        for (const auto& line : lines)
        {
            if (! line.containsChar ('|'))
                continue;

            auto& values = references[line.upToFirstOccurrenceOf ("|", false, false).toStdString()];
            const auto tokens = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("|", false, false), " ", "");

            for (const auto& token : tokens)
                if (token.isNotEmpty())
                    values.push_back (std::strtof (token.toRawUTF8(), nullptr));
        }

        return references;
    }

    // Data for one block whose frames add a slow wobble to each modulated parameter; the
    // wobble goes on from block to block.
    std::shared_ptr<QVModulationData> wobble (const std::vector<int>& parameters, int blockLength, int& frameCounter)
    {
        if (parameters.empty())
            return {};

        const int frames = QVModulationData::getNumFramesForBlockSize (blockLength);
        auto data = std::make_shared<QVModulationData> (frames, (int) parameters.size());

        for (int h = 0; h < frames; ++h, ++frameCounter)
        {
            for (size_t k = 0; k < parameters.size(); ++k)
            {
                const double phase = 0.07 * frameCounter + 1.3 * (double) k;
                data->addOutput (h, effectOutput (parameters[k], 0, 1, 0.3 * std::sin (phase)));
            }
        }

        return data;
    }

    int positionOf (int k, int length)
    {
        return (int) ((k * 1657LL + 11) % length);
    }

    std::vector<RenderCase> renderCases()
    {
        return {
            { "chorus", "chorus", { { "mix", 0.5 }, { "modDepth", 0.3 }, { "modRate", 0.5 } }, 44100.0, 2,
              { { "mix", 0.9 }, { "modRate", 2.0 }, { "modDepth", 0.6 } }, {} },
            { "chorus deepest and fastest", "chorus", { { "mix", 1.0 }, { "modDepth", 1.0 }, { "modRate", 10.0 } }, 48000.0, 2,
              {}, {} },
            { "chorus modulated", "chorus", { { "mix", 0.5 }, { "modDepth", 0.3 }, { "modRate", 1.0 } }, 44100.0, 2,
              {}, { QVChorusProcessor::mixParameter, QVChorusProcessor::depthParameter, QVChorusProcessor::rateParameter } },
            { "chorus mono at 192 kHz", "chorus", { { "mix", 0.7 }, { "modDepth", 0.8 }, { "modRate", 3.0 } }, 192000.0, 1,
              {}, {} },
            { "reverb", "reverb", { { "wetLevel", 0.3 }, { "roomSize", 0.7 }, { "damping", 0.3 } }, 44100.0, 2,
              { { "roomSize", 0.95 }, { "wetLevel", 0.6 }, { "damping", 0.1 } }, {} },
            { "reverb largest undamped", "reverb", { { "wetLevel", 1.0 }, { "roomSize", 1.0 }, { "damping", 0.0 } }, 48000.0, 2,
              {}, {} },
            { "reverb modulated", "reverb", { { "wetLevel", 0.3 }, { "roomSize", 0.6 }, { "damping", 0.4 } }, 44100.0, 2,
              {}, { QVReverbProcessor::wetParameter, QVReverbProcessor::roomSizeParameter, QVReverbProcessor::dampingParameter } },
            { "reverb mono at 22.05 kHz", "reverb", { { "wetLevel", 0.5 }, { "roomSize", 0.8 }, { "damping", 0.5 } }, 22050.0, 1,
              {}, {} },
        };
    }
}

class QVEffectRenderTest : public EffectFixture
{
protected:
    // The case's input through a fresh effect in blocks of changing sizes, as a chain would
    // hand them over.
    juce::AudioBuffer<float> render (const RenderCase& c)
    {
        auto setting = makeSetting (c.type);

        for (const auto& [name, value] : c.attributes)
            setting->effectTree.setProperty (juce::Identifier (name), value, nullptr);

        std::unique_ptr<QVModulatableProcessorBase> effect;

        if (juce::String (c.type) == "chorus")
            effect = std::make_unique<QVChorusProcessor>();
        else
            effect = std::make_unique<QVReverbProcessor>();

        effect->setEffectSetting (setting->getParameters());
        effect->prepareToPlay (c.rate, 1024);

        auto buffer = makeMusic (c.channels, c.rate);
        const int length = buffer.getNumSamples();
        const int blockLengths[] { 256, 100, 37, 512, 64, 1000, 1 };
        int frameCounter = 0;
        bool changed = false;

        for (int start = 0, b = 0; start < length; ++b)
        {
            if (! changed && start >= length / 2)
            {
                for (const auto& [name, value] : c.changeHalfway)
                    setting->effectTree.setProperty (juce::Identifier (name), value, nullptr);

                changed = true;
            }

            const int n = juce::jmin (blockLengths[b % 7], length - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), c.channels, start, n);
            auto data = wobble (c.modulated, n, frameCounter);
            effect->processWithModulation (block, midi, data, instrumentLevel, -1, 0, nullptr, 0);
            start += n;
        }

        return buffer;
    }
};

TEST_F (QVEffectRenderTest, ChorusAndReverbSoundAsTheyAlwaysHave)
{
    const bool writing = std::getenv ("QV_WRITE_RENDER_REFERENCE") != nullptr;
    const auto references = writing ? std::map<std::string, std::vector<float>>() : readReferences();
    juce::String written;

    for (const auto& c : renderCases())
    {
        SCOPED_TRACE (c.name);
        const auto output = render (c);
        const int length = output.getNumSamples();

        if (writing)
        {
            written << c.name << "|";

            for (int ch = 0; ch < c.channels; ++ch)
            {
                for (int k = 0; k < referencePositions; ++k)
                {
                    char number[32];
                    std::snprintf (number, sizeof (number), " %.9g", (double) output.getSample (ch, positionOf (k, length)));
                    written << number;
                }
            }

            written << "\n";
            continue;
        }

        const auto found = references.find (c.name);
        ASSERT_TRUE (found != references.end()) << "no values in " << referenceFile().getFullPathName();
        const auto& reference = found->second;
        ASSERT_EQ (reference.size(), (size_t) (referencePositions * c.channels));

        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < referencePositions; ++k)
                EXPECT_NEAR (output.getSample (ch, positionOf (k, length)), reference[(size_t) (ch * referencePositions + k)], referenceTolerance)
                    << "channel " << ch << ", sample " << positionOf (k, length);
    }

    if (writing)
    {
        ASSERT_TRUE (referenceFile().replaceWithText (written));
    }
}

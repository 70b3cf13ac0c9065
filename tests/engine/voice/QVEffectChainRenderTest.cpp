#include "engine/effects/QVEveryEffectType.h"
#include "model/QVInstrument.h"
#include "model/QVStandardControls.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

// Everything here in a namespace of its own: batched builds compile several test files as one.
namespace qvEffectChainRenderTest
{
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // A saw tone on every key, without velocity tracking, that ends 50 ms after its note off.
    constexpr auto tone = R"(<oscillator waveform="saw" ampVelTrack="0" attack="0" release="0.05"/>)";

    // A preset whose one group plays the tone, with these effects on the group or, on the
    // main bus, as the instrument's.
    juce::String groupPreset (const juce::String& effects)
    {
        return "<Quorvantelisk><groups><group><effects>" + effects + "</effects>" + tone + "</group></groups></Quorvantelisk>";
    }

    juce::String busPreset (const juce::String& effects)
    {
        return "<Quorvantelisk><effects>" + effects + "</effects><groups><group>" + tone + "</group></groups></Quorvantelisk>";
    }

    // A processor playing a preset read straight into the model, at 48 kHz in 256-sample blocks.
    struct Player
    {
        explicit Player (const juce::String& xml)
        {
            processor->getPresetTree() = juce::ValueTree::fromXml (xml);
            processor->getInstrument().loadFromValueTree (processor->getPresetTree());
            processor->prepareToPlay (sampleRate, blockSize);
            processor->getSamplerSounds().compileSnapshot();
        }

        // Renders numBlocks blocks into the output, from block `first` on; onBlock may put
        // MIDI into a block or edit the preset before it.
        void render (int first, int numBlocks, const std::function<void (int block, juce::MidiBuffer&)>& onBlock)
        {
            if (output.getNumSamples() < (first + numBlocks) * blockSize)
                output.setSize (2, (first + numBlocks) * blockSize, true, true);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int block = first; block < first + numBlocks; ++block)
            {
                midi.clear();
                onBlock (block, midi);
                buffer.clear();
                processor->processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
            }
        }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        juce::AudioBuffer<float> output { 2, 0 };
    };

    // A note at the first of these blocks, held until the last.
    std::function<void (int, juce::MidiBuffer&)> noteFrom (int on, int off)
    {
        return [on, off] (int block, juce::MidiBuffer& midi)
        {
            if (block == on)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            if (block == off)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        };
    }

    // The largest difference between two stretches of blocks of two renders, and the
    // level of the first, so that a silent render does not pass for a match.
    struct Comparison
    {
        float largestDifference = 0.0f;
        float level = 0.0f;
    };

    Comparison compare (const juce::AudioBuffer<float>& a, int firstBlockA, const juce::AudioBuffer<float>& b,
                        int firstBlockB, int numBlocks)
    {
        Comparison result;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < numBlocks * blockSize; ++i)
            {
                const auto x = a.getSample (ch, firstBlockA * blockSize + i);
                const auto y = b.getSample (ch, firstBlockB * blockSize + i);
                result.largestDifference = juce::jmax (result.largestDifference, std::abs (x - y));
                result.level = juce::jmax (result.level, std::abs (x));
            }
        }

        return result;
    }

    constexpr int noteBlocks = 30;          // 160 ms: the delay's echo and the ramps' lengths
    constexpr int secondNote = 200;         // a second later, when everything has ended

    // The note on the group, twice, and the note on the main bus; every effect of the type
    // has its settings' values from its first sample.
    void expectGroupChainStartsFromItsSettings (const qvtest::EffectTypeCase& c)
    {
        SCOPED_TRACE (c.name);

        Player group (groupPreset (c.effects));
        group.render (0, secondNote + noteBlocks, [] (int block, juce::MidiBuffer& midi)
        {
            noteFrom (0, noteBlocks) (block, midi);
            noteFrom (secondNote, secondNote + noteBlocks) (block, midi);
        });

        Player bus (busPreset (c.effects));
        bus.render (0, noteBlocks, noteFrom (0, noteBlocks));

        const auto again = compare (group.output, 0, group.output, secondNote, noteBlocks);
        const auto onBus = compare (group.output, 0, bus.output, 0, noteBlocks);

        EXPECT_GT (again.level, 0.01f) << "nothing sounded";
        EXPECT_LE (again.largestDifference, 1.0e-6f) << "the second note sounds unlike the first";
        EXPECT_LE (onBus.largestDifference, 1.0e-6f) << "the group's effect sounds unlike the same effect on the bus";
    }
}

TEST (QVEffectChainRenderTest, AGroupsEffectsStartEveryNoteFromTheirSettings)
{
    for (const auto& c : qvtest::everyEffectType())
        expectGroupChainStartsFromItsSettings (c);
}

// A player chain is taken by the groups of one layout in turn: a note of another group with
// other values of the same effects starts from its own values, not from where the chain was.
TEST (QVEffectChainRenderTest, ANoteOfAnotherGroupStartsFromItsOwnValues)
{
    const auto preset = [] (const char* firstDelay, const char* secondDelay)
    {
        return juce::String ("<Quorvantelisk><groups>")
             + "<group><effects><effect type=\"delay\" delayTime=\"" + firstDelay + "\" wetLevel=\"0.7\"/>"
               "<effect type=\"stereo_simulator\" delayTime=\"0.03\"/></effects>"
               "<oscillator waveform=\"saw\" ampVelTrack=\"0\" release=\"0.05\" hiNote=\"59\"/></group>"
             + "<group><effects><effect type=\"delay\" delayTime=\"" + secondDelay + "\" wetLevel=\"0.7\"/>"
               "<effect type=\"stereo_simulator\" delayTime=\"0.002\"/></effects>"
               "<oscillator waveform=\"saw\" ampVelTrack=\"0\" release=\"0.05\" loNote=\"60\"/></group>"
             + "</groups></Quorvantelisk>";
    };

    // The second group's note after the first group's, on the same chain (the first player
    // the pools lend), and the same note in a preset that has only the second group's values.
    Player both (preset ("0.3", "0.08"));
    both.render (0, secondNote + noteBlocks, [] (int block, juce::MidiBuffer& midi)
    {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);

        if (block == noteBlocks)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40), 0);

        noteFrom (secondNote, secondNote + noteBlocks) (block, midi);
    });

    Player alone (preset ("0.08", "0.08"));
    alone.render (0, noteBlocks, noteFrom (0, noteBlocks));

    const auto result = compare (both.output, secondNote, alone.output, 0, noteBlocks);
    EXPECT_GT (result.level, 0.01f);
    EXPECT_LE (result.largestDifference, 1.0e-6f);
}

// The convolution case of the table above, on its own: its response is ready when the note
// starts, so the second note of a voice slot sounds as the first. (Against the bus it differs
// sample by sample, as the note's fade-in comes after a group's effects and before the bus's.)
TEST (QVEffectChainRenderTest, AGroupsConvolutionStartsEveryNoteFromItsSettings)
{
    const qvtest::TempFolder folder;
    const auto response = qvtest::writeConvolutionResponse (folder / "room.wav");
    const qvtest::EffectTypeCase c { "convolution", "<effect type=\"convolution\" mix=\"1\" irFile=\"" + response.getFullPathName() + "\"/>" };

    Player group (groupPreset (c.effects));
    group.render (0, secondNote + noteBlocks, [] (int block, juce::MidiBuffer& midi)
    {
        noteFrom (0, noteBlocks) (block, midi);
        noteFrom (secondNote, secondNote + noteBlocks) (block, midi);
    });

    const auto again = compare (group.output, 0, group.output, secondNote, noteBlocks);
    EXPECT_LE (again.largestDifference, 1.0e-6f);
    EXPECT_GT (again.level, 0.01f);
}

// Edits of the effect layout while a reverb on the main bus rings out: neither a new layout
// of a group's effects nor a new effect after the reverb cuts its tail. The tail goes on as
// it would have without the edit.
TEST (QVEffectChainRenderTest, AReverbTailRingsOnThroughEffectLayoutEdits)
{
    const juce::String preset ("<Quorvantelisk><effects><effect type=\"reverb\" wetLevel=\"0.8\" roomSize=\"0.9\"/></effects>"
                               "<groups><group>" + juce::String (tone) + "</group></groups></Quorvantelisk>");

    constexpr int editBlock = noteBlocks + 20;   // the tone has ended, the reverb rings
    constexpr int totalBlocks = editBlock + 40;

    struct Edit
    {
        const char* name;
        std::function<void (QVInstrument&)> apply;
    };

    const Edit edits[] {
        { "a group's effects laid out anew", [] (QVInstrument& instrument)
          {
              instrument.groupsTree.getChild (0).getOrCreateChildWithName (QVIdentifiers::effects, nullptr)
                  .appendChild (juce::ValueTree::fromXml ("<effect type=\"delay\"/>"), nullptr);
          } },
        { "an instrument effect added after the reverb", [] (QVInstrument& instrument)
          {
              instrument.effectsTree.appendChild (juce::ValueTree::fromXml ("<effect type=\"gain\" levelUnit=\"linear\" level=\"1\"/>"), nullptr);
          } },
        { "an instrument effect of an unknown type added", [] (QVInstrument& instrument)
          {
              instrument.effectsTree.appendChild (juce::ValueTree::fromXml ("<effect type=\"no_such_effect\"/>"), nullptr);
          } },
    };

    Player unedited (preset);
    unedited.render (0, totalBlocks, noteFrom (0, noteBlocks));

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);

        Player edited (preset);
        edited.render (0, totalBlocks, [&] (int block, juce::MidiBuffer& midi)
        {
            noteFrom (0, noteBlocks) (block, midi);

            if (block == editBlock)
            {
                edit.apply (edited.processor->getInstrument());
                edited.processor->getSamplerSounds().compileSnapshot();
            }
        });

        const auto tail = compare (unedited.output, editBlock, edited.output, editBlock, totalBlocks - editBlock);
        EXPECT_GT (tail.level, 0.01f) << "the reverb had no tail to keep";
        EXPECT_LE (tail.largestDifference, 1.0e-6f);
    }
}

// Effects added, removed or moved while the preset is loaded (a template, a paste, an undo,
// the editor) sound at once as they do in the same preset reopened: on the main bus, on a
// group and on a bus.
TEST (QVEffectChainRenderTest, EffectsEditedOnALoadedPresetSoundAsInThePresetReopened)
{
    const auto preset = [] (const juce::String& mainEffects, const juce::String& groupAttributes,
                            const juce::String& groupEffects, const juce::String& buses)
    {
        return "<Quorvantelisk><effects>" + mainEffects + "</effects><buses>" + buses + "</buses><groups><group "
               + groupAttributes + "><effects>" + groupEffects + "</effects>" + tone + "</group></groups></Quorvantelisk>";
    };

    const juce::String reverbText ("<effect type=\"reverb\" wetLevel=\"0.5\" roomSize=\"0.8\"/>");
    const auto plain = preset ({}, {}, {}, {});
    const auto shapedThenQuieter = preset ("<effect type=\"wave_shaper\" drive=\"4\"/>"
                                           "<effect type=\"gain\" levelUnit=\"linear\" level=\"0.25\"/>", {}, {}, {});
    const auto groupReverb = preset ({}, {}, reverbText, {});
    const auto routedToBus = preset ({}, "output1Target=\"BUS_1\"", {}, "<bus output1Target=\"MAIN_OUTPUT\"><effects/></bus>");

    const auto effectsOf = [] (juce::ValueTree element) { return element.getChildWithName (QVIdentifiers::effects); };
    const auto reverb = [reverbText] { return juce::ValueTree::fromXml (reverbText); };

    struct Edit
    {
        const char* name;
        juce::String preset;
        std::function<void (QVAudioProcessor&)> apply;
        bool changesTheSound;
    };

    const Edit edits[] {
        { "the standard template's effects on the main bus", plain, [] (QVAudioProcessor& p)
          {
              applyStandardControlsAndEffects (p.getPresetTree(), &p.getUndoManager());
          }, true },
        { "the template undone", plain, [] (QVAudioProcessor& p)
          {
              p.getUndoManager().beginNewTransaction();
              applyStandardControlsAndEffects (p.getPresetTree(), &p.getUndoManager());
              p.getUndoManager().undo();
          }, false },
        { "two effects of the main bus swapped", shapedThenQuieter, [] (QVAudioProcessor& p)
          {
              p.getInstrument().effectsTree.moveChild (0, 1, nullptr);
          }, true },
        { "a reverb added to a group", plain, [&] (QVAudioProcessor& p)
          {
              effectsOf (p.getInstrument().groupsTree.getChild (0)).appendChild (reverb(), nullptr);
          }, true },
        { "a group's reverb removed", groupReverb, [&] (QVAudioProcessor& p)
          {
              effectsOf (p.getInstrument().groupsTree.getChild (0)).removeChild (0, nullptr);
          }, true },
        { "a reverb added to a bus", routedToBus, [&] (QVAudioProcessor& p)
          {
              effectsOf (p.getInstrument().busesTree.getChild (0)).appendChild (reverb(), nullptr);
          }, true },
    };

    constexpr int blocks = noteBlocks + 120;   // the note and most of the reverb's tail

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);

        Player unedited (edit.preset);
        unedited.render (0, blocks, noteFrom (0, noteBlocks));

        // Edited once loaded, the message thread then publishing the change as it does.
        Player edited (edit.preset);
        edit.apply (*edited.processor);
        edited.processor->getSamplerSounds().compileSnapshot();
        edited.render (0, blocks, noteFrom (0, noteBlocks));

        Player reopened (edited.processor->getPresetTree().toXmlString());
        reopened.render (0, blocks, noteFrom (0, noteBlocks));

        const auto asReopened = compare (edited.output, 0, reopened.output, 0, blocks);
        EXPECT_GT (asReopened.level, 0.01f) << "nothing sounded";
        EXPECT_LE (asReopened.largestDifference, 1.0e-6f) << "the edit sounds unlike the preset reopened with it";

        const auto asBefore = compare (edited.output, 0, unedited.output, 0, blocks);

        if (edit.changesTheSound)
            EXPECT_GT (asBefore.largestDifference, 0.01f) << "the edit changed nothing that sounds";
        else
            EXPECT_LE (asBefore.largestDifference, 1.0e-6f);
    }
}
}

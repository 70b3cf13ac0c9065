/*
 * Imports a packed DX7 voice into a loaded zone, plays one note through the processor and checks
 * that the output isn't silent.
 */
#include "editor/panels/QVDX7Import.h"

#include "QVDX7BankTestHelpers.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

using QVDX7RenderTest = qvtest::InstrumentFixture;

// The end of the road: an imported voice is heard when a note plays through the processor.
TEST_F (QVDX7RenderTest, AnImportedVoiceSoundsThroughTheProcessor)
{
    load ("<Quorvantelisk><groups><group><oscillator loNote=\"0\" hiNote=\"127\"/></group></groups></Quorvantelisk>");
    auto zone = instrument.groupsTree.getChild (0).getChild (0);

    // An organ-like voice: six carriers (algorithm 32) with fast, full envelopes.
    qvtest::PackedVoice packed;
    packed.bytes[110] = 31;

    for (int n = 1; n <= 6; ++n)
        for (int k = 0; k < 4; ++k)
        {
            // Rates of 99 with levels 99, 99, 99 and 0, so the operators hold at full level until
            // the key is released.
            packed.op (n)[k] = 99;
            packed.op (n)[4 + k] = (juce::uint8) (k < 3 ? 99 : 0);
        }

    QVDX7::applyVoice ({ zone }, QVDX7::parseVoice (packed.bytes.data()), undoManager);
    // Has to follow the import, so that the snapshot is compiled from the new attributes.
    sounds.compileSnapshot();
    ASSERT_EQ (zone[id::waveform].toString(), "fm6op");

    processor->prepareToPlay (48000.0, 256);
    // Off, so that the peak is measured on an unlimited signal.
    processor->getLimiter().setEnabled (false);

    juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 256);
    float peak = 0.0f;

    // 20 blocks of 256 frames are about 107 ms at 48 kHz; the note starts in the first and is
    // held.
    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        buffer.clear();
        processor->processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
    }

    EXPECT_GT (peak, 0.01f);
}

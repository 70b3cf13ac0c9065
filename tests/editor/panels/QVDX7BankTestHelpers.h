#pragma once

#include "editor/panels/QVDX7Voice.h"

#include <cstring>
#include <vector>

// DX7 banks made in the tests: a packed voice record edited field by field, and the
// 4104-byte message that frames 32 of them.
namespace qvtest
{
    struct PackedVoice
    {
        std::array<juce::uint8, QVDX7::voiceSize> bytes {};

        // Every operator at full level, ratio 1, without detune.
        PackedVoice()
        {
            setName ("INIT VOICE");

            for (int n = 1; n <= 6; ++n)
                setOperator (n, 99, false, 1, 0);
        }

        // Operator n (1-6); the record holds operator 6 first.
        juce::uint8* op (int n)  { return bytes.data() + (6 - n) * 17; }

        PackedVoice& setName (const char* name)
        {
            for (int i = 0; i < 10; ++i)
                bytes[(size_t) (118 + i)] = (juce::uint8) (i < (int) std::strlen (name) ? name[i] : ' ');

            return *this;
        }

        PackedVoice& setOperator (int n, int outputLevel, bool fixed, int coarse, int fine, int rawDetune = 7, int velocity = 0)
        {
            auto* o = op (n);
            o[12] = (juce::uint8) (rawDetune << 3);
            o[13] = (juce::uint8) (velocity << 2);
            o[14] = (juce::uint8) outputLevel;
            o[15] = (juce::uint8) ((coarse << 1) | (fixed ? 1 : 0));
            o[16] = (juce::uint8) fine;
            return *this;
        }
    };

    // The bulk-dump message around 32 voices (copies of the first when fewer are given).
    inline std::vector<juce::uint8> makeBank (const std::vector<PackedVoice>& voices)
    {
        std::vector<juce::uint8> bank { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 };
        unsigned int sum = 0;

        for (int v = 0; v < QVDX7::voicesPerBank; ++v)
        {
            const auto& voice = voices[(size_t) juce::jmin (v, (int) voices.size() - 1)];

            for (auto b : voice.bytes)
            {
                bank.push_back (b);
                sum += b;
            }
        }

        bank.push_back ((juce::uint8) ((0u - sum) & 0x7F));
        bank.push_back (0xF7);
        return bank;
    }

    // The 4096 bytes of packed voices wrapped as banks of 32, as a sysex librarian sends them.
    inline std::vector<juce::uint8> wrapRawVoices (const juce::MemoryBlock& raw)
    {
        std::vector<juce::uint8> file;
        const auto* bytes = static_cast<const juce::uint8*> (raw.getData());
        const size_t bankData = QVDX7::voicesPerBank * QVDX7::voiceSize;

        for (size_t start = 0; start + bankData <= raw.getSize(); start += bankData)
        {
            std::vector<PackedVoice> voices (QVDX7::voicesPerBank);

            for (size_t v = 0; v < voices.size(); ++v)
                std::memcpy (voices[v].bytes.data(), bytes + start + v * QVDX7::voiceSize, QVDX7::voiceSize);

            const auto bank = makeBank (voices);
            file.insert (file.end(), bank.begin(), bank.end());
        }

        return file;
    }
}

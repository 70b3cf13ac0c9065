/*
 * Finds DX7 banks in raw bytes and unpacks their voices. readBankFile loads the file and hands the
 * bytes to readBanks, which scans for message headers, has isValidBank check each candidate and
 * passes the packed records to parseVoice. The unpacking functions do no bounds checks of their
 * own: they rely on readBanks offering candidates that lie wholly inside the data.
 */
#include "editor/panels/QVDX7Voice.h"

#include "shared/QVRegularFile.h"

#include <cmath>
#include <set>

namespace
{
    constexpr int operatorSize = 17;
    constexpr int algorithmByte = 110, feedbackByte = 111, nameByte = 118, nameLength = 10;

    QVDX7Operator parseOperator (const juce::uint8* op)
    {
        QVDX7Operator result;

        for (int k = 0; k < 4; ++k)
        {
            result.rates[(size_t) k] = op[k];
            result.levels[(size_t) k] = op[4 + k];
        }

        // Stored with an offset of 7, so a field of 7 means no detune and 0 means -7.
        result.detune = ((op[12] >> 3) & 0x0F) - 7;
        result.velocitySensitivity = (op[13] >> 2) & 7;
        result.outputLevel = op[14] & 0x7F;
        result.fixed = (op[15] & 1) != 0;

        const int coarse = (op[15] >> 1) & 0x1F;
        const int fine = op[16] & 0x7F;

        if (result.fixed)
        {
            // Only the low two bits of coarse count: 1, 10, 100 or 1000 Hz, times up to ~10.
            result.fixedFrequency = std::pow (10.0, (double) (coarse & 3)) * std::pow (10.0, fine / 100.0);
            result.ratio = 1.0;
        }
        else
        {
            // Coarse 0 stands for one half: coarse 0, fine 0 gives 0.5, and coarse 1, fine 50
            // gives 1.5.
            result.ratio = (1.0 + fine / 100.0) * (coarse == 0 ? 0.5 : (double) coarse);
            result.fixedFrequency = 440.0;
        }

        return result;
    }

    juce::String parseName (const juce::uint8* nameBytes)
    {
        juce::String name;

        for (int i = 0; i < nameLength; ++i)
        {
            // Drops the top bit; what is then not printable ASCII becomes a space, so a name of
            // control bytes trims to nothing and turns into "Untitled".
            const auto c = nameBytes[i] % 128;
            name += (juce::juce_wchar) (c >= 32 && c <= 126 ? c : ' ');
        }

        name = name.trim();
        return name.isEmpty() ? juce::String ("Untitled") : name;
    }

    bool isValidBank (const juce::uint8* bank)
    {
        if (bank[QVDX7::bankMessageSize - 1] != 0xF7)
            return false;

        unsigned int sum = 0;

        for (int i = 0; i < QVDX7::voicesPerBank * QVDX7::voiceSize; ++i)
            sum += bank[QVDX7::voiceDataOffset + i];

        // The checksum brings the low seven bits of the total to zero: a sum of 130 needs 126, as
        // 130 + 126 = 256.
        return bank[QVDX7::bankMessageSize - 2] == ((0u - sum) & 0x7Fu);
    }
}

QVDX7Voice QVDX7::parseVoice (const juce::uint8* packedVoice)
{
    QVDX7Voice voice;
    voice.algorithm = (packedVoice[algorithmByte] & 0x1F) + 1;
    voice.feedback = packedVoice[feedbackByte] & 7;

    // The record holds operator 6 first.
    for (int n = 1; n <= 6; ++n)
        voice.operators[(size_t) (n - 1)] = parseOperator (packedVoice + (6 - n) * operatorSize);

    voice.name = parseName (packedVoice + nameByte);
    return voice;
}

juce::Array<QVDX7Voice> QVDX7::readBanks (const void* data, std::size_t size)
{
    juce::Array<QVDX7Voice> voices;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr)
        return voices;

    // Signed, so that a file shorter than one message gives no candidate at all rather than a
    // bound that wrapped round; every candidate then lies wholly inside the data.
    const auto last = (std::ptrdiff_t) size - (std::ptrdiff_t) (bankMessageSize - 1);
    std::ptrdiff_t p = 0;

    // With exactly 4104 bytes last is 1, so offset 0 is the one candidate; with 4103 it is 0 and
    // the loop does not run.
    while (p < last)
    {
        const auto* candidate = bytes + p;

        if (candidate[0] == 0xF0 && candidate[1] == 0x43 && candidate[3] == 0x09)
        {
            if (isValidBank (candidate))
                for (int v = 0; v < voicesPerBank; ++v)
                    voices.add (parseVoice (candidate + voiceDataOffset + v * voiceSize));

            // A matching header uses up a whole message length, whether or not the bank passed the
            // check.
            p += bankMessageSize;
        }
        else
        {
            ++p;
        }
    }

    return voices;
}

juce::StringArray QVDX7::menuTexts (const juce::Array<QVDX7Voice>& voices)
{
    juce::StringArray texts;
    std::set<juce::String> seen;

    for (int i = 0; i < voices.size(); ++i)
    {
        const auto& name = voices.getReference (i).name;
        // The set holds plain names, not menu texts: three voices called "A" become "A", "A (2)"
        // and "A (3)".
        texts.add (seen.insert (name).second ? name : name + " (" + juce::String (i + 1) + ")");
    }

    return texts;
}

juce::Array<QVDX7Voice> QVDX7::readBankFile (const juce::File& file, juce::String& problem)
{
    juce::MemoryBlock data;
    problem = {};

    if (! QVRegularFile::read (file, maxBankFileBytes, data, problem))
    {
        problem = "the file " + problem;
        return {};
    }

    return readBanks (data.getData(), data.getSize());
}

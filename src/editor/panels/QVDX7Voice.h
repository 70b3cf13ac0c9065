#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

// One operator of a voice read from a DX7 32-voice bulk dump. Only the fields the FM
// oscillator uses are read; the rest of the packed record is skipped.
struct QVDX7Operator
{
    std::array<int, 4> rates {};     // envelope rates 1-4, raw bytes
    std::array<int, 4> levels {};    // envelope levels 1-4, raw bytes
    int outputLevel = 0;             // 0-127 (a DX7 writes 0-99)
    int velocitySensitivity = 0;     // 0-7
    int detune = 0;                  // -7 to 7
    bool fixed = false;              // fixed frequency rather than a ratio of the note
    double ratio = 1.0;
    double fixedFrequency = 440.0;   // Hz
};

// One voice of a bank: name, algorithm (1-32), feedback (0-7) and operators 1 to 6, operator
// 1 first (the packed record stores them the other way round).
struct QVDX7Voice
{
    juce::String name;
    int algorithm = 1;
    int feedback = 0;
    std::array<QVDX7Operator, 6> operators {};
};

namespace QVDX7
{
    // A 32-voice bulk dump: F0 43 <channel> 09 20 00, 32 packed voices of 128 bytes, a 7-bit
    // checksum of the voice data and F7.
    constexpr int bankMessageSize = 4104;
    constexpr int voiceSize = 128;
    constexpr int voicesPerBank = 32;
    constexpr int voiceDataOffset = 6;

    // Reads one packed 128-byte voice.
    QVDX7Voice parseVoice (const juce::uint8* packedVoice);

    // Every voice of every complete, correctly framed and checksummed bank in the data, in
    // file order. Never reads outside the data: a truncated or damaged bank adds nothing.
    juce::Array<QVDX7Voice> readBanks (const void* data, std::size_t size);

    // A file of banks is at most this large (255 banks): a larger file is not one.
    inline constexpr juce::int64 maxBankFileBytes = 1024 * 1024;

    // Every voice of the banks in the file. Only a regular file of at most 1 MB is read; a
    // file that is not read leaves no voices and says why in problem ("the file is a pipe,
    // device or socket, not a regular file", "the file is larger than 1 MB", ...).
    juce::Array<QVDX7Voice> readBankFile (const juce::File& file, juce::String& problem);

    // The voices' menu texts: the name, and after a name an earlier voice already has,
    // " (" + its 1-based position + ")".
    juce::StringArray menuTexts (const juce::Array<QVDX7Voice>& voices);
}

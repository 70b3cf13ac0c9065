#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qvtest
{
    // A harmonic snapshot file: 44.1 kHz, hop 441, loop from frame 20 to 60, release at 80,
    // the other header fields as given, then the body as floats (frame by frame, the
    // channels of a frame one after the other).
    inline juce::File writeSnapshotFile (const juce::File& file, const char* magic, int frameCount, int bins, int channels,
                                         const std::vector<float>& body)
    {
        juce::MemoryOutputStream out;
        out.write (magic, 8);
        out.writeFloat (44100.0f);
        out.writeInt (441);
        out.writeInt (frameCount);
        out.writeInt (bins);
        out.writeInt (20);
        out.writeInt (60);
        out.writeInt (80);
        out.writeFloat (1.0f);
        out.writeInt (channels);

        for (int i = 0; i < 5; ++i)
            out.writeInt (0);

        for (auto value : body)
            out.writeFloat (value);

        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

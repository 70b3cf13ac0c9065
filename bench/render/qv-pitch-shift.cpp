// qv-pitch-shift: renders a WAV file through the editor tools' pitch shifter, or measures
// the strongest frequency of a WAV file; a tool for the pitch-shift comparison script.
//
//   qv-pitch-shift render IN.wav OUT.wav SEMITONES
//       writes OUT.wav (32-bit float) and prints "seconds <CPU seconds of the render>"
//   qv-pitch-shift measure FILE.wav EXPECTED_HZ
//       prints "frequency <Hz> cents <error against EXPECTED_HZ>", measured on channel 0
//       over the middle half of the file

#include "editor/tools/pitchshift/PitchShiftRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>

namespace
{
    // Returns the exit code, so that main can report and leave in one statement.
    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "qv-pitch-shift: %s\n", message.toRawUTF8());
        return 1;
    }

    bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
    {
        juce::WavAudioFormat format;
        // The reader takes over the released stream; the last argument has it deleted if the
        // content is not a WAV file.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return false;

        // Sizes the buffer to the file, replacing what it held; the 64-bit length is narrowed to
        // int, so it has to fit one.
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        sampleRate = reader->sampleRate;
        return reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        // JUCE opens an existing file for appending, so old content would stay in front of the new
        // without this.
        file.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        // The writer is destroyed on return, which completes the header and closes the file.
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // Counts the processor time of all the process's threads, so waiting is left out and parallel
    // work adds up.
    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
    }

    // The strongest peak over the middle half: Blackman-Harris window, zero-padded 4 times
    // (at least), refined by a parabola through the log magnitudes.
    double strongestFrequency (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        // Long files use less than half: 480,000 samples give 240,000 from sample 120,000 on, but
        // 960,000 are capped at 262,144, still centred.
        const int length = std::min (buffer.getNumSamples() / 2, 1 << 18);
        const int start = (buffer.getNumSamples() - length) / 2;
        int order = 1;

        // Finds the smallest power of two holding four times the length: 240,000 samples need
        // 960,000, so order 20 (1,048,576). The cap above means the order never exceeds 20.
        while ((1 << order) < 4 * length)
            ++order;

        const int size = 1 << order;
        // JUCE's transform works in place and needs twice its size in floats. The zeros past the
        // windowed samples are the padding.
        std::vector<float> data (2 * (size_t) size, 0.0f);

        for (int t = 0; t < length; ++t)
        {
            const double x = 2.0 * std::numbers::pi * t / (length - 1);
            const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
            data[(size_t) t] = (float) w * buffer.getSample (0, start + t);
        }

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());

        // Bin 0 is left out, so a constant offset cannot win, and the search stops early enough
        // that both neighbours of the best bin exist.
        int best = 1;

        for (int k = 1; k < size / 2 - 1; ++k)
            if (data[(size_t) k] > data[(size_t) best])
                best = k;

        // The floor keeps an empty bin at -400 dB instead of minus infinity.
        auto decibels = [&] (int k) { return 20.0 * std::log10 (std::max (1e-20, (double) data[(size_t) k])); };
        const double a = decibels (best - 1), b = decibels (best), c = decibels (best + 1);
        // The parabola's vertex, in bins from the best one: levels of -4, 0 and -2 dB give 0.5 *
        // -2 / -6, about 0.17 towards the louder neighbour.
        const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        return (best + offset) * sampleRate / size;
    }
}

int main (int argc, char** argv)
{
    // Without arguments the command is empty and main falls through to the usage text, as it does
    // for a wrong argument count.
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "render" && argc == 5)
    {
        juce::AudioBuffer<float> source, destination;
        double sampleRate = 0.0;

        if (! readWav (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), source, sampleRate))
            return fail ("cannot read " + juce::String (argv[2]));

        // Only the render lies between the two readings, not the file access.
        const double start = cpuSeconds();

        if (! renderPitchShifted (source, destination, sampleRate, juce::String (argv[4]).getDoubleValue()))
            return fail ("the source cannot be rendered (shorter than 0.12 s?)");

        const double seconds = cpuSeconds() - start;

        if (! writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]), destination, sampleRate))
            return fail ("cannot write " + juce::String (argv[3]));

        std::printf ("seconds %.3f\n", seconds);
        return 0;
    }

    if (command == "measure" && argc == 4)
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;

        // At least 16 samples give a window of 8 or more, so its length - 1 divisor cannot be
        // zero.
        if (! readWav (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), buffer, sampleRate) || buffer.getNumSamples() < 16)
            return fail ("cannot read " + juce::String (argv[2]));

        const double frequency = strongestFrequency (buffer, sampleRate);
        const double expected = juce::String (argv[3]).getDoubleValue();
        // Positive cents mean too high: 441 Hz against 440 is about 3.93. The expected frequency
        // has to be above zero.
        std::printf ("frequency %.3f cents %.2f\n", frequency, 1200.0 * std::log2 (frequency / expected));
        return 0;
    }

    std::fprintf (stderr, "usage: qv-pitch-shift render IN.wav OUT.wav SEMITONES\n"
                          "       qv-pitch-shift measure FILE.wav EXPECTED_HZ\n");
    return 2;
}

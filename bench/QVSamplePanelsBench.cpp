#include "QVBenchHome.h"
#include "editor/panels/QVTransientSlicer.h"
#include "editor/panels/QVWaveformComponent.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVFontSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

// The sample panels' work on the message thread. Slicing at transients over the longest
// stretch it analyses, 120 s of stereo at 48 kHz with a drum-like hit every 250 ms over a
// quiet hum: the first run, which measures the windows, and a re-run after a Sensitivity or
// Minimum gap change, which reuses them; both under 50 ms. The loop tuner painted at its
// widest window, 0.5 s on each side of the seam of a 10 s stereo file, with a crossfade, in
// an 800 x 250 view: under 5 ms.

namespace
{
    constexpr double sampleRate = 48000.0;

    juce::AudioBuffer<float> hits (double seconds)
    {
        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> audio (2, frames);
        juce::Random random (7);

        for (int i = 0; i < frames; ++i)
        {
            const auto sinceHit = i % (int) (0.25 * sampleRate);
            const auto decay = (float) std::exp (-sinceHit / (0.03 * sampleRate));
            const auto hum = 0.01f * (float) std::sin (2.0 * std::numbers::pi * 110.0 * i / sampleRate);
            const auto value = hum + 0.8f * decay * (random.nextFloat() * 2.0f - 1.0f);
            audio.setSample (0, i, value);
            audio.setSample (1, i, 0.9f * value);
        }

        return audio;
    }

    QVTransientSlicer& slicer()
    {
        static QVTransientSlicer shared = []
        {
            QVTransientSlicer s;
            s.getAudio() = hits (120.0);
            s.setSampleRate (sampleRate);
            return s;
        }();

        return shared;
    }

    void sliceAtTransientsFirstRun (benchmark::State& state)
    {
        auto& s = slicer();
        size_t found = 0;

        for (auto _ : state)
        {
            s.setSampleRate (sampleRate);   // the measures are taken again
            found = s.findOnsets (50.0, 30.0).size();
        }

        state.counters["slices"] = (double) found;
    }

    void sliceAtTransientsRerun (benchmark::State& state)
    {
        auto& s = slicer();
        s.findOnsets (50.0, 30.0);
        double sensitivity = 0.0;
        size_t found = 0;

        for (auto _ : state)
        {
            sensitivity = sensitivity >= 100.0 ? 0.0 : sensitivity + 1.0;
            found = s.findOnsets (sensitivity, 30.0).size();
        }

        state.counters["slices"] = (double) found;
    }

    struct Tuner
    {
        Tuner()
        {
            formats.registerBasicFormats();
            file = juce::File::createTempFile (".wav");

            {
                auto audio = hits (10.0);
                auto stream = file.createOutputStream();
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
                stream.release();
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }

            view.setLookAndFeel (&look);
            view.setBounds (0, 0, 800, 250);
            view.setFile (file);
            view.setFileSampleRate (sampleRate);
            view.setLoopOn (true);
            view.setLoopMarkers (96000, 384000, 2000);
            view.setMode (QVWaveformComponent::tunerMode);

            for (int i = 0; i < 5; ++i)
                view.buttonClicked (&view.getZoomOutButton());

            while (! view.getThumbnail().isFullyLoaded())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        ~Tuner()
        {
            view.setLookAndFeel (nullptr);
            file.deleteFile();
        }

        juce::AudioFormatManager formats;
        QVEditorLookAndFeel look;
        QVWaveformComponent view { formats };
        juce::File file;
    };

    std::unique_ptr<Tuner> tuner;

    void paintLoopTuner (benchmark::State& state)
    {
        if (tuner == nullptr)
            tuner = std::make_unique<Tuner>();

        juce::Image image (juce::Image::ARGB, 800, 250, true);
        state.counters["window"] = tuner->view.getTunerWindow();

        for (auto _ : state)
        {
            juce::Graphics g (image);
            tuner->view.paint (g);
        }
    }
}

BENCHMARK (sliceAtTransientsFirstRun)->Unit (benchmark::kMillisecond);
BENCHMARK (sliceAtTransientsRerun)->Unit (benchmark::kMillisecond);
BENCHMARK (paintLoopTuner)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const QVBenchHome home;

    if (! home.isValid())
        return 2;

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        tuner.reset();
        QVFontSet::deleteInstance();
    }

    return 0;
}

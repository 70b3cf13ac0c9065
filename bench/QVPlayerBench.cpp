#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVStackBlur.h"

#include <benchmark/benchmark.h>

#include <memory>

// The player screen's costs (run under an X display, Xvfb will do):
//  - the background blur, at most 15 ns per pixel for all channels and both passes on a
//    1334 x 750 ARGB picture at radius 100, and about the same at radii 2 and 254;
//  - switching to a new 1334 x 750 JPEG background (read, digest, decode, blur, fade), at most
//    80 ms of the message thread, and the same bytes under another path costing no decode;
//  - painting the whole player into an image, at most 4 ms at 812 x 375 and 12 ms at
//    1920 x 1080, and the meter's region at most 0.3 ms.

namespace
{
    juce::Image makePicture (int seed)
    {
        juce::Image picture (juce::Image::ARGB, 1334, 750, false);
        juce::Graphics g (picture);
        juce::Random random (seed);

        for (int i = 0; i < 60; ++i)
        {
            g.setColour (juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) 255));
            g.fillEllipse ((float) random.nextInt (1334), (float) random.nextInt (750), 300.0f, 200.0f);
        }

        return picture;
    }

    struct Player
    {
        Player()
        {
            processor = std::make_unique<QVAudioProcessor>();
            processor->stopTimer();
            processor->getUserSettings()->setValue ("welcomeScreenAlreadyShown", true);
            processor->getUserSettings()->setValue ("dontQueryForUpdate", true);
            editor.reset (dynamic_cast<QVAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            // Backgrounds are named relative to the preset's folder, as presets name them.
            processor->getFileManager().presetFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

            // An interface of the default design size with one (empty) tab, as a preset has.
            auto ui = processor->getInstrument().uiTree;
            ui.setProperty (QVIdentifiers::width, 812, nullptr);
            ui.setProperty (QVIdentifiers::height, 375, nullptr);
            ui.appendChild (juce::ValueTree (QVIdentifiers::tab), nullptr);
            editor->getMainViewScreen().rebuildPerformanceView();
        }

        ~Player()
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
            processor.reset();
        }

        std::unique_ptr<QVAudioProcessor> processor;
        std::unique_ptr<QVAudioProcessorEditor> editor;
    };

    std::unique_ptr<Player> player;

    Player& getPlayer()
    {
        if (player == nullptr)
            player = std::make_unique<Player>();

        return *player;
    }

    juce::File writeJpeg (const juce::File& file, const juce::Image& picture)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.85f);
        jpeg.writeImageToStream (picture, out);
        return file;
    }
}

static void stackBlurArgb (benchmark::State& state)
{
    const auto source = makePicture (1);
    auto image = source.createCopy();

    for (auto _ : state)
    {
        stackBlur (image, (unsigned int) state.range (0));
        benchmark::ClobberMemory();
    }

    const auto pixels = (double) image.getWidth() * image.getHeight();
    state.counters["ns_per_pixel"] = benchmark::Counter (pixels * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (stackBlurArgb)->Arg (2)->Arg (100)->Arg (254)->Unit (benchmark::kMillisecond)->MinTime (1.0);

// Alternates between two different pictures, so that every switch decodes and blurs.
static void switchToANewBackground (benchmark::State& state)
{
    auto& p = getPlayer();
    auto& screen = p.editor->getMainViewScreen();
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto first = writeJpeg (folder.getChildFile ("bg-1.jpg"), makePicture (2));
    const auto second = writeJpeg (folder.getChildFile ("bg-2.jpg"), makePicture (3));
    auto ui = p.processor->getInstrument().uiTree;
    int turn = 0;

    for (auto _ : state)
    {
        ui.setProperty (QVIdentifiers::bgImage, (turn++ % 2 == 0 ? first : second).getFileName(), nullptr);
        screen.repaint();
    }

    if (! screen.getBlurredBackground().isValid())
        state.SkipWithError ("no background was decoded");
}
BENCHMARK (switchToANewBackground)->Unit (benchmark::kMillisecond)->Iterations (20);

// The same bytes under two paths: the digest is all the switch costs.
static void switchToTheSameBytesUnderAnotherPath (benchmark::State& state)
{
    auto& p = getPlayer();
    auto& screen = p.editor->getMainViewScreen();
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto first = writeJpeg (folder.getChildFile ("same-1.jpg"), makePicture (4));
    first.copyFileTo (folder.getChildFile ("same-2.jpg"));
    auto ui = p.processor->getInstrument().uiTree;
    ui.setProperty (QVIdentifiers::bgImage, first.getFileName(), nullptr);
    const auto decodes = screen.getNumBackgroundDecodes();
    int turn = 0;

    for (auto _ : state)
        ui.setProperty (QVIdentifiers::bgImage, turn++ % 2 == 0 ? "same-2.jpg" : "same-1.jpg", nullptr);

    if (screen.getNumBackgroundDecodes() != decodes)
        state.SkipWithError ("the same bytes were decoded again");
}
BENCHMARK (switchToTheSameBytesUnderAnotherPath)->Unit (benchmark::kMillisecond)->Iterations (20);

static void paintWholePlayer (benchmark::State& state)
{
    auto& p = getPlayer();
    auto& screen = p.editor->getMainViewScreen();
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    p.processor->getInstrument().uiTree.setProperty (QVIdentifiers::bgImage,
                                                     writeJpeg (folder.getChildFile ("paint.jpg"), makePicture (5)).getFileName(), nullptr);
    p.editor->setSize ((int) state.range (0), (int) state.range (1));
    juce::Image image (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        screen.paintEntireComponent (g, true);
    }
}
BENCHMARK (paintWholePlayer)->Args ({ 812, 375 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void paintMeterRegion (benchmark::State& state)
{
    auto& p = getPlayer();
    p.editor->setSize (812, 375);
    auto& screen = p.editor->getMainViewScreen();
    const auto area = screen.getVolumeMeter().getBounds();
    p.processor->getStatistics().peakLeft = 0.7f;
    p.processor->getStatistics().peakRight = 0.4f;
    screen.getVolumeMeter().sample();
    juce::Image image (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);

    // What a repaint of the meter costs: the screen clipped to the meter's rectangle, the
    // background under it included.
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        screen.paintEntireComponent (g, true);
    }
}
BENCHMARK (paintMeterRegion)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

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

        player.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}

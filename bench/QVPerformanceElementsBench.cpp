#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/elements/QVLabeledKnob.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>

// The preset's own interface on the player (run under an X display, Xvfb will do):
//  - rebuilding a tab of 200 elements, 100 knobs painted from 64-frame film strips and 100
//    labels, at most 60 ms of the message thread, each strip file decoded once;
//  - one drag step of a knob bound to the instrument's volume (the value written, the
//    binding applied, the knob alone repainted), at most 0.3 ms of the message thread.

namespace
{
    constexpr int numKnobs = 100, numLabels = 100, numSkins = 4, frames = 64, frameSize = 90;

    void writeSkin (const juce::File& file, int seed)
    {
        juce::Image strip (juce::Image::ARGB, frameSize, frameSize * frames, true);
        juce::Graphics g (strip);

        for (int k = 0; k < frames; ++k)
        {
            g.setColour (juce::Colour::fromHSV ((float) ((seed * 17 + k) % 64) / 64.0f, 0.6f, 0.8f, 1.0f));
            g.fillEllipse (5.0f, (float) (k * frameSize + 5), frameSize - 10.0f, frameSize - 10.0f);
        }

        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (strip, out);
    }

    struct Player
    {
        Player()
        {
            processor = std::make_unique<QVAudioProcessor>();
            processor->stopTimer();
            processor->getUserSettings()->setValue ("welcomeScreenAlreadyShown", true);
            editor.reset (dynamic_cast<QVAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            editor->setSize (812, 375);

            // Skins are named relative to the preset's folder, as presets name them.
            const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

            for (int s = 0; s < numSkins; ++s)
                writeSkin (folder.getChildFile ("skin-" + juce::String (s) + ".png"), s);

            // A grid of ten by ten knobs, each with a label under it, side by side as a real
            // interface places them: taller than the player, so the tab scrolls.
            juce::String tab ("<Quorvantelisk><groups><group/></groups><ui width=\"812\" height=\"1300\"><tab>");

            for (int i = 0; i < numKnobs; ++i)
            {
                tab << "<labeled-knob label=\"Knob " << i << "\" x=\"" << (i % 10) * 80 << "\" y=\"" << (i / 10) * 120
                    << "\" width=\"80\" height=\"100\" value=\"0.5\" style=\"custom_skin_vertical_drag\" customSkinImage=\"skin-"
                    << i % numSkins << ".png\" customSkinNumFrames=\"" << frames << "\">";

                if (i == 0)
                    tab << R"(<binding level="instrument" type="amp" position="0" parameter="AMP_VOLUME"/>)";

                tab << "</labeled-knob>";
            }

            for (int i = 0; i < numLabels; ++i)
                tab << "<label text=\"Label " << i << "\" x=\"" << (i % 10) * 80 << "\" y=\"" << (i / 10) * 120 + 100
                    << "\" width=\"80\" height=\"20\"/>";

            tab << "</tab></ui></Quorvantelisk>";
            const auto preset = folder.getChildFile ("Elements.qvpreset");
            preset.replaceWithText (tab);

            // Loaded as a user opens it, so that the knob's binding is registered.
            auto& files = processor->getFileManager();
            files.loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest);
            const auto deadline = juce::Time::getMillisecondCounter() + 30000;

            while ((files.loadState.status != QVFileManager::LoadState::loaded || files.isLoadingLockHeld())
                   && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        ~Player()
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
            processor.reset();
        }

        QVMainViewScreen& screen()  { return editor->getMainViewScreen(); }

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
}

static void rebuildTwoHundredElements (benchmark::State& state)
{
    auto& p = getPlayer();

    for (auto _ : state)
        p.screen().rebuildPerformanceView();

    // Knobs with the same strip file share one decoded picture.
    auto* tab = p.screen().getPerformanceView().getTab (0);

    if (tab == nullptr || tab->getNumElements() != numKnobs + numLabels)
    {
        state.SkipWithError ("the tab does not hold every element");
        return;
    }

    std::set<const void*> pictures;

    for (const auto& knob : tab->getKnobs())
        pictures.insert (knob->getSlider().filmStripImage.getPixelData());

    state.counters["decoded_strips"] = (double) pictures.size();

    if ((int) pictures.size() != numSkins)
        state.SkipWithError ("a strip file was decoded more than once");
}
BENCHMARK (rebuildTwoHundredElements)->Unit (benchmark::kMillisecond)->Iterations (20);

// One step of a drag: the slider's new value written into its node (the binding writes the
// volume), then the player repainted where the knob is. With the argument 0 the repaint is
// left out, which tells the two costs apart.
static void dragStepOfABoundKnob (benchmark::State& state)
{
    auto& p = getPlayer();
    p.screen().rebuildPerformanceView();
    auto& knob = *p.screen().getPerformanceView().getTab (0)->getKnobs()[0];
    auto& slider = knob.getSlider();
    const auto area = p.screen().getLocalArea (&knob, knob.getLocalBounds());
    juce::Image image (juce::Image::ARGB, p.screen().getWidth(), p.screen().getHeight(), true);
    auto groups = p.processor->getInstrument().groupsTree;
    int step = 0;

    for (auto _ : state)
    {
        slider.setValue ((double) (step++ % 100) / 100.0, juce::sendNotificationSync);

        if (state.range (0) == 0)
            continue;

        juce::Graphics g (image);
        g.reduceClipRegion (area);
        p.screen().paintEntireComponent (g, true);
    }

    if (! groups.hasProperty (QVIdentifiers::volume))
        state.SkipWithError ("the binding wrote no volume");
}
BENCHMARK (dragStepOfABoundKnob)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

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

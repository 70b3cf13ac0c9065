#include "editor/dialogs/QVManageTemplatesModal.h"
#include "editor/tools/QVSequenceManagerModal.h"
#include "editor/tools/QVSetLoopFromPercentagesModal.h"

#include "QVTestEnvironment.h"
#include "model/QVTemplates.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    double luminance (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    // The contrast of the text in an area: between the area's most common colour (its
    // background) and the pixel that stands out most from it (the text's strokes), as the
    // ratio of their luminances that readability guidelines use (1 to 21).
    double textContrast (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        if (counts.empty())
            return 0.0;

        const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                                [] (const auto& a, const auto& b) { return a.second < b.second; })->first);
        const auto backgroundLevel = luminance (background);
        double best = 1.0;

        for (const auto& [argb, count] : counts)
        {
            const auto level = luminance (juce::Colour (argb));
            best = std::max (best, (std::max (level, backgroundLevel) + 0.05) / (std::min (level, backgroundLevel) + 0.05));
        }

        return best;
    }

    // The editor's tool dialogs in one theme, over a processor whose preset they work on.
    struct ThemedDialogs : ::testing::TestWithParam<const char*>
    {
        ThemedDialogs()
        {
            look.applyTheme (QVEditorTheme::fromSetting (GetParam()));
            dialogs.manager.setEditorLookAndFeel (&look);
        }

        ~ThemedDialogs() override
        {
            dialogs.manager.closeAllModals();
            dialogs.manager.setEditorLookAndFeel (nullptr);
        }

        juce::Image show (std::shared_ptr<QVModal> dialog, int width, int height, const juce::String& name)
        {
            dialogs.manager.showModal (dialog, width, height, true);
            return qvtest::snapshot (*dialog, name + "-" + GetParam());
        }

        static juce::Rectangle<int> within (const juce::Component& parent, const juce::Component& child)
        {
            return parent.getLocalArea (&child, child.getLocalBounds());
        }

        QVEditorLookAndFeel look;
        qvtest::LookedDialogManager dialogs { 1000, 700 };
        QVAudioProcessor processor;
    };

    // The least contrast readable text gets in either theme.
    constexpr double readable = 4.5;
}

TEST_P (ThemedDialogs, TheSequenceManagersTitleIsReadableOnItsBar)
{
    auto dialog = std::make_shared<QVSequenceManagerModal> (processor, dialogs.manager);
    const auto image = show (dialog, 400, 210, "sequence-manager");
    auto& bar = dialog->getMenuBar();
    EXPECT_GE (textContrast (image, within (*dialog, bar.getTitleLabel())), readable);

    // The button's letters, left of its chevron: light on the button's fixed grey, which gives
    // them about 4.3 in the dark theme; the light theme must give them as much.
    EXPECT_GE (textContrast (image, within (*dialog, bar.getEditButton()).withTrimmedRight (30)), 4.25);
}

TEST_P (ThemedDialogs, TheTemplateManagersTitleHeaderAndRowsAreReadable)
{
    getTemplatesDirectory().deleteRecursively();
    juce::ValueTree preset (QVIdentifiers::Quorvantelisk), effects (QVIdentifiers::effects);
    effects.appendChild (juce::ValueTree (QVIdentifiers::effect), nullptr);
    preset.appendChild (effects, nullptr);
    ASSERT_TRUE (saveTemplateFile ("Warm Keys", preset, { "effects" }, {}).existsAsFile());

    auto dialog = std::make_shared<QVManageTemplatesModal> (dialogs.manager);
    const auto image = show (dialog, 480, 360, "manage-templates");
    auto& table = dialog->getTable();
    const auto tableArea = within (*dialog, table);

    EXPECT_GE (textContrast (image, dialog->getLocalArea (&table.getHeader(), table.getHeader().getLocalBounds())), readable);
    EXPECT_GE (textContrast (image, table.getRowPosition (0, true).translated (tableArea.getX(), tableArea.getY())), readable);

    // Nothing beneath shows through it (the preset editor's keyboard under its lower edge):
    // within its rounded outline, the dialog and its table are opaque.
    int seeThrough = 0;
    const auto inside = image.getBounds().reduced (1);

    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (((x >= 10 && x < image.getWidth() - 10) || (y >= 10 && y < image.getHeight() - 10))
                && image.getPixelAt (x, y).getAlpha() < 255)
                ++seeThrough;

    EXPECT_EQ (seeThrough, 0);

    // It keeps the player's look, whatever the editor's theme: the same in both.
    EXPECT_EQ (&dialog->getLookAndFeel(), &dialogs.look);
    getTemplatesDirectory().deleteRecursively();
}

TEST_P (ThemedDialogs, TheLoopPercentagesShowTheirValuesReadably)
{
    auto dialog = std::make_shared<QVSetLoopFromPercentagesModal> ([] (double, double) {});
    const auto image = show (dialog, 360, 220, "loop-percentages");

    for (auto* input : { &dialog->getLoopStartInput(), &dialog->getLoopEndInput() })
    {
        EXPECT_GE (textContrast (image, within (*dialog, input->getSlider())), readable) << input->getLabel().getText();
        EXPECT_GE (textContrast (image, within (*dialog, input->getLabel())), readable) << input->getLabel().getText();
    }
}

INSTANTIATE_TEST_SUITE_P (BothThemes, ThemedDialogs, ::testing::Values ("dark", "light"));

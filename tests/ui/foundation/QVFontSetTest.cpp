#include "ui/foundation/QVFontSet.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVFallbackTypeface.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

TEST (QVFontSetTest, ThreeEmbeddedCutsOfOneFamilyAtFourteenPixels)
{
    auto* fonts = QVFontSet::getInstance();
    ASSERT_NE (fonts, nullptr);
    EXPECT_EQ (QVFontSet::getInstance(), fonts);

    struct Case { const juce::Typeface::Ptr& typeface; const juce::Font& font; const char* style; };

    for (const auto& c : { Case { fonts->regularTypeface, fonts->regularFont, "Regular" },
                           Case { fonts->boldTypeface, fonts->boldFont, "Bold" },
                           Case { fonts->lightTypeface, fonts->lightFont, "Light" } })
    {
        ASSERT_NE (c.typeface, nullptr) << c.style;
        EXPECT_EQ (c.typeface->getName(), "Inter") << c.style;
        EXPECT_EQ (c.typeface->getStyle(), c.style);
        EXPECT_EQ (c.font.getTypefacePtr(), c.typeface) << c.style;
        EXPECT_FLOAT_EQ (c.font.getHeight(), 14.0f) << c.style;
    }

    // A copy at another height keeps the embedded face: capitals are about 0.6 of the height.
    const auto big = fonts->boldFont.withHeight (100.0f);
    EXPECT_EQ (big.getTypefacePtr(), fonts->boldTypeface);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (big, "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_NEAR (outline.getBounds().getHeight(), 60.1f, 1.5f);

    EXPECT_EQ (makeEditorFont (10.0f).getTypefacePtr(), fonts->boldTypeface);
    EXPECT_FLOAT_EQ (makeEditorFont (10.0f).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (makeFontWithHeight (nullptr, 9.0f).getHeight(), 9.0f);
}

TEST (QVFontSetTest, TheLastProcessorReleasesTheSetAndALaterCallMakesANewOne)
{
    juce::Typeface::Ptr before;

    {
        QVAudioProcessor first;

        {
            QVAudioProcessor second;
            before = QVFontSet::getInstance()->regularTypeface;
        }

        // One processor is still alive: the set stays.
        EXPECT_EQ (QVFontSet::getInstance()->regularTypeface, before);
    }

    // The old face is still held here, so a new one cannot share its address.
    auto* fonts = QVFontSet::getInstance();
    ASSERT_NE (fonts, nullptr);
    EXPECT_NE (fonts->regularTypeface, before);
    EXPECT_EQ (fonts->regularTypeface->getStyle(), "Regular");
}

namespace
{
    // The text drawn black on white at 40 pixels, its baseline at y = 50.
    juce::Image renderGlyphText (const juce::Font& font, const juce::String& text, const juce::String& name)
    {
        return qvtest::paintImage (140, 70, name, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            g.setFont (font.withHeight (40.0f));
            g.drawSingleLineText (text, 10, 50);
        });
    }

    // The smallest rectangle holding every pixel darker than mid grey.
    juce::Rectangle<int> inkBounds (const juce::Image& image)
    {
        juce::Rectangle<int> ink;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

        return ink;
    }

    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::abs (a.getPixelAt (x, y).getBrightness() - b.getPixelAt (x, y).getBrightness()) > 0.25f)
                    ++differing;

        return differing;
    }
}

TEST (QVFontSetTest, CharactersTheFamilyLacksAreDrawnFromTheFallbackFace)
{
    auto* fonts = QVFontSet::getInstance();
    ASSERT_NE (fonts, nullptr);
    ASSERT_NE (fonts->fallbackTypeface, nullptr);

    // The validation report's check mark and the oscillator cell's wave dash; a private-use
    // character that no face has shows what an empty box looks like.
    const juce::juce_wchar lacking[] = { 0x2705, 0x301c };
    const auto noGlyph = juce::String::charToString (0xe000);

    struct Case { const juce::Font& font; const char* style; };

    for (const auto& c : { Case { fonts->regularFont, "regular" }, Case { fonts->boldFont, "bold" }, Case { fonts->lightFont, "light" } })
    {
        auto* face = dynamic_cast<QVFallbackTypeface*> (c.font.getTypefacePtr().get());
        ASSERT_NE (face, nullptr) << c.style;
        EXPECT_FALSE (face->drawsWithFallback ('H')) << c.style;
        EXPECT_FALSE (face->drawsWithFallback (0x00b7)) << c.style;   // Inter has the middle dot itself

        const auto box = renderGlyphText (c.font, noGlyph, juce::String ("fallback-box-") + c.style);
        const auto capital = inkBounds (renderGlyphText (c.font, "H", juce::String ("fallback-H-") + c.style));

        for (const auto character : lacking)
        {
            EXPECT_TRUE (face->drawsWithFallback (character)) << c.style;

            const auto name = "fallback-" + juce::String::toHexString ((int) character) + "-" + c.style;
            const auto image = renderGlyphText (c.font, juce::String::charToString (character), name);
            const auto ink = inkBounds (image);

            // A real glyph, not the box, of about the family's size and on its line.
            EXPECT_FALSE (ink.isEmpty()) << name;
            EXPECT_GT (differingPixels (image, box), 60) << name;
            EXPECT_LT (ink.getHeight(), capital.getHeight() * 2) << name;
            EXPECT_LE (ink.getBottom(), capital.getBottom() + 8) << name;
        }

        // Text the family has measures and looks as the family alone draws it.
        const juce::Font alone (face->getPrimary());
        EXPECT_FLOAT_EQ (c.font.withHeight (14.0f).getStringWidthFloat ("Validation passed. No issues"),
                         alone.withHeight (14.0f).getStringWidthFloat ("Validation passed. No issues")) << c.style;
        EXPECT_EQ (differingPixels (renderGlyphText (c.font, "Sample", "fallback-latin"), renderGlyphText (alone, "Sample", "fallback-latin-alone")), 0);
    }
}

TEST (QVFontSetTest, FontsFoundByNameGetTheFallbackThroughTheProgramsLook)
{
    QVLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    juce::Typeface::clearTypefaceCache();

    // JUCE's default font (a text box, a tree's rows) is the look's system sans-serif face.
    const juce::Font plain (14.0f);
    auto* face = dynamic_cast<QVFallbackTypeface*> (plain.getTypefacePtr().get());
    EXPECT_NE (face, nullptr);

    if (face != nullptr)
    {
        EXPECT_EQ (face->getName(), "DejaVu Sans");
        EXPECT_TRUE (face->drawsWithFallback (0x2705));
        EXPECT_FALSE (face->drawsWithFallback (0xfffd));   // that face has the replacement character
        EXPECT_FALSE (face->drawsWithFallback ('a'));
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

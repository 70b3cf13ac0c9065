#include "ui/foundation/QVFontSet.h"

#include "QVTestEnvironment.h"
#include "engine/processor/QVAudioProcessor.h"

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

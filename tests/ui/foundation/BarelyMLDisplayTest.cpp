/*
 * Tests the conversion of Markdown into markup and the way the display lays that markup out. The
 * conversion is checked as a table of texts, with the result and the expected markup both parsed
 * as XML and compared as trees. Pictures, scrolling and the handling of malformed markup are
 * checked on a display that is filled through setMarkupString and then drawn to an image or asked
 * for its content height. SolidSource answers the display's picture references in plain red, so
 * red pixels in a snapshot show where pictures were drawn.
 */
#include "ui/foundation/BarelyMLDisplay.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Both texts hold UTF-8 bytes, some written as escapes, so the test reads them with fromUTF8.
    struct ConversionCase
    {
        const char* markdown;
        const char* markup;
    };

    // Answers every reference with a picture of one colour and the given size.
    class SolidSource : public BarelyMLDisplay::FileSource
    {
    public:
        std::unique_ptr<juce::Drawable> getDrawableForReference (const juce::String& reference) override
        {
            requests.add (reference);
            // Wider than the 200-pixel display that shows it, so the picture has to be scaled
            // down.
            juce::Image image (juce::Image::ARGB, 300, 100, true);
            image.clear (image.getBounds(), juce::Colours::red);
            auto drawable = std::make_unique<juce::DrawableImage>();
            drawable->setImage (image);
            return drawable;
        }

        juce::StringArray requests;
    };

    // Counts exact matches only: edge pixels blended with the background by scaling are left out,
    // which is why the test gives bounds and not an exact count.
    int countColour (const juce::Image& image, juce::Colour colour)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y) == colour ? 1 : 0;

        return count;
    }
}

TEST (BarelyMLDisplayTest, MarkdownBecomesMarkup)
{
    const ConversionCase cases[] = {
        { "# Title\n\nText", R"(<markup><h level="1">Title</h><p>Text</p></markup>)" },
        { "a *b* **c** `d` [e](http://x.org/?q=1&r=2)",
          R"(<markup><p>a <i>b</i> <b>c</b> <c>d</c> <a href="http://x.org/?q=1&amp;r=2">e</a></p></markup>)" },
        { "- one\n- two\n\n3. three", R"(<markup><ul><li>one</li><li>two</li></ul><ol start="3"><li>three</li></ol></markup>)" },
        { "> quoted\n\n---\n\n```\nx < 1\n```", R"(<markup><quote><p>quoted</p></quote><hr/><pre>x &lt; 1
</pre></markup>)" },
        { "![A cover](images/cover.png)", R"(<markup><p><img src="images/cover.png">A cover</img></p></markup>)" },
        { "line one  \nline two\nsoft", R"(<markup><p>line one<br/>line two soft</p></markup>)" },
        { "&copy; &#233; &#x263A; &bogus;", "<markup><p>\xc2\xa9 \xc3\xa9 \xe2\x98\xba &amp;bogus;</p></markup>" },
        // Raw HTML is text, never markup.
        { "<b>not bold</b> <img src=\"http://x/y.png\">",
          R"(<markup><p>&lt;b&gt;not bold&lt;/b&gt; &lt;img src="http://x/y.png"&gt;</p></markup>)" },
        { "<div>\nblock\n</div>", R"(<markup><p>&lt;div&gt; block &lt;/div&gt;</p></markup>)" }
    };

    // Compared as documents: how the XML writer escapes characters does not matter.
    const auto parse = [] (const juce::String& text)
    {
        juce::XmlDocument document (text);
        // By default the parser drops text that is only white space. Keeping it lets the
        // comparison notice a lost space between inline elements, as in "</i> <b>".
        document.setEmptyTextElementsIgnored (false);
        return document.getDocumentElement();
    };

    for (const auto& c : cases)
    {
        const auto converted = BarelyMLDisplay::convertFromMarkdown (juce::String::fromUTF8 (c.markdown));
        const auto actual = parse (converted);
        const auto expected = parse (juce::String::fromUTF8 (c.markup));
        // Tells a mistake in the table from one in the converter, and stops before a null document
        // is used below.
        ASSERT_NE (expected, nullptr) << c.markup;
        ASSERT_NE (actual, nullptr) << converted;
        // The false means that the order of attributes counts too.
        EXPECT_TRUE (actual->isEquivalentTo (expected.get(), false)) << c.markdown << "\n gave " << converted;
    }
}

TEST (BarelyMLDisplayTest, PicturesComeFromTheSourceAndFitTheWidth)
{
    // Declared before the display, which is given its address, so it is destroyed after it.
    SolidSource source;
    BarelyMLDisplay display;
    display.setSize (200, 400);
    display.setFileSource (&source);
    display.setMarkupString (BarelyMLDisplay::convertFromMarkdown ("# Heading\n\nBefore ![one](a.png) after\n\n- item ![two](b.png)"));

    // Each picture is asked for once, in document order, and before anything is drawn.
    EXPECT_EQ (source.requests, juce::StringArray ({ "a.png", "b.png" }));

    const auto image = qvtest::snapshot (display, "markup-pictures");

    // Two 300 x 100 pictures scaled down to the room left of the padding (and, for the
    // list item, its indent), keeping their shape.
    const auto red = countColour (image, juce::Colours::red);
    // At least 150 x 50 for each picture. The upper bound is two at the full width of 200, where
    // the 3:1 shape gives a height of about 67.
    EXPECT_GT (red, 2 * 150 * 50);
    EXPECT_LT (red, 2 * 200 * 67);

    int rightmostRed = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == juce::Colours::red)
                rightmostRed = std::max (rightmostRed, x);

    // Keeps at least the last four columns of the 200-pixel view free of picture.
    EXPECT_LT (rightmostRed, 200 - 4);

    // Without a source the pictures are left out; the text stays.
    display.setFileSource (nullptr);
    // Set again so that the text is laid out without a source; the added space makes it differ
    // from the markup already shown.
    display.setMarkupString (display.getMarkupString() + " ");
    EXPECT_EQ (countColour (qvtest::snapshot (display, "markup-no-pictures"), juce::Colours::red), 0);
    EXPECT_GT (display.getContentHeight(), 40);
}

TEST (BarelyMLDisplayTest, LongTextScrollsAndMalformedMarkupShowsAsText)
{
    BarelyMLDisplay display;
    display.setSize (300, 120);

    juce::String markdown;
    for (int i = 0; i < 40; ++i)
        markdown << "Paragraph " << i << " with enough words to wrap across the narrow width of this view.\n\n";

    display.setMarkupString (BarelyMLDisplay::convertFromMarkdown (markdown));
    // An average of more than 25 pixels for each of the 40 paragraphs, and over eight times the
    // height of the view.
    EXPECT_GT (display.getContentHeight(), 1000);

    // Relies on the viewport being the display's first child.
    auto* viewport = dynamic_cast<juce::Viewport*> (display.getChildComponent (0));
    ASSERT_NE (viewport, nullptr);
    EXPECT_TRUE (viewport->isVerticalScrollBarShown());
    EXPECT_FALSE (viewport->isHorizontalScrollBarShown());
    qvtest::snapshot (display, "markup-long");

    // Neither element is closed, so this does not parse as XML.
    display.setMarkupString ("<markup><p>unclosed");
    EXPECT_GT (display.getContentHeight(), 0);
    // A height below 60 also shows that the long text from before is gone.
    EXPECT_LT (display.getContentHeight(), 60);
}

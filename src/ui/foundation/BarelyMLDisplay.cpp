/*
 * Shows a markup string as a scrollable column of text, pictures and rules. The string is parsed
 * as XML, BlockBuilder flattens the tree into a list of blocks, layoutBlocks gives each block its
 * area, and Content paints the list inside the viewport. A new string, font or colour table
 * rebuilds the blocks, because fonts and colours are written into their text; a new size only lays
 * them out again. Painting relies on the results of the last layout, so a change to the blocks has
 * to be followed by one.
 */
#include "ui/foundation/BarelyMLDisplay.h"

#include "ui/foundation/BarelyMLMarkdownConverter.h"

namespace
{
    constexpr float pagePadding = 6.0f;
    constexpr float listIndent = 22.0f;
    constexpr float quoteIndent = 14.0f;
    constexpr float codePadding = 6.0f;
    constexpr float ruleHeight = 13.0f;

    // How much larger than the body a heading of level 1, 2, ... is drawn.
    float headingScale (int level)
    {
        // Levels outside 1 to 6 take the nearest entry, so the index stays inside the table: level
        // 0 is drawn at 1.6 and level 9 at 1.0.
        static constexpr float scales[] = { 1.6f, 1.35f, 1.2f, 1.1f, 1.0f, 1.0f };
        return scales[juce::jlimit (1, 6, level) - 1];
    }
}

// One item of the column. The kind decides which members count: text and layout for a text block,
// drawable for a picture, neither for a rule. The builder fills in the upper members, layoutBlocks
// the last two.
struct BarelyMLDisplay::Block
{
    enum class Kind { text, image, rule };

    Kind kind = Kind::text;
    juce::AttributedString text;
    std::unique_ptr<juce::Drawable> drawable;

    // Measured from the page padding, whereas the quote bars hold x positions that already include
    // it.
    float indent = 0.0f;
    juce::Array<float> quoteBars;   // x of each enclosing quote's bar
    bool isCode = false;
    juce::String marker;            // a list item's bullet or number, drawn left of the block
    juce::Font markerFont;
    float spaceBefore = 0.0f;

    // Results of the last layout.
    juce::TextLayout layout;
    // In the content's coordinates. For code it covers the text alone; the padding around it is
    // added when painting.
    juce::Rectangle<float> area;
};

//==============================================================================
// Paints the laid-out blocks; it is the viewport's scrolled component.
class BarelyMLDisplay::Content : public juce::Component
{
public:
    explicit Content (BarelyMLDisplay& ownerToUse) : owner (ownerToUse)
    {
        // Mouse events pass through to the viewport behind.
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        const auto& colours = owner.colours;

        for (const auto& block : owner.blocks)
        {
            // The padding of a code block lies outside its area, so it is added back here for the
            // quote bars to span the whole background.
            const auto top = block->area.getY() - (block->isCode ? codePadding : 0.0f);
            const auto bottom = block->area.getBottom() + (block->isCode ? codePadding : 0.0f);

            g.setColour (colours.quoteBar);

            // Each bar also covers the gap above its block, so the bars of successive paragraphs
            // in a quote meet and look like one line.
            for (auto x : block->quoteBars)
                g.fillRect (juce::Rectangle<float> (x, top - block->spaceBefore, 3.0f, bottom - top + block->spaceBefore));

            switch (block->kind)
            {
                case Block::Kind::text:
                    if (block->isCode)
                    {
                        g.setColour (colours.codeBackground);
                        g.fillRoundedRectangle (block->area.expanded (codePadding), 3.0f);
                    }

                    block->layout.draw (g, block->area);
                    break;

                case Block::Kind::image:
                    // Stretching does not distort the picture, as layoutBlocks has already given
                    // the area its proportions.
                    block->drawable->drawWithin (g, block->area, juce::RectanglePlacement::stretchToFit, 1.0f);
                    break;

                case Block::Kind::rule:
                    g.setColour (colours.rule);
                    g.fillRect (block->area);
                    break;
            }

            if (block->marker.isNotEmpty())
            {
                g.setColour (colours.text);
                g.setFont (block->markerFont);
                const auto lineHeight = block->markerFont.getHeight();
                // The marker sits right-aligned in the indent that addList made, ending 6 pixels
                // before the text and level with the block's first line.
                g.drawText (block->marker, juce::Rectangle<float> (block->area.getX() - listIndent, block->area.getY(), listIndent - 6.0f, lineHeight),
                            juce::Justification::centredRight, false);
            }
        }
    }

private:
    BarelyMLDisplay& owner;
};

//==============================================================================
namespace
{
    // The formatting in force at one point of the tree. It is handed down by value, so what a
    // nested element switches on ends with that element.
    struct RunStyle
    {
        bool bold = false, italic = false, code = false, link = false, heading = false;
        float scale = 1.0f;
    };

    // Where new blocks go: the indent and the bars gathered from the enclosing lists and quotes.
    struct Place
    {
        float indent = 0.0f;
        juce::Array<float> quoteBars;
    };

    // Walks the markup tree into blocks.
    class BlockBuilder
    {
    public:
        using Block = BarelyMLDisplay::Block;

        // The font and colours are kept as references and the source as a plain pointer, so the
        // builder must not outlive them. Without a source, pictures are left out.
        BlockBuilder (std::vector<std::unique_ptr<Block>>& target, const juce::Font& bodyFont,
                      const BarelyMLDisplay::ColourTable& colourTable, BarelyMLDisplay::FileSource* source)
            : blocks (target), font (bodyFont), colours (colourTable), fileSource (source)
        {
        }

        void addBlocks (const juce::XmlElement& container, const Place& place)
        {
            // Loose text directly inside a container (a tight list item) is a paragraph.
            std::unique_ptr<Block> loose;

            const auto flushLoose = [&]
            {
                // Whitespace between block elements arrives here as text too; dropping blank runs
                // keeps it from becoming empty paragraphs.
                if (loose != nullptr && ! loose->text.getText().trim().isEmpty())
                    push (std::move (loose));

                loose.reset();
            };

            for (auto* child : container.getChildIterator())
            {
                if (isInline (*child))
                {
                    if (loose == nullptr)
                        loose = newTextBlock (place);

                    addRun (*child, loose, place, {});
                    continue;
                }

                // Loose text has to be pushed before the block that follows it, or the two would
                // change places.
                flushLoose();
                const auto tag = child->getTagName();

                if (tag == "p")
                {
                    addParagraph (*child, place, {});
                }
                else if (tag == "h")
                {
                    RunStyle style;
                    style.bold = true;
                    style.heading = true;
                    style.scale = headingScale (child->getIntAttribute ("level", 1));
                    addParagraph (*child, place, style, font.getHeight() * 0.9f);
                }
                else if (tag == "ul" || tag == "ol")
                {
                    addList (*child, place, tag == "ol");
                }
                else if (tag == "quote")
                {
                    auto inner = place;
                    // The bar stands at the old indent and the content moves right of it. In a
                    // quote within a quote the bars are at 6 and 20, and the text starts at 34.
                    inner.quoteBars.add (pagePadding + place.indent);
                    inner.indent += quoteIndent;
                    addBlocks (*child, inner);
                }
                else if (tag == "pre")
                {
                    auto block = newTextBlock (place);
                    block->isCode = true;
                    block->indent += codePadding;
                    // Trailing newlines would show as empty lines at the bottom of the code
                    // background.
                    block->text.append (child->getAllSubText().trimCharactersAtEnd ("\n"), codeFont(), colours.code);
                    push (std::move (block));
                }
                else if (tag == "hr")
                {
                    auto block = std::make_unique<Block>();
                    block->kind = Block::Kind::rule;
                    block->indent = place.indent;
                    block->quoteBars = place.quoteBars;
                    push (std::move (block));
                }
                else
                {
                    // An unknown tag adds nothing of its own; its children are placed as if it
                    // were not there.
                    addBlocks (*child, place);
                }
            }

            flushLoose();
        }

    private:
        static bool isInline (const juce::XmlElement& element)
        {
            if (element.isTextElement())
                return true;

            const auto tag = element.getTagName();
            // Has to match the tags addRun deals with. An inline tag missing here would end the
            // running paragraph and be treated as a container. A span has no style and only passes
            // its children on.
            return tag == "b" || tag == "i" || tag == "c" || tag == "a" || tag == "img" || tag == "br" || tag == "span";
        }

        std::unique_ptr<Block> newTextBlock (const Place& place) const
        {
            auto block = std::make_unique<Block>();
            block->indent = place.indent;
            block->quoteBars = place.quoteBars;
            block->text.setWordWrap (juce::AttributedString::byWord);
            return block;
        }

        void push (std::unique_ptr<Block> block, float extraSpace = 0.0f)
        {
            // The first block gets no gap, since the page padding already separates it from the
            // top. With a body height of 15 the gap is 9, and a heading's extra 13.5 makes it
            // 22.5.
            block->spaceBefore = blocks.empty() ? 0.0f : font.getHeight() * 0.6f + extraSpace;
            blocks.push_back (std::move (block));
        }

        void addParagraph (const juce::XmlElement& paragraph, const Place& place, const RunStyle& style, float extraSpace = 0.0f)
        {
            auto block = newTextBlock (place);

            for (auto* child : paragraph.getChildIterator())
                addRun (*child, block, place, style);

            if (! block->text.getText().isEmpty())
                push (std::move (block), extraSpace);
        }

        void addList (const juce::XmlElement& list, const Place& place, bool numbered)
        {
            auto number = list.getIntAttribute ("start", 1);
            auto inner = place;
            inner.indent += listIndent;

            for (auto* item : list.getChildWithTagNameIterator ("li"))
            {
                // The marker belongs to whichever block the item produces first, so its index is
                // noted before the item is built.
                const auto first = blocks.size();
                addBlocks (*item, inner);

                if (blocks.size() == first)
                {
                    auto empty = newTextBlock (inner);
                    // An empty item still needs a block to carry its marker; the single space
                    // gives it the height of a line.
                    empty->text.append (" ", font, colours.text);
                    push (std::move (empty));
                }

                blocks[first]->marker = numbered ? juce::String (number++) + "." : juce::String::charToString (0x2022);
                blocks[first]->markerFont = font;
            }
        }

        // Adds the text of an inline element to the block. A picture ends the block: it
        // becomes a block of its own and the text after it starts a new one.
        void addRun (const juce::XmlElement& element, std::unique_ptr<Block>& block, const Place& place, RunStyle style)
        {
            if (element.isTextElement())
            {
                // Text that follows a picture starts a block of its own: no leading space.
                const auto text = block->text.getText().isEmpty() ? element.getText().trimStart() : element.getText();

                if (text.isNotEmpty())
                    block->text.append (text, fontFor (style), colourFor (style));

                return;
            }

            const auto tag = element.getTagName();

            if (tag == "br")
            {
                block->text.append ("\n", fontFor (style), colourFor (style));
                return;
            }

            if (tag == "img")
            {
                auto drawable = fileSource != nullptr ? fileSource->getDrawableForReference (element.getStringAttribute ("src"))
                                                      : nullptr;

                // A picture that cannot be had is skipped, and the text around it stays in one
                // block.
                if (drawable == nullptr || drawable->getDrawableBounds().isEmpty())
                    return;

                // After the move the caller's pointer is null. The new block further down restores
                // it, because the caller goes on adding text through the same reference. Text,
                // picture, text therefore yields three blocks.
                if (! block->text.getText().trim().isEmpty())
                    push (std::move (block));

                auto picture = std::make_unique<Block>();
                picture->kind = Block::Kind::image;
                picture->drawable = std::move (drawable);
                picture->indent = place.indent;
                picture->quoteBars = place.quoteBars;
                push (std::move (picture));

                block = newTextBlock (place);
                return;
            }

            if (tag == "b")  style.bold = true;
            if (tag == "i")  style.italic = true;
            if (tag == "c")  style.code = true;
            if (tag == "a")  style.link = true;

            // The children inherit the combined style, so an i inside a b comes out bold and
            // italic.
            for (auto* child : element.getChildIterator())
                addRun (*child, block, place, style);
        }

        juce::Font codeFont() const
        {
            return juce::Font (juce::Font::getDefaultMonospacedFontName(), font.getHeight() * 0.9f, juce::Font::plain);
        }

        juce::Font fontFor (const RunStyle& style) const
        {
            auto result = style.code ? codeFont() : font;
            // The scale applies to the code font as well: with a body height of 15, code in a
            // level 1 heading is 15 * 0.9 * 1.6 = 21.6 high.
            result.setHeight (result.getHeight() * style.scale);

            if (style.bold)    result.setBold (true);
            if (style.italic)  result.setItalic (true);
            if (style.link)    result.setUnderline (true);

            return result;
        }

        juce::Colour colourFor (const RunStyle& style) const
        {
            // The order settles overlaps: code inside a link keeps its monospaced font but takes
            // the link colour, and a link in a heading does not take the heading colour.
            if (style.link)     return colours.link;
            if (style.code)     return colours.code;
            if (style.heading)  return colours.heading;
            return colours.text;
        }

        std::vector<std::unique_ptr<Block>>& blocks;
        const juce::Font& font;
        const BarelyMLDisplay::ColourTable& colours;
        BarelyMLDisplay::FileSource* fileSource;
    };
}

//==============================================================================
BarelyMLDisplay::BarelyMLDisplay() : content (std::make_unique<Content> (*this))
{
    // The false leaves ownership of the content with this object.
    viewport.setViewedComponent (content.get(), false);
    // Only the vertical bar is offered, as text wraps and pictures shrink to the width.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

BarelyMLDisplay::~BarelyMLDisplay()
{
    // Detaches the content while both still exist, so the viewport is not left holding a deleted
    // component whichever member goes first.
    viewport.setViewedComponent (nullptr, false);
}

juce::String BarelyMLDisplay::convertFromMarkdown (const juce::String& markdown)
{
    return BarelyMLMarkdownConverter::convert (markdown);
}

void BarelyMLDisplay::setMarkupString (const juce::String& markup)
{
    markupString = markup;
    rebuildBlocks();
}

void BarelyMLDisplay::setColours (const ColourTable& newColours)
{
    colours = newColours;
    rebuildBlocks();
}

void BarelyMLDisplay::setFont (const juce::Font& newFont)
{
    font = newFont;
    rebuildBlocks();
}

void BarelyMLDisplay::rebuildBlocks()
{
    blocks.clear();

    juce::XmlDocument document (markupString);
    // Keeps text made only of spaces, without which the words of a bold run and an italic run next
    // to it would join.
    document.setEmptyTextElementsIgnored (false);
    const auto root = markupString.isEmpty() ? nullptr : document.getDocumentElement();

    BlockBuilder builder (blocks, font, colours, fileSource);

    if (root != nullptr && root->hasTagName ("markup"))
    {
        builder.addBlocks (*root, {});
    }
    else if (markupString.isNotEmpty())
    {
        // Text that does not parse, or whose root is not markup, is shown literally as one
        // paragraph: a bare b element appears with its tags.
        juce::XmlElement plain ("markup");
        plain.createNewChildElement ("p")->addTextElement (markupString);
        builder.addBlocks (plain, {});
    }

    layoutBlocks();
    repaint();
}

void BarelyMLDisplay::layoutBlocks()
{
    const auto layoutAt = [this] (float width)
    {
        auto y = pagePadding;

        for (auto& block : blocks)
        {
            y += block->spaceBefore;
            const auto x = pagePadding + block->indent;
            // Leaves the page padding on the right, and for code its own padding too. At a width
            // of 300, unindented code text runs from 12 to 288 and its background from 6 to 294.
            // The minimum of 1 covers a component that is still very narrow or has no size.
            const auto available = juce::jmax (1.0f, width - pagePadding - x - (block->isCode ? codePadding : 0.0f));

            switch (block->kind)
            {
                case Block::Kind::text:
                    if (block->isCode)
                        y += codePadding;

                    block->layout.createLayout (block->text, available);
                    block->area = { x, y, available, block->layout.getHeight() };
                    y += block->area.getHeight() + (block->isCode ? codePadding : 0.0f);
                    break;

                case Block::Kind::image:
                {
                    const auto bounds = block->drawable->getDrawableBounds();
                    // Pictures are only ever shrunk: at 288 available, one of 800 by 400 becomes
                    // 288 by 144, while one 100 wide keeps its size.
                    const auto scale = bounds.getWidth() > available ? available / bounds.getWidth() : 1.0f;
                    block->area = { x, y, bounds.getWidth() * scale, bounds.getHeight() * scale };
                    y += block->area.getHeight();
                    break;
                }

                case Block::Kind::rule:
                    // The line is 1 pixel high, set about the middle of the band that the rule
                    // takes up.
                    block->area = { x, y + ruleHeight / 2.0f, available, 1.0f };
                    y += ruleHeight;
                    break;
            }
        }

        return blocks.empty() ? 0.0f : y + pagePadding;
    };

    const auto width = (float) getWidth();
    auto height = layoutAt (width);

    // The scroll bar takes width only when the content is too tall, which is known only after a
    // first pass at full width. The second pass wraps the text again so that none of it lies under
    // the bar.
    if (height > (float) getHeight())
        height = layoutAt (width - (float) viewport.getScrollBarThickness());

    // The height is tested again because the narrower pass may have changed it. Rounding up keeps
    // the last row of pixels, and the limit at 0 covers a component narrower than the bar.
    content->setSize (juce::jmax (0, (int) (width - (height > (float) getHeight() ? (float) viewport.getScrollBarThickness() : 0.0f))),
                      (int) std::ceil (height));
    // Setting an unchanged size does not repaint, yet the blocks may be different ones.
    content->repaint();
}

int BarelyMLDisplay::getContentHeight() const
{
    // The height from the last layout, including the padding at top and bottom, and 0 without
    // blocks. It depends on the current width, so set that first.
    return content->getHeight();
}

void BarelyMLDisplay::resized()
{
    viewport.setBounds (getLocalBounds());
    layoutBlocks();
}

void BarelyMLDisplay::paint (juce::Graphics& g)
{
    // The content paints no background of its own, so this fill shows behind the blocks.
    g.fillAll (colours.background);
}

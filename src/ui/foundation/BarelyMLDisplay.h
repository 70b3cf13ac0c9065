#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Rich text in a scrolling view: headings, paragraphs with bold, italic, code and link
// runs, lists, quotes, code blocks, rules and images, laid out with juce::TextLayout.
//
// The text it shows is markup: a small XML document (root "markup") that
// convertFromMarkdown makes from Markdown. Images are asked of a FileSource, once per
// reference each time the markup is set; without a source, or when the source answers
// null, the image is left out. Message thread only.
class BarelyMLDisplay : public juce::Component
{
public:
    // Where the display gets the pictures the text refers to.
    class FileSource
    {
    public:
        virtual ~FileSource() = default;

        // The picture for the reference as written in the text; null for none.
        virtual std::unique_ptr<juce::Drawable> getDrawableForReference (const juce::String& reference) = 0;
    };

    // The colours of the text. Owners set them all at once.
    struct ColourTable
    {
        juce::Colour background { juce::Colours::transparentBlack };
        juce::Colour text { juce::Colours::white };
        juce::Colour heading { juce::Colours::white };
        juce::Colour link { 0xff6fb6ff };
        juce::Colour code { 0xffe0e0e0 };
        juce::Colour codeBackground { 0x33ffffff };
        juce::Colour quoteBar { 0x66ffffff };
        juce::Colour rule { 0x44ffffff };
    };

    BarelyMLDisplay();
    ~BarelyMLDisplay() override;

    // Markdown to this display's markup. Raw HTML is not interpreted: it stays text.
    static juce::String convertFromMarkdown (const juce::String& markdown);

    // Shows the markup. Text that is not well-formed markup is shown as plain text.
    void setMarkupString (const juce::String& markup);
    const juce::String& getMarkupString() const noexcept  { return markupString; }

    // The source is not owned; null means no images.
    void setFileSource (FileSource* newSource)  { fileSource = newSource; }
    FileSource* getFileSource() const noexcept  { return fileSource; }

    void setColours (const ColourTable& newColours);
    const ColourTable& getColours() const noexcept  { return colours; }

    // The body font; headings and code are derived from its height.
    void setFont (const juce::Font& newFont);
    const juce::Font& getFont() const noexcept  { return font; }

    // The laid-out height of the whole text at the current width.
    int getContentHeight() const;

    void resized() override;
    void paint (juce::Graphics& g) override;

    // One laid-out piece of the text: a run of styled text, a picture or a rule.
    struct Block;

private:
    class Content;

    void rebuildBlocks();
    void layoutBlocks();

    juce::String markupString;
    FileSource* fileSource = nullptr;
    ColourTable colours;
    juce::Font font { 15.0f };

    std::vector<std::unique_ptr<Block>> blocks;
    juce::Viewport viewport;
    std::unique_ptr<Content> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarelyMLDisplay)
};

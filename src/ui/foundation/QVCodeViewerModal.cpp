/*
 * Builds a dialog around a JUCE code editor and fills it with XML exported by the file manager.
 * The constructor sets the text, fonts and colours; the methods after it only lay out, paint,
 * focus or close the dialog. The key press and the close button both end in closeSelf. The viewer
 * listens to its own close button from construction until destruction.
 */
#include "ui/foundation/QVCodeViewerModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVDialogArt.h"
#include "ui/foundation/QVFontSet.h"

juce::CodeEditorComponent::ColourScheme QVCodeViewerModal::createColourScheme()
{
    // The XML tokeniser's token types index this list, so the order matters.
    static const std::pair<const char*, juce::uint32> entries[] = {
        { "Error", 0xffe60000 },       { "Comment", 0xff72d20c }, { "Keyword", 0xffee6f6f },
        { "Operator", 0xffc4eb19 },    { "Identifier", 0xffcfcfcf }, { "Integer", 0xff42c8c4 },
        { "Float", 0xff885500 },       { "String", 0xffbc45dd },  { "Bracket", 0xff058202 },
        { "Punctuation", 0xffcfbeff }, { "Preprocessor Text", 0xfff8f631 },
    };

    juce::CodeEditorComponent::ColourScheme scheme;

    // The scheme starts empty and set appends each new name, so an entry's position here becomes
    // its index: token type 1, a comment, takes the second colour.
    for (const auto& [name, colour] : entries)
        scheme.set (name, juce::Colour (colour));

    return scheme;
}

// The document and the tokeniser are declared before the editor that refers to them, so they are
// built first and destroyed last; keep that order in the class.
QVCodeViewerModal::QVCodeViewerModal (QVScreenOwner& processorToUse, bool forHost)
    : processor (processorToUse)
{
    codeEditor.setColourScheme (createColourScheme());
    codeEditor.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff555555).darker());
    codeEditor.setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xffd3d3d3));
    codeEditor.setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xff000000));

    // Without a font set the editor keeps its default font.
    if (const auto* fonts = QVFontSet::getInstance())
        codeEditor.setFont (fonts->regularFont.withHeight (18.0f));

    codeEditor.setReadOnly (true);
    // Read-only mode blocks the user's edits, not this call, which replaces the whole document.
    codeEditor.loadContent (processor.getFileManager().getStateAsXmlString (forHost));
    addAndMakeVisible (codeEditor);

    QVDialogArt::styleTitle (titleLabel, 20.0f);
    titleLabel.setText ("XML VIEWER", juce::dontSendNotification);
    addAndMakeVisible (titleLabel);

    QVDialogArt::makeCloseButton (closeButton);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);
}

QVCodeViewerModal::~QVCodeViewerModal()
{
    QVLogger::getInstance()->logDebug ("QVCodeViewModal got destroyed");
    closeButton.removeListener (this);
}

void QVCodeViewerModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVCodeViewerModal::resized()
{
    closeButton.setBounds (7, 7, 46, 36);
    titleLabel.setBounds ((getWidth() - 200) / 2, 7, 200, 36);
    // The 57 is the top offset of 50 plus a 7-pixel bottom margin: a 400 x 300 dialog gives the
    // editor 386 x 243, ending at y = 293.
    codeEditor.setBounds (7, 50, getWidth() - 14, getHeight() - 57);
}

bool QVCodeViewerModal::keyPressed (const juce::KeyPress& key)
{
    // Only the key code is compared, so Shift+Escape closes too. Returning true stops JUCE from
    // offering the key to parent components.
    if (key.getKeyCode() == juce::KeyPress::escapeKey || key.getKeyCode() == juce::KeyPress::F11Key)
    {
        closeSelf();
        return true;
    }

    return false;
}

// The wish for focus is set before the grab, because JUCE otherwise looks for a child component to
// focus instead.
void QVCodeViewerModal::modalShown()
{
    // Escape and F11 reach the viewer only while it has the focus; focus needs a showing
    // component.
    setWantsKeyboardFocus (true);

    if (isShowing())
        grabKeyboardFocus();
}

void QVCodeViewerModal::buttonClicked (juce::Button*)
{
    // Taken before closeSelf and held until the function ends, so it spans the whole close while
    // the button is still delivering its click.
    const auto keepAlive = keepAliveDuringCallback();
    closeSelf();
}

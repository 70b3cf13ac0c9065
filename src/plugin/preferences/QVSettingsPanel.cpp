/*
 * Keeps a column of page buttons in step with the one live page. A click reaches
 * pageButtonClicked, which finds the button switched on; if its name differs from currentPageName,
 * the old page is deleted and showSettingsPage builds the next through the subclass's createPage.
 */
#include "plugin/preferences/QVSettingsPanel.h"

QVSettingsPanel::QVSettingsPanel (Geometry layout)
    : geometry (layout)
{
}

QVSettingsPanel::~QVSettingsPanel()
{
    // Does nothing if the subclass has already deleted the page.
    deletePage();
}

void QVSettingsPanel::deletePage()
{
    currentPage.reset();
}

void QVSettingsPanel::addSettingsPage (const juce::String& title, const juce::Drawable* normal,
                                       const juce::Drawable*, const juce::Drawable*)
{
    auto* button = pageButtons.add (new juce::DrawableButton (title, juce::DrawableButton::ImageAboveTextLabel));
    button->setImages (normal);
    button->setClickingTogglesState (true);
    // The shared radio group switches the other buttons off, so the loop in pageButtonClicked
    // finds the one just chosen.
    button->setRadioGroupId (1);
    button->setWantsKeyboardFocus (false);

    // The only sign of the page shown besides its title: its button's text lights up.
    button->setColour (juce::DrawableButton::textColourId, juce::Colour (0xffa0a0a0));
    button->setColour (juce::DrawableButton::textColourOnId, juce::Colours::white);
    button->onClick = [this] { pageButtonClicked(); };
    addAndMakeVisible (button);
    resized();

    // Shows the first page added; if createPage gave none, the next title gets its turn.
    if (currentPage == nullptr && title != currentPageName)
    {
        currentPageName = title;
        showSettingsPage (title);
    }
}

void QVSettingsPanel::pageButtonClicked()
{
    for (auto* button : pageButtons)
    {
        if (! button->getToggleState())
            continue;

        // The button of the page shown was clicked again: nothing is rebuilt.
        if (button->getName() != currentPageName)
        {
            currentPageName = button->getName();
            deletePage();
            showSettingsPage (currentPageName);
        }

        return;
    }
}

void QVSettingsPanel::showSettingsPage (const juce::String& name)
{
    // The old page goes first: an engine page applies its values before the next is built.
    deletePage();
    // Assigning alone would build the new page before destroying the old one.
    currentPage = createPage (name);

    if (currentPage != nullptr)
        addAndMakeVisible (*currentPage);

    resized();

    // With a notification this would act as a click and run pageButtonClicked.
    if (auto* button = getPageButton (name))
        button->setToggleState (true, juce::dontSendNotification);
}

juce::DrawableButton* QVSettingsPanel::getPageButton (const juce::String& name) const
{
    for (auto* button : pageButtons)
        if (button->getName() == name)
            return button;

    return nullptr;
}

void QVSettingsPanel::resized()
{
    for (int i = 0; i < pageButtons.size(); ++i)
        pageButtons[i]->setBounds (0, geometry.firstButtonY + buttonSize * i, buttonSize, buttonSize);

    // In a panel 570 wide with a reduction of 15 the page gets 570 - 70 - 5 - 15 = 480; jmax holds
    // the width at 0 while the panel has no size yet.
    if (currentPage != nullptr)
        currentPage->setBounds (buttonSize + 5, 0, juce::jmax (0, getWidth() - buttonSize - 5 - geometry.pageWidthReduction),
                                getHeight());
}

void QVSettingsPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff808080));
    g.fillRect (geometry.lineX, 0, 1, getHeight());
}

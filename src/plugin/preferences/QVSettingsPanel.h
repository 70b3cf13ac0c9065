#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A column of square page buttons on the left and the chosen page beside them, as the
// preferences and the per-instrument settings dialogs show it. Only the page shown exists:
// choosing another destroys it (pages that apply their values on destruction rely on that)
// and builds the new one. Subclasses say which page belongs to a name. Message thread only.
class QVSettingsPanel : public juce::Component,
                        public juce::Button::Listener
{
public:
    // Where the buttons start, how much narrower than the space right of them the page is,
    // and where the separating line runs.
    struct Geometry
    {
        int firstButtonY = 0;
        int pageWidthReduction = 0;
        int lineX = 72;
    };

    explicit QVSettingsPanel (Geometry geometry);
    ~QVSettingsPanel() override;

    // Adds a page button showing the icon above its title; the first page added is shown at
    // once. Only the normal picture is used.
    void addSettingsPage (const juce::String& title, const juce::Drawable* normal,
                          const juce::Drawable* over = nullptr, const juce::Drawable* down = nullptr);

    // Replaces the page shown by a new one of that name (none for an unknown name) and
    // switches its button on.
    void showSettingsPage (const juce::String& name);

    juce::Component* getCurrentPage() const noexcept       { return currentPage.get(); }
    const juce::String& getCurrentPageName() const noexcept { return currentPageName; }
    juce::DrawableButton* getPageButton (const juce::String& name) const;
    int getNumPageButtons() const noexcept                  { return pageButtons.size(); }

    // Page buttons act through their click callbacks.
    void buttonClicked (juce::Button*) override {}

    void resized() override;
    void paint (juce::Graphics& g) override;

    static constexpr int buttonSize = 70;

protected:
    virtual std::unique_ptr<juce::Component> createPage (const juce::String& name) = 0;

    // Subclasses call this first in their destructors, so that a page applying its values
    // on destruction still finds everything the subclass holds.
    void deletePage();

private:
    void pageButtonClicked();

    const Geometry geometry;
    juce::String currentPageName;
    std::unique_ptr<juce::Component> currentPage;
    juce::OwnedArray<juce::DrawableButton> pageButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSettingsPanel)
};

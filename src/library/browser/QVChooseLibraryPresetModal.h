#pragma once

#include "loading/QVPresetMenuNode.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;

// "CHOOSE PRESET": the presets of one library, arranged by the library's preset menu when it
// has one (menus open and close with a click, each on its own), else sorted by path. A click
// on a preset opens it with the others as its neighbours and closes the dialog. Message
// thread only.
class QVChooseLibraryPresetModal : public QVModal,
                                   public juce::ListBoxModel
{
public:
    QVChooseLibraryPresetModal (QVScreenOwner& processor, const juce::Array<juce::URL>& presetUrls, const juce::URL& libraryUrl);
    ~QVChooseLibraryPresetModal() override;

    struct Row
    {
        bool isMenu = false;
        int depth = 0;
        juce::String text;
        int presetIndex = -1;       // into the preset files; -1 for a menu
        juce::String menuPath;      // the menu names from the top joined by "/"; empty for a preset
    };

    const juce::Array<Row>& getRows() const noexcept             { return rows; }
    const juce::Array<juce::File>& getPresetFiles() const noexcept  { return presetFiles; }
    bool hasPresetMenu() const noexcept                           { return presetMenuShown; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int) override {}
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getTitleLabel() noexcept     { return title; }
    juce::ListBox& getListBox() noexcept  { return list; }

private:
    void buildRows();
    void addMenuRows (const QVPresetMenuNode& menu, int depth, const juce::String& pathPrefix);
    void openPreset (int presetIndex);

    QVScreenOwner& processor;
    juce::Array<juce::File> presetFiles;
    juce::URL libraryUrl;
    juce::Array<Row> rows;
    bool presetMenuShown = false;
    QVPresetMenuNode root;
    juce::StringArray collapsedMenus;
    QVLabel title { "screenTitle", "CHOOSE PRESET" };
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVChooseLibraryPresetModal)
};

#pragma once

#include "library/database/QVSampleLibraryRecord.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;

// "CHOOSE SAMPLE LIBRARY": the installed libraries a load could mean (the libraries of one
// store product, for instance), one row each; a click opens the library. The dialog stays:
// what the load shows next replaces it, else a click outside closes it. Message thread only.
class QVChooseProductLibraryModal : public QVModal,
                                    public juce::ListBoxModel
{
public:
    QVChooseProductLibraryModal (QVScreenOwner& processor, const juce::Array<QVSampleLibraryRecord>& libraries);
    ~QVChooseProductLibraryModal() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int) override {}
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getTitleLabel() noexcept     { return title; }
    juce::ListBox& getListBox() noexcept  { return list; }

private:
    QVScreenOwner& processor;
    const juce::Array<QVSampleLibraryRecord> libraries;
    QVLabel title { "screenTitle", "CHOOSE SAMPLE LIBRARY" };
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVChooseProductLibraryModal)
};

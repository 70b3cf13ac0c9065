#pragma once

#include "editor/QVSampleEditorMenuBarButton.h"
#include "ui/foundation/QVLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The sequence manager's bar: the title "SEQUENCES" and the "EDIT" menu, whose choice goes
// to every listener. The owner keeps the number of selected sequences current, which names
// and enables the delete item. Message thread only.
class QVSequenceManagerModalMenuBar : public juce::Component,
                                      public juce::Button::Listener
{
public:
    enum MenuItem
    {
        deleteSequences = 102,
        selectAll = 105,
        importMidiFile = 106
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void menuOptionSelected (int itemId) = 0;
    };

    QVSequenceManagerModalMenuBar();
    ~QVSequenceManagerModalMenuBar() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    void setNumSelectedSequences (int count) noexcept  { numSelected = count; }
    int getNumSelectedSequences() const noexcept        { return numSelected; }

    // The EDIT menu as it reads for the current selection.
    juce::PopupMenu buildEditMenu() const;

    // Hands a menu choice to the listeners; 0 (dismissed) included.
    void chooseMenuItem (int itemId);

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getTitleLabel() noexcept                      { return title; }
    QVSampleEditorMenuBarButton& getEditButton() noexcept  { return editButton; }

private:
    QVLabel title { "sequencesTitle", "SEQUENCES" };
    QVSampleEditorMenuBarButton editButton { "EDIT" };
    juce::ImageButton unusedLeftButton, unusedRightButton;
    juce::ListenerList<Listener> listeners;
    int numSelected = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManagerModalMenuBar)
};

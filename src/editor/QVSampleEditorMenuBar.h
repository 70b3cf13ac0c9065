#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVEditorSegmentedControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The strip over each of the preset editor's two lists. The group list's bar shows "GROUPS"
// with the group count, a "Group actions" menu and an "Add group" button; the zone list's bar
// shows the title and subtitle its list sets, five drop-down sections (or one compact "Edit"
// menu when narrow) and the "Map" / "List" switch. The bar changes nothing itself: it reports
// every chosen entry to its listeners as one option value, and enables entries by the counts
// its owner keeps up to date. Message thread only.
class QVSampleEditorMenuBar : public juce::Component,
                              public juce::Button::Listener
{
public:
    enum MenuType
    {
        groupList = 0,
        zoneList = 1
    };

    enum QVSampleEditorMenuBarMenuOptions
    {
        optionAddSample = 1,
        optionDeleteZones = 2,
        optionCopyZones = 3,
        optionPasteZones = 4,
        optionSelectAllZones = 5,
        optionRootNoteFromAudio = 6,
        optionRootNoteFromFileName = 7,
        optionAutoLoopDetection = 8,
        optionRootNoteFromMetadata = 9,
        optionReadLoopFromMetadata = 10,
        optionLoopStartToFileStart = 11,
        optionLoopEndToFileEnd = 12,
        optionMapRootAtTop = 13,
        optionMapRootInMiddle = 14,
        optionMapRootAtBottom = 15,
        optionMapFromFilename = 16,
        optionAutoMapZones = 17,
        optionCloseGaps = 18,
        optionBalanceVolumes = 19,
        optionGenerateInBetweenNotes = 20,
        optionWriteLoopPointsToFiles = 21,
        optionVelocityLayersFromLoudness = 22,
        optionSnapLoopToZeroCrossing = 23,
        optionSuggestCrossfadeLength = 24,
        optionTrimSilence = 25,
        optionCreateTruncatedCopies = 26,
        optionApplyFadeInOut = 27,
        optionBurnCrossfade = 28,
        optionSetLoopFromPercentages = 29,
        optionDistributeEvenly = 30,
        optionStartToFirstTransient = 31,
        optionExtendRangeUpward = 32,
        optionAddSineOscillator = 40,
        optionAddSawOscillator = 41,
        optionAddSquareOscillator = 42,
        optionAddTriangleOscillator = 43,
        optionAddNoiseOscillator = 44,
        optionAddPluckOscillator = 45,
        optionAddWavetableOscillator = 46,
        optionAddHarmonicOscillator = 47,
        optionAddFmOscillator = 48,
        optionAddFormantOscillator = 49,
        optionAddGroup = 101,
        optionDeleteGroups = 102,
        optionCopyGroups = 103,
        optionPasteGroups = 104,
        optionSelectAllGroups = 105,
        optionRenameGroup = 106,
        optionDuplicateGroup = 107,
        optionMergeGroups = 108
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        // An entry or the add-group button was chosen on the bar.
        virtual void sampleEditorMenuOptionSelected (QVSampleEditorMenuBar* bar, MenuType type,
                                                     QVSampleEditorMenuBarMenuOptions option) = 0;

        // The switch changed: 1 "Map", 2 "List".
        virtual void sampleEditorViewModeChanged (QVSampleEditorMenuBar* bar, int mode) = 0;
    };

    explicit QVSampleEditorMenuBar (MenuType type);
    ~QVSampleEditorMenuBar() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Zone bar: re-lays out and repaints only when either text changed.
    void setTitles (const juce::String& newTitle, const juce::String& newSubtitle);

    // Group bar: the number drawn after "GROUPS".
    void setItemCount (int count);

    // Read when a menu opens; nothing is repainted.
    void setSelectionCounts (int selectedItems, int selectedSamples);
    void setClipboardCount (int clipboardItems);

    // The title's width in its font (with the subtitle when asked and present), plus 4.
    int getTitleWidth (bool includeSubtitle) const;

    // Appends one section of the zone menus: 0 all of them (the compact "Edit" menu),
    // 1 Edit, 2 Add, 3 Map, 4 Loop, 5 Process.
    void addMenuItems (juce::PopupMenu& menu, int menuSection) const;

    // The group bar's "Group actions" menu.
    juce::PopupMenu createGroupMenu() const;

    // Shows the menu under the target; a chosen entry goes to every listener.
    void showMenu (juce::PopupMenu& menu, juce::Component& target);

    // Reports a menu result to the listeners; 0 (a dismissed menu) sends nothing.
    void menuResultChosen (int result);

    void buttonClicked (juce::Button* button) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    MenuType getMenuType() const noexcept                 { return menuType; }
    const juce::String& getTitle() const noexcept         { return title; }
    const juce::String& getSubtitle() const noexcept      { return subtitle; }
    int getItemCount() const noexcept                     { return itemCount; }
    bool isShowingSubtitle() const noexcept               { return showSubtitle; }
    int getViewMode() const noexcept                      { return viewMode; }
    juce::Rectangle<int> getTitleArea() const noexcept    { return titleArea; }
    QVEditorButton& getActionsButton() noexcept           { return actionsButton; }
    QVEditorButton& getAddGroupButton() noexcept          { return addGroupButton; }
    QVEditorButton& getSectionButton (int index)          { return *sectionButtons[(size_t) index]; }
    QVEditorSegmentedControl& getViewSwitch() noexcept    { return viewSwitch; }

    // The zone noun of the menus ("Sample", "Oscillator" or "Zone", with "s" unless exactly
    // one item is selected).
    juce::String getZoneNoun() const;

private:
    void addEditItems (juce::PopupMenu& menu) const;
    void addAddItems (juce::PopupMenu& menu) const;
    void addMapItems (juce::PopupMenu& menu) const;
    void addLoopItems (juce::PopupMenu& menu) const;
    void addProcessItems (juce::PopupMenu& menu) const;
    void layoutGroupBar (juce::Rectangle<int> row, int left, int available);
    void layoutZoneBar (juce::Rectangle<int> row, int left, int available);

    juce::ListenerList<Listener> listeners;
    const MenuType menuType;
    juce::String title, subtitle;
    int itemCount = 0;
    juce::Rectangle<int> titleArea;
    QVEditorButton actionsButton;
    std::vector<std::unique_ptr<QVEditorButton>> sectionButtons;
    QVEditorButton addGroupButton { {}, 3, 6 };
    QVEditorSegmentedControl viewSwitch { juce::StringArray { "Map", "List" } };
    bool showSubtitle = true;
    int viewMode = 1;
    int numSelectedItems = 0;
    int numSelectedSamples = 0;
    int numClipboardItems = 0;

    juce::WeakReference<QVSampleEditorMenuBar>::Master masterReference;
    friend class juce::WeakReference<QVSampleEditorMenuBar>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorMenuBar)
};

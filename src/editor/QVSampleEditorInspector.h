#pragma once

#include "editor/inspector/QVSampleEditorPropertyPanel.h"
#include "ui/foundation/QVEditorButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QVSampleEditorRegionEditBar;
class QVSampleEditorSampleDetails;
class QVSampleEditorOscillatorDetails;

// The preset editor's right-hand column: three tabs choose what it edits, the selected zones
// ("Zone", with the zone panels it is lent), the selected groups ("Group") or the `groups`
// element whose values every group inherits ("All groups"). A header names what is edited,
// help text says what to do when nothing is, and the column collapses to a narrow strip of
// vertical tabs. Message thread only.
class QVSampleEditorInspector : public juce::Component
{
public:
    static constexpr int zoneScope = 0, groupScope = 1, allGroupsScope = 2;

    QVSampleEditorInspector (QVSampleEditorRegionEditBar& regionEditBar, QVSampleEditorSampleDetails& sampleDetails,
                             QVSampleEditorOscillatorDetails& oscillatorDetails, juce::Label& selectionNote,
                             juce::UndoManager& undoManager);

    // Called with the new state whenever the column collapses or expands.
    std::function<void (bool)> onCollapsedChanged;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept  { return collapsed; }

    // The group selection changed: the groups, the text naming them and the `groups`
    // element. With no zone selected, selecting a group shows the group scope.
    void setSelectedGroups (const juce::Array<juce::ValueTree>& groups, const juce::String& title, const juce::ValueTree& groupsTree);

    // Shows the panels of the scope and the zone kind, scrolled to the top.
    void updateVisiblePanels();

    // Stacks the visible panels in the scrolling column at their needed heights.
    void layoutContent();

    QVSampleEditorPropertyPanel& getGroupPanel() noexcept      { return groupPanel; }
    QVSampleEditorPropertyPanel& getAllGroupsPanel() noexcept  { return allGroupsPanel; }
    juce::Viewport& getViewport() noexcept                     { return viewport; }
    juce::Component& getContent() noexcept                     { return content; }
    QVEditorButton& getHideButton() noexcept                   { return hideButton; }
    QVEditorButton& getShowButton() noexcept                   { return showButton; }

    // The tab rectangles of the current state, in scope order.
    std::array<juce::Rectangle<int>, 3> getTabBounds() const;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The scope shown (0 zone, 1 group, 2 all groups), the kind of the selected zones (0
    // none, 1 samples, 2 oscillators, 3 both), their count and the text naming them, and
    // the selected groups with theirs. Written by the zone list as the selection changes.
    int scope = zoneScope;
    int zoneKind = 0;
    int zoneCount = 0;
    juce::String zoneTitle;
    juce::Array<juce::ValueTree> selectedGroups;
    juce::String groupTitle;

private:
    void paintEmptyStateText (juce::Graphics& g, const juce::String& text) const;
    void paintHeader (juce::Graphics& g) const;

    QVSampleEditorRegionEditBar& regionEditBar;
    QVSampleEditorSampleDetails& sampleDetails;
    QVSampleEditorOscillatorDetails& oscillatorDetails;
    juce::Label& selectionNote;
    juce::Viewport viewport;
    juce::Component content;
    QVSampleEditorPropertyPanel groupPanel, allGroupsPanel;
    QVEditorButton hideButton { {}, 3, 2 }, showButton { {}, 3, 1 };
    bool collapsed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorInspector)
};

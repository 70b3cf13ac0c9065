#pragma once

#include "ui/foundation/QVEditorTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The inspector at the zone list's right edge: which scope it shows (0 zone, 1 group,
// 2 all groups), what kind of zones are selected (0 none, 1 samples, 2 oscillators,
// 3 mixed), the selected groups with their title, and whether it is collapsed. For now it
// keeps that state and paints its strip; its panels come with the inspector itself.
// Message thread only.
class QVSampleEditorInspector : public juce::Component
{
public:
    QVSampleEditorInspector() = default;

    // Collapses or expands the strip, then calls onCollapsedChanged when the state changed.
    void setCollapsed (bool shouldBeCollapsed)
    {
        if (collapsed == shouldBeCollapsed)
            return;

        collapsed = shouldBeCollapsed;

        if (onCollapsedChanged)
            onCollapsedChanged (collapsed);
    }

    bool isCollapsed() const noexcept  { return collapsed; }

    // Shows the panels of the scope and zone kind.
    void updateVisiblePanels()  { repaint(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (QVThemeColourIds::panelBackground));
        g.setColour (findColour (QVThemeColourIds::separator));
        g.fillRect (0, 0, 1, getHeight());
    }

    std::function<void (bool)> onCollapsedChanged;

    int scope = 0;
    int zoneKind = 0;
    int zoneCount = 0;
    juce::String zoneTitle;
    juce::Array<juce::ValueTree> selectedGroups;
    juce::String groupTitle;

    // The trees the group and all-groups panels edit.
    juce::Array<juce::ValueTree> groupPanelTargets, allGroupsPanelTargets;

private:
    bool collapsed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorInspector)
};

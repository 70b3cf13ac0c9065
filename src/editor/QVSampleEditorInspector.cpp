/*
 * Arranges and paints a tabbed inspector column around panels it partly owns and partly borrows.
 * The public fields scope and zoneKind drive both halves: updateVisiblePanels() turns them into
 * panel visibility, and paintHeader() turns them into the title or help text. A tab click or a new
 * group selection may change scope and then calls updateVisiblePanels(), which ends in
 * layoutContent(). Code that writes the public fields directly has to call updateVisiblePanels()
 * itself, since plain assignments neither restack nor repaint.
 */
#include "editor/QVSampleEditorInspector.h"

#include "editor/QVEditorFonts.h"
#include "editor/panels/QVSampleEditorOscillatorDetails.h"
#include "editor/panels/QVSampleEditorRegionEditBar.h"
#include "editor/panels/QVSampleEditorSampleDetails.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"

namespace
{
    // Indexed by scope, so the order must match zoneScope, groupScope and allGroupsScope.
    const char* const tabNames[] { "Zone", "Group", "All groups" };
}

QVSampleEditorInspector::QVSampleEditorInspector (QVSampleEditorRegionEditBar& editBar, QVSampleEditorSampleDetails& samples,
                                                  QVSampleEditorOscillatorDetails& oscillators, juce::Label& note,
                                                  juce::UndoManager& undoManager)
    : regionEditBar (editBar), sampleDetails (samples), oscillatorDetails (oscillators), selectionNote (note),
      groupPanel (undoManager), allGroupsPanel (undoManager)
{
    // The rows differ per panel, but both panels share one undo manager.
    groupPanel.addGroupRows();
    allGroupsPanel.addAllGroupsRows();

    hideButton.setTooltip ("Hide the inspector");
    // The test keeps a click from reporting a state the column is already in, because
    // setCollapsed() notifies even when nothing changes.
    hideButton.onClick = [this] { if (! collapsed) setCollapsed (true); };
    addAndMakeVisible (hideButton);
    showButton.setTooltip ("Show the inspector");
    showButton.onClick = [this] { if (collapsed) setCollapsed (false); };
    addChildComponent (showButton);

    // The panels are added hidden; updateVisiblePanels() decides which of them appear.
    content.addChildComponent (groupPanel);
    content.addChildComponent (allGroupsPanel);
    // False leaves ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    addAndMakeVisible (viewport);

    for (auto* panel : { static_cast<juce::Component*> (&regionEditBar), static_cast<juce::Component*> (&sampleDetails),
                         static_cast<juce::Component*> (&oscillatorDetails), static_cast<juce::Component*> (&selectionNote) })
        content.addChildComponent (panel);

    // A lent panel that changes its height only needs restacking; calling layoutContent() rather
    // than updateVisiblePanels() leaves the scroll position unreset.
    sampleDetails.onLayoutChanged = [this] { layoutContent(); };
    oscillatorDetails.onLayoutChanged = [this] { layoutContent(); };

    selectionNote.setJustificationType (juce::Justification::topLeft);
    // A scale of 1 stops the label from squeezing its text horizontally to fit.
    selectionNote.setMinimumHorizontalScale (1.0f);
}

void QVSampleEditorInspector::setCollapsed (bool shouldBeCollapsed)
{
    // Set first, because getTabBounds() and paint() choose their layout by this flag.
    collapsed = shouldBeCollapsed;
    viewport.setVisible (! collapsed);
    hideButton.setVisible (! collapsed);
    showButton.setVisible (collapsed);

    // Runs before the layout, so a new width set by the callback is already in place when
    // resized() runs. The explicit resized() covers a callback that leaves the size alone.
    if (onCollapsedChanged)
        onCollapsedChanged (collapsed);

    resized();
    repaint();
}

void QVSampleEditorInspector::setSelectedGroups (const juce::Array<juce::ValueTree>& groups, const juce::String& title,
                                                 const juce::ValueTree& groupsTree)
{
    selectedGroups = groups;
    groupTitle = title;
    groupPanel.setTargets (groups, groupsTree);
    // This panel edits the groups element itself, so that element is its one target.
    allGroupsPanel.setTargets ({ groupsTree }, groupsTree);

    // Leaves the Zone tab only when no zone is selected, so zoneKind must be up to date before
    // this call. The All groups tab stays put, and an emptied selection keeps the Group tab, which
    // then shows its help text.
    if (zoneKind == 0 && ! groups.isEmpty() && scope == zoneScope)
        scope = groupScope;

    updateVisiblePanels();
}

void QVSampleEditorInspector::updateVisiblePanels()
{
    // At most one scope contributes panels. A mixed selection (zoneKind 3) gets the edit bar and
    // the note, but neither detail panel.
    const bool zones = scope == zoneScope;
    regionEditBar.setVisible (zones && zoneKind != 0);
    sampleDetails.setVisible (zones && zoneKind == 1);
    oscillatorDetails.setVisible (zones && zoneKind == 2);
    selectionNote.setVisible (zones && zoneKind == 3);
    groupPanel.setVisible (scope == groupScope && ! selectedGroups.isEmpty());
    allGroupsPanel.setVisible (scope == allGroupsScope);

    // Visibility has to be settled before layoutContent(), which stacks only what isVisible()
    // reports.
    viewport.setViewPosition (0, 0);
    layoutContent();
    repaint();
}

void QVSampleEditorInspector::layoutContent()
{
    // The array order is the stacking order from top to bottom. isVisible() reads each component's
    // own flag, so this also works while the collapsed column hides the viewport.
    struct Item { juce::Component* component; int height; };
    const Item items[] {
        { &regionEditBar, regionEditBar.getContentHeight() },
        { &sampleDetails, sampleDetails.getContentHeight() },
        { &oscillatorDetails, oscillatorDetails.getContentHeight() },
        { &groupPanel, groupPanel.getHeightNeeded() },
        { &allGroupsPanel, allGroupsPanel.getHeightNeeded() },
    };

    // 80 is the note's 72 pixels plus the 8 below it.
    int total = selectionNote.isVisible() ? 80 : 0;

    for (const auto& item : items)
        if (item.component->isVisible())
            total += item.height;

    auto width = viewport.getWidth();

    // Gives up the scroll bar's 10 pixels when the stack is taller than the view: 500 pixels of
    // panels in a view 300 high and 260 wide are laid out 250 wide.
    if (viewport.getHeight() < total)
        width -= viewport.getScrollBarThickness();

    width = juce::jmax (0, width);
    int y = 0;

    for (const auto& item : items)
    {
        if (! item.component->isVisible())
            continue;

        item.component->setBounds (0, y, width, item.height);
        y += item.height;
    }

    // Added even with no panel visible. With a 200 pixel edit bar and the note, the note starts at
    // 208 and the content ends at 288.
    y += 8;

    if (selectionNote.isVisible())
    {
        selectionNote.setBounds (12, y, juce::jmax (0, width - 24), 72);
        y += 72 + 8;
    }

    content.setSize (width, y);
}

//==============================================================================
std::array<juce::Rectangle<int>, 3> QVSampleEditorInspector::getTabBounds() const
{
    // Upright tabs stacked 4 pixels apart in the strip, or adjoining tabs along the top. paint()
    // and mouseDown() both read these, so the clickable areas match the drawn ones.
    if (collapsed)
        return { juce::Rectangle<int> (4, 46, 29, 64), juce::Rectangle<int> (4, 114, 29, 68), juce::Rectangle<int> (4, 186, 29, 92) };

    return { juce::Rectangle<int> (6, 0, 52, 34), juce::Rectangle<int> (58, 0, 60, 34), juce::Rectangle<int> (118, 0, 88, 34) };
}

void QVSampleEditorInspector::resized()
{
    const int w = getWidth(), h = getHeight();
    // Starts below the tabs and header (82 pixels) and right of the 1 pixel separator. It must be
    // sized before layoutContent(), which takes its width from it.
    viewport.setBounds (1, 82, juce::jmax (0, w - 1), juce::jmax (0, h - 82));
    hideButton.setBounds (w - 34, 4, 26, 26);
    showButton.setBounds (6, 6, 26, 26);
    layoutContent();
}

void QVSampleEditorInspector::mouseDown (const juce::MouseEvent& e)
{
    const auto tabs = getTabBounds();

    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        // Right and bottom edges are exclusive, so x = 58 in the expanded row belongs to Group and
        // not to Zone.
        if (! tabs[(size_t) i].contains (e.getPosition()))
            continue;

        // Expanding runs onCollapsedChanged while scope still holds the previous tab. The tab
        // rectangles were copied above, so the switch of layout does not disturb this loop.
        if (collapsed)
            setCollapsed (false);

        // The tab index is the scope value. Clicking the current tab again still scrolls back to
        // the top.
        scope = i;
        updateVisiblePanels();
        return;
    }
}

void QVSampleEditorInspector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (QVThemeColourIds::panelBackground));
    g.setColour (findColour (QVThemeColourIds::separator));
    g.fillRect (0, 0, 1, h);

    const auto tabs = getTabBounds();

    if (collapsed)
    {
        g.setColour (findColour (QVThemeColourIds::border));
        g.fillRect (8, 38, 20, 1);
        g.setFont (makeEditorTextFont (true, 11.0f));

        for (int i = 0; i < 3; ++i)
        {
            const auto tab = tabs[(size_t) i];

            if (i == scope)
            {
                g.setColour (findColour (QVThemeColourIds::selectionBackground));
                g.fillRect (tab);
            }

            // Turned a quarter clockwise about the tab's centre, reading downward.
            const juce::Point<float> centre (18.0f, (float) tab.getY() + (float) tab.getHeight() / 2.0f);
            // Restores the transform after each tab; otherwise the rotations would add up.
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, centre.x, centre.y));
            g.setColour (findColour (i == scope ? QVThemeColourIds::selectionText : QVThemeColourIds::textSecondary));
            // Width and height are swapped because the turn swaps them back: the 29 by 64 Zone tab
            // gets a 64 by 29 text box centred at y = 78.
            g.drawText (tabNames[i], juce::Rectangle<float> ((float) tab.getHeight(), (float) tab.getWidth()).withCentre (centre),
                        juce::Justification::centred, false);
        }

        return;
    }

    g.setColour (findColour (QVThemeColourIds::border));
    // The tabs' bottom row; the accent bar below is painted later and covers it under the current
    // tab.
    g.fillRect (1, 33, juce::jmax (0, w - 1), 1);

    for (int i = 0; i < 3; ++i)
    {
        const auto tab = tabs[(size_t) i];
        const bool current = i == scope;
        g.setFont (current ? makeEditorTextFont (true, 12.0f) : makeEditorTextFont (false, 12.0f));
        g.setColour (findColour (current ? QVThemeColourIds::textPrimary : QVThemeColourIds::textSecondary));
        g.drawText (tabNames[i], tab, juce::Justification::centred, false);

        if (current)
        {
            g.setColour (findColour (QVThemeColourIds::accent));
            g.fillRect (tab.getX(), 32, tab.getWidth(), 2);
        }
    }

    paintHeader (g);
}

void QVSampleEditorInspector::paintHeader (juce::Graphics& g) const
{
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> box;

    // The text box keeps 33 pixels from a height of 82 up and shrinks below that: at 60 it is 60 -
    // 49 = 11 high, with the rule moved to the column's last row.
    if (h >= 82)
    {
        g.setColour (findColour (QVThemeColourIds::border));
        g.fillRect (1, 81, juce::jmax (0, w - 1), 1);
        box = { 13, 41, w - 25, 33 };
    }
    else if (h > 34)
    {
        g.setColour (findColour (QVThemeColourIds::border));
        g.fillRect (1, h - 1, juce::jmax (0, w - 1), 1);
        box = { 13, 41, w - 25, juce::jmax (0, h - 49) };
    }
    else
    {
        box = { 13, 41, w - 25, 0 };
    }

    // A 16 pixel caption, a 2 pixel gap, then the title in what is left: 15 pixels of a full box.
    const auto twoLines = [&g, this] (juce::Rectangle<int> area, const juce::String& first, const juce::String& second)
    {
        g.setColour (findColour (QVThemeColourIds::textMuted));
        g.setFont (makeEditorFont (10.0f));
        g.drawText (first, area.withHeight (16), juce::Justification::bottomLeft, true);
        g.setColour (findColour (QVThemeColourIds::textPrimary));
        g.setFont (makeEditorTextFont (true, 12.0f));
        g.drawText (second, area.withTrimmedTop (16 + 2), juce::Justification::topLeft, true);
    };

    // One group reads "GROUP", three read "3 GROUPS". Past this and the next test only the zone
    // scope remains.
    if (scope == allGroupsScope || (scope == groupScope && ! selectedGroups.isEmpty()))
    {
        const auto first = scope == allGroupsScope ? juce::String ("ALL GROUPS")
                         : (selectedGroups.size() == 1 ? juce::String ("GROUP") : juce::String (selectedGroups.size()) + " GROUPS");
        twoLines (box, first, scope == allGroupsScope ? juce::String ("Defaults for every group") : groupTitle);
        return;
    }

    if (scope == groupScope)
    {
        paintEmptyStateText (g, "Select a group in the list on the left to edit its settings.");
        return;
    }

    if (zoneKind != 0)
    {
        const auto squareColour = zoneKind == 1 ? QVThemeColourIds::sampleZone
                                : (zoneKind == 2 ? QVThemeColourIds::oscillatorZone : QVThemeColourIds::textMuted);
        g.setColour (findColour (squareColour));

        // Too narrow for text, so only the colour square is drawn, centred.
        if (w <= 34)
        {
            g.fillRect (juce::Rectangle<int> (10, 10).withCentre (box.getCentre()));
            return;
        }

        g.fillRect (box.getX(), box.getCentreY() - 5, 10, 10);

        juce::String first;

        if (zoneKind == 1)
            first = zoneCount == 1 ? juce::String ("SAMPLE ZONE") : juce::String (zoneCount) + " SAMPLE ZONES";
        else if (zoneKind == 2)
            first = zoneCount == 1 ? juce::String ("OSCILLATOR ZONE") : juce::String (zoneCount) + " OSCILLATOR ZONES";
        else
            first = juce::String (zoneCount) + " ZONES";

        // Skips the 10 pixel square and an 8 pixel gap.
        twoLines (box.withTrimmedLeft (18), first, zoneTitle);
        return;
    }

    g.setColour (findColour (QVThemeColourIds::textSecondary));
    g.setFont (makeEditorFont (10.0f));
    g.drawText ("NO ZONE SELECTED", box, juce::Justification::centredLeft, true);
    paintEmptyStateText (g, "Select a zone on the map or in the list to edit it here.\n\n"
                            "To add zones, drag audio files onto the map, or use Add > Add Sample.");
}

void QVSampleEditorInspector::paintEmptyStateText (juce::Graphics& g, const juce::String& text) const
{
    g.setColour (findColour (QVThemeColourIds::textMuted));
    g.setFont (makeEditorTextFont (false, 12.0f));
    // Painted behind the viewport, in states where no panel is visible to cover it. The area is at
    // most 120 high and shrinks with the column: 86 at a height of 200, none at 114 or less.
    g.drawFittedText (text, { 24, 114, getWidth() - 48, juce::jlimit (0, 120, getHeight() - 114) },
                      juce::Justification::centredTop, 8, 1.0f);
}

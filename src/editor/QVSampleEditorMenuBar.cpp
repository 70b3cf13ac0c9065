/*
 * Draws the title bar above a list of groups or zones and turns its buttons into menu commands.
 * Each click builds a fresh menu from the stored selection and clipboard counts, shows it
 * asynchronously, and passes the chosen id to the listeners as an option. The layout, rerun by
 * resized() and by a title change, decides whether the zone bar shows five section buttons or one
 * combined Edit button. It also leaves titleArea and showSubtitle behind for paint(), so both must
 * be computed before painting.
 */
#include "editor/QVSampleEditorMenuBar.h"

#include "editor/QVEditorFonts.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"

namespace
{
    // Used for both measuring and painting, so the subtitle and the group count start where the
    // layout expects them.
    int roundedWidth (const juce::Font& font, const juce::String& text)
    {
        return juce::roundToInt (font.getStringWidthFloat (text));
    }

    juce::String shortcut (int keyCode, juce::ModifierKeys modifiers = {})
    {
        return juce::KeyPress (keyCode, modifiers, 0).getTextDescription();
    }

    // Command on macOS, Ctrl on the other desktop platforms.
    const auto commandKey = juce::ModifierKeys::commandModifier;

    // An entry with the text of its key beside it; the key itself is handled by the lists.
    juce::PopupMenu::Item itemWithShortcut (const juce::String& text, int itemId, bool enabled, const juce::String& keyText)
    {
        juce::PopupMenu::Item item (text);
        // The id comes back as the menu's result, where 0 means dismissed, so an option must not
        // have the value 0.
        item.itemID = itemId;
        item.isEnabled = enabled;
        item.shortcutKeyDescription = keyText;
        return item;
    }
}

QVSampleEditorMenuBar::QVSampleEditorMenuBar (MenuType type)
    : menuType (type),
      actionsButton (type == zoneList ? "Edit" : juce::String(), 3, type == zoneList ? 0 : 8)
{
    // A click leaves the keyboard focus with the lists: Return typed into a dialog that a
    // menu opened (a group's rename) never clicks the button again.
    actionsButton.setWantsKeyboardFocus (false);
    addGroupButton.setWantsKeyboardFocus (false);

    // The group bar needs only these two buttons. The early return leaves sectionButtons empty and
    // the view switch out of the component tree.
    if (menuType == groupList)
    {
        actionsButton.setTooltip ("Group actions");
        // Menu buttons open on the press; the add button, which acts directly, keeps the default
        // of firing on release.
        actionsButton.setTriggeredOnMouseDown (true);
        addGroupButton.setTooltip ("Add group");

        for (auto* button : { &actionsButton, &addGroupButton })
        {
            button->addListener (this);
            addAndMakeVisible (*button);
        }

        return;
    }

    actionsButton.hasDropDownArrow = true;
    actionsButton.setTriggeredOnMouseDown (true);
    actionsButton.addListener (this);
    addAndMakeVisible (actionsButton);

    // The order is a contract with addMenuItems(): the button at index i opens section i + 1, so
    // "Edit" is case 1 and "Process" case 5.
    for (const auto* text : { "Edit", "Add", "Map", "Loop", "Process" })
    {
        auto button = std::make_unique<QVEditorButton> (text, 3, 0);
        button->hasDropDownArrow = true;
        button->padding = 7;
        button->setTriggeredOnMouseDown (true);
        button->setWantsKeyboardFocus (false);
        button->addListener (this);
        addAndMakeVisible (*button);
        // Held by pointer, so growth of the vector never moves a button that is already a child
        // component and has a listener attached.
        sectionButtons.push_back (std::move (button));
    }

    viewSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    viewSwitch.onSelectionChanged = [this] (int index)
    {
        // Converts the switch's index, counted from 0, to the view modes 1 and 2 before the
        // listeners hear of it.
        viewMode = index == 0 ? 1 : 2;
        listeners.call ([this] (Listener& l) { l.sampleEditorViewModeChanged (this, viewMode); });
    };
    addAndMakeVisible (viewSwitch);
}

QVSampleEditorMenuBar::~QVSampleEditorMenuBar()
{
    // A zone bar never registered with addGroupButton; removing an absent listener does nothing,
    // so both kinds of bar share this path.
    actionsButton.removeListener (this);
    addGroupButton.removeListener (this);

    for (auto& button : sectionButtons)
        button->removeListener (this);

    // A menu still open when the bar goes answers later through a weak reference: it must
    // find the bar gone, not its freed memory.
    masterReference.clear();
}

//==============================================================================
void QVSampleEditorMenuBar::setTitles (const juce::String& newTitle, const juce::String& newSubtitle)
{
    // Skips a needless layout when neither text changes.
    if (newTitle == title && newSubtitle == subtitle)
        return;

    title = newTitle;
    subtitle = newSubtitle;
    // The text widths decide which buttons fit, so a new title needs a full layout and not just a
    // repaint.
    resized();
    repaint();
}

void QVSampleEditorMenuBar::setItemCount (int count)
{
    if (count == itemCount)
        return;

    // Repainting is enough: the count is drawn inside titleArea and no button's place depends on
    // it.
    itemCount = count;
    repaint();
}

void QVSampleEditorMenuBar::setSelectionCounts (int selectedItems, int selectedSamples)
{
    // Nothing is repainted, as these counts are read only while a menu is being built. A menu that
    // is already open keeps the state it was opened with.
    numSelectedItems = selectedItems;
    numSelectedSamples = selectedSamples;
}

void QVSampleEditorMenuBar::setClipboardCount (int clipboardItems)
{
    numClipboardItems = clipboardItems;
}

int QVSampleEditorMenuBar::getTitleWidth (bool includeSubtitle) const
{
    // The fonts and the 8 pixel gap must match those in paint(), or the subtitle is cut short.
    // With a title of 80 and a subtitle of 50 pixels the result is 80 + 8 + 50 + 4 = 142, the 4
    // being slack.
    auto width = roundedWidth (makeEditorTextFont (true, 13.0f), title);

    if (includeSubtitle && subtitle.isNotEmpty())
        width += 8 + roundedWidth (makeEditorTextFont (false, 11.0f), subtitle);

    return width + 4;
}

//==============================================================================
juce::String QVSampleEditorMenuBar::getZoneNoun() const
{
    // Equal counts mean that only samples are selected, and no samples means only oscillators.
    // Three items with one sample give "Zones", two items without samples "Oscillators". An empty
    // selection has equal counts of 0 and so reads "Samples".
    juce::String noun = numSelectedItems == numSelectedSamples ? "Sample"
                      : numSelectedSamples == 0                ? "Oscillator"
                                                               : "Zone";
    return numSelectedItems == 1 ? noun : noun + "s";
}

void QVSampleEditorMenuBar::addEditItems (juce::PopupMenu& menu) const
{
    const auto noun = getZoneNoun();
    // Copy and Delete depend on the selection, Paste on the clipboard, and Select All is available
    // throughout.
    menu.addItem (itemWithShortcut ("Copy " + noun, optionCopyZones, numSelectedItems > 0, shortcut ('c', commandKey)));
    menu.addItem (itemWithShortcut ("Paste " + noun, optionPasteZones, numClipboardItems > 0, shortcut ('v', commandKey)));
    menu.addItem (itemWithShortcut ("Delete " + noun + "...", optionDeleteZones, numSelectedItems > 0,
                                    shortcut (juce::KeyPress::backspaceKey)));
    menu.addSeparator();
    menu.addItem (itemWithShortcut ("Select All", optionSelectAllZones, true, shortcut ('a', commandKey)));
}

void QVSampleEditorMenuBar::addAddItems (juce::PopupMenu& menu) const
{
    // Adding needs no selection, so nothing in this section is ever disabled.
    menu.addItem (optionAddSample, "Add Sample");

    juce::PopupMenu oscillators;
    oscillators.addItem (optionAddSineOscillator, "Sine");
    oscillators.addItem (optionAddSawOscillator, "Saw");
    oscillators.addItem (optionAddSquareOscillator, "Square");
    oscillators.addItem (optionAddTriangleOscillator, "Triangle");
    oscillators.addItem (optionAddNoiseOscillator, "White Noise");
    oscillators.addSeparator();
    oscillators.addItem (optionAddPluckOscillator, "Pluck");
    oscillators.addItem (optionAddWavetableOscillator, "Wavetable");
    oscillators.addItem (optionAddHarmonicOscillator, "Harmonic");
    oscillators.addItem (optionAddFormantOscillator, "Formant (Vowel)");
    oscillators.addItem (optionAddFmOscillator, "FM (6-Operator)");
    // Comes after the entries because addSubMenu() takes the menu by value; anything added to it
    // later would be lost.
    menu.addSubMenu ("Add Oscillator", oscillators);
}

void QVSampleEditorMenuBar::addMapItems (juce::PopupMenu& menu) const
{
    // Root notes and file names need samples, while key ranges can be mapped for any zone. With
    // three oscillators selected, Map Notes is enabled and Set Root Note is not.
    const auto anySample = numSelectedSamples > 0;
    const auto anyItem = numSelectedItems > 0;

    juce::PopupMenu rootNote;
    rootNote.addItem (optionRootNoteFromAudio, "Using Audio Detection", anySample);
    rootNote.addItem (optionRootNoteFromMetadata, "From Audio File Metadata", anySample);
    rootNote.addItem (optionRootNoteFromFileName, "From Audio File Name", anySample);
    menu.addSubMenu ("Set Root Note", rootNote, anySample);

    juce::PopupMenu mapNotes;
    mapNotes.addItem (optionMapRootAtTop, "Using Current Root Notes (Root At Top Of Range)", anyItem);
    mapNotes.addItem (optionMapRootInMiddle, "Using Current Root Notes (Root In Middle Of Range)", anyItem);
    mapNotes.addItem (optionMapRootAtBottom, "Using Current Root Notes (Root At Bottom Of Range)", anyItem);
    mapNotes.addItem (optionCloseGaps, "Close Gaps (Using Current Ranges)", anyItem);
    // Spreading zones out takes at least two, of either kind.
    mapNotes.addItem (optionDistributeEvenly, "Distribute Evenly Across Range...", numSelectedItems > 1);
    menu.addSubMenu ("Map Notes", mapNotes, anyItem);

    menu.addItem (optionMapFromFilename, "Map From Filename...", anySample);
    // Layers come from comparing samples, so this counts samples only: one sample and two
    // oscillators enable Distribute Evenly but not this.
    menu.addItem (optionVelocityLayersFromLoudness, "Set Velocity Layer From Audio Loudness", numSelectedSamples > 1);
}

void QVSampleEditorMenuBar::addLoopItems (juce::PopupMenu& menu) const
{
    // One condition serves the whole section: a selection of oscillators alone disables each
    // entry.
    const auto anySample = numSelectedSamples > 0;
    menu.addItem (optionAutoLoopDetection, "Auto Loop Detection", anySample);
    menu.addItem (optionReadLoopFromMetadata, "Read Loop Audio File Metadata", anySample);
    menu.addItem (optionLoopStartToFileStart, "Set Loop Start To Audio File Start", anySample);
    menu.addItem (optionLoopEndToFileEnd, "Set Loop End To Audio File End", anySample);
    menu.addItem (optionWriteLoopPointsToFiles, "Write Loop Points To Audio Files", anySample);
    menu.addItem (optionSnapLoopToZeroCrossing, "Snap Loop Points To Zero Crossing", anySample);
    menu.addItem (optionSuggestCrossfadeLength, "Auto-Suggest Crossfade Length", anySample);
    menu.addItem (optionBurnCrossfade, "Burn Crossfade Into Samples...", anySample);
    menu.addItem (optionSetLoopFromPercentages, "Set Loop From Percentages...", anySample);
}

void QVSampleEditorMenuBar::addProcessItems (juce::PopupMenu& menu) const
{
    const auto anySample = numSelectedSamples > 0;
    menu.addItem (optionBalanceVolumes, "Balance Volumes To -12dB", anySample);
    menu.addItem (optionStartToFirstTransient, "Set Start To First Transient", anySample);
    menu.addItem (optionTrimSilence, "Trim Silence", anySample);
    menu.addItem (optionCreateTruncatedCopies, "Create Truncated Copies...", anySample);
    menu.addItem (optionApplyFadeInOut, "Apply Fade In/Out", anySample);
    menu.addSeparator();

    juce::PopupMenu experimental;
    // In-between notes need two samples to lie between; extending a range needs just one.
    experimental.addItem (optionGenerateInBetweenNotes, "Generate In-Between Notes...", numSelectedSamples > 1);
    experimental.addItem (optionExtendRangeUpward, "Extend Range Upward...", anySample);
    menu.addSubMenu ("Experimental", experimental, numSelectedItems > 0);
}

void QVSampleEditorMenuBar::addMenuItems (juce::PopupMenu& menu, int menuSection) const
{
    // Section 0 is the combined menu of the narrow bar, and 1 to 5 are the section buttons. Any
    // other number leaves the menu empty.
    switch (menuSection)
    {
        case 0:
        {
            addAddItems (menu);
            menu.addSeparator();
            addEditItems (menu);
            menu.addSeparator();
            addMapItems (menu);

            // Loop becomes a sub-menu here, while the other sections are added inline. It is
            // greyed out as a whole without a selected sample.
            juce::PopupMenu loop;
            addLoopItems (loop);
            menu.addSubMenu ("Loop", loop, numSelectedSamples > 0);
            menu.addSeparator();

            addProcessItems (menu);
            break;
        }
        case 1: addEditItems (menu); break;
        case 2: addAddItems (menu); break;
        case 3: addMapItems (menu); break;
        case 4: addLoopItems (menu); break;
        case 5: addProcessItems (menu); break;
        default: break;
    }
}

juce::PopupMenu QVSampleEditorMenuBar::createGroupMenu() const
{
    // In a group bar the selected items are groups. Copy and Delete are worded by the selection
    // and Paste by the clipboard: one selected and three copied give "Copy Group" and "Paste
    // Groups". A count of 0 takes the plural.
    const auto noun = juce::String (numSelectedItems == 1 ? "Group" : "Groups");
    const auto pasteNoun = juce::String (numClipboardItems == 1 ? "Group" : "Groups");

    juce::PopupMenu menu;
    menu.addItem (optionAddGroup, "Add Group");
    // Rename and Duplicate act on exactly one group, Merge on two or more.
    menu.addItem (optionRenameGroup, "Rename...", numSelectedItems == 1);
    menu.addItem (optionDuplicateGroup, "Duplicate", numSelectedItems == 1);
    menu.addItem (optionMergeGroups, "Merge Groups...", numSelectedItems > 1);
    menu.addItem (itemWithShortcut ("Copy " + noun, optionCopyGroups, numSelectedItems > 0, shortcut ('c', commandKey)));
    menu.addItem (itemWithShortcut ("Paste " + pasteNoun, optionPasteGroups, numClipboardItems > 0, shortcut ('v', commandKey)));
    menu.addItem (itemWithShortcut ("Delete " + noun + "...", optionDeleteGroups, numSelectedItems > 0,
                                    shortcut (juce::KeyPress::backspaceKey)));
    menu.addSeparator();
    menu.addItem (itemWithShortcut ("Select All", optionSelectAllGroups, true, shortcut ('a', commandKey)));
    return menu;
}

void QVSampleEditorMenuBar::showMenu (juce::PopupMenu& menu, juce::Component& target)
{
    // The bar may be gone by the time the user picks an entry.
    juce::WeakReference<QVSampleEditorMenuBar> weakThis (this);

    // Sub-menus have no target to take their colours from: they follow the menu's look,
    // which must be the editor's current theme rather than the player's.
    menu.setLookAndFeel (&target.getLookAndFeel());
    // Returns at once, before the user has picked anything. The menu built in buttonClicked() is a
    // local that is gone by then, so the callback must use only what it captured.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [weakThis] (int result)
                        {
                            if (auto* bar = weakThis.get())
                                bar->menuResultChosen (result);
                        });
}

void QVSampleEditorMenuBar::menuResultChosen (int result)
{
    // The menu was dismissed without a choice.
    if (result == 0)
        return;

    // The entries' ids are the enum's own values, so the cast is enough. Listeners also get
    // menuType, which tells a group bar from a zone bar.
    const auto option = (QVSampleEditorMenuBarMenuOptions) result;
    listeners.call ([this, option] (Listener& l) { l.sampleEditorMenuOptionSelected (this, menuType, option); });
}

void QVSampleEditorMenuBar::buttonClicked (juce::Button* button)
{
    if (button == &addGroupButton)
    {
        // Takes the same route as the menu's Add Group entry, so listeners cannot tell the two
        // apart.
        menuResultChosen (optionAddGroup);
        return;
    }

    juce::PopupMenu menu;

    if (button == &actionsButton)
    {
        if (menuType == groupList)
            menu = createGroupMenu();
        else
            addMenuItems (menu, 0);

        showMenu (menu, *button);
        return;
    }

    for (size_t i = 0; i < sectionButtons.size(); ++i)
    {
        if (sectionButtons[i].get() == button)
        {
            // Section 0 is taken by the combined menu, hence the offset of 1.
            addMenuItems (menu, (int) i + 1);
            showMenu (menu, *button);
            return;
        }
    }
}

//==============================================================================
void QVSampleEditorMenuBar::resized()
{
    const auto bounds = getLocalBounds();
    // Insets of 12 on the left and 8 on the right: a bar 300 wide runs from 12 to 292 and leaves
    // 280. At a width of 20 or less nothing is left, and the layouts get 0 rather than a negative
    // number.
    const auto left = bounds.getX() + 12;
    auto right = bounds.getX() + 8 + juce::jmax (0, bounds.getWidth() - 16);
    auto available = right - left;

    if (available <= 0)
    {
        available = 0;
        right = left;
    }

    // The bottom pixel row is kept for the border line drawn in paint().
    const auto row = bounds.withHeight (juce::jmax (0, bounds.getHeight() - 1));

    if (menuType == groupList)
        layoutGroupBar (row, left, available);
    else
        layoutZoneBar (row, left, available);
}

void QVSampleEditorMenuBar::layoutGroupBar (juce::Rectangle<int> row, int left, int available)
{
    const auto right = left + available;
    const auto y = row.getY() + (row.getHeight() - 26) / 2;

    // The actions button sits at the right end with the add button to its left: for 280 pixels
    // from x = 12 they start at 266 and 240. Each keeps its 26 pixels when space runs out and is
    // centred on what remains, sticking out on both sides.
    actionsButton.setBounds (available >= 26 ? right - 26 : left + (available - 26) / 2, y, 26, 26);

    const auto rest = juce::jmax (available - 26, 0);
    addGroupButton.setBounds (rest >= 26 ? right - 52 : left + (rest - 26) / 2, y, 26, 26);

    // The title gets what both buttons leave, 228 pixels in that example, and nothing once they
    // use up the space.
    titleArea = { left, row.getY(), juce::jmax (rest - 26, 0), row.getHeight() };
}

void QVSampleEditorMenuBar::layoutZoneBar (juce::Rectangle<int> row, int left, int available)
{
    const auto right = left + available;

    const auto switchWidth = viewSwitch.getIdealWidth();
    // The switch is placed first and so has priority over title and buttons. If it does not fit,
    // it keeps its ideal width and is centred on the smaller slot.
    const auto slot = juce::jmin (switchWidth, available);
    viewSwitch.setBounds (right - slot + (slot - switchWidth) / 2, row.getY() + (row.getHeight() - 28) / 2, switchWidth, 28);

    const auto rest = available - slot;
    // Keeps 8 pixels clear between the buttons and the switch.
    const auto space = rest >= 8 ? rest - 8 : 0;

    auto sum = 0;

    // Measured from ideal widths and not from current bounds, so the result does not depend on the
    // previous layout.
    for (auto& button : sectionButtons)
        sum += button->getIdealWidth();

    const auto actionsWidth = actionsButton.getIdealWidth();
    const auto withSubtitle = getTitleWidth (true);
    const auto withoutSubtitle = getTitleWidth (false);

    bool textMode = true;

    // Tries the richest layout first, with 6 pixels between title and buttons. For a space of 400,
    // sections of 300, and a title of 120 with its subtitle or 70 without, 426 is too wide but 376
    // fits: the subtitle goes and the sections stay. Failing both, the single Edit button replaces
    // the sections, and the subtitle returns if it fits beside that.
    if (withSubtitle + sum + 6 <= space)
    {
        showSubtitle = true;
    }
    else if (withoutSubtitle + sum + 6 <= space)
    {
        showSubtitle = false;
    }
    else
    {
        textMode = false;
        showSubtitle = withSubtitle + actionsWidth + 6 <= space;
    }

    // Exactly one of the two button sets is visible; the hidden set keeps its old bounds.
    for (auto& button : sectionButtons)
        button->setVisible (textMode);

    actionsButton.setVisible (! textMode);

    const auto buttonsWidth = textMode ? sum : actionsWidth;
    // Buttons take precedence over the title. With 100 pixels, a 50 pixel button and a title of
    // 70, the title is cut to 50.
    const auto titleWidth = juce::jlimit (0, juce::jmax (0, space - buttonsWidth), getTitleWidth (showSubtitle));
    titleArea = { left, row.getY(), titleWidth, row.getHeight() };

    auto remaining = space - titleWidth;
    // The gap is the first thing to give way: in that case nothing remains of it and the button
    // still gets its full 50.
    const auto gap = juce::jmin (6, remaining);
    auto x = left + titleWidth + gap;
    remaining -= gap;

    // Advances x and remaining by reference, so the order of the calls is the order from left to
    // right. A button with too small a slot keeps its ideal width and is centred on the slot.
    const auto place = [&] (QVEditorButton& button)
    {
        const auto ideal = button.getIdealWidth();
        const auto buttonSlot = juce::jmax (0, juce::jmin (ideal, remaining));
        button.setBounds (x + (buttonSlot - ideal) / 2, row.getY() + (row.getHeight() - 26) / 2, ideal, 26);
        x += buttonSlot;
        remaining -= buttonSlot;
    };

    if (textMode)
        for (auto& button : sectionButtons)
            place (*button);
    else
        place (actionsButton);
}

void QVSampleEditorMenuBar::paint (juce::Graphics& g)
{
    // Drawn for both kinds of bar, across the full width and ignoring the insets.
    if (getHeight() > 0)
    {
        g.setColour (findColour (QVThemeColourIds::border));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    // The group bar shows a fixed caption; title and subtitle are not drawn here.
    if (menuType == groupList)
    {
        const auto labelFont = makeEditorFont (11.0f);
        g.setFont (labelFont);
        g.setColour (findColour (QVThemeColourIds::textSecondary));
        g.drawText ("GROUPS", titleArea, juce::Justification::centredLeft, false);

        // An empty list shows the caption alone.
        if (itemCount > 0)
        {
            // Starts 6 pixels after the caption as measured in the caption's own font. The width
            // is clamped to 0 when titleArea ends before that point.
            const auto start = titleArea.getX() + roundedWidth (labelFont, "GROUPS") + 6;
            g.setFont (makeEditorTextFont (false, 11.0f));
            g.setColour (findColour (QVThemeColourIds::textMuted));
            g.drawText (juce::String (itemCount),
                        juce::Rectangle<int> (start, titleArea.getY(), juce::jmax (0, titleArea.getRight() - start), titleArea.getHeight()),
                        juce::Justification::centredLeft, false);
        }

        return;
    }

    const auto titleFont = makeEditorTextFont (true, 13.0f);
    g.setFont (titleFont);
    g.setColour (findColour (QVThemeColourIds::textPrimary));
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);

    // showSubtitle is the layout's decision; the second test skips a subtitle that has no text.
    if (showSubtitle && subtitle.isNotEmpty())
    {
        // Uses the title's full width even if the title was cut short. The start then lies beyond
        // titleArea and the subtitle gets no width, so the two never overlap.
        const auto start = titleArea.getX() + roundedWidth (titleFont, title) + 8;
        g.setFont (makeEditorTextFont (false, 11.0f));
        g.setColour (findColour (QVThemeColourIds::textMuted));
        g.drawText (subtitle,
                    juce::Rectangle<int> (start, titleArea.getY(), juce::jmax (0, titleArea.getRight() - start), titleArea.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

/*
 * Shows properties of several value trees as one column of rows and writes edits back to all of
 * those trees. The builders append fields in display order, and setting the targets fills the rows
 * from the trees. Sliders, buttons and text rows then lead to one of two changes, writing a value
 * or dropping it, and both go through the undo manager and end by refreshing the row. Property
 * changes heard from the watched tree refresh the whole column. A field's kind decides which
 * component type its pointer is cast to, so the two must match.
 */
#include "editor/inspector/QVSampleEditorPropertyPanel.h"

#include "editor/QVEditorFonts.h"
#include "editor/inspector/QVInspectorTextRow.h"
#include "editor/inspector/QVValueInheritance.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVDualTextButton.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVNumericInput.h"

namespace id = QVIdentifiers;

namespace
{
    // Leaves 2 pixels above and below the 24-pixel field of a text row.
    constexpr int rowHeight = 28;

    using Range = juce::NormalisableRange<double>;
}

QVSampleEditorPropertyPanel::QVSampleEditorPropertyPanel (juce::UndoManager& undo)
    : undoManager (undo)
{
}

QVSampleEditorPropertyPanel::~QVSampleEditorPropertyPanel()
{
    watchedTree.removeListener (this);
}

//==============================================================================
QVSampleEditorPropertyPanel::Field& QVSampleEditorPropertyPanel::addField (int kind, const juce::String& section, const juce::String& label,
                                                                            std::vector<juce::Identifier> identifiers,
                                                                            const juce::var& defaultValue, bool inherits)
{
    // Fields are allocated one by one so that their addresses hold while the vector grows: the
    // returned reference, the text callback and the open menus all rely on that.
    auto field = std::make_unique<Field>();
    field->kind = kind;
    field->section = section;
    field->label = label;
    field->identifiers = std::move (identifiers);
    field->defaultValue = defaultValue;
    field->inherits = inherits;
    fields.push_back (std::move (field));
    return *fields.back();
}

QVSampleEditorPropertyPanel::Field& QVSampleEditorPropertyPanel::addNumber (const juce::String& section, const juce::String& label,
                                                                             std::vector<juce::Identifier> identifiers, Range range,
                                                                             const juce::String& suffix, double defaultValue, int decimals,
                                                                             int barStyle, bool inherits)
{
    auto& field = addField (number, section, label, std::move (identifiers), defaultValue, inherits);
    auto input = std::make_unique<QVNumericInput>();
    input->getLabel().setText (label, juce::dontSendNotification);
    input->setDisplayStyle (QVNumericInput::inspector);
    input->setNormalisableRange (range);
    input->getSlider().setNumDecimalPlacesToDisplay (decimals);
    input->setTextValueSuffix (suffix);
    input->setValueBarMode (barStyle);
    // Edits arrive through this listener. The field's default is not put into the slider here; the
    // row first shows a value when it is refreshed with targets.
    input->addSliderListener (this);
    addAndMakeVisible (*input);
    field.component = std::move (input);
    return field;
}

void QVSampleEditorPropertyPanel::attachRowButton (Field& field, bool withMenuArrow)
{
    // Choice and toggle rows share this button, and only its texts show the value. It is not a
    // JUCE toggle button, so the on or off state is read from the targets at each click.
    auto button = std::make_unique<QVDualTextButton>();
    button->setDisplayMode (QVDualTextButton::inspectorRow);
    button->setMainText (field.label);
    button->setHasDropDownArrow (withMenuArrow);
    button->addListener (this);
    addAndMakeVisible (*button);
    field.component = std::move (button);
}

QVSampleEditorPropertyPanel::Field& QVSampleEditorPropertyPanel::addChoice (const juce::String& section, const juce::String& label,
                                                                             const juce::Identifier& identifier, const juce::StringArray& values,
                                                                             const juce::StringArray& displayNames, const juce::String& defaultValue)
{
    auto& field = addField (choice, section, label, { identifier }, defaultValue, true);
    // The two lists run in parallel: the entry at an index in one is the stored text, and the
    // entry at the same index in the other is what the user sees. They must keep the same length
    // and order.
    field.values = values;
    field.displayNames = displayNames;
    attachRowButton (field, true);
    return field;
}

QVSampleEditorPropertyPanel::Field& QVSampleEditorPropertyPanel::addToggle (const juce::String& section, const juce::String& label,
                                                                             const juce::Identifier& identifier, bool inherits)
{
    auto& field = addField (toggle, section, label, { identifier }, true, inherits);
    attachRowButton (field, false);
    return field;
}

QVSampleEditorPropertyPanel::Field& QVSampleEditorPropertyPanel::addText (const juce::String& section, const juce::String& label,
                                                                           const juce::Identifier& identifier, bool inherits)
{
    auto& field = addField (text, section, label, { identifier }, juce::String(), inherits);
    auto row = std::make_unique<QVInspectorTextRow> (label);
    // The field owns the row that holds this callback, so the captured pointer lives as long as
    // the callback can be called by the row.
    row->onCommit = [this, f = &field] (const juce::String& committed) { onTextCommitted (*f, committed); };
    addAndMakeVisible (*row);
    field.component = std::move (row);
    return field;
}

//==============================================================================
namespace
{
    // The rows both levels share, after their own first section.
    void addSharedRows (QVSampleEditorPropertyPanel& panel, bool withGroupOnlyRows)
    {
        // Rows of one section have to be added one after the other, since a change of title starts
        // a new section. A row added later under an earlier title would get a second header of the
        // same name.
        panel.addNumber ("Zone defaults", "Velocity", { id::ampVelTrack }, Range (0.0, 1.0, 0.01), {}, 1.0, 2, 1, true);
        panel.addNumber ("Zone defaults", "Key tracking", { id::pitchKeyTrack }, Range (0.0, 1.0, 0.01), {}, 1.0, 2, 1, true);
        panel.addToggle ("Amp envelope", "Envelope", id::ampEnvEnabled, true);
        panel.addNumber ("Amp envelope", "Attack", { id::attack }, Range (0.0, 30.0, 0.001), " s", 0.0, 3, 0, true);
        panel.addNumber ("Amp envelope", "Decay", { id::decay }, Range (0.0, 30.0, 0.001), " s", 0.0, 3, 0, true);
        panel.addNumber ("Amp envelope", "Sustain", { id::sustain }, Range (0.0, 1.0, 0.001), {}, 1.0, 3, 1, true);
        panel.addNumber ("Amp envelope", "Release", { id::release }, Range (0.0, 30.0, 0.001), " s", 0.5, 3, 0, true);

        if (withGroupOnlyRows)
        {
            panel.addChoice ("Round robin", "Mode", id::seqMode, { "always", "round_robin", "random", "true_random" },
                             { "Off", "Round robin", "Random", "True random" }, "always");
            panel.addNumber ("Round robin", "Length", { id::seqLength }, Range (0.0, 64.0, 1.0), {}, 0.0, 0, 0, true);
            panel.addChoice ("Trigger & tags", "Trigger", id::trigger, { "attack", "release", "first", "legato" },
                             { "Note on", "Note off", "First note", "Legato" }, "attack");
            panel.addText ("Trigger & tags", "Tags", id::tags, true);
            panel.addText ("Trigger & tags", "Silenced by", id::silencedByTags, true);
            panel.addChoice ("Trigger & tags", "Silencing", id::silencingMode, { "fast", "normal" }, { "Fast", "Normal" }, "fast");
        }

        panel.addNumber ("Glide", "Time", { id::glideTime }, Range (0.0, 10.0, 0.001), " s", 0.0, 3, 0, true);
        panel.addChoice ("Glide", "Mode", id::glideMode, { "always", "legato", "off" }, { "Always", "Legato", "Off" }, "legato");
    }

    void addLevelRows (QVSampleEditorPropertyPanel& panel, const juce::String& section, const juce::Identifier& volume,
                       const juce::Identifier& pan, const juce::Identifier& tuning)
    {
        // The volume row has two identifiers: the level's own is read first, then the plain one,
        // and a tree that holds neither is written with the plain one. The kind is switched after
        // building, which works because number and decibel rows use the same component; it makes
        // the value be read and written as decibel text.
        panel.addNumber (section, "Volume", { volume, id::volume }, Range (-60.0, 12.0, 0.01), " dB", 1.0, 2, 1, false).kind
            = QVSampleEditorPropertyPanel::decibels;
        panel.addNumber (section, "Pan offset", { pan }, Range (-100.0, 100.0, 1.0), {}, 0.0, 0, 2, false);
        panel.addNumber (section, "Tuning offset", { tuning }, Range (-36.0, 36.0, 0.01), " st", 0.0, 2, 2, false);
    }
}

void QVSampleEditorPropertyPanel::addGroupRows()
{
    addText ("Group", "Name", id::name, false);
    addToggle ("Group", "Enabled", id::enabled, false);
    // Uses the same title as the two rows above, so all five end up under one header.
    addLevelRows (*this, "Group", id::groupVolume, id::groupPan, id::groupTuning);
    addSharedRows (*this, true);
}

void QVSampleEditorPropertyPanel::addAllGroupsRows()
{
    addLevelRows (*this, "Instrument", id::globalVolume, id::globalPan, id::globalTuning);
    addSharedRows (*this, false);
}

//==============================================================================
void QVSampleEditorPropertyPanel::setTargets (const juce::Array<juce::ValueTree>& trees, const juce::ValueTree& watched)
{
    targets = trees;

    // Trees compare equal when they refer to the same node, so passing the same one again keeps
    // the listener as it is. The refresh below still has to run, because the targets may be
    // different.
    if (watched != watchedTree)
    {
        watchedTree.removeListener (this);
        watchedTree = watched;
        watchedTree.addListener (this);
    }

    refreshAllFields();
}

void QVSampleEditorPropertyPanel::refreshAllFields()
{
    for (auto& field : fields)
        refreshField (*field);
}

juce::var QVSampleEditorPropertyPanel::getFieldValue (const juce::ValueTree& tree, const Field& field) const
{
    // The order of the identifiers is their priority: the first one the tree holds wins, and the
    // others are ignored even if they are present.
    for (const auto& identifier : field.identifiers)
        if (const auto* value = tree.getPropertyPointer (identifier))
            return *value;

    if (field.inherits && ! field.identifiers.empty())
        return getInheritedValue (tree, field.identifiers.front(), field.defaultValue);

    return field.defaultValue;
}

void QVSampleEditorPropertyPanel::refreshField (Field& field)
{
    // Without targets there is nothing to show, so the row keeps what it last displayed.
    if (targets.isEmpty())
        return;

    const auto& first = targets.getReference (0);
    const auto value = getFieldValue (first, field);
    bool mixed = false;

    // Effective values are compared, not stored ones: a target that holds 0.5 itself and one that
    // inherits 0.5 are not mixed. One difference is enough to stop.
    for (int i = 1; i < targets.size() && ! mixed; ++i)
        mixed = getFieldValue (targets.getReference (i), field) != value;

    // Only the first target decides the source. It stays "own" for a row that does not inherit,
    // even when the value shown is the default.
    int source = QVValueSource::own;
    const bool holdsAny = std::any_of (field.identifiers.begin(), field.identifiers.end(),
                                       [&first] (const juce::Identifier& identifier) { return first.hasProperty (identifier); });

    if (! holdsAny && field.inherits)
        source = getValueSource (first, field.identifiers.front());

    switch (field.kind)
    {
        case number:
        case decibels:
        {
            auto& input = static_cast<QVNumericInput&> (*field.component);
            input.setMixed (mixed);
            input.setValueSource (source);
            // No notification is sent, because a refresh must not come back as an edit: the slider
            // callback would write the first target's value to all the others.
            input.getSlider().setValue (field.kind == decibels ? parseDecibelValue (value.toString()) : (double) value,
                                        juce::dontSendNotification);
            break;
        }

        case choice:
        case toggle:
        {
            auto& button = static_cast<QVDualTextButton&> (*field.component);

            if (field.kind == choice)
            {
                // A stored text that is not in the list is shown as it is, so an unusual value
                // stays visible; "round_robin" is at index 1 and shows as "Round robin".
                const auto index = field.values.indexOf (value.toString());
                button.setSecondaryText (index >= 0 ? field.displayNames[index] : value.toString());
            }
            else
            {
                // The conversion understands the texts "true" and "false" that a click writes, as
                // well as real booleans.
                button.setSecondaryText ((bool) value ? "On" : "Off");
            }

            button.setMixed (mixed);
            button.setValueSource (source);
            break;
        }

        case text:
        {
            auto& row = static_cast<QVInspectorTextRow&> (*field.component);
            auto& editor = row.getEditor();
            row.setMixed (mixed);
            // "Mixed" is only a placeholder and not the field's text, so it cannot be committed as
            // a value.
            editor.setTextToShowWhenEmpty (mixed ? "Mixed" : juce::String(), findColour (QVThemeColourIds::textMuted));
            row.setLastValue (mixed ? juce::String() : value.toString());

            // Typing is not overwritten by a refresh another change caused.
            if (! editor.hasKeyboardFocus (true))
                editor.setText (row.getLastValue(), false);

            row.refreshTextColour();

            row.setValueSource (source);
            row.repaint();
            break;
        }

        default:
            break;
    }
}

void QVSampleEditorPropertyPanel::writeFieldValue (Field& field, const juce::var& value)
{
    // The loop variable is a copy of the handle, but it refers to the same node, so the write
    // reaches the target itself.
    for (auto target : targets)
    {
        auto identifier = field.identifiers.back();

        // The search runs in the same order as reading does. If a tree held the first identifier
        // and the write went to the last, the old value would go on hiding the new one.
        for (const auto& candidate : field.identifiers)
        {
            if (target.hasProperty (candidate))
            {
                identifier = candidate;
                break;
            }
        }

        // No transaction is begun here, so the writes join the one currently open in the shared
        // undo manager.
        target.setProperty (identifier, value, &undoManager);
    }

    refreshField (field);
}

juce::String QVSampleEditorPropertyPanel::getRevertItemText (const Field& field) const
{
    // One target with a value of its own is enough to offer the item, even if the first target has
    // none. It also proves that the list is not empty, which the use of the first target below
    // needs.
    const bool anyHeld = std::any_of (targets.begin(), targets.end(), [&field] (const juce::ValueTree& target)
    {
        return std::any_of (field.identifiers.begin(), field.identifiers.end(),
                            [&target] (const juce::Identifier& identifier) { return target.hasProperty (identifier); });
    });

    if (! anyHeld)
        return {};

    return field.inherits ? describeInheritedValueSource (targets.getFirst(), field.identifiers.front()) : juce::String ("Use default value");
}

void QVSampleEditorPropertyPanel::showRevertMenu (Field& field)
{
    const auto itemText = getRevertItemText (field);

    if (itemText.isEmpty())
        return;

    juce::PopupMenu menu;
    menu.addItem (1, itemText);
    // The menu returns at once and its callback runs later, when the panel may be gone, hence the
    // weak pointer. The field belongs to the panel, so its pointer is valid whenever the panel
    // still exists. Dismissing the menu gives 0 and changes nothing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (field.component.get()),
                        [safeThis = juce::Component::SafePointer<QVSampleEditorPropertyPanel> (this), f = &field] (int result)
                        {
                            if (result == 1 && safeThis != nullptr)
                                safeThis->useInheritedValue (*f);
                        });
}

void QVSampleEditorPropertyPanel::useInheritedValue (Field& field)
{
    // Starting a new transaction keeps earlier edits out of this step, so one undo brings back the
    // values of all targets.
    undoManager.beginNewTransaction ("Use inherited value");

    for (auto target : targets)
        for (const auto& identifier : field.identifiers)
            if (target.hasProperty (identifier))
                target.removeProperty (identifier, &undoManager);

    refreshField (field);
}

void QVSampleEditorPropertyPanel::onTextCommitted (Field& field, const juce::String& committed)
{
    if (targets.isEmpty())
        return;

    // Clearing the text is how a text row gives up its own value, as these rows have no revert
    // menu. An empty string is therefore not stored.
    if (committed.isNotEmpty())
        writeFieldValue (field, committed);
    else
        useInheritedValue (field);
}

//==============================================================================
std::vector<QVPanelSection> QVSampleEditorPropertyPanel::buildSections() const
{
    std::vector<QVPanelSection> sections;

    for (const auto& field : fields)
    {
        // Only the last section is compared, so fields are grouped by being neighbours and not by
        // title alone.
        if (sections.empty() || sections.back().title != field->section)
            sections.push_back ({ field->section, {} });

        sections.back().rows.push_back ({ field->component.get(), rowHeight });
    }

    return sections;
}

int QVSampleEditorPropertyPanel::getHeightNeeded() const
{
    // Measures the same sections that the layout places. The group level has 6 sections and 20
    // rows, which gives 8 + 204 + 560 = 772; the all-groups level has 4 and 12, which gives 480.
    return getSectionsHeight (buildSections());
}

QVSampleEditorPropertyPanel::Field* QVSampleEditorPropertyPanel::findField (const juce::String& section, const juce::String& label) const
{
    // Both texts are needed, as "Mode" occurs under "Round robin" and under "Glide".
    for (const auto& field : fields)
        if (field->section == section && field->label == label)
            return field.get();

    return nullptr;
}

void QVSampleEditorPropertyPanel::resized()
{
    // Also renews the headers that painting uses, so rows added after the last layout get neither
    // a place nor a header until the next one.
    layoutSections (headers, buildSections(), getLocalBounds());
}

void QVSampleEditorPropertyPanel::paint (juce::Graphics& g)
{
    paintSectionHeaders (g, headers, findColour (QVThemeColourIds::textSecondary));
}

//==============================================================================
void QVSampleEditorPropertyPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // The whole column is refreshed whichever property changed, because a change on one level can
    // alter values that are inherited on another. Changes on other types of node are ignored.
    if (tree.hasType (id::group) || tree.hasType (id::groups))
        refreshAllFields();
}

QVSampleEditorPropertyPanel::Field* QVSampleEditorPropertyPanel::findFieldOfSlider (const juce::Slider* slider) const
{
    for (const auto& field : fields)
        if (field->kind == number || field->kind == decibels)
            if (&static_cast<QVNumericInput&> (*field->component).getSlider() == slider)
                return field.get();

    return nullptr;
}

void QVSampleEditorPropertyPanel::sliderValueChanged (juce::Slider* slider)
{
    auto* field = findFieldOfSlider (slider);

    if (field == nullptr || targets.isEmpty())
        return;

    const auto x = slider->getValue();

    // Decibels are stored as text with two decimals, so -6 becomes "-6.00dB".
    if (field->kind == decibels)
        writeFieldValue (*field, juce::String (x, 2) + "dB");
    else if (slider->getNumDecimalPlacesToDisplay() > 0)
        writeFieldValue (*field, x);
    else
        writeFieldValue (*field, juce::roundToInt (x));
}

void QVSampleEditorPropertyPanel::rightClicked (const QVSlider& slider, const juce::MouseEvent&)
{
    if (auto* field = findFieldOfSlider (&slider))
        showRevertMenu (*field);
}

void QVSampleEditorPropertyPanel::buttonClicked (juce::Button* button)
{
    Field* field = nullptr;

    for (const auto& candidate : fields)
        if (candidate->component.get() == button)
            field = candidate.get();

    if (field == nullptr || targets.isEmpty())
        return;

    // Tested before the kind, so that a right click opens the revert menu and leaves the value
    // alone.
    if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
    {
        showRevertMenu (*field);
        return;
    }

    if (field->kind == toggle)
        writeFieldValue (*field, (bool) getFieldValue (targets.getFirst(), *field) ? "false" : "true");
    else if (field->kind == choice)
        showChoiceMenu (*field);
}

void QVSampleEditorPropertyPanel::showChoiceMenu (Field& field)
{
    const auto current = getFieldValue (targets.getFirst(), field).toString();
    juce::PopupMenu menu;

    for (int i = 0; i < field.values.size(); ++i)
        menu.addItem (i + 1, field.displayNames[i], true, field.values[i] == current);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (field.component.get()),
                        [safeThis = juce::Component::SafePointer<QVSampleEditorPropertyPanel> (this), f = &field] (int result)
                        {
                            if (safeThis != nullptr && result > 0)
                                safeThis->writeFieldValue (*f, f->values[result - 1]);
                        });
}

/*
 * Edits the processor's live MPE curve settings through six number inputs, two graphs and a preset
 * menu. Inputs write straight into the object that processor.getMpeCurveSettings() returns, and
 * the graphs compute from that same object, so the page keeps no copy of the values. Code that
 * changes them without going through an input calls showLiveValues() afterwards to bring the page
 * back in step. The presets button's caption doubles as the record of the current preset: rename
 * and delete find their file through it. Menus and dialogs answer later, so their callbacks hold a
 * SafePointer to the page.
 */
#include "plugin/preferences/QVAdvancedMPESettingsScreen.h"

#include "plugin/preferences/QVMPECurvePresets.h"
#include "plugin/preferences/QVSettingsPageLayout.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVModal.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"

#include <cmath>

QVAdvancedMPESettingsScreen::QVAdvancedMPESettingsScreen (QVAudioProcessor& owner, QVModal& owningDialog)
    : processor (owner), dialog (owningDialog)
{
    QVSettingsPageLayout::styleTitle (title);
    addAndMakeVisible (title);

    // The ranges given here match the clamps in numericInputValueChanged(); change the two
    // together.
    timbreCurve.setUp (*this, *this, "TIMBRE CURVE", -100.0, 100.0, 0, 0.0, 20);
    timbreMin.setUp (*this, *this, "MIN", 0.0, 1.0, 2, 0.0, 16);
    timbreMax.setUp (*this, *this, "MAX", 0.0, 1.0, 2, 1.0, 16);
    pressureCurve.setUp (*this, *this, "PRESSURE CURVE", -100.0, 100.0, 0, 0.0, 20);
    pressureMin.setUp (*this, *this, "MIN", 0.0, 1.0, 2, 0.0, 16);
    pressureMax.setUp (*this, *this, "MAX", 0.0, 1.0, 2, 1.0, 16);
    // Needs the inputs set up first. The graphs have no function yet, but repaint() only marks
    // them dirty, and painting comes after the constructor has installed one.
    showLiveValues();

    for (auto* graph : { &timbreGraph, &pressureGraph })
    {
        // Both axes span 0 to 1, the same span the low and high limits are clamped to, so a plot
        // cannot leave its frame.
        graph->xMin = graph->yMin = 0.0f;
        graph->xMax = graph->yMax = 1.0f;
        graph->numPoints = 128;
        graph->drawAsLine = true;
        addAndMakeVisible (graph);
    }

    timbreGraph.title = "TIMBRE";
    pressureGraph.title = "PRESSURE";
    installGraphFunctions();

    saveButton.setTooltip ("Saves the current MPE settings\nso that they are used as default settings when the plugin is started up.");
    restoreButton.setTooltip ("Resets the MPE settings to their factory defaults.");
    presetsButton.setTooltip ("Load, save, or manage MPE curve presets");
    saveButton.onClick = [this] { processor.saveMPECurveSettings(); };
    restoreButton.onClick = [this] { restoreFactorySettings(); };
    presetsButton.onClick = [this] { showMPECurvePresetsMenu(); };

    // A click leaves the keyboard focus where it was: Return typed into the name dialog
    // that its menu opens never opens the menu again.
    presetsButton.setWantsKeyboardFocus (false);

    for (auto* button : { &presetsButton, &saveButton, &restoreButton })
        addAndMakeVisible (button);

    // The menu is built from this cached list, not from the folder, so the list has to be filled
    // before the first click.
    refreshMPECurvePresetList();
}

QVAdvancedMPESettingsScreen::~QVAdvancedMPESettingsScreen()
{
    // The inputs are members and are destroyed only after this body, so they are unhooked while
    // the page is still whole.
    for (auto* input : { &timbreCurve, &timbreMin, &timbreMax, &pressureCurve, &pressureMin, &pressureMax })
        input->removeListener (this);
}

float QVAdvancedMPESettingsScreen::curveExponent (const QVMPECurveSettings& curves, float sensitivity)
{
    // Shifts the amount to a proportion: -100 gives 0, 0 gives 0.5 and 100 gives 1. exponentRange
    // then turns that into the exponent, so callers keep the amount within -100 to 100.
    return curves.exponentRange.convertFrom0to1 ((100.0f + sensitivity) / 200.0f);
}

void QVAdvancedMPESettingsScreen::installGraphFunctions()
{
    // Read at every repaint, so the plots follow the live values, exactly as the voices
    // shape an incoming value.
    using Curve = const QVRelaxedAtomic<float> QVMPECurveSettings::*;
    // Member pointers let one lambda serve both curves. The inner lambda copies them by value
    // because the outer one's parameters are gone by the time a graph calls it.
    const auto curveOf = [this] (Curve sensitivity, Curve low, Curve high)
    {
        return [this, sensitivity, low, high] (float x)
        {
            const auto& curves = processor.getMpeCurveSettings();
            // Read once, so both uses in the formula below see the same number even if the atomic
            // changes in between.
            const float lo = curves.*low;
            // The power stays 0 at x = 0 and 1 at x = 1, so the ends land on the two limits and
            // the exponent only bends the path between. With limits 0.2 and 0.8 and exponent 2, x
            // = 0.5 gives 0.2 + 0.6 * 0.25 = 0.35.
            return lo + (curves.*high - lo) * std::pow (x, curveExponent (curves, curves.*sensitivity));
        };
    };

    timbreGraph.graphFunction = curveOf (&QVMPECurveSettings::timbreSensitivity, &QVMPECurveSettings::timbreMin,
                                         &QVMPECurveSettings::timbreMax);
    pressureGraph.graphFunction = curveOf (&QVMPECurveSettings::pressureSensitivity, &QVMPECurveSettings::pressureMin,
                                           &QVMPECurveSettings::pressureMax);
}

void QVAdvancedMPESettingsScreen::showLiveValues()
{
    const auto& curves = processor.getMpeCurveSettings();
    timbreCurve.show (curves.timbreSensitivity);
    timbreMin.show (curves.timbreMin);
    timbreMax.show (curves.timbreMax);
    pressureCurve.show (curves.pressureSensitivity);
    pressureMin.show (curves.pressureMin);
    pressureMax.show (curves.pressureMax);
    // The graphs are not told when a setting changes, so they need an explicit repaint.
    timbreGraph.repaint();
    pressureGraph.repaint();
}

void QVAdvancedMPESettingsScreen::restoreFactorySettings()
{
    auto& curves = processor.getMpeCurveSettings();
    // Amount 0 means exponent 1, and with limits 0 and 1 the output equals the input: 0.3 stays
    // 0.3.
    curves.timbreSensitivity = curves.pressureSensitivity = 0.0f;
    curves.timbreMin = curves.pressureMin = 0.0f;
    curves.timbreMax = curves.pressureMax = 1.0f;
    showLiveValues();

    // The factory values also become what the next start reads.
    processor.saveMPECurveSettings();
}

void QVAdvancedMPESettingsScreen::numericInputValueChanged (const QVNumericInput* input, double value)
{
    auto& curves = processor.getMpeCurveSettings();
    // The value is clamped both ways before the sender is known, and only the fitting result is
    // used: 150 from a curve input is stored as 100, 1.5 from a limit input as 1.
    const auto amount = juce::jlimit (-100.0f, 100.0f, (float) value);
    const auto limit = juce::jlimit (0.0f, 1.0f, (float) value);

    // The sender is recognised by its address. An unknown one returns before anything is stored or
    // repainted.
    if (input == &timbreCurve)         curves.timbreSensitivity = amount;
    else if (input == &timbreMin)      curves.timbreMin = limit;
    else if (input == &timbreMax)      curves.timbreMax = limit;
    else if (input == &pressureCurve)  curves.pressureSensitivity = amount;
    else if (input == &pressureMin)    curves.pressureMin = limit;
    else if (input == &pressureMax)    curves.pressureMax = limit;
    else return;

    const auto timbre = input == &timbreCurve || input == &timbreMin || input == &timbreMax;
    (timbre ? timbreGraph : pressureGraph).repaint();
}

//==============================================================================
void QVAdvancedMPESettingsScreen::refreshMPECurvePresetList()
{
    mpeCurvePresetNames = QVMPECurvePresets::listNames();
}

juce::PopupMenu QVAdvancedMPESettingsScreen::createMPECurvePresetsMenu() const
{
    juce::PopupMenu menu;

    // Ids start at 1 because PopupMenu reports 0 when it is dismissed. The commands begin at 1000,
    // which leaves room for 999 presets.
    for (int i = 0; i < mpeCurvePresetNames.size(); ++i)
        menu.addItem (i + 1, mpeCurvePresetNames[i]);

    if (! mpeCurvePresetNames.isEmpty())
        menu.addSeparator();

    menu.addItem (saveCommand, "Save as Preset...");
    menu.addItem (renameCommand, "Rename Preset...");
    menu.addItem (deleteCommand, "Delete Preset...");
    return menu;
}

void QVAdvancedMPESettingsScreen::showMPECurvePresetsMenu()
{
    // showMenuAsync() returns at once, and the page may be closed before the user picks an item.
    juce::Component::SafePointer<QVAdvancedMPESettingsScreen> safeThis (this);
    createMPECurvePresetsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton),
                                               [safeThis] (int result)
                                               {
                                                   if (safeThis != nullptr)
                                                       safeThis->handleMPECurvePresetsMenuResult (result);
                                               });
}

void QVAdvancedMPESettingsScreen::handleMPECurvePresetsMenuResult (int result)
{
    // Undoes the + 1 of the menu ids: result 3 loads index 2. A dismissed menu gives 0, which
    // matches no branch.
    if (result >= 1 && result <= mpeCurvePresetNames.size())
        loadPreset (mpeCurvePresetNames[result - 1]);
    else if (result == saveCommand)
        askForName ("Save MPE Preset:", {}, &QVAdvancedMPESettingsScreen::saveAsPreset);
    else if (result == renameCommand)
        askForName ("Rename Preset:", presetsButton.getButtonText(), &QVAdvancedMPESettingsScreen::renamePreset);
    else if (result == deleteCommand)
        askYesNo ("Are you sure you want to delete\n this preset?", [safeThis = juce::Component::SafePointer (this)]
        {
            if (safeThis != nullptr)
                safeThis->deletePreset();
        });
}

void QVAdvancedMPESettingsScreen::loadPreset (const juce::String& name)
{
    // Reads directly into the live settings. On failure the inputs and the caption are left alone,
    // so the previous preset stays the current one.
    if (! QVMPECurvePresets::read (QVMPECurvePresets::fileFor (name), processor.getMpeCurveSettings()))
        return;

    showLiveValues();
    presetsButton.setButtonText (name);
}

bool QVAdvancedMPESettingsScreen::refuseName (const juce::String& typedName)
{
    // An empty answer means the name is acceptable; otherwise it is the text to show. Callers trim
    // the name only after this check.
    const auto problem = QVMPECurvePresets::checkName (typedName);

    if (problem.isNotEmpty())
        showMessage (problem);

    return problem.isNotEmpty();
}

void QVAdvancedMPESettingsScreen::saveAsPreset (const juce::String& typedName)
{
    if (refuseName (typedName))
        return;

    // Saving over a name replaces that preset without asking: the user typed it.
    const auto name = typedName.trim();
    QVMPECurvePresets::write (name, processor.getMpeCurveSettings());
    // Puts the new name in the cached list, so the next menu offers it.
    refreshMPECurvePresetList();
    presetsButton.setButtonText (name);
}

void QVAdvancedMPESettingsScreen::renamePreset (const juce::String& typedName)
{
    if (refuseName (typedName))
        return;

    const auto name = typedName.trim();
    const auto newFile = QVMPECurvePresets::fileFor (name);

    // A free name is moved to at once; a taken one needs a yes first. Retyping the current
    // preset's own name also leads to the question, since its file exists.
    if (! newFile.exists())
    {
        moveCurrentPresetTo (newFile, name);
        return;
    }

    juce::Component::SafePointer<QVAdvancedMPESettingsScreen> safeThis (this);
    // File and name are captured by value because this method has returned by the time the answer
    // arrives.
    askYesNo ("A preset with that name already exists.\nDo you want to overwrite it?", [safeThis, newFile, name]
    {
        if (safeThis != nullptr)
            safeThis->moveCurrentPresetTo (newFile, name);
    });
}

void QVAdvancedMPESettingsScreen::moveCurrentPresetTo (const juce::File& newFile, const juce::String& newName)
{
    // Looked up when the move runs, not when the question was asked, so the preset shown at that
    // moment is the one renamed.
    const auto oldFile = QVMPECurvePresets::fileFor (presetsButton.getButtonText());

    // A caption with no file behind it, as "Default" can be, ends in the failure message.
    // moveFileTo() deletes an existing target first, which is how a confirmed overwrite takes
    // effect.
    if (oldFile.existsAsFile() && oldFile.moveFileTo (newFile))
    {
        refreshMPECurvePresetList();
        presetsButton.setButtonText (newName);
    }
    else
    {
        showMessage ("Failed to rename preset.");
    }
}

void QVAdvancedMPESettingsScreen::deletePreset()
{
    const auto name = presetsButton.getButtonText();
    const auto file = QVMPECurvePresets::fileFor (name);

    // deleteFile() also reports success for a file that does not exist, so existsAsFile() is what
    // keeps the caption unchanged in that case.
    if (file.existsAsFile() && file.deleteFile() && presetsButton.getButtonText() == name)
        presetsButton.setButtonText ("Default");

    // Runs whether or not the deletion worked, so the list matches the folder again.
    refreshMPECurvePresetList();
}

void QVAdvancedMPESettingsScreen::askForName (const juce::String& message, const juce::String& initialText,
                                              void (QVAdvancedMPESettingsScreen::*command) (const juce::String&))
{
    auto* manager = dialog.getModalManager();

    // Without a manager no question can be shown, and the command does not run.
    if (manager == nullptr)
        return;

    juce::Component::SafePointer<QVAdvancedMPESettingsScreen> safeThis (this);
    manager->showModal (std::make_shared<QVSimpleTextboxModal> (message, "Preset name", initialText,
                                                                [safeThis, command] (bool confirmed, juce::String text)
                                                                {
                                                                    // Cancelling drops the text. getComponent() is
                                                                    // needed because ->* works on a raw pointer, not on
                                                                    // the SafePointer itself.
                                                                    if (confirmed && safeThis != nullptr)
                                                                        (safeThis.getComponent()->*command) (text);
                                                                }),
                        300, 110, true);
}

void QVAdvancedMPESettingsScreen::askYesNo (const juce::String& question, std::function<void()> onYes)
{
    // onYes is copied into the callback since the answer comes later. Nothing here checks that the
    // page still exists, so each caller guards its own onYes. A no does nothing.
    if (auto* manager = dialog.getModalManager())
        manager->askYesNo (question, "Yes", "No", [onYes] (bool yes) { if (yes) onYes(); }, 300, 110, true);
}

void QVAdvancedMPESettingsScreen::showMessage (const juce::String& text)
{
    dialog.showMessage (text);
}

namespace
{
    // A curve's graph beside its amount over its two limits. A FlexItem only points at a
    // nested box, so the three boxes live together for as long as the layout runs.
    struct CurveBlock
    {
        CurveBlock (QVGenericGraph& graph, QVNumericInput& curve, QVNumericInput& low, QVNumericInput& high)
        {
            using Item = juce::FlexItem;
            // Margins run top, right, bottom, left, so 2.5 on each facing side makes a gap of 5
            // between the limits.
            limits.items.add (Item (low).withFlex (1.0f).withMargin ({ 0, 2.5f, 0, 0 }));
            limits.items.add (Item (high).withFlex (1.0f).withMargin ({ 0, 0, 0, 2.5f }));

            // FlexBox lays out in a row by default; the column puts the curve input above the
            // limits. In a block 120 high, each half gets (120 - 5) / 2 = 57.5.
            inputs.flexDirection = juce::FlexBox::Direction::column;
            inputs.items.add (Item (curve).withFlex (1.0f).withMargin ({ 0, 0, 2.5f, 0 }));
            inputs.items.add (Item (limits).withFlex (1.0f).withMargin ({ 2.5f, 0, 0, 0 }));

            // The graph's fixed height equals the height resized() gives the curves row; change
            // them together.
            box.items.add (Item (graph).withWidth (120.0f).withHeight (120.0f).withMargin ({ 0, 5, 0, 0 }));
            box.items.add (Item (inputs).withFlex (1.0f));
        }

        juce::FlexBox limits, inputs, box;

        // A copy's items would still point at the boxes of the original.
        JUCE_DECLARE_NON_COPYABLE (CurveBlock)
    };
}

void QVAdvancedMPESettingsScreen::resized()
{
    using Item = juce::FlexItem;

    // Blocks, rows and column are named locals because each outer box refers to the inner ones
    // until performLayout() is done.
    CurveBlock timbreBlock (timbreGraph, timbreCurve, timbreMin, timbreMax);
    CurveBlock pressureBlock (pressureGraph, pressureCurve, pressureMin, pressureMax);

    auto curves = QVSettingsPageLayout::row();
    curves.items.add (Item (timbreBlock.box).withFlex (1.0f).withMargin ({ 0, 5, 0, 0 }));
    curves.items.add (Item (pressureBlock.box).withFlex (1.0f).withMargin ({ 0, 0, 0, 5 }));

    auto buttons = QVSettingsPageLayout::row();
    buttons.items.add (Item (saveButton).withFlex (1.0f).withMargin ({ 0, 2.5f, 0, 0 }));
    buttons.items.add (Item (restoreButton).withFlex (1.0f).withMargin ({ 0, 0, 0, 2.5f }));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (title).withHeight (25.0f).withMargin ({ 5, 0, 5, 0 }));
    column.items.add (Item (presetsButton).withHeight (35.0f).withMargin ({ 0, 0, 5, 10 }));
    column.items.add (Item (curves).withHeight (120.0f).withMargin ({ 0, 0, 10, 10 }));
    // An empty item takes the spare height and pushes the buttons to the bottom. The other heights
    // and all margins add up to 260, so a page 400 high leaves it 140.
    column.items.add (Item().withFlex (1.0f).withMargin ({ 0, 0, 5, 0 }));
    column.items.add (Item (buttons).withHeight (40.0f).withMargin ({ 0, 0, 10, 10 }));
    column.performLayout (getLocalBounds());
}

void QVAdvancedMPESettingsScreen::paint (juce::Graphics& g)
{
    // Slightly see-through, so what lies behind the page shows faintly.
    g.fillAll (juce::Colours::darkgrey.withAlpha (0.97f));
}

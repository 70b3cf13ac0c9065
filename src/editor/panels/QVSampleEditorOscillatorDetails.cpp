/*
 * Inspector panel for the oscillator settings of the selected zones. Fields show the first zone's
 * effective value, with a tag for where it comes from, while an edit goes to all selected zones
 * through the undo manager. Controls write through setPropertyOnZones or removePropertyFromZones,
 * which silence the panel's own tree listener and then refresh the field; changes from elsewhere
 * arrive through valueTreePropertyChanged. The waveform decides which rows exist, so a change to
 * it must be followed by updateRowVisibility. Menus answer asynchronously, so their callbacks
 * check that the panel still exists.
 */
#include "editor/panels/QVSampleEditorOscillatorDetails.h"

#include "editor/panels/QVDX7Import.h"
#include "editor/panels/QVWaveformNames.h"
#include "loading/QVFileManager.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFileChooser.h"

#include <algorithm>

namespace id = QVIdentifiers;

namespace
{
    constexpr int oscillatorRowHeight = 28, drawbarsHeight = 140;

    using Range = juce::NormalisableRange<double>;

    // One choice menu. values and names run in parallel: the entry at index i is stored as
    // values[i], shown as names[i] and has item id i + 1, so both lists must keep the same length
    // and order.
    struct MenuTable
    {
        juce::StringArray values, names;
        const juce::Identifier& property;
        const char* defaultValue;
        const char* transaction;
    };

    // createMenu and applyMenuResult both look up their table here, which keeps the item ids they
    // use in step. The tables are built on first use and live on, so returning a reference is
    // fine.
    const MenuTable& menuTable (QVSampleEditorOscillatorDetails::Menu menu)
    {
        static const MenuTable waveforms { { "sine", "saw", "square", "triangle", "white_noise", "pluck1", "wavetable", "harmonic",
                                             "formant", "fm6op" },
                                           { "Sine", "Saw", "Square", "Triangle", "White Noise", "Pluck", "Wavetable", "Harmonic",
                                             "Formant (Vowel)", "FM (6-Operator)" },
                                           id::waveform, "sine", "Change waveform" };
        static const MenuTable glideModes { { "off", "legato", "always" }, { "Off", "Legato", "Always" },
                                            id::glideMode, "legato", "Change glide mode" };
        static const MenuTable vowels { { "ee", "ih", "eh", "aa", "oh", "oo", "uh" }, { "EE", "IH", "EH", "AA", "OH", "OO", "UH" },
                                        id::formantPreset, "ee", "Change vowel" };

        switch (menu)
        {
            case QVSampleEditorOscillatorDetails::Menu::glideMode:  return glideModes;
            case QVSampleEditorOscillatorDetails::Menu::vowel:      return vowels;
            case QVSampleEditorOscillatorDetails::Menu::waveform:
            default:                                                return waveforms;
        }
    }

    // Never inherited: a wavetable file and its frame size belong to the zone that plays it.
    bool isZoneOnly (const juce::Identifier& property)
    {
        return property == id::wavetableFile || property == id::wavetableFrameSize;
    }

    // Two spellings count as FM and two as pluck, but the waveform menu offers just "fm6op" and
    // "pluck1". A zone that stores "fm" or "pluck" gets the right rows, though no menu item is
    // ticked.
    bool isFm (const juce::String& waveform)      { return waveform == "fm6op" || waveform == "fm"; }
    bool isPluck (const juce::String& waveform)   { return waveform == "pluck1" || waveform == "pluck"; }

    // An optional sign and the leading digits; 0 when the text does not start with them.
    int parseVoicesText (const juce::String& text)
    {
        const auto trimmed = text.trim();
        auto digits = trimmed;
        bool negative = false;

        if (digits.startsWithChar ('-') || digits.startsWithChar ('+'))
        {
            negative = digits.startsWithChar ('-');
            digits = digits.substring (1);
        }

        const auto leading = digits.initialSectionContainingOnly ("0123456789");

        if (leading.isEmpty())
            return 0;

        // Nine digits at most, so the number fits an int however long the typed text is.
        const auto value = leading.substring (0, 9).getIntValue();
        // A negative number counts as 0, which the voices field shows as "Unlimited". "4 voices"
        // gives 4, and "-4" or "Unlimited" gives 0.
        return negative ? 0 : value;
    }

    void showMenuAsynchronously (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> callback)
    {
        auto options = juce::PopupMenu::Options();

        if (target != nullptr)
            options = options.withTargetComponent (target);

        // showMenuAsync is not const, so the menu is copied first. Without a target component JUCE
        // opens it at the mouse position.
        auto shown = menu;
        shown.showMenuAsync (options, std::move (callback));
    }
}

//==============================================================================
QVSampleEditorOscillatorDetails::QVSampleEditorOscillatorDetails (juce::UndoManager& undo, QVFileManager& files)
    : undoManager (undo), fileManager (files)
{
    // The panel opens its menus and warnings through these two members, so assigning other
    // functions replaces the real windows without touching the code that asks for them.
    showMenu = showMenuAsynchronously;
    showWarning = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    addButtonRow (waveformButton, "Waveform", true, true);
    addButtonRow (glideModeButton, "Glide mode", true, true);

    // The argument after the suffix is the default shown when neither the zone nor its groups set
    // the attribute; the flag after it makes sliderValueChanged store an int rather than a double.
    // The volume default is text because refreshNumericRow passes the volume's text to
    // parseDecibelValue.
    addNumericRow (tuningInput, "Tuning", id::tuning, Range (-36.0, 36.0, 0.01), " st", 0.0, false, QVNumericInput::barFromCentre);
    addNumericRow (volumeInput, "Volume", id::volume, Range (-100.0, 24.0, 0.01), " dB", "1.0", false, QVNumericInput::barFromStart);
    addNumericRow (panInput, "Pan", id::pan, Range (-100.0, 100.0, 1.0), {}, 0, true, QVNumericInput::barFromCentre);
    addNumericRow (voicesInput, "Voices", id::polyphony, Range (0.0, 32.0, 1.0), {}, 0, true);
    addNumericRow (attackInput, "Attack", id::attack, Range (0.0, 30.0, 0.001), " s", 0.0, false);
    addNumericRow (decayInput, "Decay", id::decay, Range (0.0, 30.0, 0.001), " s", 0.0, false);
    addNumericRow (sustainInput, "Sustain", id::sustain, Range (0.0, 1.0, 0.001), {}, 1.0, false, QVNumericInput::barFromStart);
    addNumericRow (releaseInput, "Release", id::release, Range (0.0, 30.0, 0.001), " s", 0.0, false);
    addNumericRow (glideTimeInput, "Glide time", id::glideTime, Range (0.0, 10.0, 0.001), " s", 0.0, false);
    addNumericRow (dampingInput, "Damping", id::damping, Range (0.0, 1.0, 0.001), {}, 0.5, false);
    addNumericRow (pluckTypeInput, "Pluck type", id::pluckType, Range (0.0, 1.0, 0.001), {}, 0.5, false);

    // Rows from here on depend on the waveform. The visibility given here is provisional:
    // clearZones at the end of the constructor runs updateRowVisibility, which hides those that do
    // not apply.
    addButtonRow (wavetableButton, "Wavetable", false, false);
    addButtonRow (randomPhaseButton, "Random phase", false, false);
    addButtonRow (vowelButton, "Vowel", true, false);
    addButtonRow (dx7Button, "DX7 sysex", false, false);
    dx7Button.setSecondaryText ("Import...");

    addNumericRow (positionInput, "Position", id::wavetablePosition, Range (0.0, 1.0, 0.001), {}, 0.0, false);
    addNumericRow (frameSizeInput, "Frame size", id::wavetableFrameSize, Range (64.0, 8192.0, 1.0), {}, 2048, true);
    addNumericRow (partialsInput, "Partials", id::numPartials, Range (1.0, 64.0, 1.0), {}, 8, true);
    addNumericRow (tiltInput, "Tilt", id::harmonicTilt, Range (-1.0, 1.0, 0.001), {}, 0.0, false);
    addNumericRow (oddEvenInput, "Odd/Even", id::harmonicOddEvenBalance, Range (0.0, 1.0, 0.001), {}, 0.5, false);
    addNumericRow (normalizationInput, "Normalization", id::harmonicNormalization, Range (0.0, 1.0, 0.001), {}, 0.0, false);
    addNumericRow (modAttackInput, "Mod attack", id::fmModulatorAttack, Range (-99.0, 99.0, 1.0), {}, 0.0, false);
    addNumericRow (modDecayInput, "Mod decay", id::fmModulatorDecay, Range (-99.0, 99.0, 1.0), {}, 0.0, false);
    addNumericRow (carrierAttackInput, "Carrier attack", id::fmCarrierAttack, Range (-99.0, 99.0, 1.0), {}, 0.0, false);
    addNumericRow (carrierDecayInput, "Carrier decay", id::fmCarrierDecay, Range (-99.0, 99.0, 1.0), {}, 0.0, false);
    addNumericRow (algorithmInput, "Algorithm", id::fmAlgorithm, Range (1.0, 32.0, 1.0), {}, 1, true);
    addNumericRow (feedbackInput, "Feedback", id::fmFeedback, Range (0.0, 1.0, 0.001), {}, 0.0, false);

    volumeInput.getSlider().setNumDecimalPlacesToDisplay (2);
    volumeInput.setDoubleClickReturnValue();
    voicesInput.setDoubleClickReturnValue();
    // The two functions must agree: 0 is displayed as "Unlimited", and that word, having no
    // leading digits, is read back as 0.
    voicesInput.setTextFromValueFunction ([] (double value) { return value < 1.0 ? juce::String ("Unlimited") : juce::String ((int) value); });
    voicesInput.setValueFromTextFunction ([] (const juce::String& text) { return (double) parseVoicesText (text); });

    // Bars count from 0 and partials from 1. Partial 1 defaults to full level and the others to
    // silence, so an untouched harmonic oscillator shows its fundamental alone.
    drawbars.valueReader = [this] (int bar)
    {
        const auto n = juce::jlimit (1, id::numHarmonicPartials, bar + 1);
        return (float) (double) getZoneValue (id::harmonicPartialLevel (n), bar == 0 ? 1.0 : 0.0);
    };
    // Runs for each level change during a drag and so begins no transaction itself; gestureStart
    // has already begun the one that collects them.
    drawbars.valueWriter = [this] (int bar, float level)
    {
        if (! zones.isEmpty())
            setPropertyOnZones (id::harmonicPartialLevel (juce::jlimit (1, id::numHarmonicPartials, bar + 1)), (double) level, &undoManager);
    };
    // One press and drag over the bars is one undo step.
    drawbars.gestureStart = [this]
    {
        if (! zones.isEmpty())
            undoManager.beginNewTransaction ("Edit harmonic partials");
    };
    addChildComponent (drawbars);

    // Brings the new panel into its state without a selection, which is also what sets the first
    // row visibility and layout.
    clearZones();
}

QVSampleEditorOscillatorDetails::~QVSampleEditorOscillatorDetails()
{
    for (auto& zone : zones)
        zone.removeListener (this);
}

void QVSampleEditorOscillatorDetails::addNumericRow (QVNumericInput& input, const juce::String& name, const juce::Identifier& property,
                                                     Range range, const juce::String& suffix, const juce::var& defaultValue,
                                                     bool integer, int valueBar)
{
    QVNumericInput::setUpAsInspectorField (*this, input, name, range);
    input.setTextValueSuffix (suffix);
    input.setValueBarMode (valueBar);
    input.setVisible (true);
    // This list ties a control to its attribute in both directions: refreshField searches it by
    // attribute, sliderValueChanged and rightClicked by slider. A row missing from it would
    // neither refresh nor write.
    numericRows.push_back ({ &input, property, name, defaultValue, integer });
}

void QVSampleEditorOscillatorDetails::addButtonRow (QVDualTextButton& button, const juce::String& name, bool withArrow, bool visible)
{
    QVDualTextButton::setUpAsInspectorField (*this, button, name);
    button.setHasDropDownArrow (withArrow);
    button.setVisible (visible);
}

QVNumericInput* QVSampleEditorOscillatorDetails::findNumericRow (const juce::Identifier& property) noexcept
{
    for (auto& row : numericRows)
        if (row.property == property)
            return row.input;

    // No numeric row is a normal answer: refreshField uses it to ignore attributes this panel does
    // not show.
    return nullptr;
}

// The pointer returned points into numericRows and would dangle if the vector grew. Rows are added
// during construction, so later callers may use it, but a deferred callback should copy what it
// needs.
const QVSampleEditorOscillatorDetails::NumericRow* QVSampleEditorOscillatorDetails::findRowOfSlider (const juce::Slider* slider) const noexcept
{
    for (const auto& row : numericRows)
        if (&row.input->getSlider() == slider)
            return &row;

    return nullptr;
}

//==============================================================================
void QVSampleEditorOscillatorDetails::setZones (const juce::Array<juce::ValueTree>& newZones,
                                                const juce::ReferenceCountedArray<QVOscillatorSound>& newSounds)
{
    for (auto& zone : zones)
        zone.removeListener (this);

    // sounds runs parallel to zones: the sound at an index belongs to the zone at that index. It
    // may be shorter or hold null entries, which getValueSource allows for.
    zones = newZones;
    sounds = newSounds;

    // By reference on purpose: JUCE keeps listeners on the ValueTree object itself, not on the
    // data it shares, so a listener added to a loop copy would vanish with that copy.
    for (auto& zone : zones)
        zone.addListener (this);

    refreshAllFields();
}

void QVSampleEditorOscillatorDetails::clearZones()
{
    for (auto& zone : zones)
        zone.removeListener (this);

    zones.clear();
    sounds.clear();

    // The DX7 button is left out, as its "Import..." text is fixed and does not depend on a zone.
    for (auto* button : { &waveformButton, &glideModeButton, &wavetableButton, &randomPhaseButton, &vowelButton })
        button->setSecondaryText ({});

    updateRowVisibility();
}

void QVSampleEditorOscillatorDetails::refreshAllFields()
{
    // The levels of the single partials need no entry: no copy of them is kept here, and
    // refreshField merely repaints the drawbars for them.
    for (const auto& property : { id::waveform, id::tuning, id::volume, id::pan, id::polyphony, id::attack, id::decay, id::sustain,
                                  id::release, id::glideTime, id::glideMode, id::damping, id::pluckType, id::wavetableFile,
                                  id::wavetablePosition, id::wavetableFrameSize, id::randomPhase, id::formantPreset, id::fmAlgorithm,
                                  id::fmFeedback, id::fmModulatorAttack, id::fmModulatorDecay, id::fmCarrierAttack, id::fmCarrierDecay,
                                  id::numPartials, id::harmonicTilt, id::harmonicOddEvenBalance, id::harmonicNormalization })
        refreshField (property);

    // Last, because the rows to show depend on the waveform and the number of bars on the partials
    // value.
    updateRowVisibility();
}

//==============================================================================
juce::var QVSampleEditorOscillatorDetails::getZoneValue (const juce::Identifier& property, const juce::var& defaultValue) const
{
    if (zones.isEmpty())
        return defaultValue;

    // The first zone speaks for the whole selection. Its own attribute wins, then its group's,
    // then that of `groups`: with no pan on the zone or the group and 20 on `groups`, the field
    // shows 20.
    const auto& zone = zones.getReference (0);

    if (const auto* own = zone.getPropertyPointer (property))
        return *own;

    if (isZoneOnly (property))
        return defaultValue;

    // The group, then the `groups` element above it; never the preset's root.
    auto tree = zone.getParent();

    for (int level = 0; level < 2 && tree.isValid(); ++level, tree = tree.getParent())
        if (const auto* inherited = tree.getPropertyPointer (property))
            return *inherited;

    return defaultValue;
}

// Says where the attribute's value comes from, for the tag beside the field. Each zone is judged
// separately, and the common answer is returned when they all agree.
int QVSampleEditorOscillatorDetails::getValueSource (const juce::Identifier& property) const
{
    const auto sourceOf = [this, &property] (int index)
    {
        auto* sound = index < sounds.size() ? sounds.getUnchecked (index).get() : nullptr;

        // With a sound at hand, the trees that the sound holds are asked, from the oscillator
        // outwards. A sound without a group counts as using the default unless its oscillator has
        // the attribute.
        if (! isZoneOnly (property) && sound != nullptr)
        {
            if (sound->oscillator.hasProperty (property))
                return QVNumericInput::ownValue;

            if (sound->group.load() == nullptr)
                return QVNumericInput::fromDefault;

            if (sound->groupTree.hasProperty (property))
                return QVNumericInput::fromGroup;

            return sound->groupsTree.hasProperty (property) ? QVNumericInput::fromAllGroups : QVNumericInput::fromDefault;
        }

        // For zone-only attributes, and for zones without a sound, the zone itself is the one
        // place looked at.
        return zones.getReference (index).hasProperty (property) ? QVNumericInput::ownValue : QVNumericInput::fromDefault;
    };

    if (zones.isEmpty())
        return QVNumericInput::fromDefault;

    const auto first = sourceOf (0);

    for (int i = 1; i < zones.size(); ++i)
        if (sourceOf (i) != first)
            return 4;

    return first;
}

//==============================================================================
void QVSampleEditorOscillatorDetails::refreshNumericRow (const NumericRow& row)
{
    const auto value = getZoneValue (row.property, row.defaultValue);
    // Volume is stored as text with a unit, such as "-6.00dB", so it needs parsing where the other
    // rows can simply be converted to a number.
    const auto number = row.property == id::volume ? parseDecibelValue (value.toString()) : (double) value;
    // Must stay silent. A notification would reach sliderValueChanged, which would write the
    // displayed value, perhaps an inherited one or just the first zone's, into every selected
    // zone.
    row.input->getSlider().setValue (number, juce::dontSendNotification);
    row.input->getLabel().setText (row.name, juce::dontSendNotification);

    // Zones that disagree show no tag, like an own value.
    const auto source = zones.isEmpty() ? QVNumericInput::fromDefault : getValueSource (row.property);
    row.input->setValueSource (source >= 1 && source <= 3 ? source : QVNumericInput::ownValue);
}

void QVSampleEditorOscillatorDetails::refreshButtonSource (QVDualTextButton& button, const juce::Identifier& property)
{
    const auto source = zones.isEmpty() ? QVNumericInput::fromDefault : getValueSource (property);
    button.setValueSource (source >= 1 && source <= 3 ? source : QVNumericInput::ownValue);
}

// Brings the control of one attribute up to date with the zones, without writing to them.
// Attributes without a control fall through and do nothing. The defaults given here repeat those
// in menuTable, so a changed default has to be changed in both places.
void QVSampleEditorOscillatorDetails::refreshField (const juce::Identifier& property)
{
    if (property == id::waveform)
    {
        waveformButton.setSecondaryText (waveformDisplayName (getZoneValue (property, "sine").toString()));
        refreshButtonSource (waveformButton, property);
    }
    else if (property == id::glideMode)
    {
        const auto mode = getZoneValue (property, "legato").toString();
        // A mode that is neither "off" nor "always" is shown as "Legato".
        glideModeButton.setSecondaryText (mode == "off" ? "Off" : (mode == "always" ? "Always" : "Legato"));
        refreshButtonSource (glideModeButton, property);
    }
    else if (property == id::randomPhase)
    {
        randomPhaseButton.setSecondaryText ((bool) getZoneValue (property, false) ? "On" : "Off");
        refreshButtonSource (randomPhaseButton, property);
    }
    else if (property == id::formantPreset)
    {
        vowelButton.setSecondaryText (getZoneValue (property, "ee").toString().toUpperCase());
        refreshButtonSource (vowelButton, property);
    }
    else if (property == id::wavetableFile)
    {
        const auto path = getZoneValue (property, juce::String()).toString();
        // Shows the file name alone. Both separators are cut, so "waves/a.wav" and "waves\a.wav"
        // each show "a.wav"; a path without a separator stays whole.
        wavetableButton.setSecondaryText (path.isEmpty() ? juce::String ("None") : path.fromLastOccurrenceOf ("/", false, false)
                                                                                       .fromLastOccurrenceOf ("\\", false, false));
        refreshButtonSource (wavetableButton, property);
    }
    else if (property.toString().startsWith ("harmonicPartial"))
    {
        drawbars.repaint();
    }
    else if (auto* input = findNumericRow (property))
    {
        for (const auto& row : numericRows)
            if (row.input == input)
                refreshNumericRow (row);

        if (property == id::numPartials)
        {
            // The partials value sets how many bars are drawn, with at least one. Comparing first
            // avoids a repaint when the count has not changed.
            const auto count = juce::jmax (1, (int) getZoneValue (property, 8));

            if (count != drawbars.numBars)
            {
                drawbars.numBars = count;
                drawbars.repaint();
            }
        }
    }
}

//==============================================================================
std::vector<juce::Component*> QVSampleEditorOscillatorDetails::getTypeSpecificRows() const
{
    // The rows that belong to the first zone's waveform, in the order buildSections lays them out.
    // Waveforms such as sine or saw have none. The const_cast is there because layout needs
    // non-const components from a const method.
    if (zones.isEmpty())
        return {};

    const auto waveform = getEffectiveWaveform (zones.getReference (0));
    auto* self = const_cast<QVSampleEditorOscillatorDetails*> (this);

    if (isPluck (waveform))
        return { &self->dampingInput, &self->pluckTypeInput };

    if (waveform == "wavetable")
        return { &self->wavetableButton, &self->positionInput, &self->frameSizeInput, &self->randomPhaseButton };

    if (waveform == "harmonic")
        return { &self->partialsInput, &self->tiltInput, &self->oddEvenInput, &self->normalizationInput };

    if (waveform == "formant")
        return { &self->vowelButton };

    if (isFm (waveform))
        return { &self->dx7Button, &self->algorithmInput, &self->feedbackInput, &self->modAttackInput, &self->modDecayInput,
                 &self->carrierAttackInput, &self->carrierDecayInput };

    return {};
}

bool QVSampleEditorOscillatorDetails::showsEnvelopeAndGlide() const
{
    // An FM zone hides the amplifier envelope and glide rows. With no zone selected they stay
    // visible, matching the sections that buildSections then returns.
    return zones.isEmpty() || ! isFm (getEffectiveWaveform (zones.getReference (0)));
}

// Applies the current waveform to the panel: first what is visible, then the layout, then the
// notice to the owner. Call it after any change of waveform or selection; refreshField alone does
// not do this.
void QVSampleEditorOscillatorDetails::updateRowVisibility()
{
    const auto typeRows = getTypeSpecificRows();
    const auto isShown = [&typeRows] (juce::Component& c) { return std::find (typeRows.begin(), typeRows.end(), &c) != typeRows.end(); };

    // Each control that getTypeSpecificRows can return must also be listed here, otherwise it
    // would stay visible, without a place in the layout, after a switch to another waveform.
    for (auto* c : std::initializer_list<juce::Component*> { &dampingInput, &pluckTypeInput, &positionInput, &frameSizeInput,
                                                             &partialsInput, &tiltInput, &oddEvenInput, &normalizationInput,
                                                             &modAttackInput, &modDecayInput, &carrierAttackInput, &carrierDecayInput,
                                                             &algorithmInput, &feedbackInput, &wavetableButton, &randomPhaseButton,
                                                             &vowelButton, &dx7Button })
        c->setVisible (isShown (*c));

    const bool harmonic = ! zones.isEmpty() && getEffectiveWaveform (zones.getReference (0)) == "harmonic";
    drawbars.setVisible (harmonic);

    // Set here as well as in refreshField, because a switch to "harmonic" changes the waveform
    // attribute and not the number of partials.
    if (harmonic)
        drawbars.numBars = juce::jmax (1, (int) getZoneValue (id::numPartials, 8));

    const auto envelope = showsEnvelopeAndGlide();

    for (auto* c : std::initializer_list<juce::Component*> { &attackInput, &decayInput, &sustainInput, &releaseInput,
                                                             &glideTimeInput, &glideModeButton })
        c->setVisible (envelope);

    resized();
    repaint();

    // After resized, because the set of rows, and with it getContentHeight, may have changed; the
    // owner can now adjust the space it gives the panel.
    if (onLayoutChanged)
        onLayoutChanged();
}

// The one description of the panel's rows. getContentHeight measures it and resized places it, so
// both follow from the same list and the height asked for matches the layout.
std::vector<QVPanelSection> QVSampleEditorOscillatorDetails::buildSections() const
{
    auto* self = const_cast<QVSampleEditorOscillatorDetails*> (this);
    const auto rows = [] (std::initializer_list<juce::Component*> components)
    {
        std::vector<QVPanelRow> result;

        for (auto* c : components)
            result.push_back ({ c, oscillatorRowHeight });

        return result;
    };

    std::vector<QVPanelSection> sections;
    sections.push_back ({ "Oscillator", rows ({ &self->waveformButton, &self->tuningInput, &self->volumeInput, &self->panInput,
                                                &self->voicesInput }) });

    if (showsEnvelopeAndGlide())
    {
        sections.push_back ({ "Amp envelope", rows ({ &self->attackInput, &self->decayInput, &self->sustainInput, &self->releaseInput }) });
        sections.push_back ({ "Glide", rows ({ &self->glideTimeInput, &self->glideModeButton }) });
    }

    // Stays without title and rows when no zone is selected, but is added all the same.
    QVPanelSection waveformSection;

    if (! zones.isEmpty())
    {
        const auto waveform = getEffectiveWaveform (zones.getReference (0));
        waveformSection.title = isPluck (waveform) ? juce::String ("Pluck") : (isFm (waveform) ? juce::String ("FM") : waveformDisplayName (waveform));

        // The drawbars are not among the type rows because they have a height of their own; they
        // follow below the harmonic rows.
        for (auto* c : getTypeSpecificRows())
            waveformSection.rows.push_back ({ c, oscillatorRowHeight });

        if (waveform == "harmonic")
            waveformSection.rows.push_back ({ &self->drawbars, drawbarsHeight });
    }

    sections.push_back (std::move (waveformSection));
    return sections;
}

int QVSampleEditorOscillatorDetails::getContentHeight() const
{
    return getSectionsHeight (buildSections());
}

void QVSampleEditorOscillatorDetails::resized()
{
    // Also fills headers, which paint draws from, so a new set of sections needs resized before
    // repaint.
    layoutSections (headers, buildSections(), getLocalBounds());
}

void QVSampleEditorOscillatorDetails::paint (juce::Graphics& g)
{
    paintSectionHeaders (g, headers, findColour (QVThemeColourIds::textSecondary));
}

//==============================================================================
void QVSampleEditorOscillatorDetails::setPropertyOnZones (const juce::Identifier& property, const juce::var& value, juce::UndoManager* undo)
{
    {
        // Tree listeners are called during setProperty, once per zone. The flag makes
        // valueTreePropertyChanged ignore these calls, so writing to 50 zones leads to one
        // refresh, made after the flag has been restored. Starting a new undo transaction is left
        // to the caller.
        const juce::ScopedValueSetter<bool> ownWrite (writing, true);

        for (auto zone : zones)
            zone.setProperty (property, value, undo);
    }

    refreshField (property);
}

void QVSampleEditorOscillatorDetails::removePropertyFromZones (const juce::Identifier& property)
{
    {
        const juce::ScopedValueSetter<bool> ownWrite (writing, true);

        for (auto zone : zones)
            if (zone.hasProperty (property))
                zone.removeProperty (property, &undoManager);
    }

    // With the attribute gone, this shows what the first zone now falls back to: the group's
    // value, the all-groups value or the default.
    refreshField (property);
}

void QVSampleEditorOscillatorDetails::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // JUCE also tells a tree's listeners about changes in its descendants, so a tree that is not
    // itself a selected zone is ignored. What passes comes from outside the panel's own writes,
    // such as an undo or redo.
    if (writing || ! zones.contains (tree))
        return;

    refreshField (property);

    if (property == id::waveform)
        updateRowVisibility();
}

void QVSampleEditorOscillatorDetails::sliderValueChanged (juce::Slider* slider)
{
    const auto* row = findRowOfSlider (slider);

    if (row == nullptr || zones.isEmpty())
        return;

    // The attribute decides how the number is stored. Volume becomes text with two decimals, so -6
    // is written as "-6.00dB", the form refreshNumericRow parses back; integer rows are stored as
    // int so that no decimals enter the preset.
    const auto value = slider->getValue();

    // 0 voices is not stored as a number: the attribute is removed instead, and the zone takes the
    // value of its group or of `groups`, if one is set there.
    if (row->property == id::polyphony && value < 1.0)
        removePropertyFromZones (id::polyphony);
    else if (row->property == id::volume)
        setPropertyOnZones (row->property, juce::String (value, 2) + "dB", &undoManager);
    else if (row->integer)
        setPropertyOnZones (row->property, (int) value, &undoManager);
    else
        setPropertyOnZones (row->property, value, &undoManager);
}

//==============================================================================
bool QVSampleEditorOscillatorDetails::canRevert (const juce::Identifier& property) const
{
    // ownValue comes back just when every selected zone has the attribute itself, so a mixed
    // selection offers no revert.
    if (zones.isEmpty() || isZoneOnly (property) || getValueSource (property) != QVNumericInput::ownValue)
        return false;

    for (const auto& zone : zones)
    {
        const auto group = zone.getParent();

        // One zone with something to fall back to is enough. Without a value on the group or on
        // `groups`, removing the attribute would lead to the default, which is not an inherited
        // value.
        if (group.isValid() && (group.hasProperty (property) || group.getParent().hasProperty (property)))
            return true;
    }

    return false;
}

void QVSampleEditorOscillatorDetails::revertToInherited (const juce::Identifier& property)
{
    // Begins its own transaction, so one undo brings back the values of all the zones together.
    undoManager.beginNewTransaction ("Revert to inherited value");
    removePropertyFromZones (property);
}

void QVSampleEditorOscillatorDetails::rightClicked (const QVSlider& slider, const juce::MouseEvent&)
{
    const auto* row = findRowOfSlider (&slider);

    if (row == nullptr || ! canRevert (row->property))
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Revert to inherited value");
    // The menu answers later, when the panel may be gone, hence the SafePointer. The attribute is
    // captured by value, so the callback does not depend on the row pointer.
    showMenu (menu, nullptr, [safeThis = juce::Component::SafePointer<QVSampleEditorOscillatorDetails> (this), property = row->property] (int result)
    {
        if (result == 1 && safeThis != nullptr)
            safeThis->revertToInherited (property);
    });
}

//==============================================================================
juce::PopupMenu QVSampleEditorOscillatorDetails::createMenu (Menu which) const
{
    const auto& table = menuTable (which);
    const auto current = getZoneValue (table.property, table.defaultValue).toString();
    juce::PopupMenu menu;

    // Item ids start at 1 because JUCE reports 0 for a menu closed without a choice. The ticked
    // item is the first zone's effective value, inherited or not.
    for (int i = 0; i < table.values.size(); ++i)
        menu.addItem (i + 1, table.names[i], true, table.values[i] == current);

    return menu;
}

void QVSampleEditorOscillatorDetails::applyMenuResult (Menu which, int result)
{
    const auto& table = menuTable (which);

    // Checked again here, since the selection may have been cleared while the menu was open; a
    // result of 0 means that nothing was chosen.
    if (zones.isEmpty() || result < 1 || result > table.values.size())
        return;

    undoManager.beginNewTransaction (table.transaction);
    setPropertyOnZones (table.property, table.values[result - 1], &undoManager);

    // The listener skips the panel's own writes, so the change of rows has to be triggered here.
    if (which == Menu::waveform)
        updateRowVisibility();
}

void QVSampleEditorOscillatorDetails::buttonClicked (juce::Button* button)
{
    if (zones.isEmpty())
        return;

    // openMenu itself runs at once and may capture this directly; the inner callback outlives the
    // click and therefore holds a SafePointer.
    const auto openMenu = [this, button] (Menu which)
    {
        showMenu (createMenu (which), button, [safeThis = juce::Component::SafePointer<QVSampleEditorOscillatorDetails> (this), which] (int result)
        {
            if (safeThis != nullptr)
                safeThis->applyMenuResult (which, result);
        });
    };

    // Random phase is a toggle of the first zone's value: if that zone is on, all selected zones
    // are switched off, whatever they had before.
    if (button == &waveformButton)
        openMenu (Menu::waveform);
    else if (button == &glideModeButton)
        openMenu (Menu::glideMode);
    else if (button == &vowelButton)
        openMenu (Menu::vowel);
    else if (button == &randomPhaseButton)
        setPropertyOnZones (id::randomPhase, ! (bool) getZoneValue (id::randomPhase, false), &undoManager);
    else if (button == &wavetableButton)
        chooseWavetableFile();
    else if (button == &dx7Button)
        importDX7Sysex();
}

void QVSampleEditorOscillatorDetails::chooseWavetableFile()
{
    const auto file = QVFileChooser::ask ({ "Select a wavetable WAV file...", {}, "*.wav" });

    // An empty File means that the dialog was cancelled. The zones are tested once more because
    // the selection can have changed since the click.
    if (file == juce::File() || zones.isEmpty())
        return;

    // Stored all the same: a file a cloud folder has not fetched yet is often 0 bytes.
    if (file.getSize() == 0)
        showWarning ("That wavetable file is empty",
                     file.getFileName()
                         + " is 0 bytes, so it cannot be loaded and the oscillator will sound like a plain sine.\n\n"
                           "If it lives in a cloud-synced folder, it has probably not been downloaded yet - make it available "
                           "offline and pick it again.\n\nThe path has still been saved, so the preset will work once the file is there.");

    // A file inside the preset folder is stored relative to it, so the folder can be moved as a
    // whole: "a.wav" in its subfolder "waves" becomes "waves/a.wav", with the platform's
    // separator. Other files keep their full path.
    const auto& presetFolder = fileManager.presetFolder;
    const auto path = presetFolder.isDirectory() && file.isAChildOf (presetFolder) ? file.getRelativePathFrom (presetFolder)
                                                                                    : file.getFullPathName();

    undoManager.beginNewTransaction ("Set wavetable file");
    setPropertyOnZones (id::wavetableFile, path, &undoManager);
}

//==============================================================================
void QVSampleEditorOscillatorDetails::importDX7Sysex()
{
    const auto file = QVFileChooser::ask ({ "Select a DX7 sysex bank...", {}, "*.syx" });

    if (file == juce::File())
        return;

    juce::String problem;
    const auto voices = QVDX7::readBankFile (file, problem);

    // An unreadable file and a file without a valid bank both end here. If a reason was given, it
    // is added as a sentence: "the file is larger than 1 MB" becomes "The file is larger than 1
    // MB."
    if (voices.isEmpty())
    {
        // The usual sentence first, then why this file was not read.
        showWarning ("Couldn't read that file", "No valid 32-voice DX7 bank was found in " + file.getFileName() + "."
                                                    + (problem.isNotEmpty() ? "\n" + problem.substring (0, 1).toUpperCase()
                                                                                     + problem.substring (1) + "."
                                                                            : juce::String()));
        return;
    }

    // The voices are captured by value, because the callback runs after this function and its
    // local array are gone.
    showMenu (createVoiceMenu (voices), &dx7Button, [safeThis = juce::Component::SafePointer<QVSampleEditorOscillatorDetails> (this), voices] (int result)
    {
        if (safeThis != nullptr)
            safeThis->applyVoiceMenuResult (voices, result);
    });
}

juce::PopupMenu QVSampleEditorOscillatorDetails::createVoiceMenu (const juce::Array<QVDX7Voice>& voices)
{
    juce::PopupMenu menu;
    const auto texts = QVDX7::menuTexts (voices);

    // The id is the voice's position plus 1, and applyVoiceMenuResult subtracts it again, so
    // menuTexts must return one text per voice in the same order.
    for (int i = 0; i < texts.size(); ++i)
        menu.addItem (i + 1, texts[i]);

    return menu;
}

void QVSampleEditorOscillatorDetails::applyVoiceMenuResult (const juce::Array<QVDX7Voice>& voices, int result)
{
    if (zones.isEmpty() || result < 1 || result > voices.size())
        return;

    {
        // One voice writes dozens of attributes to each zone. The flag keeps the listener from
        // refreshing for each of them, and refreshAllFields below catches up once, including the
        // switch to the FM rows. The undo transaction is begun inside applyVoice.
        const juce::ScopedValueSetter<bool> ownWrite (writing, true);
        QVDX7::applyVoice (zones, voices.getReference (result - 1), undoManager);
    }

    refreshAllFields();
}

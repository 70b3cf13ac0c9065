/*
 * Fills the slice rows from the zones' properties and the sound's slice table, and sends each
 * choice or slider move back out through the panel's callbacks. Every explicit slice list, whether
 * kept, evenly divided or found at transients, is written by commitSlices. Slicing at transients
 * is a mode of its own: starting it copies audio into the slicer, detection fills
 * pendingPositions, and finishing writes or drops them. The transientMode flag picks the visible
 * rows and makes detection and finishing do nothing outside that mode. The constructor sets only
 * showMenu, so the other callbacks are checked before use.
 */
#include "editor/panels/QVSampleEditorSliceControls.h"

#include "shared/QVIdentifiers.h"

#include <algorithm>

namespace id = QVIdentifiers;

namespace
{
    constexpr int sliceRowHeight = 28;

    // Values and labels are parallel arrays: index i in one belongs to index i in the other, and
    // the menus use i + 1 as the item number because a result of 0 means nothing was chosen. An
    // entry added to one array must be added to its partner at the same place.
    const juce::StringArray gridValues { "1", "1/2", "1/4", "1/8", "1/16", "1/32" };
    const juce::StringArray gridLabels { "1 Bar", "1/2", "1/4", "1/8", "1/16", "1/32" };
    const juce::StringArray loopModeValues { "off", "forward", "back_and_forth" };
    const juce::StringArray loopModeLabels { "Off", "Forward", "Back and Forth" };

    // A divide item carries its slice count in its number, so 116 means 16 slices. The fixed items
    // must stay below the base, since any result above it is taken as a division.
    constexpr int sliceAtTransientsItem = 1, keepSlicesItem = 2, clearSlicesItem = 3, divideItemBase = 100;

    void showSliceMenuAsynchronously (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> callback)
    {
        auto options = juce::PopupMenu::Options();

        if (target != nullptr)
            options = options.withTargetComponent (target);

        // The menu is copied because showMenuAsync is not a const method.
        auto shown = menu;
        shown.showMenuAsync (options, std::move (callback));
    }
}

QVSampleEditorSliceControls::QVSampleEditorSliceControls()
{
    showMenu = showSliceMenuAsynchronously;

    using Range = juce::NormalisableRange<double>;
    QVNumericInput::setUpAsInspectorField (*this, beatsInput, "Beats", Range (0.25, 256.0, 0.25));
    QVNumericInput::setUpAsInspectorField (*this, tempoInput, "Original tempo", Range (20.0, 400.0, 0.01));
    tempoInput.setTextValueSuffix (" BPM");
    QVNumericInput::setUpAsInspectorField (*this, envelopeInput, "Slice envelope", Range (0.0, 100.0, 1.0));
    envelopeInput.setValueBarMode (QVNumericInput::barFromStart);

    for (auto [button, text] : { std::pair { &gridButton, "Grid" }, std::pair { &loopModeButton, "Slice loop" },
                                 std::pair { &slicesButton, "Slices" } })
    {
        QVDualTextButton::setUpAsInspectorField (*this, *button, text);
        button->setHasDropDownArrow (true);
    }

    QVNumericInput::setUpAsInspectorField (*this, sensitivityInput, "Sensitivity", Range (0.0, 100.0, 1.0));
    sensitivityInput.setValueBarMode (QVNumericInput::barFromStart);
    // Set without notification, as there is no audio to analyse yet and a notification would ask
    // for a detection.
    sensitivityInput.getSlider().setValue (50.0, juce::dontSendNotification);
    QVNumericInput::setUpAsInspectorField (*this, gapInput, "Minimum gap", Range (1.0, 500.0, 1.0));
    gapInput.setTextValueSuffix (" ms");
    gapInput.getSlider().setValue (30.0, juce::dontSendNotification);

    QVDualTextButton::setUpAsInspectorField (*this, applyButton, "Apply");
    applyButton.setSecondaryText ("Slice at Transients");
    QVDualTextButton::setUpAsInspectorField (*this, cancelButton, "Cancel");

    // transientMode is still false here, so this hides the four transient rows and leaves the six
    // normal ones.
    updateControlVisibility();
}

QVSampleEditorSliceControls::~QVSampleEditorSliceControls() = default;

//==============================================================================
void QVSampleEditorSliceControls::setSound (QVSamplerSound* newSound)
{
    if (newSound != sound.get())
    {
        // Pending points are frame numbers in the old sound's file and mean nothing in another, so
        // they are dropped before the sound is replaced.
        finishSliceAtTransients (false);
        sound = newSound;
    }

    refresh();
}

std::shared_ptr<const QVSliceTable> QVSampleEditorSliceControls::getSliceTable() const
{
    // The engine replaces the table whole at any time; the one taken here stays valid.
    return sound != nullptr ? sound->getSliceTable() : nullptr;
}

// The positions and the flag have separate sources: the positions come from the sound's table, the
// flag from the zones' property. Positions with a false flag are therefore normal and mean the
// slices were derived from cue points or the grid.
std::vector<int> QVSampleEditorSliceControls::getSlicePositions (bool& hasSlicesAttribute) const
{
    hasSlicesAttribute = readProperty != nullptr && readProperty (id::slices).toString().trim().isNotEmpty();
    const auto table = getSliceTable();
    return table != nullptr ? table->slicePositions : std::vector<int>();
}

// A missing or empty property counts as 1/16, so the button and the menu's tick agree on the
// default.
juce::String QVSampleEditorSliceControls::currentGrid() const
{
    const auto grid = readProperty != nullptr ? readProperty (id::sliceGrid).toString() : juce::String();
    return grid.isEmpty() ? juce::String ("1/16") : grid;
}

// Every slider is set without notification. Otherwise sliderValueChanged would write the displayed
// values back to the zones as if the user had entered them, and setting the beats would also
// remove the original tempo. Beats and tempo keep what they last showed while there is no table or
// the file is not loaded.
void QVSampleEditorSliceControls::refresh()
{
    if (readProperty == nullptr)
        return;

    const auto table = getSliceTable();
    const auto file = sound != nullptr ? sound->getWaveCacheFile() : nullptr;
    const auto fileRead = file != nullptr && file->loaded;

    if (table != nullptr && fileRead)
    {
        // endFrame is the last frame played, hence the + 1. For example, frames 0 to 95999 at
        // 48000 Hz last 2 seconds, and with 4 beats the tempo is 4 * 60 / 2 = 120 BPM.
        const auto frames = (double) (table->endFrame - table->startFrame + 1);
        const auto duration = file->sampleRate > 1.0 ? frames / file->sampleRate : frames;
        beatsInput.getSlider().setValue (table->lengthInBeats, juce::dontSendNotification);
        tempoInput.getSlider().setValue (duration > 0.0 ? table->lengthInBeats * 60.0 / duration : 120.0, juce::dontSendNotification);
    }

    const auto grid = currentGrid();
    const auto gridIndex = gridValues.indexOf (grid);
    // A grid value that is not in the list is shown as its own text rather than replaced by a
    // default.
    gridButton.setSecondaryText (gridIndex >= 0 ? gridLabels[gridIndex] : grid);

    const auto loopIndex = loopModeValues.indexOf (readProperty (id::sliceLoopMode).toString().toLowerCase());
    // A missing or unknown mode is shown as index 1, Forward.
    loopModeButton.setSecondaryText (loopModeLabels[loopIndex >= 0 ? loopIndex : 1]);

    const auto envelope = readProperty (id::sliceEnvelope);
    envelopeInput.getSlider().setValue (envelope.isVoid() ? 100.0 : (double) envelope, juce::dontSendNotification);

    bool hasSlicesAttribute = false;
    const auto positions = getSlicePositions (hasSlicesAttribute);
    juce::String text;

    if (table != nullptr)
    {
        text = juce::String ((int) positions.size());

        if (! hasSlicesAttribute)
        {
            // A cue point on the first frame does not count, because the range's start already
            // begins the first slice; one on the last frame does. With a range of 1000 to 5000, a
            // cue at 1000 still gives "(grid)" while one at 5000 gives "(cue points)".
            const auto hasCuePoints = file != nullptr && fileRead
                                   && std::any_of (file->cuePoints.begin(), file->cuePoints.end(), [&table] (int c)
                                                   { return table->startFrame < c && c <= table->endFrame; });
            text << (hasCuePoints ? " (cue points)" : " (grid)");
        }
    }

    slicesButton.setSecondaryText (text);
}

// The first position is implied by the start of the range and is not stored: 0, 24000, 48000
// becomes "24000 48000". A single position would leave nothing to store, so the property is
// removed and the slices fall back to cue points or the grid.
void QVSampleEditorSliceControls::commitSlices (const std::vector<int>& positions)
{
    if (positions.size() < 2)
    {
        if (removeProperty)
            removeProperty (id::slices);

        return;
    }

    juce::StringArray numbers;

    for (size_t i = 1; i < positions.size(); ++i)
        numbers.add (juce::String (positions[i]));

    if (setProperty)
        setProperty (id::slices, numbers.joinIntoString (" "));
}

//==============================================================================
juce::PopupMenu QVSampleEditorSliceControls::createGridMenu() const
{
    const auto grid = currentGrid();
    juce::PopupMenu menu;

    for (int i = 0; i < gridValues.size(); ++i)
        menu.addItem (i + 1, gridLabels[i], true, gridValues[i] == grid);

    return menu;
}

juce::PopupMenu QVSampleEditorSliceControls::createLoopModeMenu() const
{
    auto current = readProperty != nullptr ? readProperty (id::sliceLoopMode).toString().toLowerCase() : juce::String();

    if (current.isEmpty())
        current = "forward";

    juce::PopupMenu menu;

    for (int i = 0; i < loopModeValues.size(); ++i)
        menu.addItem (i + 1, loopModeLabels[i], true, loopModeValues[i] == current);

    return menu;
}

juce::PopupMenu QVSampleEditorSliceControls::createSlicesMenu() const
{
    const auto hasTable = getSliceTable() != nullptr;
    bool hasSlicesAttribute = false;
    // Called only for the flag; the returned positions are not needed here.
    getSlicePositions (hasSlicesAttribute);

    juce::PopupMenu divide;

    for (const auto n : { 2, 4, 8, 16, 32, 64 })
        divide.addItem (divideItemBase + n, juce::String (n) + " Slices");

    juce::PopupMenu menu;
    menu.addItem (sliceAtTransientsItem, "Slice at Transients...", hasTable);
    menu.addSubMenu ("Divide Into", divide, hasTable);
    // Keeping turns derived slices into an explicit list, so it is offered only while there is no
    // such list.
    menu.addItem (keepSlicesItem, "Keep These Slices", hasTable && ! hasSlicesAttribute);
    menu.addSeparator();
    menu.addItem (clearSlicesItem, "Clear Slices (Use Cue Points or Grid)", hasSlicesAttribute);
    return menu;
}

void QVSampleEditorSliceControls::applyGridMenuResult (int result)
{
    // isPositiveAndNotGreaterThan also accepts 0, so the second test is what keeps a dismissed
    // menu from reading index -1. Result 5 picks index 4, "1/16".
    if (juce::isPositiveAndNotGreaterThan (result, gridValues.size()) && result > 0 && setProperty)
        setProperty (id::sliceGrid, gridValues[result - 1]);
}

void QVSampleEditorSliceControls::applyLoopModeMenuResult (int result)
{
    if (juce::isPositiveAndNotGreaterThan (result, loopModeValues.size()) && result > 0 && setProperty)
        setProperty (id::sliceLoopMode, loopModeValues[result - 1]);
}

void QVSampleEditorSliceControls::applySlicesMenuResult (int result)
{
    // Clearing needs only the property, so it is handled before the table is required and works
    // without one.
    if (result == clearSlicesItem)
    {
        if (removeProperty)
            removeProperty (id::slices);

        return;
    }

    const auto table = getSliceTable();

    if (table == nullptr)
        return;

    if (result == sliceAtTransientsItem)
    {
        startSliceAtTransients();
    }
    else if (result == keepSlicesItem)
    {
        commitSlices (table->slicePositions);
    }
    else if (result > divideItemBase)
    {
        // The arithmetic is 64-bit because k * length can pass the int range: with 64 slices that
        // happens above about 34 million frames.
        const auto n = (juce::int64) (result - divideItemBase);
        const auto s = (juce::int64) table->startFrame;
        const auto length = juce::jmax ((juce::int64) 1, (juce::int64) table->endFrame + 1 - s);
        std::vector<int> positions;

        // Multiplying before dividing spreads the rounding over the slices instead of letting it
        // add up. For example, frames 1000 to 10999 divided into 4 give 1000, 3500, 6000 and 8500,
        // of which commitSlices stores the last three.
        for (juce::int64 k = 0; k < n; ++k)
            positions.push_back ((int) (s + (k * length) / n));

        commitSlices (positions);
    }
}

void QVSampleEditorSliceControls::openMenu (juce::PopupMenu menu, juce::Component& target,
                                            void (QVSampleEditorSliceControls::*apply) (int))
{
    // The answer comes later, when these controls may already be deleted, so the callback holds a
    // SafePointer and checks it before applying the result.
    showMenu (menu, &target, [safeThis = juce::Component::SafePointer<QVSampleEditorSliceControls> (this), apply] (int result)
    {
        if (result != 0 && safeThis != nullptr)
            ((*safeThis).*apply) (result);
    });
}

void QVSampleEditorSliceControls::showGridMenu()      { openMenu (createGridMenu(), gridButton, &QVSampleEditorSliceControls::applyGridMenuResult); }
void QVSampleEditorSliceControls::showLoopModeMenu()  { openMenu (createLoopModeMenu(), loopModeButton, &QVSampleEditorSliceControls::applyLoopModeMenuResult); }
void QVSampleEditorSliceControls::showSlicesMenu()    { openMenu (createSlicesMenu(), slicesButton, &QVSampleEditorSliceControls::applySlicesMenuResult); }

//==============================================================================
void QVSampleEditorSliceControls::startSliceAtTransients()
{
    const auto table = getSliceTable();
    const auto file = sound != nullptr ? sound->getWaveCacheFile() : nullptr;

    if (table == nullptr || file == nullptr || ! file->loaded)
        return;

    const auto channels = file->numChannels > 1 ? 2 : 1;
    // The cap keeps the copy bounded: at 48000 Hz it is 5,760,000 frames, and a longer range is
    // analysed only up to there.
    const auto n = juce::jmin (table->endFrame - table->startFrame + 1, (int) (file->sampleRate * 120.0));

    if (n <= 0)
        return;

    // Frame 0 of the copied audio is this frame of the file; detection adds the offset back to
    // what it finds.
    analysisOffset = table->startFrame;
    auto& audio = slicer.getAudio();
    audio.setSize (channels, n);
    file->read (audio, 0, n, analysisOffset, channels > 1);
    slicer.setSampleRate (file->sampleRate);

    // The mode must be set before detection, which returns at once without it.
    transientMode = true;
    updateControlVisibility();
    detectTransientSlices();
}

// Works on the audio already copied, so each move of Sensitivity or Minimum gap replaces the
// proposal without reading the file again.
void QVSampleEditorSliceControls::detectTransientSlices()
{
    if (! transientMode || sound == nullptr || sound->getWaveCacheFile() == nullptr || slicer.getAudio().getNumSamples() < 1)
        return;

    pendingPositions = slicer.findOnsets (sensitivityInput.getSlider().getValue(), gapInput.getSlider().getValue());

    // The slicer counts from the start of its buffer, while slices are stored as file frames: an
    // onset at 12000 in a range starting at 1000 becomes 13000.
    for (auto& position : pendingPositions)
        position += analysisOffset;

    applyButton.setSecondaryText (juce::String ((int) pendingPositions.size()) + " slices");

    if (showPendingSlices)
        showPendingSlices (pendingPositions);
}

void QVSampleEditorSliceControls::finishSliceAtTransients (bool keep)
{
    if (! transientMode)
        return;

    // Cleared before any callback runs, so a call that leads back here returns at once instead of
    // finishing twice.
    transientMode = false;

    if (showPendingSlices)
        showPendingSlices ({});

    // Applying with no points found writes nothing and leaves an existing list as it was.
    if (keep && ! pendingPositions.empty())
        commitSlices (pendingPositions);

    pendingPositions.clear();
    // The copied audio can be large, so it is not held after the mode ends.
    slicer.release();
    applyButton.setSecondaryText ("Slice at Transients");
    updateControlVisibility();
}

//==============================================================================
std::vector<juce::Component*> QVSampleEditorSliceControls::getVisibleRows() const
{
    // The order here is the layout order from top to bottom. The number of rows in each mode must
    // match getNumVisibleRows, which states them as constants. The cast lets a const method hand
    // out components that callers can move.
    auto* self = const_cast<QVSampleEditorSliceControls*> (this);

    if (transientMode)
        return { &self->sensitivityInput, &self->gapInput, &self->applyButton, &self->cancelButton };

    return { &self->beatsInput, &self->tempoInput, &self->gridButton, &self->loopModeButton, &self->envelopeInput, &self->slicesButton };
}

void QVSampleEditorSliceControls::updateControlVisibility()
{
    for (auto* row : std::initializer_list<juce::Component*> { &beatsInput, &tempoInput, &gridButton, &loopModeButton, &envelopeInput,
                                                               &slicesButton })
        row->setVisible (! transientMode);

    for (auto* row : std::initializer_list<juce::Component*> { &sensitivityInput, &gapInput, &applyButton, &cancelButton })
        row->setVisible (transientMode);

    // Changing visibility does not trigger a layout by itself, and both sets of rows share the
    // same space from the top.
    resized();

    if (onLayoutChanged)
        onLayoutChanged();
}

void QVSampleEditorSliceControls::resized()
{
    int y = 0;

    for (auto* row : getVisibleRows())
    {
        row->setBounds (0, y, getWidth(), sliceRowHeight);
        y += sliceRowHeight;
    }
}

void QVSampleEditorSliceControls::buttonClicked (juce::Button* button)
{
    if (button == &gridButton)
        showGridMenu();
    else if (button == &loopModeButton)
        showLoopModeMenu();
    else if (button == &slicesButton)
        showSlicesMenu();
    else if (button == &applyButton)
        finishSliceAtTransients (true);
    else if (button == &cancelButton)
        finishSliceAtTransients (false);
}

void QVSampleEditorSliceControls::sliderValueChanged (juce::Slider* slider)
{
    const auto value = juce::var (slider->getValue());

    if (slider == &beatsInput.getSlider())
    {
        // Beats and original tempo are two ways to state the same length, so setting one removes
        // the other and the zones do not carry two that disagree.
        if (setProperty) setProperty (id::beats, value);
        if (removeProperty) removeProperty (id::originalTempo);
    }
    else if (slider == &tempoInput.getSlider())
    {
        if (setProperty) setProperty (id::originalTempo, value);
        if (removeProperty) removeProperty (id::beats);
    }
    else if (slider == &envelopeInput.getSlider())
    {
        if (setProperty) setProperty (id::sliceEnvelope, value);
    }
    else if (slider == &sensitivityInput.getSlider() || slider == &gapInput.getSlider())
    {
        // These two values steer the analysis only and are not stored in the zones.
        detectTransientSlices();
    }
}

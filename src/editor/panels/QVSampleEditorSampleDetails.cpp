/*
 * Shows and edits the sample settings of the selected zones: file, pitch, playback range, loop or
 * slices. setZones attaches listeners and fills the fields; an edit to a slider, button or
 * waveform marker goes through setPropertyOnZones to the zones and back through refreshField to
 * the display. Tree changes from elsewhere, in a zone or in an element it inherits from, reach the
 * same refreshField. The markers, ranges, lengths and loop state depend on one another, so
 * updateRangeLimits works them out together from cached members in which -1 means unset. Previews
 * are copied into buffers and handed to the sampler under a shared playing flag.
 */
#include "editor/panels/QVSampleEditorSampleDetails.h"

#include "editor/inspector/QVValueInheritance.h"
#include "loading/QVFileManager.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "snapshot/QVZoneLoopRule.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFileChooser.h"

#include <atomic>

namespace id = QVIdentifiers;

namespace
{
    constexpr int sampleRowHeight = 28;

    using Range = juce::NormalisableRange<double>;

    // Returns before the user has chosen, so the callback must cope with whatever has changed by
    // then. JUCE passes it 0 when the menu is dismissed. Without a target the menu opens at its
    // default place.
    void showSampleMenuAsynchronously (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> callback)
    {
        auto options = juce::PopupMenu::Options();

        if (target != nullptr)
            options = options.withTargetComponent (target);

        // showMenuAsync is not const, so it is called on a copy of the menu.
        auto shown = menu;
        shown.showMenuAsync (options, std::move (callback));
    }

    // The properties whose values are read with inheritance.
    bool isSampleDetailsProperty (const juce::Identifier& property)
    {
        // Volume, path and the file's own facts are not in this list, so refreshField reads those
        // from the zone alone, even where a group has a value.
        for (const auto& p : { id::tuning, id::pan, id::pitchKeyTrack, id::seqPosition, id::loopEnabled, id::loopCrossfade,
                               id::start, id::end, id::loopStart, id::loopEnd })
            if (property == p)
                return true;

        return false;
    }

    // Only an absent value counts as missing: 0, false and an empty text are values of their own.
    bool isMissing (const juce::var& value)  { return value.isVoid() || value.isUndefined(); }

    bool isAudioFileName (const juce::String& path)
    {
        // The absolute path test comes first because juce::File expects an absolute path. The
        // extension test ignores case, and a folder named "loops.wav" is refused.
        return juce::File::isAbsolutePath (path) && juce::File (path).hasFileExtension ("wav;aif;aiff") && ! juce::File (path).isDirectory();
    }

    void setRange (QVNumericInput& input, double low, double high)
    {
        // A NormalisableRange needs its end above its start, so an empty or reversed range is
        // widened: 0 to 0 becomes 0 to 0.1, and 5 to 3 becomes 5 to 5.1. The interval of 1 keeps
        // the values on whole frames.
        input.setNormalisableRange (Range (low, juce::jmax (high, low + 0.1), 1.0));
    }
}

//==============================================================================
QVSampleEditorSampleDetails::QVSampleEditorSampleDetails (juce::AudioFormatManager& formats, QVMPESampler& synth,
                                                          juce::UndoManager& undo, QVWaveCache& cache, QVFileManager& files)
    : waveformView (formats), formatManager (formats), sampler (synth), undoManager (undo), waveCache (cache), fileManager (files)
{
    // Menus are opened through this member, both for the sample mode and for going back to an
    // inherited value, so replacing it changes how both are shown.
    showMenu = showSampleMenuAsynchronously;

    QVDualTextButton::setUpAsInspectorField (*this, fileButton, "File");
    fileButton.setTooltip ("Click to choose a different audio file, or drop one here.");
    QVDualTextButton::setUpAsInspectorField (*this, sampleModeButton, "Mode");
    sampleModeButton.setHasDropDownArrow (true);
    sampleModeButton.setSecondaryText ("Normal");
    QVDualTextButton::setUpAsInspectorField (*this, pitchTrackingButton, "Pitch tracking");

    QVNumericInput::setUpAsInspectorField (*this, tuningInput, "Tuning", Range (-36.0, 36.0, 0.01));
    tuningInput.setTextValueSuffix (" st");
    tuningInput.setValueBarMode (QVNumericInput::barFromCentre);

    // The frame fields start with a tiny placeholder range. updateRangeLimits gives them their
    // real limits once a file length is known.
    QVNumericInput::setUpAsInspectorField (*this, startInput, "Start", Range (0.0, 0.1, 1.0));
    QVNumericInput::setUpAsInspectorField (*this, endInput, "End", Range (0.0, 0.1, 1.0));
    QVNumericInput::setUpAsInspectorField (*this, lengthInput, "Length", Range (0.0, 0.1, 1.0));

    QVNumericInput::setUpAsInspectorField (*this, volumeInput, "Volume", Range (-100.0, 12.0));
    volumeInput.setTextValueSuffix (" dB");
    volumeInput.setValueBarMode (QVNumericInput::barFromStart);
    volumeInput.setDoubleClickReturnValue();
    volumeInput.getSlider().setNumDecimalPlacesToDisplay (2);

    QVNumericInput::setUpAsInspectorField (*this, panInput, "Pan", Range (-100.0, 100.0, 1.0));
    panInput.setValueBarMode (QVNumericInput::barFromCentre);
    QVNumericInput::setUpAsInspectorField (*this, seqPositionInput, "Seq position", Range (1.0, 99.0, 1.0));

    QVDualTextButton::setUpAsInspectorField (*this, loopModeButton, "Mode");
    QVNumericInput::setUpAsInspectorField (*this, loopStartInput, "Start", Range (0.0, 0.1, 1.0));
    QVNumericInput::setUpAsInspectorField (*this, loopEndInput, "End", Range (0.0, 0.1, 1.0));
    QVNumericInput::setUpAsInspectorField (*this, loopLengthInput, "Length", Range (0.0, 0.1, 1.0));
    QVNumericInput::setUpAsInspectorField (*this, crossfadeInput, "Crossfade", Range (0.0, 0.1, 1.0));

    for (auto* row : std::initializer_list<juce::Component*> { &fileButton, &sampleModeButton, &pitchTrackingButton, &tuningInput,
                                                               &startInput, &endInput, &lengthInput, &volumeInput, &panInput,
                                                               &seqPositionInput, &loopModeButton, &loopStartInput, &loopEndInput,
                                                               &loopLengthInput, &crossfadeInput })
        row->setVisible (true);

    // Added without being shown: refreshSampleMode makes the slice controls visible when the zones
    // turn out to slice.
    addChildComponent (sliceControls);

    viewButton.setMainText ("View");
    viewButton.setDisplayMode (QVDualTextButton::inspectorRow);
    viewButton.setSecondaryText ("Waveform");
    loopPreviewButton.setMainText ("Loop Preview");
    loopPreviewButton.setDisplayMode (QVDualTextButton::inspectorRow);

    sliceControls.setProperty = [this] (const juce::Identifier& property, const juce::var& value) { setPropertyOnZones (property, value); };
    // The refresh is called here because removePropertyFromZones touches only zones that hold the
    // property, and so sends no change when none does.
    sliceControls.removeProperty = [this] (const juce::Identifier& property)
    {
        removePropertyFromZones (property);
        refreshField (property);
    };
    // Reads the first zone only, with inheritance, and gives a void value when nothing is
    // selected.
    sliceControls.readProperty = [this] (const juce::Identifier& property)
    {
        return zones.isEmpty() ? juce::var() : getInheritedValue (zones.getReference (0), property, {});
    };
    sliceControls.showPendingSlices = [this] (const std::vector<int>& positions) { waveformView.setPendingSlices (positions); };
    sliceControls.onLayoutChanged = [this]
    {
        resized();
        repaint();

        if (onLayoutChanged)
            onLayoutChanged();
    };

    waveformView.addListener (this);
    // Brings all fields to their blank state. setZones can't do this at the start, as it returns
    // early when no zones replace no zones.
    clearZones();
}

QVSampleEditorSampleDetails::~QVSampleEditorSampleDetails()
{
    // The zones, their ancestors, the waveform and the sound hold plain pointers to their
    // listeners, so each must let go before the panel is gone. Calls still waiting on the message
    // thread hold weak references and do nothing afterwards.
    waveformView.removeListener (this);

    if (sound != nullptr)
        sound->removeListener (this);

    for (auto& zone : zones)
        zone.removeListener (this);

    for (auto& ancestor : ancestors)
        ancestor.removeListener (&inheritedValuesListener);
}

QVNumericInput& QVSampleEditorSampleDetails::getField (Field field) noexcept
{
    switch (field)
    {
        case Field::tuning:      return tuningInput;
        case Field::start:       return startInput;
        case Field::end:         return endInput;
        case Field::length:      return lengthInput;
        case Field::volume:      return volumeInput;
        case Field::pan:         return panInput;
        case Field::seqPosition: return seqPositionInput;
        case Field::loopStart:   return loopStartInput;
        case Field::loopEnd:     return loopEndInput;
        case Field::loopLength:  return loopLengthInput;
        // The crossfade case leaves the switch to share the final return, so the function returns
        // a field on each path.
        case Field::crossfade:   break;
    }

    return crossfadeInput;
}

//==============================================================================
void QVSampleEditorSampleDetails::setZones (const juce::Array<juce::ValueTree>& newZones, const QVSamplerSound::Ptr& firstSound)
{
    // ValueTree equality means the same underlying tree, not equal contents. Selecting the same
    // zones in the same order therefore keeps the listeners, the fields and a running preview;
    // another order counts as a new selection, since the first zone supplies the shown values.
    if (newZones.size() == zones.size())
    {
        bool same = true;

        for (int i = 0; i < zones.size() && same; ++i)
            same = newZones.getReference (i) == zones.getReference (i);

        if (same)
            return;
    }

    clearZones();

    if (firstSound != nullptr)
    {
        // The sound must be in place before the fields are refreshed, because the path refresh
        // takes the file to show from it.
        firstSound->addListener (this);
        sound = firstSound;
    }

    sliceControls.setSound (sound.get());
    zones = newZones;

    for (auto& zone : zones)
    {
        // JUCE ties a listener to this one ValueTree object and not to the data it shares with its
        // copies. The loop must therefore go by reference over the stored array, and clearZones
        // must detach from the same elements.
        zone.addListener (this);

        // Walks from the zone's parent up to and including the `groups` element, the levels a
        // value can be inherited from here. Zones of one group share these, so each is kept once.
        for (auto tree = zone.getParent(); tree.isValid(); tree = tree.getParent())
        {
            ancestors.addIfNotAlreadyThere (tree);

            if (tree.hasType (id::groups))
                break;
        }
    }

    // Listeners are added only after the array is complete: growing it moves its elements, and a
    // moved ValueTree does not take its listeners along.
    for (auto& ancestor : ancestors)
        ancestor.addListener (&inheritedValuesListener);

    if (zones.isEmpty())
        return;

    // Each refresh also records whether the zones disagree. Marker refreshes do little until the
    // file length is known, and the later ones then complete the picture.
    for (const auto& property : { id::_fileLength, id::_fileSampleRate, id::_fileLoopStart, id::_fileLoopEnd, id::start, id::end,
                                  id::loopStart, id::loopEnd, id::loopEnabled, id::loopCrossfade, id::pan, id::path,
                                  id::pitchKeyTrack, id::seqPosition, id::tuning, id::volume })
        refreshField (property);

    // Called directly as well as through the posted refreshes, so the right rows are showing by
    // the time setZones returns.
    refreshSampleMode();
    waveformView.repaint();
}

void QVSampleEditorSampleDetails::clearZones()
{
    // The preview belongs to the old selection, so it ends before the zones and the sound are let
    // go.
    stopPreview();

    for (auto& zone : zones)
        zone.removeListener (this);

    zones.clear();

    for (auto& ancestor : ancestors)
        ancestor.removeListener (&inheritedValuesListener);

    ancestors.clear();

    if (sound != nullptr)
        sound->removeListener (this);

    sound = nullptr;
    // -1 stands for "not set" in all of these. A file length of -1 also makes updateRangeLimits
    // return at once, so nothing is computed from a former file.
    fileLength = fileLoopStart = fileLoopEnd = -1;
    start = end = loopStart = loopEnd = loopEnabled = loopCrossfade = -1;
    fileSampleRate = -1.0;
    sliceControls.setSound (nullptr);

    fileButton.setSecondaryText ({});
    pitchTrackingButton.setSecondaryText ({});
    // Fields are blanked without notification. A notification would run sliderValueChanged as
    // though the user had made an edit.
    tuningInput.getSlider().setValue (0.0, juce::dontSendNotification);
    seqPositionInput.getSlider().setValue (1.0, juce::dontSendNotification);

    for (auto* input : { &startInput, &endInput, &lengthInput, &volumeInput, &panInput, &loopStartInput, &loopEndInput,
                         &loopLengthInput, &crossfadeInput })
        input->getSlider().setValue (0.0, juce::dontSendNotification);

    waveformView.setFile ({});
    waveformView.setLoopOn (false);
    loopModeButton.setSecondaryText ({});
    mixedProperties.clear();

    for (auto* input : { &tuningInput, &startInput, &endInput, &lengthInput, &volumeInput, &panInput, &seqPositionInput,
                         &loopStartInput, &loopEndInput, &loopLengthInput, &crossfadeInput })
    {
        input->setMixed (false);
        input->setValueSource (QVNumericInput::ownValue);
    }

    for (auto* button : { &fileButton, &pitchTrackingButton, &loopModeButton, &sampleModeButton })
    {
        button->setMixed (false);
        button->setValueSource (QVNumericInput::ownValue);
    }
}

//==============================================================================
void QVSampleEditorSampleDetails::refreshField (const juce::Identifier& property)
{
    juce::var value;
    bool mixed = false;

    if (! zones.isEmpty())
    {
        const auto& first = zones.getReference (0);

        if (isSampleDetailsProperty (property))
        {
            // The first zone supplies the shown value and its source. The others only decide
            // whether the field is marked mixed, and the search ends at the first one that
            // differs.
            value = getInheritedValue (first, property, {});

            for (int i = 1; i < zones.size() && ! mixed; ++i)
                mixed = getInheritedValue (zones.getReference (i), property, {}) != value;

            setFieldValueSource (property, getValueSource (first, property));
        }
        else
        {
            value = first.getProperty (property);

            for (int i = 1; i < zones.size() && ! mixed; ++i)
                mixed = zones.getReference (i).getProperty (property) != value;
        }
    }
    else if (isSampleDetailsProperty (property))
    {
        setFieldValueSource (property, QVNumericInput::ownValue);
    }

    // Must be stored before the branches below, because updateRangeLimits reads these flags for
    // the markers. The end field, for instance, depends on the flags of both the end and the file
    // length.
    mixedProperties.set (property, mixed);
    const auto missing = isMissing (value);
    bool handled = true;

    // A removed marker reads as unset (-1), so the field falls back to the file's value.
    const auto storeMarker = [&value, missing] (int& member) { member = missing ? -1 : (int) value; };

    if (property == id::_fileLength || property == id::_fileLoopStart || property == id::_fileLoopEnd)
    {
        // A missing file fact leaves the last known number in place rather than resetting it to
        // -1, unlike a missing marker.
        if (missing)
        {
            handled = false;
        }
        else
        {
            (property == id::_fileLength ? fileLength : property == id::_fileLoopStart ? fileLoopStart : fileLoopEnd) = (int) value;
            updateRangeLimits();
        }
    }
    else if (property == id::_fileSampleRate)
    {
        if (missing)
        {
            handled = false;
        }
        else
        {
            fileSampleRate = (double) value;

            if (fileSampleRate != waveformView.getFileSampleRate())
                waveformView.setFileSampleRate (fileSampleRate);
        }
    }
    else if (property == id::start)          { storeMarker (start); updateRangeLimits(); }
    else if (property == id::end)            { storeMarker (end); updateRangeLimits(); }
    else if (property == id::loopStart)      { storeMarker (loopStart); updateRangeLimits(); }
    else if (property == id::loopEnd)        { storeMarker (loopEnd); updateRangeLimits(); }
    else if (property == id::loopCrossfade)  { storeMarker (loopCrossfade); updateRangeLimits(); }
    else if (property == id::loopEnabled)
    {
        // Three states: -1 when nothing is said, 0 for off, 1 for on. updateRangeLimits needs the
        // first to tell silence from an explicit "off".
        loopEnabled = missing ? -1 : ((bool) value ? 1 : 0);
        updateRangeLimits();
    }
    else if (property == id::pan)
    {
        panInput.setMixed (mixed);
        panInput.getSlider().setValue (missing ? 0.0 : (double) value, juce::dontSendNotification);
    }
    else if (property == id::path)
    {
        if (missing)
        {
            handled = false;
        }
        else
        {
            // The display comes from the loaded sound and not from the path text, so it can still
            // show the former file or an error until samplerSoundLoaded runs.
            refreshFileDisplay();
            fileButton.setMixed (mixed);
        }
    }
    else if (property == id::pitchKeyTrack)
    {
        pitchTrackingButton.setMixed (mixed);
        // An absent value counts as 1, which is on. Anything above 0 shows as "On", so 0.5 does
        // too.
        pitchTrackingButton.setSecondaryText ((missing ? 1.0 : (double) value) > 0.0 ? "On" : "Off");
    }
    else if (property == id::seqPosition)
    {
        seqPositionInput.setMixed (mixed);
        seqPositionInput.getSlider().setValue (missing ? 1 : (int) value, juce::dontSendNotification);
    }
    else if (property == id::tuning)
    {
        tuningInput.setMixed (mixed);
        tuningInput.getSlider().setValue (missing ? 0.0 : (double) value, juce::dontSendNotification);
    }
    else if (property == id::volume)
    {
        volumeInput.setMixed (mixed);
        // Volume is stored as text, so the fallback is text too and goes through the same parser.
        volumeInput.getSlider().setValue (parseDecibelValue (missing ? juce::String ("1.0") : value.toString()), juce::dontSendNotification);
    }
    else if (property == id::sampleMode || property == id::slices || property == id::beats || property == id::originalTempo
             || property == id::sliceGrid || property == id::sliceLoopMode || property == id::sliceEnvelope)
    {
        // None of these has a field to fill here. The refresh is posted because it can change the
        // mode, the visible rows and the layout, which is better left until the current tree
        // change has been dealt with.
        scheduleSliceRefresh();
    }

    // The playback range bounds the slices as well, so moving either marker also renews them.
    if (handled && (property == id::start || property == id::end))
        scheduleSliceRefresh();
}

void QVSampleEditorSampleDetails::setFieldValueSource (const juce::Identifier& property, int level)
{
    // Shows where a value comes from, for the fields that can display it. Start, end and the loop
    // points are read with inheritance too, but match nothing here and are passed over.
    QVNumericInput* input = property == id::tuning ? &tuningInput
                          : property == id::pan ? &panInput
                          : property == id::seqPosition ? &seqPositionInput
                          : property == id::loopCrossfade ? &crossfadeInput
                                                          : nullptr;

    if (input != nullptr)
    {
        input->setValueSource (level);
        return;
    }

    if (property == id::pitchKeyTrack)
        pitchTrackingButton.setValueSource (level);
    else if (property == id::loopEnabled)
        loopModeButton.setValueSource (level);
}

void QVSampleEditorSampleDetails::refreshFileDisplay()
{
    // Having no sound, no file, or a file that is not loaded all lead to an empty waveform and the
    // error text. samplerSoundLoaded calls this again when the sound reports.
    const auto file = sound != nullptr ? sound->getWaveCacheFile() : nullptr;

    if (file != nullptr && file->loaded)
    {
        const auto audioFile = file->getResolvedFile();
        waveformView.setFile (audioFile);
        fileButton.setSecondaryText (audioFile.getFileName());
    }
    else
    {
        waveformView.setFile ({});
        fileButton.setSecondaryText ("Load error...");
    }
}

//==============================================================================
void QVSampleEditorSampleDetails::updateRangeLimits()
{
    // Each limit below rests on the file length, so without one the fields keep what they show.
    if (fileLength == -1)
        return;

    // Positions are frames and ends are inclusive. Example: length 1000, start 100, no end, file
    // loop start 200, loop end 599, crossfade 300. The end becomes 999 and the play length 900;
    // the loop runs from 200 to 599, 400 frames; the crossfade limit is the smaller of 200 and
    // 400, so 300 becomes 200.
    const auto length = fileLength;
    setRange (startInput, 0.0, length - 1);
    const auto effStart = start < 0 ? 0 : start;

    // An unset end means the last frame: length 1000 gives 1000 here and 999 after the clamp. An
    // end before the start is raised to it, so start 500 with end 400 plays the single frame 500.
    const auto e = end >= 0 ? end : juce::jmax (length, 0);
    const auto effEnd = e < effStart ? effStart : juce::jmin (e, length - 1);
    setRange (endInput, effStart, length - 1);

    const auto playLength = juce::jmin (effEnd - effStart + 1, length);
    setRange (lengthInput, 0.0, length);

    // The zone's loop start wins, then the one in the file, then 0. It is then held at or before
    // the playback end.
    const auto s = loopStart >= 0 ? loopStart : (fileLoopStart >= 0 ? fileLoopStart : 0);
    setRange (loopStartInput, 0.0, effEnd);
    const auto effLoopStart = juce::jmin (effEnd, s);

    // The loop end follows the same order, zone before file, and is held between the loop start
    // and the playback end. With neither set it falls on the loop start, which makes a loop of one
    // frame.
    const auto effLoopEnd = loopEnd >= 0 ? juce::jlimit (effLoopStart, juce::jmax (effLoopStart, effEnd), loopEnd)
                          : fileLoopEnd >= 0 ? juce::jlimit (effLoopStart, juce::jmax (effLoopStart, effEnd), fileLoopEnd)
                                             : effLoopStart;
    setRange (loopEndInput, effLoopStart, effEnd);

    const auto loopLength = juce::jmin (effLoopEnd - effLoopStart + 1, effEnd + 1);
    setRange (loopLengthInput, 0.0, effEnd + 1);

    // The crossfade may be no longer than the stretch before the loop start, nor than the loop
    // itself. A loop starting at frame 0 therefore gets none.
    const auto maxCrossfade = juce::jmin (effLoopStart, loopLength);
    const auto crossfade = loopCrossfade >= 0 ? juce::jmin (loopCrossfade, maxCrossfade) : 0;
    setRange (crossfadeInput, 0.0, maxCrossfade);

    // A zone that says nothing about looping loops when the engine would.
    const auto loopOn = zonePlaysLoop (loopEnabled < 0 ? std::nullopt : std::optional<bool> (loopEnabled == 1),
                                       loopEnd >= 0 ? loopEnd : fileLoopEnd);

    const auto mixed = [this] (const juce::Identifier& property) { return (bool) mixedProperties[property]; };
    // When the first zone has no end of its own, its end comes from the file length, so files of
    // different lengths make the field mixed. The loop points follow the same rule with the file's
    // loop points.
    const auto endMixed = mixed (id::end) || (end < 0 && mixed (id::_fileLength));
    const auto loopStartMixed = mixed (id::loopStart) || (loopStart < 0 && mixed (id::_fileLoopStart));
    const auto loopEndMixed = mixed (id::loopEnd) || (loopEnd < 0 && mixed (id::_fileLoopEnd));
    startInput.setMixed (mixed (id::start));
    endInput.setMixed (endMixed);
    // A length is derived from two markers, so doubt about either makes it mixed.
    lengthInput.setMixed (endMixed || mixed (id::start));
    loopStartInput.setMixed (loopStartMixed);
    loopEndInput.setMixed (loopEndMixed);
    loopLengthInput.setMixed (loopEndMixed || loopStartMixed);
    loopModeButton.setMixed (mixed (id::loopEnabled));
    crossfadeInput.setMixed (mixed (id::loopCrossfade));

    // These are effective values, many of them defaults. Sending notifications would have
    // sliderValueChanged store them in the zones, and values that were unset or inherited would
    // become the zones' own.
    startInput.getSlider().setValue (effStart, juce::dontSendNotification);
    endInput.getSlider().setValue (effEnd, juce::dontSendNotification);
    lengthInput.getSlider().setValue (playLength, juce::dontSendNotification);
    loopStartInput.getSlider().setValue (effLoopStart, juce::dontSendNotification);
    loopEndInput.getSlider().setValue (effLoopEnd, juce::dontSendNotification);
    loopLengthInput.getSlider().setValue (loopLength, juce::dontSendNotification);
    loopModeButton.setSecondaryText (loopOn ? "Looping" : "One-Shot");

    waveformView.setStartMarker (effStart);
    waveformView.setLoopOn (loopOn);
    waveformView.setLoopMarkers (effLoopStart, effLoopEnd, crossfade);

    // A crossfade that had to shrink to fit is written back to the zones at once (later, the
    // zones might be others); one that fits is only shown, so that zones with different
    // crossfades keep theirs.
    const auto shrunk = loopCrossfade >= 0 && crossfade != loopCrossfade;
    crossfadeInput.getSlider().setValue (crossfade, shrunk ? juce::sendNotificationSync : juce::dontSendNotification);

    // Runs after the markers have reached the waveform, since a sounding preview takes its audio
    // from there.
    refreshLoopPreview();
}

void QVSampleEditorSampleDetails::refreshLoopPreview()
{
    const auto now = (juce::int64) juce::Time::getMillisecondCounter();

    // Does nothing unless a preview is playing, and at most once per 100 ms. Dragging a marker
    // would otherwise copy the whole loop at each step.
    if (! sampler.previewPlaying.load() || now - lastPreviewRefresh < 100)
        return;

    lastPreviewRefresh = now;
    const auto audio = waveformView.getLoopAudio();

    if (audio.getNumSamples() == 0)
        stopPreview();
    else
        startBufferPreview (audio, true, waveformView.getFileSampleRate());
}

//==============================================================================
void QVSampleEditorSampleDetails::setPropertyOnZones (const juce::Identifier& property, const juce::var& value)
{
    // The panel is left out of the notification so that it doesn't refresh once per zone, halfway
    // through the change. One refresh follows when all zones agree. Other listeners still hear
    // each change. No transaction is begun here; callers that want a separate undo step begin one
    // first.
    for (auto& zone : zones)
        zone.setPropertyExcludingListener (this, property, value, &undoManager);

    refreshField (property);
}

void QVSampleEditorSampleDetails::removePropertyFromZones (const juce::Identifier& property)
{
    // Unlike setPropertyOnZones this doesn't exclude the panel, so each removal also refreshes the
    // field through valueTreePropertyChanged.
    for (auto& zone : zones)
        if (zone.hasProperty (property))
            zone.removeProperty (property, &undoManager);
}

void QVSampleEditorSampleDetails::applyRoundRobinRule()
{
    // Editing a sequence position switches zones that would play "always" to round robin. With no
    // mode on the zone, its group or the `groups` element, the zone gets "round_robin"; if the
    // group names another mode, or the zone has any mode of its own, nothing is written.
    for (auto& zone : zones)
    {
        if (zone.hasProperty (id::seqMode))
            continue;

        // The zone's own mode decides; else its group's, else the `groups` element's.
        const auto group = zone.getParent();
        auto mode = group.getProperty (id::seqMode).toString();

        if (mode.isEmpty())
            mode = group.getParent().getProperty (id::seqMode).toString();

        if (mode.isEmpty())
            mode = "always";

        if (mode == "always")
            zone.setPropertyExcludingListener (this, id::seqMode, "round_robin", &undoManager);
    }
}

void QVSampleEditorSampleDetails::sliderValueChanged (juce::Slider* slider)
{
    // The two length fields have no property of their own. They move the matching end slider,
    // whose synchronous notification comes back here and stores the end. Because ends are
    // inclusive, start 100 with length 50 gives 100 + 50 - 1 = 149.
    const auto value = slider->getValue();

    if (slider == &startInput.getSlider())
        setPropertyOnZones (id::start, (int) value);
    else if (slider == &endInput.getSlider())
        setPropertyOnZones (id::end, (int) value);
    else if (slider == &lengthInput.getSlider())
        endInput.getSlider().setValue (startInput.getSlider().getValue() + value - 1.0, juce::sendNotificationSync);
    else if (slider == &volumeInput.getSlider())
        setPropertyOnZones (id::volume, juce::String (value, 4) + "dB");
    else if (slider == &panInput.getSlider())
        setPropertyOnZones (id::pan, (int) value);
    else if (slider == &seqPositionInput.getSlider())
    {
        setPropertyOnZones (id::seqPosition, (int) value);
        applyRoundRobinRule();
    }
    else if (slider == &tuningInput.getSlider())
        setPropertyOnZones (id::tuning, value);
    else if (slider == &loopStartInput.getSlider())
        setPropertyOnZones (id::loopStart, (int) value);
    else if (slider == &loopEndInput.getSlider())
        setPropertyOnZones (id::loopEnd, (int) value);
    else if (slider == &loopLengthInput.getSlider())
        loopEndInput.getSlider().setValue (loopStartInput.getSlider().getValue() + value - 1.0, juce::sendNotificationSync);
    else if (slider == &crossfadeInput.getSlider())
        setPropertyOnZones (id::loopCrossfade, (int) value);
}

//==============================================================================
void QVSampleEditorSampleDetails::showRevertMenu (const juce::Identifier& property, juce::Component* target)
{
    // The menu appears only if at least one zone holds its own value, since otherwise there is
    // nothing to remove. This also ensures there is a first zone to describe below.
    bool held = false;

    for (const auto& zone : zones)
        held = held || zone.hasProperty (property);

    if (! held)
        return;

    juce::PopupMenu menu;
    menu.addItem (1, describeInheritedValueSource (zones.getReference (0), property));
    // The menu answers later, when the panel may be gone, so the callback holds a weak reference.
    // Dismissing the menu gives 0 and changes nothing.
    showMenu (menu, target, [weakThis = juce::WeakReference<QVSampleEditorSampleDetails> (this), property] (int result)
    {
        if (result == 1 && weakThis != nullptr)
            weakThis->useInheritedValue (property);
    });
}

void QVSampleEditorSampleDetails::useInheritedValue (const juce::Identifier& property)
{
    // A transaction of its own lets one undo bring back the removed values of all the zones.
    undoManager.beginNewTransaction ("Use inherited value");
    removePropertyFromZones (property);
    refreshField (property);
}

void QVSampleEditorSampleDetails::rightClicked (const QVSlider& slider, const juce::MouseEvent&)
{
    // Serves the sliders whose value source can be shown. The two buttons with inherited values
    // get the same menu from buttonClicked.
    if (&slider == &tuningInput.getSlider())
        showRevertMenu (id::tuning, &tuningInput);
    else if (&slider == &panInput.getSlider())
        showRevertMenu (id::pan, &panInput);
    else if (&slider == &seqPositionInput.getSlider())
        showRevertMenu (id::seqPosition, &seqPositionInput);
    else if (&slider == &crossfadeInput.getSlider())
        showRevertMenu (id::loopCrossfade, &crossfadeInput);
}

juce::PopupMenu QVSampleEditorSampleDetails::createSampleModeMenu() const
{
    juce::PopupMenu menu;
    // The numbers are the results applySampleModeMenuResult expects, so both must change together.
    // "Normal" is ticked for each mode other than slicing, granular included.
    menu.addItem (1, "Normal", true, ! sliceMode);
    menu.addItem (2, "Slice Stretch", true, sliceMode);
    return menu;
}

void QVSampleEditorSampleDetails::applySampleModeMenuResult (int result)
{
    // Also catches the 0 of a dismissed menu, before an empty undo transaction is begun.
    if (result != 1 && result != 2)
        return;

    undoManager.beginNewTransaction ("Change sample mode");

    if (result == 2)
    {
        setPropertyOnZones (id::sampleMode, "slice_stretch");
        return;
    }

    // The zones' own mode goes first, so that the lookup below finds what they would inherit
    // without it. Asking earlier would return the value about to be removed.
    removePropertyFromZones (id::sampleMode);

    // A group that slices would still slice the zone: it says "normal" itself.
    if (! zones.isEmpty() && getInheritedValue (zones.getReference (0), id::sampleMode, {}).toString() == "slice_stretch")
        setPropertyOnZones (id::sampleMode, "normal");
    else
        refreshField (id::sampleMode);
}

void QVSampleEditorSampleDetails::buttonClicked (juce::Button* button)
{
    // A right click must not also toggle the button, so this branch returns whether or not a menu
    // was opened.
    if (juce::ModifierKeys::getCurrentModifiers().isRightButtonDown())
    {
        if (button == &pitchTrackingButton)
            showRevertMenu (id::pitchKeyTrack, button);
        else if (button == &loopModeButton)
            showRevertMenu (id::loopEnabled, button);

        return;
    }

    if (button == &sampleModeButton)
    {
        if (zones.isEmpty())
            return;

        showMenu (createSampleModeMenu(), button, [weakThis = juce::WeakReference<QVSampleEditorSampleDetails> (this)] (int result)
        {
            if (weakThis != nullptr)
                weakThis->applySampleModeMenuResult (result);
        });
    }
    else if (button == &fileButton)
    {
        chooseFile();
    }
    else if (button == &loopModeButton)
    {
        // Toggles the state on show, not the stored one. A zone with no setting that loops because
        // of its file is thus switched to an explicit off. The text must match what
        // updateRangeLimits writes.
        setPropertyOnZones (id::loopEnabled, loopModeButton.getSecondaryText() != "Looping");
    }
    else if (button == &pitchTrackingButton)
    {
        // Uses the same default of 1 as the display, so the first click on an unset value turns
        // tracking off. A fraction such as 0.5 counts as on and becomes 0.
        const auto x = zones.isEmpty() ? 1.0 : (double) getInheritedValue (zones.getReference (0), id::pitchKeyTrack, 1.0);
        setPropertyOnZones (id::pitchKeyTrack, x > 0.0 ? 0 : 1);
    }
    else if (button == &viewButton)
    {
        // The button's text is the only record of the chosen view. refreshSampleMode compares the
        // same text when slicing ends, so the two spellings must stay alike.
        const auto wantTuner = viewButton.getSecondaryText() != "Loop Tuner";
        viewButton.setSecondaryText (wantTuner ? "Loop Tuner" : "Waveform");
        const auto wanted = wantTuner ? QVWaveformComponent::tunerMode : QVWaveformComponent::waveformMode;

        if (waveformView.getMode() != wanted)
            waveformView.setMode (wanted);
    }
    else if (button == &loopPreviewButton)
    {
        if (isPreviewPlaying())
        {
            stopPreview();
            return;
        }

        const auto audio = waveformView.getLoopAudio();

        // With no loop audio the button does nothing. "Stop" is shown only once a preview has
        // begun, and stopPreview clears it.
        if (audio.getNumSamples() > 0)
        {
            startBufferPreview (audio, true, waveformView.getFileSampleRate());
            loopPreviewButton.setSecondaryText ("Stop");
        }
    }
}

//==============================================================================
void QVSampleEditorSampleDetails::chooseFile()
{
    useChosenFile (QVFileChooser::ask ({ "Select a WAV/AIFF file...", {}, "*.wav;*.aif;*.aiff" }));
}

void QVSampleEditorSampleDetails::useChosenFile (const juce::File& file)
{
    // An empty File means nothing was chosen. Leaving here also avoids asking for a new zone in
    // vain.
    if (file == juce::File())
        return;

    // The callback gives the owner a chance to create a zone and select it through setZones. The
    // zones are checked again below because it may not have done so.
    if (zones.isEmpty() && onZoneNeeded)
        onZoneNeeded();

    if (zones.isEmpty())
        return;

    setSampleFile (file);
    // Storing the path has just refreshed the button from the current sound, which may still hold
    // the former file. The chosen name is shown until the sound reports that it has loaded.
    fileButton.setSecondaryText (file.getFileName());
}

void QVSampleEditorSampleDetails::setSampleFile (const juce::File& file)
{
    // With a preset on disk the path is stored relative to its folder: preset /kits/drums.xml and
    // sample /kits/samples/kick.wav give "samples/kick.wav". Without one the full path is stored.
    const auto& url = fileManager.presetUrl;
    const auto presetFile = url.isLocalFile() ? url.getLocalFile() : juce::File();
    const auto text = presetFile.existsAsFile() ? file.getRelativePathFrom (presetFile.getParentDirectory()) : file.getFullPathName();

    setPropertyOnZones (id::path, text);

    // These frame positions were chosen for the old file and mean nothing in another, so the zones
    // drop them and the new file's own length and loop can take effect.
    for (const auto& property : { id::start, id::end, id::loopStart, id::loopEnd, id::loopCrossfade, id::loopEnabled })
        removePropertyFromZones (property);

    start = end = loopStart = loopEnd = loopEnabled = loopCrossfade = -1;
    updateRangeLimits();
}

bool QVSampleEditorSampleDetails::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable file is enough to accept the drag, even among others that are not. filesDropped
    // then takes the first usable one and ignores the rest.
    for (const auto& path : files)
        if (isAudioFileName (path))
            return true;

    return false;
}

void QVSampleEditorSampleDetails::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (isAudioFileName (path))
        {
            useChosenFile (juce::File (path));
            return;
        }
    }
}

//==============================================================================
void QVSampleEditorSampleDetails::startBufferPreview (const juce::AudioBuffer<float>& audio, bool loop, double sampleRate)
{
    // Each preview gets a new buffer with its own copy of the audio. The caller's buffer may go at
    // once, and a buffer already handed to the sampler is never written again here.
    auto item = std::make_shared<QVMPESampler::PreviewBuffer>();
    item->audio.makeCopyOf (audio);
    item->loop = loop;

    // An unknown rate, 0 or below, keeps the default of the preview buffer.
    if (sampleRate > 0.0)
        item->sampleRate = sampleRate;

    // The panel keeps a share in the buffer, so it lives on at least until this member is assigned
    // again, whatever the sampler does with its own share.
    lastPreview = item;
    sampler.setPreviewBuffer (std::move (item));
    std::atomic_thread_fence (std::memory_order_seq_cst);
    // The flag is raised last: a thread that sees it set must find the new buffer already in
    // place.
    sampler.previewPlaying.store (true);
}

void QVSampleEditorSampleDetails::stopPreview()
{
    // Only the flag is lowered; the buffer stays with the sampler. Stopping when nothing plays is
    // harmless, and several callers rely on that.
    sampler.previewPlaying.store (false);
    std::atomic_thread_fence (std::memory_order_seq_cst);
    loopPreviewButton.setSecondaryText ({});
}

void QVSampleEditorSampleDetails::auditionSlice (int index)
{
    const auto file = sound != nullptr ? sound->getWaveCacheFile() : nullptr;

    if (file == nullptr || ! file->loaded)
        return;

    const auto table = sound->getSliceTable();

    // The index comes from a click on the waveform and may be out of step with the sound's current
    // table, so it is checked against that table.
    if (table == nullptr || ! juce::isPositiveAndBelow (index, (int) table->slicePositions.size()))
        return;

    const auto& positions = table->slicePositions;
    const auto first = positions[(size_t) index];
    // A slice runs up to the next position; the last one runs through the end frame, hence the +
    // 1. With positions 0 and 1000 and end frame 2999 the slices have 1000 and 2000 frames.
    const auto last = index + 1 < (int) positions.size() ? positions[(size_t) index + 1] : table->endFrame + 1;
    // Caps the copy at 30 seconds, which is 1,323,000 frames at 44,100 Hz. Two equal positions
    // give a count of 0, and the check below ends there.
    const auto n = juce::jmin (last - first, (int) (30.0 * file->sampleRate));

    if (n <= 0)
        return;

    const auto stereo = file->numChannels != 1;
    juce::AudioBuffer<float> read (stereo ? 2 : 1, n);
    file->read (read, 0, n, first, stereo);

    juce::AudioBuffer<float> mono (1, n);
    mono.copyFrom (0, 0, read, 0, 0, n);

    if (stereo)
    {
        mono.addFrom (0, 0, read, 1, 0, n);
        // Halving the sum gives the average of the two channels, so a sound that is the same in
        // both keeps its level: 0.8 + 0.8 becomes 0.8 again.
        mono.applyGain (0.5f);
    }

    startBufferPreview (mono, false, file->sampleRate);
}

//==============================================================================
void QVSampleEditorSampleDetails::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in the children of a zone are reported here as well, and are ignored because the
    // tree that changed is not a zone itself.
    if (zones.contains (tree))
        refreshField (property);
}

// A new value in a group can change what its zones inherit although no zone was touched, so it
// refreshes the field just as a change in a zone does.
void QVSampleEditorSampleDetails::InheritedValuesListener::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes below an ancestor (its zones, other groups) arrive here too; only its own count.
    if (panel.ancestors.contains (tree))
        panel.refreshField (property);
}

// Markers dragged in the waveform take the same path as typed numbers, so the fields, limits and
// waveform are recalculated after each move.
void QVSampleEditorSampleDetails::loopStartChanged (QVWaveformComponent*, int frame)  { setPropertyOnZones (id::loopStart, frame); }
void QVSampleEditorSampleDetails::loopEndChanged (QVWaveformComponent*, int frame)    { setPropertyOnZones (id::loopEnd, frame); }
void QVSampleEditorSampleDetails::startChanged (QVWaveformComponent*, int frame)      { setPropertyOnZones (id::start, frame); }

void QVSampleEditorSampleDetails::slicesChanged (QVWaveformComponent*, const std::vector<int>& positions)
{
    sliceControls.commitSlices (positions);
}

void QVSampleEditorSampleDetails::sliceClicked (QVWaveformComponent*, int sliceIndex)
{
    auditionSlice (sliceIndex);
}

void QVSampleEditorSampleDetails::samplerSoundLoaded (QVSamplerSound* loaded)
{
    // Sounds tell of range changes on the thread that made them; the panel works on the
    // message thread only.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // The callback keeps a counted reference to the sound, so it can't be deleted before the
        // message thread gets to it, and a weak one to the panel, which may be closed by then.
        juce::MessageManager::callAsync ([weakThis = juce::WeakReference<QVSampleEditorSampleDetails> (this),
                                          held = QVSamplerSound::Ptr (loaded)]
        {
            if (weakThis != nullptr)
                weakThis->samplerSoundLoaded (held.get());
        });
        return;
    }

    // The selection may have changed while the call was waiting, so news about a sound no longer
    // on show is dropped.
    if (loaded == nullptr || loaded != sound.get())
        return;

    refreshFileDisplay();
    scheduleSliceRefresh();
}

void QVSampleEditorSampleDetails::scheduleSliceRefresh()
{
    // Runs later on the message thread, after the current change has finished, and reads the state
    // as it is then. Several requests in a row simply repeat the refresh.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<QVSampleEditorSampleDetails> (this)]
    {
        if (weakThis != nullptr)
            weakThis->refreshSampleMode();
    });
}

void QVSampleEditorSampleDetails::refreshSampleMode()
{
    // The first zone decides for the whole selection, and its mode may be inherited. With no zones
    // the mode is empty and shown as "Normal".
    const auto mode = zones.isEmpty() ? juce::String() : getInheritedValue (zones.getReference (0), id::sampleMode, {}).toString();
    const auto slice = mode == "slice_stretch";
    // Granular only gets its own label; in all else it is treated like normal, with the loop rows
    // showing.
    sampleModeButton.setSecondaryText (slice ? "Slice Stretch" : mode == "granular" ? "Granular" : "Normal");

    if (slice != sliceMode)
    {
        // Set before the layout calls below, because buildSections reads it to choose between the
        // slice and loop sections. The block runs only on a real switch, so ordinary refreshes
        // neither stop a preview nor rebuild the layout.
        sliceMode = slice;

        if (! slice)
            sliceControls.finishSliceAtTransients (false);

        stopPreview();
        sliceControls.setVisible (slice);

        for (auto* row : std::initializer_list<juce::Component*> { &loopModeButton, &loopStartInput, &loopEndInput, &loopLengthInput,
                                                                   &crossfadeInput })
            row->setVisible (! slice);

        // When slicing ends, the waveform returns to the view named by the view button.
        waveformView.setMode (slice ? QVWaveformComponent::slicesMode
                                    : (viewButton.getSecondaryText() == "Loop Tuner" ? QVWaveformComponent::tunerMode
                                                                                      : QVWaveformComponent::waveformMode));
        resized();
        repaint();

        // The two modes differ in content height, so the owner is told to ask for it again.
        if (onLayoutChanged)
            onLayoutChanged();
    }

    if (! slice)
        return;

    // Done on each refresh while slicing, not only on the switch, since the positions or the
    // playback range may have changed. Without a slice table the end frame is given as 0.
    sliceControls.refresh();
    bool hasSlices = false;
    const auto positions = sliceControls.getSlicePositions (hasSlices);
    const auto table = sound != nullptr ? sound->getSliceTable() : nullptr;
    waveformView.showSlices (positions, hasSlices, table != nullptr ? table->endFrame : 0);
}

//==============================================================================
std::vector<QVPanelSection> QVSampleEditorSampleDetails::buildSections() const
{
    // The rows need non-const component pointers, while getContentHeight is const and uses this
    // list too. Nothing is changed here.
    auto* self = const_cast<QVSampleEditorSampleDetails*> (this);
    const auto row = [] (juce::Component& c) { return QVPanelRow { &c, sampleRowHeight }; };

    std::vector<QVPanelSection> sections {
        { "Sample", { row (self->fileButton), row (self->sampleModeButton) } },
        { "Pitch", { row (self->pitchTrackingButton), row (self->tuningInput) } },
        { "Playback", { row (self->startInput), row (self->endInput), row (self->lengthInput), row (self->volumeInput),
                        row (self->panInput), row (self->seqPositionInput) } },
    };

    // The slice controls are one component but span several rows: with 5 visible rows they take 5
    // * 28 = 140 pixels. The row count can vary, so the list is built afresh for each call.
    if (sliceMode)
        sections.push_back ({ "Slices", { QVPanelRow { &self->sliceControls, sampleRowHeight * sliceControls.getNumVisibleRows() } } });
    else
        sections.push_back ({ "Loop", { row (self->loopModeButton), row (self->loopStartInput), row (self->loopEndInput),
                                        row (self->loopLengthInput), row (self->crossfadeInput) } });

    return sections;
}

int QVSampleEditorSampleDetails::getContentHeight() const
{
    // Measured from the same sections that resized lays out, so the height and the layout can't
    // drift apart.
    return getSectionsHeight (buildSections());
}

void QVSampleEditorSampleDetails::resized()
{
    // Also passes in the headers that paint draws later, so a change of sections needs resized
    // before repaint.
    layoutSections (headers, buildSections(), getLocalBounds());
}

void QVSampleEditorSampleDetails::paint (juce::Graphics& g)
{
    paintSectionHeaders (g, headers, findColour (QVThemeColourIds::textSecondary));
}

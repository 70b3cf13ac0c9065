/*
 * Shows an audio file as a zoomable waveform, as a waveform with slice markers, or as a tuner that
 * puts the loop's end beside its start. Markers are held in frames and the visible range in
 * seconds; frameToX and xToFrame convert between them and need the file's sample rate. The set and
 * show methods take values from the owner, while mouse and button edits go through the move
 * methods and setSlices, which limit or sort the values and tell the listeners. The tuner draws
 * from tunerAudio, so a change to the loop, rate, mode, window or file must be followed by
 * refreshTunerAudio.
 */
#include "editor/panels/QVWaveformComponent.h"

#include "editor/QVEditorFonts.h"
#include "model/QVWavChunkFilter.h"
#include "editor/panels/QVMonoSampleReader.h"
#include "model/QVAudioFileCheck.h"
#include "shared/QVRegularFile.h"
#include "ui/foundation/QVEditorTheme.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace
{
    namespace colours = QVThemeColourIds;

    // Empty when the file may be handed to a reader. Opening a FIFO would block the message
    // thread (and the thumbnail's thread) for good, a device never ends, and a lying AIFF
    // marker chunk stalls JUCE's reader. Only the layout is checked: decoding a whole FLAC
    // or Ogg file here would hold up the message thread.
    juce::String whyNotShown (const juce::File& file)
    {
        if (const auto why = QVRegularFile::whyNotReadable (file, -1); why.isNotEmpty())
            return "the file " + why;

        const auto kind = QVAudioFileCheck::sniff (file);

        if (kind == QVAudioFileCheck::Kind::wav || kind == QVAudioFileCheck::Kind::aiff)
            return QVAudioFileCheck::whyNotReadable (file, -1);

        return {};
    }

    void showMenuAsynchronously (juce::Component* target, const juce::PopupMenu& menu, std::function<void (int)> callback)
    {
        // Showing a menu is not a const operation, hence the copy. The call returns at once and
        // the callback gets the result later.
        auto shown = menu;
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), std::move (callback));
    }

    // The frame's value as the loop plays it: inside the crossfade at the loop's end, an
    // equal-power blend into the audio just before the loop start (pre holds those frames).
    float crossfaded (float value, int frame, int loopEnd, int crossfade, const std::vector<float>& pre)
    {
        // loopEnd is the last frame played, and pre must hold crossfade frames. With loopEnd 1000
        // and crossfade 100 the fade runs from frame 901, which keeps its own value, to frame
        // 1000, which becomes pre[99], the frame just before the loop start. The jump back to the
        // loop start then continues that audio without a step.
        if (crossfade <= 0)
            return value;

        const auto fadeStart = loopEnd + 1 - crossfade;

        if (frame < fadeStart)
            return value;

        const auto j = frame - fadeStart;
        const auto p = pre[(size_t) j];

        // One frame has no room for a ramp, and the division below would be by zero.
        if (crossfade == 1)
            return p;

        const auto l = (double) j / (double) (crossfade - 1);

        if (l <= 0.0)
            return value;

        if (l >= 1.0)
            return p;

        // The squares of the two gains add up to 1, so the level of unrelated material holds
        // through the fade. Halfway both are about 0.71.
        return (float) (value * std::sqrt (1.0 - l) + p * std::sqrt (l));
    }

    // The loop tuner's curve, a line through one point per frame, as wide as a stroke of the
    // given thickness. Where frames are denser than pixels it is drawn as the overview draws
    // audio: per pixel column one bar from the lowest to the highest value the line passes
    // there (the column's frames and the frame before, where the line comes in from), which
    // covers the same pixels as the stroke at a fraction of its cost.
    class TunerCurve
    {
    public:
        // The choice between path and bars is fixed for the curve's life. Points must be added
        // from left to right, because a column is closed as soon as a point falls into another
        // one.
        TunerCurve (bool perColumn, float thickness)
            : byColumn (perColumn), halfThickness (thickness * 0.5f), stroke (thickness)
        {
        }

        void add (float x, float y)
        {
            if (! byColumn)
            {
                if (hasPrevious)
                    path.lineTo (x, y);
                else
                    path.startNewSubPath (x, y);

                hasPrevious = true;
                return;
            }

            // floor rather than a plain cast: points just left of the area have negative x, and a
            // cast would put -0.5 into column 0.
            const auto column = (int) std::floor (x);

            if (inColumn && column != currentColumn)
                flush();

            if (! inColumn)
            {
                currentColumn = column;
                // Beginning at the previous point's height joins the bars: if the last column
                // ended at 20 and this one's first point is at 30, the bar covers 20 to 30.
                lowY = highY = hasPrevious ? previousY : y;
                inColumn = true;
            }

            lowY = juce::jmin (lowY, y);
            highY = juce::jmax (highY, y);
            previousY = y;
            hasPrevious = true;
        }

        void draw (juce::Graphics& g)
        {
            if (! byColumn)
            {
                g.strokePath (path, juce::PathStrokeType (stroke));
                return;
            }

            // The last column is still open at this point, as add closes a column only when the
            // next one begins.
            flush();
            g.fillRectList (bars);
        }

    private:
        void flush()
        {
            if (! inColumn)
                return;

            // Half the thickness is added above and below, so a flat line still shows: heights 20
            // to 20 with thickness 1.5 give a bar from 19.25 to 20.75. Points come in column
            // order, so bars do not overlap and need no merging.
            bars.addWithoutMerging ({ (float) currentColumn, lowY - halfThickness, 1.0f, highY - lowY + 2.0f * halfThickness });
            inColumn = false;
        }

        const bool byColumn;
        const float halfThickness, stroke;
        juce::Path path;
        juce::RectangleList<float> bars;
        bool inColumn = false, hasPrevious = false;
        int currentColumn = 0;
        float lowY = 0.0f, highY = 0.0f, previousY = 0.0f;
    };
}

//==============================================================================
QVWaveformComponent::QVWaveformComponent (juce::AudioFormatManager& formats)
    : formatManager (formats)
{
    // showSliceMenu opens its menu through this function object, so how a menu is shown is kept
    // apart from what it holds.
    showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> callback)
    {
        showMenuAsynchronously (this, menu, std::move (callback));
    };

    verticalZoomInButton.setTooltip ("Zoom in vertically");
    verticalZoomOutButton.setTooltip ("Zoom out vertically");
    zoomInButton.setTooltip ("Zoom in");
    zoomOutButton.setTooltip ("Zoom out");

    for (auto* button : { &verticalZoomInButton, &verticalZoomOutButton, &zoomInButton, &zoomOutButton })
        addAndMakeVisible (button);

    // Added hidden: resized shows them in tuner mode.
    for (auto* button : { &loopEndDownButton, &loopEndUpButton, &loopStartDownButton, &loopStartUpButton })
        addChildComponent (button);

    // The thumbnail reads the file in the background and reports as data arrives, which is what
    // brings the waveform onto the screen.
    thumbnail.addChangeListener (this);
    addAndMakeVisible (scrollBar);
    scrollBar.addListener (this);

    for (auto* button : std::initializer_list<juce::Button*> { &verticalZoomInButton, &verticalZoomOutButton, &zoomInButton,
                                                               &zoomOutButton, &loopEndDownButton, &loopEndUpButton,
                                                               &loopStartDownButton, &loopStartUpButton })
        button->addListener (this);

    // Gives the loop buttons their colours now; otherwise they would wait for the first change of
    // look and feel.
    lookAndFeelChanged();
}

QVWaveformComponent::~QVWaveformComponent()
{
    scrollBar.removeListener (this);
    thumbnail.removeChangeListener (this);
}

//==============================================================================
void QVWaveformComponent::setFile (const juce::File& newFile)
{
    // Compared before file is overwritten, as the end of the method resets the view for a
    // different file only.
    const auto changed = newFile != file;
    file = newFile;
    // exists() follows links, so a link to a missing target needs the second test to get its
    // problem reported. A file that is simply absent leaves the text empty, and paint then says
    // that no file is loaded.
    fileProblem = file.exists() || file.isSymbolicLink() ? whyNotShown (file) : juce::String();

    // The thumbnail takes ownership of the source.
    if (fileProblem.isEmpty() && file.existsAsFile())
        thumbnail.setSource (new juce::FileInputSource (file));
    else
        thumbnail.clear();

    // The same file again may hold new audio (a tool rewrote it): the tuner reads it again.
    refreshTunerAudio (true);

    if (! changed)
        return;

    // Reached for a different file only, so loading the same one again keeps the user's zoom and
    // position.
    verticalZoom = 1.0f;
    viewStart = 0.0f;
    // The whole file is shown. The scroll bar works in seconds too, so its limits and range come
    // straight from the length.
    viewEnd = (float) getLengthInSeconds();
    scrollBar.setRangeLimits (0.0, juce::jmax (getLengthInSeconds(), 0.0), juce::dontSendNotification);
    scrollBar.setCurrentRange (0.0, viewEnd, juce::sendNotificationAsync);
    repaint();
}

// Checked again at each read: the file may have been replaced since it was set.
bool QVWaveformComponent::isFileReadable() const
{
    return fileProblem.isEmpty() && QVRegularFile::isReadable (file, -1);
}

// The length as the thumbnail knows it: zero without a source, which the view and marker code must
// cope with.
double QVWaveformComponent::getLengthInSeconds() const
{
    return thumbnail.getTotalLength();
}

juce::AudioBuffer<float> QVWaveformComponent::getLoopAudio() const
{
    // An empty buffer stands for "no loop to play": looping off, a loop of fewer than two frames,
    // or a file that cannot be read.
    if (! loopOn || loopStartMarker >= loopEndMarker || ! isFileReadable())
        return {};

    const auto reader = QVWavChunkFilter::createReaderFor (formatManager, file);

    if (reader == nullptr)
        return {};

    // Both markers belong to the loop: 100 to 199 is 100 frames.
    const auto n = loopEndMarker - loopStartMarker + 1;
    const auto loop = readMonoSamples (reader.get(), loopStartMarker, n);
    const auto c = juce::jmax (crossfadeLength, 0);
    // The audio leading up to the loop start, which crossfaded blends in at the loop's end. It is
    // as long as the crossfade, since crossfaded indexes it by the position in the fade.
    const auto pre = c > 0 ? readMonoSamples (reader.get(), loopStartMarker - c, c) : std::vector<float>();

    juce::AudioBuffer<float> audio (1, n);

    for (int i = 0; i < n; ++i)
        audio.setSample (0, i, crossfaded (loop[(size_t) i], loopStartMarker + i, loopEndMarker, c, pre));

    return audio;
}

//==============================================================================
void QVWaveformComponent::setStartMarker (int frame)
{
    // exchange stores the new value and returns the old one. Listeners are not called, here or in
    // the other setters, so an owner that passes a value in does not get it back as a user's edit.
    if (std::exchange (startMarker, frame) != frame)
        repaint();
}

void QVWaveformComponent::setLoopOn (bool on)
{
    if (std::exchange (loopOn, on) == on)
        return;

    // Must come after the new value is stored, because refreshTunerAudio reads the members. With
    // looping turned off it drops the tuner's audio.
    refreshTunerAudio (false);
    repaint();
}

void QVWaveformComponent::setLoopMarkers (int newLoopStart, int newLoopEnd, int crossfade)
{
    const auto changed = newLoopStart != loopStartMarker || newLoopEnd != loopEndMarker || crossfade != crossfadeLength;
    loopStartMarker = newLoopStart;
    loopEndMarker = newLoopEnd;
    crossfadeLength = crossfade;

    // With looping off the markers are just stored: neither the waveform nor the tuner draws them
    // until setLoopOn.
    if (changed && loopOn)
    {
        refreshTunerAudio (false);
        repaint();
    }
}

void QVWaveformComponent::setFileSampleRate (double rate)
{
    if (std::exchange (fileSampleRate, rate) == rate)
        return;

    // The rate ties frames to seconds, so the tuner's window covers a different number of frames
    // from here on.
    refreshTunerAudio (false);
    repaint();
}

void QVWaveformComponent::setMode (int newMode)
{
    // Ends a drag in progress even if the mode stays the same, so its target cannot act on another
    // mode's markers.
    dragTarget = dragNothing;

    if (std::exchange (mode, newMode) == newMode)
        return;

    refreshTunerAudio (false);
    // The size is unchanged, but resized also decides which buttons and whether the scroll bar are
    // visible in this mode.
    resized();
    repaint();
}

void QVWaveformComponent::showSlices (const std::vector<int>& positions, bool explicitList, int lastFrame)
{
    if (positions == slices && explicitList == slicesExplicit && lastFrame == sliceEnd)
        return;

    slices = positions;
    slicesExplicit = explicitList;
    sliceEnd = lastFrame;

    // A selection past the end of a shorter list would point at no slice.
    if (selectedSlice >= (int) slices.size())
        selectedSlice = -1;

    repaint();
}

void QVWaveformComponent::setPendingSlices (const std::vector<int>& positions)
{
    if (positions == pendingSlices)
        return;

    // While this list is not empty it is drawn instead of the slices, and slice markers cannot be
    // dragged, added or removed.
    pendingSlices = positions;
    repaint();
}

//==============================================================================
float QVWaveformComponent::frameToX (double frame) const
{
    // With 1 s to 3 s in view, a width of 400 and 48000 Hz, frame 96000 lies at 2 s and so at x =
    // 200. Frames out of view give a negative x or one beyond the width; callers rely on that to
    // draw partly visible ranges.
    const auto span = (double) viewEnd - (double) viewStart;

    if (fileSampleRate <= 0.0 || span <= 0.0)
        return 0.0f;

    return (float) ((frame / fileSampleRate - (double) viewStart) / span * (double) getWidth());
}

int QVWaveformComponent::xToFrame (float x) const
{
    if (fileSampleRate <= 0.0 || getWidth() < 1)
        return 0;

    // The reverse of frameToX: x = 200 in that view is 2 s, frame 96000. The result is not limited
    // to the file, so the methods that move markers do their own limiting.
    const auto seconds = (double) x / (double) getWidth() * ((double) viewEnd - (double) viewStart) + (double) viewStart;
    return (int) std::nearbyint (seconds * fileSampleRate);
}

int QVWaveformComponent::hitTestMarker (float x) const
{
    // The tuner's x axis is not the view's, so frameToX would place the markers wrongly there.
    if (mode == tunerMode)
        return dragNothing;

    // Tested in this order, a loop marker wins over the start marker when they coincide, and the
    // loop's start wins over its end.
    if (mode == waveformMode && loopOn)
    {
        if (std::abs (x - frameToX (loopStartMarker)) <= catchRadius)
            return dragLoopStart;

        if (std::abs (x - frameToX (loopEndMarker)) <= catchRadius)
            return dragLoopEnd;
    }

    return std::abs (x - frameToX (startMarker)) <= catchRadius ? dragStart : dragNothing;
}

int QVWaveformComponent::hitTestSlice (float x) const
{
    if (slices.size() < 2)
        return -1;

    int best = -1;
    float bestDistance = 0.0f;

    // Begins at 1: the first slice's start is not a marker that can be caught, so it can be
    // neither dragged nor removed.
    for (int i = 1; i < (int) slices.size(); ++i)
    {
        const auto distance = std::abs (x - frameToX (slices[(size_t) i]));

        // On a tie the later marker wins: it lies on top.
        if (distance <= catchRadius && (best < 0 || distance <= bestDistance))
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

int QVWaveformComponent::sliceIndexAt (int frame) const
{
    // sliceEnd is the last frame that still belongs to a slice.
    if (slices.empty() || frame < slices.front() || frame > sliceEnd)
        return -1;

    // Needs the list sorted. With slices at 0, 1000 and 3000, frame 1000 finds 3000 as the first
    // later start and gives index 1, while frame 999 gives 0.
    const auto after = std::upper_bound (slices.begin(), slices.end(), frame);
    return (int) std::distance (slices.begin(), after) - 1;
}

//==============================================================================
void QVWaveformComponent::setSlices (std::vector<int> positions)
{
    // Callers may append a position anywhere and may repeat one; sliceIndexAt and the drag limits
    // need an ascending list without duplicates.
    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    slices = positions;
    // An edit by hand makes the list explicit, which also changes its markers from dashed to
    // solid.
    slicesExplicit = true;
    repaint();
    // Listeners get this call's own copy, so one that answers with showSlices does not alter the
    // list being handed out.
    listeners.call ([this, &positions] (Listener& l) { l.slicesChanged (this, positions); });
}

void QVWaveformComponent::moveStartTo (int frame)
{
    // The last valid frame: 2 s at 48000 Hz gives 95999. Without a file or a rate it is 0, so the
    // marker can only go to 0.
    const auto last = juce::jmax (0, (int) (getLengthInSeconds() * fileSampleRate) - 1);
    const auto newStart = juce::jmax (0, juce::jmin (frame, last));

    if (newStart == startMarker)
        return;

    startMarker = newStart;
    repaint();
    listeners.call ([this] (Listener& l) { l.startChanged (this, startMarker); });
}

void QVWaveformComponent::moveLoopStart (int frames)
{
    const auto n = loopStartMarker + frames;
    // Held between the start marker and the frame before the loop's end. With the end at 500,
    // moving 480 by 30 stops at 499. If the end lies at or before the start marker, the start
    // marker wins.
    const auto result = n < startMarker ? startMarker : juce::jmin (n, juce::jmax (startMarker, loopEndMarker - 1));

    if (result == loopStartMarker)
        return;

    loopStartMarker = result;
    // Refreshed before the listeners are called, so they find the tuner's audio already matching
    // the new marker.
    refreshTunerAudio (false);
    repaint();
    listeners.call ([this] (Listener& l) { l.loopStartChanged (this, loopStartMarker); });
}

void QVWaveformComponent::moveLoopEnd (int frames)
{
    const auto n = loopEndMarker + frames;
    // The end stays at least one frame after the loop's start, and that outranks the file's last
    // frame when the two conflict, for instance when the length is not known.
    const auto lo = loopStartMarker + 1;
    const auto last = (int) (fileSampleRate * getLengthInSeconds()) - 1;
    const auto result = n < lo ? lo : juce::jmin (n, juce::jmax (juce::jmax (lo, 0), last));

    if (result == loopEndMarker)
        return;

    loopEndMarker = result;
    refreshTunerAudio (false);
    repaint();
    listeners.call ([this] (Listener& l) { l.loopEndChanged (this, loopEndMarker); });
}

void QVWaveformComponent::dragSliceTo (float x, float y)
{
    const auto k = draggedSlice;

    // Index 0 is refused because the first slice's start is fixed; the upper test covers a list
    // that was replaced by a shorter one during the drag.
    if (k <= 0 || k >= (int) slices.size())
        return;

    // More than 12 pixels above the component marks the slice for removal. Nothing is removed
    // before mouseUp, so dragging back down cancels it.
    removeOnRelease = y < -12.0f;

    // Staying strictly between its neighbours keeps the marker's index valid through the sort in
    // setSlices, so the drag goes on with the same marker. Between 1000 and 3000 it can reach 1001
    // to 2999.
    const auto lo = slices[(size_t) k - 1] + 1;
    const auto hi = k + 1 < (int) slices.size() ? slices[(size_t) k + 1] - 1 : sliceEnd;
    const auto f = xToFrame (x);
    const auto moved = f < lo ? lo : juce::jmin (f, juce::jmax (hi, lo));

    if (slices[(size_t) k] != moved)
    {
        auto copy = slices;
        copy[(size_t) k] = moved;
        setSlices (copy);
    }

    // Needed even when the position is unchanged, since the removal colour may have switched on or
    // off.
    repaint();
}

void QVWaveformComponent::selectSliceAt (int frame)
{
    const auto i = sliceIndexAt (frame);

    if (i < 0)
        return;

    if (std::exchange (selectedSlice, i) != i)
        repaint();

    // Called for the slice already selected as well, so clicking it again is reported again.
    listeners.call ([this, i] (Listener& l) { l.sliceClicked (this, i); });
}

//==============================================================================
void QVWaveformComponent::showSliceMenu (const juce::MouseEvent& e)
{
    // Position, marker and slice are taken now and kept for the callback, because the pointer will
    // have moved by the time an item is chosen.
    const auto f = xToFrame (e.position.x);
    const auto c = hitTestSlice (e.position.x);
    const auto sliceUnder = sliceIndexAt (f);
    const auto editable = pendingSlices.empty();

    juce::PopupMenu menu;
    // Adding needs a spot inside the slices and clear of existing markers. Both edits are disabled
    // while pending slices are shown.
    menu.addItem (1, "Add Slice Here", editable && c < 0 && sliceUnder >= 0);
    menu.addItem (2, "Remove This Slice Marker", editable && c > 0);

    if (sliceUnder >= 0)
    {
        menu.addSeparator();
        menu.addItem (3, "Play Slice " + juce::String (sliceUnder + 1));
    }

    // The menu answers later, when this component may be gone; the safe pointer is null in that
    // case.
    showMenu (menu, [safeThis = juce::Component::SafePointer<QVWaveformComponent> (this), f, c, sliceUnder] (int result)
    {
        if (safeThis == nullptr)
            return;

        auto& view = *safeThis;

        if (result == 1)
        {
            auto copy = view.slices;
            // Appended out of order; setSlices sorts it into place.
            copy.push_back (f);
            view.setSlices (copy);
        }
        else if (result == 2 && c > 0 && c < (int) view.slices.size())
        {
            auto copy = view.slices;
            copy.erase (copy.begin() + c);
            view.setSlices (copy);
        }
        else if (result == 3)
        {
            if (std::exchange (view.selectedSlice, sliceUnder) != sliceUnder)
                view.repaint();

            view.listeners.call ([&view, sliceUnder] (Listener& l) { l.sliceClicked (&view, sliceUnder); });
        }
    });
}

//==============================================================================
void QVWaveformComponent::mouseMove (const juce::MouseEvent& e)
{
    // The resize cursor appears where mouseDown would start a drag, so the two must use the same
    // hit tests.
    const auto overSlice = mode == slicesMode && pendingSlices.empty() && hitTestSlice (e.position.x) >= 1;
    setMouseCursor (overSlice || hitTestMarker (e.position.x) != dragNothing ? juce::MouseCursor::LeftRightResizeCursor
                                                                             : juce::MouseCursor::NormalCursor);
}

void QVWaveformComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.position.x;

    // Outside slices mode a press can just catch a marker; hitTestMarker finds none in the tuner.
    if (mode != slicesMode)
    {
        dragTarget = hitTestMarker (x);
        return;
    }

    // Handled before the hit tests, so opening the menu does not begin a drag.
    if (e.mods.isPopupMenu())
    {
        showSliceMenu (e);
        return;
    }

    if (pendingSlices.empty())
    {
        draggedSlice = hitTestSlice (x);
        removeOnRelease = false;

        // Slice markers go before the start marker, so a slice lying on top of it can still be
        // caught.
        if (draggedSlice > 0)
        {
            dragTarget = dragSlice;
            return;
        }
    }
    else
    {
        draggedSlice = -1;
    }

    dragTarget = hitTestMarker (x);

    // A press that catches no marker selects the slice under it and reports it to the listeners.
    if (dragTarget == dragNothing)
        selectSliceAt (xToFrame (x));
}

void QVWaveformComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto f = xToFrame (e.position.x);

    switch (dragTarget)
    {
        // The loop methods take a distance, not a position: with the marker at 500 and the pointer
        // on frame 520 it moves by 20. If a limit stops it, the next event measures again from
        // where it stands.
        case dragLoopStart: moveLoopStart (f - loopStartMarker); break;
        case dragLoopEnd:   moveLoopEnd (f - loopEndMarker); break;
        case dragStart:     moveStartTo (f); break;
        case dragSlice:     dragSliceTo (e.position.x, e.position.y); break;
        default: break;
    }
}

void QVWaveformComponent::mouseUp (const juce::MouseEvent&)
{
    const auto k = draggedSlice;

    // The marker has been following the pointer through dragSliceTo, so its moves were already
    // reported; this reports the list once more without it.
    if (dragTarget == dragSlice && removeOnRelease && k > 0 && k < (int) slices.size())
    {
        auto copy = slices;
        copy.erase (copy.begin() + k);
        setSlices (copy);
    }

    // Cleared for any kind of drag, so the next press starts from nothing. The repaint takes away
    // the removal colour.
    draggedSlice = -1;
    removeOnRelease = false;
    dragTarget = dragNothing;
    repaint();
}

void QVWaveformComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (mode != slicesMode || ! pendingSlices.empty() || slices.empty())
        return;

    const auto f = xToFrame (e.position.x);

    // The first start is excluded because a slice already begins there. A position equal to
    // another marker is dropped by setSlices as a duplicate.
    if (slices.front() < f && f <= sliceEnd)
    {
        auto copy = slices;
        copy.push_back (f);
        setSlices (copy);
    }
}

void QVWaveformComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wheelMoved (e.position.x, wheel.deltaX, wheel.deltaY);
}

void QVWaveformComponent::wheelMoved (float mouseX, float deltaX, float deltaY)
{
    if (mode == tunerMode)
        return;

    const auto total = (float) getLengthInSeconds();
    const auto span = viewEnd - viewStart;

    if (total <= 0.0f || span <= 0.0f)
        return;

    if (std::abs (deltaX) > std::abs (deltaY))
    {
        // Pans by half the visible span per unit of wheel movement: with 2 s to 4 s in view, a
        // deltaX of 0.5 moves the view to 1.5 s. The limits keep the span whole at both ends of
        // the file.
        const auto start = juce::jlimit (0.0f, juce::jmax (total - span, 0.0f), viewStart - deltaX * span * 0.5f);
        viewStart = start;
        viewEnd = start + span;
    }
    else if (deltaY != 0.0f)
    {
        const auto a = juce::jlimit (0.0f, 1.0f, mouseX / (float) juce::jmax (1, getWidth()));
        // The time under the pointer, which zooming must leave in place. With 2 s to 4 s in view
        // and the pointer a quarter of the way in, it is 2.5 s; zooming in gives a span of 1.8 s
        // starting at 2.05 s, and a quarter of that is again 2.5 s.
        const auto anchor = viewStart + span * a;
        // The second factor is 1 / 0.9, so one step out undoes one step in, apart from the limits
        // of 5 ms and the file's length.
        auto newSpan = deltaY > 0.0f ? span * 0.9f : span * 1.1111111111111112f;
        newSpan = newSpan < 0.005f ? 0.005f : juce::jmin (newSpan, total);
        const auto start = juce::jlimit (0.0f, juce::jmax (total - newSpan, 0.0f), anchor - a * newSpan);
        viewStart = start;
        viewEnd = juce::jmin (start + newSpan, total);
    }
    else
    {
        return;
    }

    // The view is already up to date, so the bar does not need to report back through
    // scrollBarMoved.
    updateScrollBar (juce::dontSendNotification);
    repaint();
}

void QVWaveformComponent::updateScrollBar (juce::NotificationType notification)
{
    scrollBar.setCurrentRange (viewStart, viewEnd - viewStart, notification);
}

void QVWaveformComponent::zoomButtonClicked (bool zoomIn)
{
    if (mode == tunerMode)
    {
        // Halves or doubles the seconds shown on either side of the seam, from 5 ms to half a
        // second. A new window needs other frames, hence the refresh.
        tunerWindow = juce::jlimit (0.005f, 0.5f, tunerWindow * (zoomIn ? 0.5f : 2.0f));
        refreshTunerAudio (false);
        repaint();
        return;
    }

    const auto total = (float) getLengthInSeconds();
    const auto half = (viewEnd - viewStart) * 0.5f;
    const auto centre = viewStart + half;
    const auto newHalf = zoomIn ? half / 2.0f : half * 2.0f;
    // Zooms about the centre and cuts off what lies outside the file. Zooming out from 0 to 4 s of
    // a 10 s file would give -2 to 6 s and ends as 0 to 6 s, so the centre shifts at the ends.
    viewStart = centre - newHalf > 0.0f ? centre - newHalf : 0.0f;
    viewEnd = juce::jmin (centre + newHalf, total);
    updateScrollBar (juce::sendNotificationAsync);
    repaint();
}

void QVWaveformComponent::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar != &scrollBar)
        return;

    // The bar's range is in seconds, just like the view, and is taken over as it is.
    const auto range = scrollBar.getCurrentRange();
    viewStart = (float) range.getStart();
    viewEnd = (float) range.getEnd();
    repaint();
}

// The loop buttons move a marker by a single frame through moveLoopStart and moveLoopEnd, so they
// obey the same limits and reach the same listeners as a drag. Vertical zoom scales the drawing
// only and leaves the tuner's audio as it is.
void QVWaveformComponent::buttonClicked (juce::Button* button)
{
    if (button == &verticalZoomInButton)
    {
        // The limit is tested before the step, so the last step may pass it: from 1 the zoom goes
        // up through 11.39 to 17.09 and stops there. Downwards it stops at about 0.088 in the same
        // way.
        if (verticalZoom < 16.0f)
        {
            verticalZoom *= 1.5f;
            repaint();
        }
    }
    else if (button == &verticalZoomOutButton)
    {
        if (verticalZoom > 0.1f)
        {
            verticalZoom /= 1.5f;
            repaint();
        }
    }
    else if (button == &zoomInButton || button == &zoomOutButton)
    {
        zoomButtonClicked (button == &zoomInButton);
    }
    else if (button == &loopEndDownButton)    moveLoopEnd (-1);
    else if (button == &loopEndUpButton)      moveLoopEnd (1);
    else if (button == &loopStartDownButton)  moveLoopStart (-1);
    else if (button == &loopStartUpButton)    moveLoopStart (1);
}

void QVWaveformComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &thumbnail)
        repaint();
}

//==============================================================================
void QVWaveformComponent::lookAndFeelChanged()
{
    for (auto* button : { &loopEndDownButton, &loopEndUpButton, &loopStartDownButton, &loopStartUpButton })
    {
        // The buttons store the colours they are given, so these must be set again when the theme
        // changes; paint looks its own colours up each time.
        button->setColour (juce::TextButton::textColourOffId, findColour (colours::textPrimary));
        button->setColour (juce::TextButton::textColourOnId, findColour (colours::textPrimary));
        button->setColour (juce::TextButton::buttonColourId, findColour (colours::controlBackground));
        button->setColour (juce::TextButton::buttonOnColourId, findColour (colours::controlBackgroundHover));
        button->setColour (QVOutlineButton::outlineColourId, findColour (colours::outline));
    }
}

void QVWaveformComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The vertical zoom buttons reach down to y = 50 and the lower ones begin at h - 25. From a
    // height of 80 there are at least 5 pixels between them; below that the upper pair is hidden.
    const auto tall = h >= 80;
    verticalZoomInButton.setBounds (w - 25, 5, 20, 20);
    verticalZoomOutButton.setBounds (w - 25, 30, 20, 20);
    verticalZoomInButton.setVisible (tall);
    verticalZoomOutButton.setVisible (tall);

    zoomOutButton.setBounds (w - 25, h - 25, 20, 20);
    zoomInButton.setBounds (w - 50, h - 25, 20, 20);

    scrollBar.setBounds (5, h - 15, w - 60, 10);
    // Hidden in the tuner, where the loop buttons take the same place along the bottom and the
    // view range is not used.
    scrollBar.setVisible (mode != tunerMode);

    const auto tuner = mode == tunerMode;
    loopEndDownButton.setBounds (5, h - 25, 28, 20);
    loopEndUpButton.setBounds (38, h - 25, 28, 20);
    loopStartDownButton.setBounds (w / 2 + 5, h - 25, 28, 20);
    loopStartUpButton.setBounds (w / 2 + 38, h - 25, 28, 20);

    for (auto* button : { &loopEndDownButton, &loopEndUpButton, &loopStartDownButton, &loopStartUpButton })
        button->setVisible (tuner);
}

//==============================================================================
void QVWaveformComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    // Besides telling the user why nothing is shown, this return guarantees a positive rate to the
    // drawing code below, which divides by it.
    if (thumbnail.getNumChannels() == 0 || fileSampleRate <= 0.0)
    {
        g.fillAll (findColour (colours::fieldBackground));
        g.setColour (findColour (colours::textMuted));
        g.setFont (makeEditorTextFont (false, 12.0f));
        g.drawText (fileProblem.isEmpty() ? juce::String ("No File Loaded") : file.getFileName() + ": ERROR (" + fileProblem + ")",
                    getLocalBounds().reduced (8, 0), juce::Justification::centred, false);
        return;
    }

    if (mode == tunerMode)
    {
        paintTuner (g);
        return;
    }

    const auto startX = frameToX (startMarker);
    const auto startPixel = (int) startX;
    g.setColour (findColour (colours::fieldBackground));
    g.fillRect (0, 0, juce::jlimit (0, w, startPixel), h);
    g.fillRect (juce::jlimit (0, w, startPixel), 0, w - juce::jlimit (0, w, startPixel), h);

    const auto loopColour = findColour (colours::marker);

    if (mode == waveformMode && loopOn)
    {
        const auto x1 = frameToX (loopStartMarker), x2 = frameToX (loopEndMarker);
        g.setColour (loopColour.withAlpha (0.12f));
        g.fillRect ((int) x1, 0, (int) std::ceil (x2 - x1), h);

        if (crossfadeLength > 0)
        {
            g.setColour (loopColour.withAlpha (0.28f));

            const auto zone = [&g, h] (float from, float to)
            {
                g.fillRect (juce::Rectangle<float> (from, 0.0f, juce::jmax (1.0f, to - from), (float) h));
            };

            // The two stretches the crossfade blends: with a loop from 1000 to 5000 and a
            // crossfade of 200, frames 4801 to 5000 and frames 800 to 999. Either is at least one
            // pixel wide, so it can be seen when zoomed out.
            zone (frameToX (loopEndMarker + 1 - crossfadeLength), frameToX (loopEndMarker));
            zone (frameToX (loopStartMarker - crossfadeLength), frameToX (loopStartMarker - 1));
        }
    }

    const auto startSeconds = fileSampleRate > 0.0 ? startMarker / fileSampleRate : 0.0;

    // The waveform is drawn in two parts that meet at the start marker, the one before it in the
    // inactive colour. Both rectangles run from the marker to the view's edge even if the marker
    // is out of view, which keeps the time scale the same in both.
    if (startX > 0.0f)
    {
        g.setColour (findColour (colours::waveformInactive));
        thumbnail.drawChannels (g, juce::Rectangle<int> (0, 0, (int) startX, h), viewStart, startSeconds, verticalZoom);
    }

    if (startX < (float) w)
    {
        g.setColour (findColour (colours::waveform));
        thumbnail.drawChannels (g, juce::Rectangle<int> ((int) startX, 0, w - (int) startX, h), startSeconds, viewEnd, verticalZoom);
    }

    if (mode == waveformMode && loopOn)
    {
        // Drawn after the waveform so that the lines stay on top of it.
        g.setColour (loopColour);
        g.drawVerticalLine ((int) frameToX (loopStartMarker), 0.0f, (float) h);
        g.drawVerticalLine ((int) frameToX (loopEndMarker), 0.0f, (float) h);
    }

    g.setColour (findColour (colours::textPrimary));
    g.drawVerticalLine (startPixel, 0.0f, (float) h);

    if (mode == slicesMode)
        paintSlices (g);
}

void QVWaveformComponent::paintSlices (juce::Graphics& g)
{
    const auto& list = pendingSlices.empty() ? slices : pendingSlices;

    if (list.empty())
        return;

    const int w = getWidth(), h = getHeight();
    const auto pending = ! pendingSlices.empty();
    const juce::Colour orange (sliceColour);

    if (! pending && juce::isPositiveAndBelow (selectedSlice, (int) slices.size()))
    {
        const auto from = frameToX (slices[(size_t) selectedSlice]);
        // The last slice has no following marker, so it runs to the frame after sliceEnd, which
        // itself still belongs to the slice.
        const auto to = selectedSlice + 1 < (int) slices.size() ? frameToX (slices[(size_t) selectedSlice + 1]) : frameToX (sliceEnd + 1);
        g.setColour (orange.withAlpha (0.22f));
        g.fillRect (juce::Rectangle<float> (from, 0.0f, juce::jmax (1.0f, to - from), (float) h));
    }

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (0, 0, w, 16);
    g.setFont (makeEditorTextFont (false, 11.0f));

    const float dashes[] { 4.0f, 3.0f };

    for (int k = 0; k < (int) list.size(); ++k)
    {
        const auto x = frameToX (list[(size_t) k]);

        // The margin of 40 pixels on the left keeps the number of a slice whose marker has just
        // scrolled out of view.
        if (x < -40.0f || x > (float) w + 1.0f)
            continue;

        const auto removing = ! pending && k == draggedSlice && removeOnRelease;
        // The first match decides: pending, about to be removed, explicit, and otherwise a fainter
        // orange for a list that was not set by hand.
        juce::Colour colour = pending ? juce::Colour (pendingSliceColour)
                            : removing ? juce::Colour (removeSliceColour).withAlpha (0.6f)
                            : slicesExplicit ? orange
                                             : orange.withAlpha (0.55f);
        g.setColour (colour);

        // On a pixel's centre, so the marker covers whole pixels.
        const auto lineX = std::floor (x) + 0.5f;

        if (pending || ! slicesExplicit)
            g.drawDashedLine ({ lineX, 16.0f, lineX, (float) h }, dashes, 2, 1.0f);
        else
            g.drawLine (lineX, 16.0f, lineX, (float) h, removing ? 1.0f : 1.5f);

        const auto next = k + 1 < (int) list.size() ? frameToX (list[(size_t) k + 1]) : frameToX (sliceEnd + 1);

        // Numbers count from 1 and are left out of slices under 14 pixels wide, so that they do
        // not run into each other.
        if (next - x >= 14.0f)
            g.drawText (juce::String (k + 1), juce::Rectangle<float> (x + 2.0f, 0.0f, juce::jmin (next - x - 2.0f, 40.0f), 16.0f),
                        juce::Justification::centredLeft, false);
    }
}

void QVWaveformComponent::paintTuner (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (colours::fieldBackground));
    g.fillRect (getLocalBounds());

    const auto textColour = findColour (colours::textSecondary);
    g.setFont (makeEditorTextFont (false, 12.0f));

    // Reached before any time is computed, so the code below can count on the loop's end lying
    // after its start.
    if (! loopOn || loopEndMarker <= loopStartMarker)
    {
        g.setColour (textColour);
        g.drawFittedText ("Enable looping to use the Loop Tuner.", getLocalBounds(), juce::Justification::centred, 2);
        return;
    }

    const auto labelHeight = h > 15 ? 16 : h;
    const juce::Rectangle<int> area (0, labelHeight, w, h - labelHeight);
    // The left half shows the end of the loop and the right half its beginning, so the middle of
    // the component is the seam. An odd width gives the extra pixel to the right half.
    const juce::Rectangle<int> left (area.getX(), area.getY(), w / 2, area.getHeight());
    const juce::Rectangle<int> right (left.getRight(), area.getY(), w - left.getWidth(), area.getHeight());

    // The left half ends at the loop's end and the right half begins at its start. With the end at
    // 1 s and a window of 0.05 s the left half covers 0.95 s to 1 s. Near the start of the file tL
    // stops at 0 and the left half shows less time, stretched to the same width.
    const auto tE = loopEndMarker / fileSampleRate;
    const auto tL = juce::jmax (0.0, tE - (double) tunerWindow);
    const auto tS = loopStartMarker / fileSampleRate;
    const auto tR = tS + (double) tunerWindow;

    if (tL >= tE || tS >= tR)
    {
        g.setColour (textColour);
        g.drawFittedText ("Loop range too small to display.", getLocalBounds(), juce::Justification::centred, 2);
        return;
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        // The curve takes in points slightly beyond the area, and this keeps them from being drawn
        // over the labels or outside.
        g.reduceClipRegion (area);

        g.setColour (findColour (colours::waveform));
        // The file's own audio lies behind; the curve drawn over it has the crossfade applied, so
        // the two differ where the fade changes the sound.
        thumbnail.drawChannels (g, left, tL, tE, verticalZoom);
        thumbnail.drawChannels (g, right, tS, tR, verticalZoom);

        const auto leftX = (double) left.getX(), leftWidth = (double) left.getWidth();
        const auto xL = [&] (double frame) { return (float) (((frame / fileSampleRate - tL) / (tE - tL)) * leftWidth + leftX); };

        if (crossfadeLength > 0)
        {
            const auto from = xL (loopEndMarker + 1 - crossfadeLength), to = xL (loopEndMarker);
            g.setColour (findColour (colours::marker).withAlpha (0.28f));
            g.fillRect (juce::Rectangle<float> (from, (float) left.getY(), juce::jmax (1.0f, to - from), (float) left.getHeight()));
        }

        const auto leftTop = (float) left.getY(), leftBottom = (float) left.getBottom();
        const auto leftCentre = (float) left.getCentreY(), leftHalf = (float) left.getHeight() * 0.5f;
        const auto frames = tunerAudio.beforeLoopEnd.size() + tunerAudio.fromLoopStart.size();
        // More frames than pixels selects the bars. A window of 0.05 s at 48000 Hz is about 4800
        // frames for both halves, far more than a width of 400.
        TunerCurve curve (frames > (size_t) w, 1.5f);

        for (int i = 0; i < (int) tunerAudio.beforeLoopEnd.size(); ++i)
        {
            const auto rel = ((tunerAudio.first + i) / fileSampleRate - tL) / (tE - tL);

            // The margin of 2 percent lets the line enter from outside the edge instead of
            // starting inside it.
            if (rel < -0.02)
                continue;

            // A value of 1 at zoom 1 reaches the top edge, and larger results are held at the
            // edge.
            curve.add ((float) (rel * leftWidth + leftX),
                       juce::jlimit (leftTop, leftBottom, leftCentre - tunerAudio.beforeLoopEnd[(size_t) i] * verticalZoom * leftHalf));
        }

        const auto rightX = (double) right.getX(), rightWidth = (double) right.getWidth();
        const auto rightTop = (float) right.getY(), rightBottom = (float) right.getBottom();
        const auto rightCentre = (float) right.getCentreY(), rightHalf = (float) right.getHeight() * 0.5f;

        // Goes on with the same curve. The loop's last frame and its first both fall on the seam's
        // x, so a difference between them shows as a vertical jump there.
        for (int k = 0; k < (int) tunerAudio.fromLoopStart.size(); ++k)
        {
            const auto rel = ((loopStartMarker + k) / fileSampleRate - tS) / (tR - tS);

            if (rel > 1.02)
                break;

            curve.add ((float) (rel * rightWidth + rightX),
                       juce::jlimit (rightTop, rightBottom, rightCentre - rightHalf * verticalZoom * tunerAudio.fromLoopStart[(size_t) k]));
        }

        g.setColour (findColour (colours::accent));
        curve.draw (g);

        g.setColour (findColour (colours::marker));
        g.fillRect (juce::Rectangle<float> ((float) right.getX() - 0.75f, (float) area.getY(), 1.5f, (float) area.getHeight()));
    }

    g.setColour (textColour);
    g.drawText ("Loop End", left.withY (0).withHeight (labelHeight), juce::Justification::centred, false);
    g.drawText ("Loop Start", right.withY (0).withHeight (labelHeight), juce::Justification::centred, false);
}

void QVWaveformComponent::refreshTunerAudio (bool fileChanged)
{
    // The audio is kept only while the tuner can show it; in other modes its memory is released.
    if (mode != tunerMode || ! loopOn || loopEndMarker <= loopStartMarker || fileSampleRate <= 0.0)
    {
        tunerAudio = {};
        return;
    }

    const auto cf = juce::jmax (crossfadeLength, 0);

    // Zooming vertically or setting the same values again must not read the file, so the audio is
    // kept while everything it was made from is unchanged. fileChanged overrides this for a file
    // rewritten under the same name.
    if (! fileChanged && tunerAudio.read && tunerAudio.file == file && tunerAudio.sampleRate == fileSampleRate
        && tunerAudio.loopStart == loopStartMarker && tunerAudio.loopEnd == loopEndMarker && tunerAudio.crossfade == cf
        && tunerAudio.window == tunerWindow)
        return;

    tunerAudio = {};
    tunerAudio.file = file;
    tunerAudio.sampleRate = fileSampleRate;
    tunerAudio.loopStart = loopStartMarker;
    tunerAudio.loopEnd = loopEndMarker;
    tunerAudio.crossfade = cf;
    tunerAudio.window = tunerWindow;
    // Marked as read before the reading starts, so a missing file or an empty range is not tried
    // again until one of the values changes.
    tunerAudio.read = true;

    // The same times as in paintTuner, and they must stay the same, or the curve would not cover
    // the range that is drawn.
    const auto tE = loopEndMarker / fileSampleRate;
    const auto tL = juce::jmax (0.0, tE - (double) tunerWindow);
    const auto tS = loopStartMarker / fileSampleRate;
    const auto tR = tS + (double) tunerWindow;

    if (tL >= tE || tS >= tR)
        return;

    // A missing file reads as silence: the curve still shows where the seam lies.
    const auto reader = isFileReadable() ? QVWavChunkFilter::createReaderFor (formatManager, file) : nullptr;

    // With the loop's end at frame 48000, 48000 Hz and a window of 0.05 s, first is 45600 and n is
    // 2401, as the end frame is included.
    tunerAudio.first = (int) std::llround (tL * fileSampleRate);
    const auto n = juce::jmax (0, loopEndMarker - tunerAudio.first + 1);
    tunerAudio.beforeLoopEnd = readMonoSamples (reader.get(), tunerAudio.first, n);
    const auto pre = cf > 0 ? readMonoSamples (reader.get(), loopStartMarker - cf, cf) : std::vector<float>();

    for (int i = 0; i < n; ++i)
    {
        auto& value = tunerAudio.beforeLoopEnd[(size_t) i];
        // The crossfade changes just the end of the loop; the frames from the loop's start are
        // played as they are, so the right half is read without it.
        value = crossfaded (value, tunerAudio.first + i, loopEndMarker, cf, pre);
    }

    const auto m = juce::jmax (0, (int) std::llround (fileSampleRate * (tR - tS)));
    tunerAudio.fromLoopStart = readMonoSamples (reader.get(), loopStartMarker, m);
}

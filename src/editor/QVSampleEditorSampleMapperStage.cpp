/*
 * Turns zone ranges into rectangles on the map, and dragged rectangles back into zone ranges.
 * Going out, refreshRegions() matches the regions to the zones and resized() places them from the
 * cached edges. Coming back, a drag passes through checkBounds(), which snaps the proposed
 * rectangle, and the resulting bounds reach componentMovedOrResized(), which reads notes and
 * velocities from them for the data source; both rely on snap(). isUpdatingRegions keeps the two
 * directions apart, so that placing a region is not reported as an edit. A region's zone index is
 * its position in the array, and the selection uses the same numbers.
 */
#include "editor/QVSampleEditorSampleMapperStage.h"

#include "shared/QVLogger.h"
#include "ui/foundation/QVEditorTheme.h"

#include <cmath>
#include <vector>

namespace
{
    constexpr int numNotes = 128, numVelocities = 128;

    void logNeverHappens (const char* text)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError (text);
    }
}

QVSampleEditorSampleMapperStage::QVSampleEditorSampleMapperStage (juce::KeyboardComponentBase& keyboardToFollow)
    : keyboard (&keyboardToFollow)
{
}

QVSampleEditorSampleMapperStage::~QVSampleEditorSampleMapperStage()
{
    // Detached before the members go: a region announces its own deletion to its component
    // listeners, and by then this object would be partly destroyed.
    for (auto* region : regions)
    {
        region->removeComponentListener (this);
        region->removeListener (this);
    }
}

void QVSampleEditorSampleMapperStage::setDataSource (DataSource* source)
{
    if (source == dataSource)
        return;

    dataSource = source;
    refreshRegions();
}

//==============================================================================
float QVSampleEditorSampleMapperStage::noteStep() const
{
    return (keyboard->getKeyStartPosition (12) - keyboard->getKeyStartPosition (0)) / 12.0f;
}

float QVSampleEditorSampleMapperStage::edgeAt (const juce::Array<float>& edges, int index)
{
    // An index past the end gives 0, while one below 0 reads the first entry. The latter serves a
    // low velocity of 0: positionRegion() asks for index -1 and gets the bottom edge, the same as
    // for a low velocity of 1.
    if (edges.isEmpty() || index >= edges.size())
        return 0.0f;

    return edges.getUnchecked (juce::jmax (0, index));
}

void QVSampleEditorSampleMapperStage::rebuildEdgesIfNeeded()
{
    const auto width = (float) getWidth(), height = (float) getHeight();

    // The width alone tells whether the columns are stale, so the keyboard must have its new
    // layout before edges are asked for at a new width. The initial -1 matches no real width and
    // forces the first build.
    if (width != keyLeftEdgesWidth)
    {
        const auto step = noteStep();
        keyLeftEdges.clearQuick();

        for (int i = 0; i <= numNotes; ++i)
        {
            const int inOctave = i % 12;
            // Each octave starts again from the keyboard's own C, so an error in the step can't
            // add up across octaves. With steps of 7 pixels and note 12 at 84, note 14 begins at
            // 98.
            keyLeftEdges.add (keyboard->getKeyStartPosition (i - inOctave) + (float) inOctave * step + (inOctave == 0 ? 0.5f : 0.0f));
        }

        keyLeftEdgesWidth = width;
    }

    if (height != velocityTopsHeight)
    {
        velocityTops.clearQuick();

        for (int v = 0; v < numVelocities; ++v)
            velocityTops.add (height - (height / 127.0f) * (float) v);

        velocityTopsHeight = height;
    }
}

const juce::Array<float>& QVSampleEditorSampleMapperStage::getKeyLeftEdges()
{
    rebuildEdgesIfNeeded();
    return keyLeftEdges;
}

const juce::Array<float>& QVSampleEditorSampleMapperStage::getVelocityTops()
{
    rebuildEdgesIfNeeded();
    return velocityTops;
}

//==============================================================================
void QVSampleEditorSampleMapperStage::refreshRegions()
{
    if (dataSource == nullptr)
        return;

    const auto count = dataSource->getNumZones();

    while (regions.size() > count)
    {
        auto* region = regions.getLast();
        region->removeComponentListener (this);
        region->removeListener (this);
        removeChildComponent (region);
        regions.removeLast();
    }

    while (regions.size() < count)
    {
        auto* region = regions.add (new QVSampleEditorSampleMapperRegion (this));
        region->addComponentListener (this);
        region->addListener (this);
        addAndMakeVisible (region);
    }

    // One pass over the selection, not one search of it per region.
    std::vector<bool> isSelected ((size_t) regions.size(), false);

    for (const auto index : selectedZones)
        if (juce::isPositiveAndBelow (index, regions.size()))
            isSelected[(size_t) index] = true;

    for (int i = 0; i < regions.size(); ++i)
    {
        regions.getUnchecked (i)->setSelected (isSelected[(size_t) i]);
        regions.getUnchecked (i)->setZoneIndex (i);
    }

    resized();
}

void QVSampleEditorSampleMapperStage::setSelectedZones (const juce::Array<int>& indices, bool notify)
{
    if (&indices != &selectedZones)
        selectedZones = indices;

    if (! selectedZones.contains (currentZone))
        currentZone = selectedZones.isEmpty() ? -1 : selectedZones.getFirst();

    refreshRegions();

    // Sent last, when the regions already show the selection, and also when the new selection
    // equals the old one.
    if (notify && dataSource != nullptr)
        dataSource->zoneSelectionChanged (currentZone);
}

void QVSampleEditorSampleMapperStage::updateRegion (int index)
{
    if (! juce::isPositiveAndBelow (index, regions.size()))
        return;

    const juce::ScopedValueSetter<bool> updating (isUpdatingRegions, true);
    positionRegion (index);
    regions.getUnchecked (index)->repaint();
}

void QVSampleEditorSampleMapperStage::positionRegion (int index)
{
    // This method neither raises isUpdatingRegions nor rebuilds the edges; its callers here see to
    // the flag. Without it, setBounds() would come back through componentMovedOrResized() as a
    // user's edit.
    if (dataSource == nullptr)
        return;

    const auto entry = dataSource->getZoneLabel (index);

    if (! juce::isPositiveAndBelow (index, regions.size()))
        return;

    const int width = getWidth(), height = getHeight();
    const auto column = [&] (int note) { return juce::jlimit (0, width, (int) edgeAt (keyLeftEdges, note)); };
    const auto band = [&] (int velocity) { return juce::jlimit (0, height, (int) edgeAt (velocityTops, velocity)); };

    // The right side is the left edge of the note after the highest, the bottom the top of the
    // velocity below the lowest. With 10-pixel columns from 0 and 2-pixel bands in a height of
    // 254, notes 2 to 4 and velocities 51 to 100 give left 20, right 50, top 54 and bottom 154.
    const int left = column (entry.loNote), right = column (entry.hiNote + 1);
    const int top = band (entry.hiVel), bottom = band (entry.loVel - 1);

    auto* region = regions.getUnchecked (index);
    // One pixel wider than its columns, so neighbouring zones share the key line between them;
    // checkBounds() adds the same pixel.
    region->setBounds (left, top, right - left + 1, bottom - top);
    region->setLabel (entry.label);
    region->setOscillator (entry.isOscillator);
}

//==============================================================================
void QVSampleEditorSampleMapperStage::regionClicked (QVSampleEditorSampleMapperRegion* region)
{
    // Shift only adds: a region already selected stays so. A plain click leaves just the clicked
    // one. shiftDown is the state from the last modifierKeysChanged() or background press.
    auto selection = shiftDown ? selectedZones : juce::Array<int>();
    selection.addIfNotAlreadyThere (region->getZoneIndex());
    setSelectedZones (selection, true);
}

void QVSampleEditorSampleMapperStage::mouseDown (const juce::MouseEvent& e)
{
    modifierKeysChanged (e.mods);
    dragStart = e.position;

    if (! shiftDown && ! selectedZones.isEmpty())
        setSelectedZones ({}, true);
}

void QVSampleEditorSampleMapperStage::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = juce::jmin (dragStart.x, e.position.x), y = juce::jmin (dragStart.y, e.position.y);
    updateRubberBand ({ x, y, std::abs (e.position.x - dragStart.x), std::abs (e.position.y - dragStart.y) });
}

void QVSampleEditorSampleMapperStage::mouseUp (const juce::MouseEvent&)
{
    // An empty band takes the drawing away but skips the selection step, so what the drag selected
    // remains.
    updateRubberBand ({ 0.0f, 0.0f, 0.0f, 0.0f });
}

void QVSampleEditorSampleMapperStage::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    shiftDown = modifiers.isShiftDown();
}

void QVSampleEditorSampleMapperStage::updateRubberBand (juce::Rectangle<float> band)
{
    if (band == rubberBand)
        return;

    rubberBand = band;

    if (band.getWidth() > 0.0f && band.getHeight() > 0.0f)
    {
        // Without Shift the selection is built anew at each change, so a zone the band leaves
        // drops out. With Shift it grows from selectedZones, so a zone once touched stays.
        auto selection = shiftDown ? selectedZones : juce::Array<int>();

        for (int i = 0; i < regions.size(); ++i)
        {
            const auto bounds = regions.getUnchecked (i)->getBounds().toFloat();

            if (! bounds.isEmpty() && bounds.intersects (band))
                selection.addIfNotAlreadyThere (i);
        }

        setSelectedZones (selection, true);
    }

    repaint();
}

//==============================================================================
void QVSampleEditorSampleMapperStage::paint (juce::Graphics& g)
{
    rebuildEdgesIfNeeded();
    const int height = getHeight(), width = getWidth();

    g.fillAll (findColour (QVThemeColourIds::fieldBackground));

    const auto keyLine = findColour (QVThemeColourIds::mapperKeyLine), octaveLine = findColour (QVThemeColourIds::mapperOctaveLine);
    const auto clip = g.getClipBounds();

    for (int i = juce::jmax (0, firstKeyLine); i < juce::jmin (lastKeyLine, keyLeftEdges.size()); ++i)
    {
        const auto x = (int) keyLeftEdges.getUnchecked (i);

        if (x < clip.getX() || x >= clip.getRight())
            continue;

        g.setColour (i % 12 == 0 ? octaveLine : keyLine);
        g.fillRect (x, 0, 1, height);
    }

    g.setColour (keyLine);

    for (const auto velocity : { 32, 64, 96 })
        g.fillRect (0, (int) velocityTops[velocity], width, 1);

    if (rubberBand.getWidth() > 0.0f && rubberBand.getHeight() > 0.0f)
    {
        const auto highlight = findColour (QVThemeColourIds::mapperHighlight);
        g.setColour (highlight.withMultipliedAlpha (0.18f));
        g.fillRect (rubberBand);
        g.setColour (highlight);
        g.drawRect (rubberBand, 1.0f);
    }
}

void QVSampleEditorSampleMapperStage::resized()
{
    // positionRegion() reads the cached edges as they are, so they must fit the new size first.
    rebuildEdgesIfNeeded();

    if (dataSource == nullptr)
        return;

    const juce::ScopedValueSetter<bool> updating (isUpdatingRegions, true);

    for (int i = 0; i < dataSource->getNumZones(); ++i)
        positionRegion (i);
}

//==============================================================================
QVSampleEditorSampleMapperStage::Snap QVSampleEditorSampleMapperStage::snap (juce::Rectangle<int> bounds) const
{
    Snap s;
    const auto step = noteStep();
    const auto x = (float) bounds.getX(), y = (float) bounds.getY();

    if (keyLeftEdges.size() == numNotes + 1)
    {
        s.leftNote = numNotes - 1;

        for (int i = 0; i <= numNotes; ++i)
        {
            // Picks the column whose left edge is nearest. With 10-pixel columns an x of 24
            // compares with 29, stops at note 3 and gives 2; an x of 26 compares with 31, stops at
            // 4 and gives 3.
            if (keyLeftEdges.getUnchecked (i) > x + step / 2.0f)
            {
                s.leftNote = juce::jmax (0, i - 1);
                break;
            }
        }

        // The last note is the column holding the point half a step back from the right side. For
        // x 20 and width 31 that is 46, inside note 4, so a rectangle placed for notes 2 to 4
        // reads back unchanged.
        const auto m = x + (float) bounds.getWidth() - step / 2.0f;

        if (keyLeftEdges.getUnchecked (0) > m)
        {
            s.rightNote = 0;
        }
        else
        {
            s.rightNote = numNotes - 1;

            for (int j = 1; j <= numNotes; ++j)
            {
                if (keyLeftEdges.getUnchecked (j) > m)
                {
                    s.rightNote = j - 1;
                    break;
                }
            }
        }
    }

    if (velocityTops.size() == numVelocities)
    {
        s.topVelocity = 127;

        for (int i = 0; i < numVelocities; ++i)
        {
            // Finds the first velocity whose edge lies above y, then steps back one. With 2-pixel
            // bands in 254, a y of 54 stops at 101 and gives 100. Velocity 0 is never a top, hence
            // the floor of 1.
            if (y > velocityTops.getUnchecked (i))
            {
                s.topVelocity = i <= 1 ? 1 : i - 1;
                break;
            }
        }
    }

    const auto band = (float) getHeight() / 127.0f;
    // Counts the bands beyond the first, so that the top minus this is the lowest velocity: 100
    // pixels at 2 per band give 49, and 100 less 49 is 51.
    s.bandsLessOne = band > 0.0f ? (int) std::round ((float) bounds.getHeight() / band - 1.0f) : 0;
    return s;
}

void QVSampleEditorSampleMapperStage::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                   const juce::Rectangle<int>&, bool isStretchingTop, bool isStretchingLeft,
                                                   bool isStretchingBottom, bool isStretchingRight)
{
    const auto s = snap (bounds);
    const auto step = noteStep();
    const auto band = (float) getHeight() / 127.0f;
    const bool noGeometry = s.leftNote < 0, inverted = s.rightNote < s.leftNote;
    const bool isMove = ! (isStretchingTop || isStretchingLeft || isStretchingBottom || isStretchingRight);
    int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    // Fewer than two bands high: the dragged edge stays where it was.
    const auto tooLow = [&] { return band <= 0.0f || (float) h / band - 1.0f < 1.0f; };
    const auto keepPreviousBottom = [&] { y = juce::jmin (y, previous.getBottom()); h = previous.getBottom() - y; };

    if (isStretchingLeft)
    {
        const int right = previous.getRight();
        // The right side stays where it was; without edges, or when the notes come out inverted,
        // the left side does too.
        x = (noGeometry || inverted) ? previous.getX() : (int) edgeAt (keyLeftEdges, s.leftNote);
        w = juce::jmax (0, right - x);
    }

    if (isStretchingRight)
    {
        // The column's left edge plus one step plus the shared pixel, matching positionRegion():
        // note 4 at 40 gives 51.
        const int right = (s.rightNote < 0 || inverted) ? previous.getRight()
                                                        : (int) ((float) (int) edgeAt (keyLeftEdges, s.rightNote) + step + 1.0f);
        x = juce::jmin (x, right);
        w = right - x;
    }

    if (isMove)
    {
        if (noGeometry)
        {
            w = juce::jmax (0, x + w - previous.getX());
            x = previous.getX();
        }
        else
        {
            // The column count comes from the previous width, so a move keeps it. A 31-pixel
            // region spans 3 columns of 10, so its first note goes no higher than 125 and its last
            // stays within 127.
            const int span = step > 0.0f ? (int) std::round ((float) previous.getWidth() / step) : 1;
            const int firstNote = numNotes - span < 0 ? 0 : juce::jmin (s.leftNote, numNotes - span);
            x = (int) edgeAt (keyLeftEdges, firstNote);
        }
    }

    bool velocityDone = false;

    if (isStretchingTop)
    {
        const int bottom = previous.getBottom();

        if (tooLow())
        {
            y = previous.getY();
            h = juce::jmax (0, bottom - previous.getY());

            if (isStretchingBottom)
                keepPreviousBottom();

            velocityDone = true;
        }
        else
        {
            y = (int) edgeAt (velocityTops, s.topVelocity);
            h = juce::jmax (0, bottom - y);
        }
    }

    if (isStretchingBottom && ! velocityDone)
    {
        if (tooLow())
        {
            keepPreviousBottom();
        }
        else
        {
            // Counted down from the top velocity, then snapped. With the top at 100, 2-pixel bands
            // in 254 and a dragged height of 81, 40 further bands give 60, whose bottom is the
            // edge of 59, at 136.
            auto lowest = juce::jmin (127, s.topVelocity - s.bandsLessOne);

            if (lowest <= 0)
                lowest = 1;

            const int bottom = (int) edgeAt (velocityTops, lowest - 1);
            y = juce::jmin (y, bottom);
            h = bottom - y;
        }
    }

    if (isMove && ! velocityDone && band > 0.0f)
    {
        const int bands = (int) std::round ((float) previous.getHeight() / band - 1.0f) + 1;
        // A region of 50 bands can't have its top below velocity 50, or its lowest velocity would
        // fall under 1.
        const int topVelocity = juce::jmax (s.topVelocity, bands);
        y = topVelocity >= numVelocities ? 0 : (int) edgeAt (velocityTops, topVelocity);
    }

    bounds.setBounds (x, y, w, h);
}

void QVSampleEditorSampleMapperStage::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (isUpdatingRegions)
        return;

    auto* region = dynamic_cast<QVSampleEditorSampleMapperRegion*> (&component);

    if (region == nullptr)
    {
        logNeverHappens ("QVSampleEditorSampleMapperStage received a componentMovedOrResized() callback about a component that isn't a "
                         "QVSampleEditorSampleMapperRegion. This should never happen.");
        return;
    }

    if (! regions.contains (region))
    {
        logNeverHappens ("QVSampleEditorSampleMapperStage received a componentMovedOrResized() callback about a region that isn't in its "
                         "array. This should never happen.");
        return;
    }

    if (dataSource == nullptr)
        return;

    const auto index = region->getZoneIndex();
    auto entry = dataSource->getZoneLabel (index);
    const auto s = snap (region->getBounds());

    // The right note is applied second and wins if the two cross: with left 5 and right 4 the zone
    // ends as 4 to 4. Without edges the zone's own notes stay.
    if (s.leftNote >= 0)
    {
        entry.loNote = s.leftNote;

        if (entry.hiNote < s.leftNote)
            entry.hiNote = s.leftNote;
    }

    if (s.rightNote >= 0)
    {
        entry.hiNote = s.rightNote;

        if (s.rightNote < entry.loNote)
            entry.loNote = s.rightNote;
    }

    auto lowest = s.topVelocity - s.bandsLessOne;
    // Both reported velocities are at least 1 and the lower can't pass the upper, whatever the
    // rounding of the height gave.
    lowest = lowest > 127 ? 127 : (lowest < 1 ? 1 : lowest);
    entry.loVel = juce::jmin (lowest, s.topVelocity);
    entry.hiVel = s.topVelocity;

    dataSource->zoneBoundsChanged (index, entry);
}

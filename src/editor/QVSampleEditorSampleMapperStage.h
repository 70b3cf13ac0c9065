#pragma once

#include "editor/QVSampleEditorSampleMapperRegion.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The key and velocity map's drawing area, above the keyboard it is as wide as. Each zone of
// its data source is one region: its notes across (one column per note, an octave's columns
// equal from that octave's C on the keyboard) and its velocities up (127 bands, velocity 0
// sharing the bottom band with 1). The stage keeps the selection (click, Shift-click, rubber
// band, background click), snaps moved and resized regions to whole notes and bands within
// 0 to 127, and reports the new ranges to the data source.
//
// The column and band edges are cached and rebuilt only when the stage's size changes, so
// placing a region reads four cached numbers. Message thread only.
class QVSampleEditorSampleMapperStage : public juce::Component,
                                        public juce::ComponentBoundsConstrainer,
                                        public juce::ComponentListener,
                                        public QVSampleEditorSampleMapperRegion::Listener
{
public:
    // What the map shows of one zone, and what it reports back after a move or resize.
    struct ZoneInfo
    {
        juce::String label;
        int loVel = 0, hiVel = 0, loNote = 0, hiNote = 0;
        bool isOscillator = false;
    };

    class DataSource
    {
    public:
        virtual ~DataSource() = default;
        virtual int getNumZones() = 0;

        // An empty record for an index out of range.
        virtual ZoneInfo getZoneLabel (int index) = 0;

        // The user moved or resized the zone's region to these ranges.
        virtual void zoneBoundsChanged (int index, ZoneInfo& info) = 0;

        // The selection changed; the current zone, or -1.
        virtual void zoneSelectionChanged (int currentZone) = 0;
    };

    explicit QVSampleEditorSampleMapperStage (juce::KeyboardComponentBase& keyboard);
    ~QVSampleEditorSampleMapperStage() override;

    void setDataSource (DataSource* source);

    // Adds or removes regions until there is one per zone, marks the selected ones and
    // places them all.
    void refreshRegions();

    // Replaces the selection. The current zone stays when still selected, else becomes the
    // first index (-1 for none). With notify, the data source hears of it.
    void setSelectedZones (const juce::Array<int>& indices, bool notify);

    // Places one region again from its zone (after the zone changed).
    void updateRegion (int index);
    void positionRegion (int index);

    const juce::Array<int>& getSelectedZones() const noexcept  { return selectedZones; }
    int getCurrentZone() const noexcept                        { return currentZone; }
    int getNumRegions() const noexcept                         { return regions.size(); }
    QVSampleEditorSampleMapperRegion* getRegion (int index) const noexcept  { return regions[index]; }
    const juce::Rectangle<float>& getRubberBand() const noexcept            { return rubberBand; }

    // Key lines are drawn for notes from the first up to the last minus one.
    void setFirstKeyLine (int note) noexcept  { firstKeyLine = note; }
    int getFirstKeyLine() const noexcept      { return firstKeyLine; }

    // The cached edges, rebuilt first when the stage's size changed: the left edge of notes
    // 0 to 128 and the top of velocities 0 to 127.
    const juce::Array<float>& getKeyLeftEdges();
    const juce::Array<float>& getVelocityTops();

    void regionClicked (QVSampleEditorSampleMapperRegion* region) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override;

    // Snaps a proposed move (no edge dragged) or resize of a region.
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;

    // Reports a region's new ranges to the data source (not while the stage places regions).
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    struct Snap
    {
        int leftNote = -1, rightNote = -1, topVelocity = 1, bandsLessOne = 0;
    };

    void rebuildEdgesIfNeeded();
    void updateRubberBand (juce::Rectangle<float> band);
    float noteStep() const;
    Snap snap (juce::Rectangle<int> bounds) const;
    static float edgeAt (const juce::Array<float>& edges, int index);

    juce::KeyboardComponentBase* keyboard;
    int firstKeyLine = 0, lastKeyLine = 128;
    DataSource* dataSource = nullptr;
    juce::OwnedArray<QVSampleEditorSampleMapperRegion> regions;
    bool isUpdatingRegions = false;
    juce::Array<int> selectedZones;
    int currentZone = -1;
    bool shiftDown = false;
    juce::Rectangle<float> rubberBand;
    juce::Point<float> dragStart;
    juce::Array<float> keyLeftEdges;
    float keyLeftEdgesWidth = -1.0f;
    juce::Array<float> velocityTops;
    float velocityTopsHeight = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSampleMapperStage)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The key and velocity map's drawing stage: one region per zone of its data source, with a
// selection of zone indices and a current zone. For now it keeps the selection and the
// region count; the drawing and the mouse work come with the map itself. Message thread only.
class QVSampleEditorSampleMapperStage : public juce::Component
{
public:
    // What the map shows of one zone: only the zone's own values.
    struct ZoneInfo
    {
        juce::String label;
        int loNote = 0, hiNote = 0, loVel = 0, hiVel = 0;
        bool isOscillator = false;
    };

    class DataSource
    {
    public:
        virtual ~DataSource() = default;
        virtual int getNumZones() = 0;
        virtual ZoneInfo getZoneLabel (int index) = 0;
        virtual void zoneBoundsChanged (int index, ZoneInfo info) = 0;
        virtual void zoneSelectionChanged (int currentZone) = 0;
    };

    void setDataSource (DataSource* source)  { dataSource = source; refreshRegions(); }

    // Replaces the selection; the current zone stays when still selected, else becomes the
    // first index (-1 for none). With notify, the data source hears of it.
    void setSelectedZones (const juce::Array<int>& indices, bool notify)
    {
        if (&indices != &selectedZones)
            selectedZones = indices;

        if (! selectedZones.contains (currentZone))
            currentZone = selectedZones.isEmpty() ? -1 : selectedZones.getFirst();

        refreshRegions();

        if (notify && dataSource != nullptr)
            dataSource->zoneSelectionChanged (currentZone);
    }

    const juce::Array<int>& getSelectedZones() const noexcept  { return selectedZones; }
    int getCurrentZone() const noexcept                        { return currentZone; }

    void refreshRegions()
    {
        numRegions = dataSource != nullptr ? dataSource->getNumZones() : 0;
        repaint();
    }

    void updateRegion (int index)  { juce::ignoreUnused (index); repaint(); }

    int getNumRegions() const noexcept  { return numRegions; }

private:
    DataSource* dataSource = nullptr;
    juce::Array<int> selectedZones;
    int currentZone = -1;
    int numRegions = 0;
};

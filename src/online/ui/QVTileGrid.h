#pragma once

#include "ui/foundation/QVLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A scrolling grid of picture tiles, each with up to three lines of text under its picture
// and two small badges over it. A model gives the number of tiles and their content;
// listeners hear which tile was clicked. A press that ends a scroll gesture, or that moved,
// opens nothing, so that dragging the grid to scroll it never opens a tile.
//
// Tiles are made and deleted only by updateContent and refilled in place by refreshTile, so
// a model change costs no new components. Message thread only.
class QVTileGrid : public juce::Component
{
public:
    class Tile;

    class Model
    {
    public:
        virtual ~Model() = default;

        virtual int getNumTiles (QVTileGrid* grid) = 0;
        virtual juce::String getTitleForTile (QVTileGrid* grid, int index) = 0;
        virtual juce::String getSubtitleForTile (QVTileGrid* grid, int index) = 0;
        virtual juce::String getDetailForTile (QVTileGrid* grid, int index) = 0;
        virtual juce::Image getImageForTile (QVTileGrid* grid, int index) = 0;

        // A badge whose image is not valid is hidden. The lower one sits at the picture's
        // bottom-right corner, the upper one, half transparent, at its top-right.
        virtual juce::Image getLowerBadgeForTile (QVTileGrid* grid, int index) = 0;
        virtual juce::Image getUpperBadgeForTile (QVTileGrid* grid, int index) = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        // index: the tile's place in the grid, -1 when it is no longer one of its tiles.
        virtual void tileClicked (QVTileGrid* grid, Tile* tile, int index) = 0;
    };

    class Tile : public juce::Component
    {
    public:
        explicit Tile (QVTileGrid& owner);

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent& event) override;

        QVLabel title, subtitle, detail;
        juce::ImageComponent picture, upperBadge, lowerBadge;

    private:
        QVTileGrid& grid;
        bool pressed = false;
        bool pressFollowedScroll = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tile)
    };

    QVTileGrid();
    ~QVTileGrid() override;

    // Rebuilds the tiles when the model changes. The model is not owned.
    void setModel (Model* newModel);
    Model* getModel() const noexcept  { return model; }

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Adds or removes tiles until there are as many as the model says, refills every one
    // and repaints.
    void updateContent();

    // Refills one tile from the model; an index outside the tiles is ignored. The picture
    // and the badges repaint only when their image changed.
    void refreshTile (int index);

    int getNumTiles() const noexcept          { return tiles.size(); }
    Tile* getTile (int index) const noexcept  { return tiles[index]; }

    // The layout's figures, set by resized (or a subclass's own layout).
    int getColumnCount() const noexcept  { return columnCount; }
    int getTileWidth() const noexcept    { return tileWidth; }
    void setColumnCount (int columns) noexcept  { columnCount = juce::jmax (1, columns); }
    void setTileWidth (int width) noexcept      { tileWidth = juce::jmax (0, width); }

    juce::Viewport& getViewport() noexcept        { return viewport; }
    juce::Component& getTileContainer() noexcept  { return tileContainer; }

    // The time of the viewport's last scroll (millisecond counter; 0 before any).
    juce::uint32 getLastScrollTime() const noexcept  { return viewport.lastScrollTime; }

    void paint (juce::Graphics& g) override;

    // Up to four columns of at least 200 pixels; the container leaves room for one row more
    // than the full rows.
    void resized() override;

private:
    // Lays the tiles out in wrapped rows at the grid's tile width.
    class TileContainer : public juce::Component
    {
    public:
        explicit TileContainer (QVTileGrid& owner) : grid (owner) {}
        void resized() override;

    private:
        QVTileGrid& grid;
    };

    class ScrollAwareViewport : public juce::Viewport
    {
    public:
        void visibleAreaChanged (const juce::Rectangle<int>& area) override;
        juce::uint32 lastScrollTime = 0;
    };

    void tileWasClicked (Tile& tile);

    juce::ListenerList<Listener> listeners;
    TileContainer tileContainer { *this };
    ScrollAwareViewport viewport;
    int columnCount = 4;
    int tileWidth = 200;
    juce::OwnedArray<Tile> tiles;
    Model* model = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTileGrid)
};

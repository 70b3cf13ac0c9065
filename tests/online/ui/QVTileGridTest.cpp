/*
 * Checks a tile grid's column layout, how its tiles are refilled, and how it tells a click from a
 * drag or a scroll. The fixture gives the grid a model of 12 numbered tiles and a listener that
 * records the clicked indices. Each test then resizes the grid, changes the model or moves the
 * mouse, and reads the tiles or the recorded clicks. A test that changes the model calls
 * updateContent() before it looks at the tiles again.
 */
#include "online/ui/QVTileGrid.h"

#include "ui/foundation/QVMouseTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Tiles named "Tile <n>"; a badge only on tiles the test marks.
    struct NumberedModel : QVTileGrid::Model
    {
        int getNumTiles (QVTileGrid*) override                        { return count; }
        juce::String getTitleForTile (QVTileGrid*, int i) override    { return "Tile " + juce::String (i); }
        juce::String getSubtitleForTile (QVTileGrid*, int) override   { return "Publisher"; }
        juce::String getDetailForTile (QVTileGrid*, int) override     { return "FREE"; }
        juce::Image getImageForTile (QVTileGrid*, int) override       { return picture; }
        // A default-constructed image is not valid, which is how a tile goes without a badge.
        juce::Image getLowerBadgeForTile (QVTileGrid*, int i) override { return badged.contains (i) ? badge : juce::Image(); }
        juce::Image getUpperBadgeForTile (QVTileGrid*, int) override  { return {}; }

        int count = 0;
        juce::Image picture { juce::Image::RGB, 20, 20, true };
        juce::Image badge { juce::Image::ARGB, 10, 10, true };
        juce::Array<int> badged;
    };

    struct ClickRecorder : QVTileGrid::Listener
    {
        void tileClicked (QVTileGrid*, QVTileGrid::Tile*, int index) override  { clicks.add (index); }
        juce::Array<int> clicks;
    };

    class QVTileGridTest : public ::testing::Test
    {
    protected:
        QVTileGridTest()
        {
            model.count = 12;
            grid.setModel (&model);
            grid.addListener (&recorder);
            // The scroll bar's thickness is added so that 800 pixels remain for the tiles, enough
            // for four columns of 200.
            grid.setSize (800 + grid.getViewport().getScrollBarThickness(), 300);
        }

        ~QVTileGridTest() override  { grid.removeListener (&recorder); }

        juce::Point<int> centreOfTile (int index)
        {
            auto* tile = grid.getTile (index);
            return grid.getLocalPoint (tile, tile->getLocalBounds().getCentre());
        }

        // Model and recorder are declared before the grid, so they are destroyed after it: the
        // grid is given pointers to both.
        NumberedModel model;
        ClickRecorder recorder;
        QVTileGrid grid;
    };
}

TEST_F (QVTileGridTest, TheBaseLayoutFitsUpToFourColumnsOfAtLeast200Pixels)
{
    struct Case { int available, columns, tileWidth; };

    // The available width divided by 200 gives the columns, kept between 1 and 4, which then share
    // the width: 450 gives 2 of 225, 1600 stops at 4 of 400, and 150 still gets one column.
    for (const auto& c : { Case { 800, 4, 200 }, Case { 450, 2, 225 }, Case { 1600, 4, 400 }, Case { 150, 1, 150 } })
    {
        grid.setSize (c.available + grid.getViewport().getScrollBarThickness(), 300);
        EXPECT_EQ (grid.getColumnCount(), c.columns) << c.available;
        EXPECT_EQ (grid.getTileWidth(), c.tileWidth) << c.available;
    }

    // 12 tiles in 4 columns: three full rows, room for a fourth.
    grid.setSize (800 + grid.getViewport().getScrollBarThickness(), 300);
    EXPECT_EQ (grid.getTileContainer().getHeight(), 260 * 4 + 14 * 3);
    // One column step is the 200 pixel tile plus a gap of 14, counted from a left margin of 15, so
    // tile 1 starts at 229.
    EXPECT_EQ (grid.getTile (1)->getBounds(), juce::Rectangle<int> (15 + 214, 7, 200, 260));
}

TEST_F (QVTileGridTest, TilesAreRefilledInPlaceAndBadgesShowOnlyWhenValid)
{
    model.badged = { 1 };
    grid.updateContent();

    auto* first = grid.getTile (0);
    EXPECT_EQ (first->title.getText(), "Tile 0");
    EXPECT_EQ (first->detail.getText(), "FREE");
    EXPECT_FALSE (first->lowerBadge.isVisible());
    EXPECT_TRUE (grid.getTile (1)->lowerBadge.isVisible());
    EXPECT_FALSE (grid.getTile (1)->upperBadge.isVisible());

    model.count = 3;
    grid.updateContent();
    EXPECT_EQ (grid.getNumTiles(), 3);
    // The same pointer as before: shrinking from 12 tiles to 3 keeps the first tile component
    // instead of building a new one.
    EXPECT_EQ (grid.getTile (0), first);

    grid.refreshTile (7);   // outside the tiles: nothing happens
}

TEST_F (QVTileGridTest, AClickOpensATileButADragOrAPressEndingAScrollDoesNot)
{
    qvtest::MouseDriver mouse (grid);
    const auto centre = centreOfTile (2);

    struct Case { int travel; bool opens; };

    // Up to 8 pixels of travel still count as a click; at 9 the press has become a drag.
    for (const auto& c : { Case { 0, true }, Case { 8, true }, Case { 9, false } })
    {
        recorder.clicks.clear();
        grid.getViewport().setViewPosition (0, 0);
        qvtest::MouseDriver::pump (200);   // well after any scroll
        mouse.press (centre);
        mouse.release (centre.translated (c.travel, 0));
        EXPECT_EQ (recorder.clicks, c.opens ? juce::Array<int> { 2 } : juce::Array<int>()) << "travel " << c.travel;
    }

    // A press within 150 ms of a scroll belongs to the scroll.
    recorder.clicks.clear();
    // The content moves by only 10 pixels, so the point taken at position 0 still lies on tile 2,
    // which is 260 high.
    grid.getViewport().setViewPosition (0, 10);
    mouse.press (centre);
    mouse.release (centre);
    EXPECT_TRUE (recorder.clicks.isEmpty());
}

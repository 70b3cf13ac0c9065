/*
 * Keeps one Tile component per model entry and turns presses on them into listener calls. Content
 * flows from setModel or updateContent through refreshTile, which asks the model for each text and
 * image. Layout flows from the grid's resized, which works out the tile width and the container's
 * size, to the container, which places the tiles. Clicks go from a tile's mouse handlers to
 * tileWasClicked, filtered by the scroll time the viewport records.
 */
#include "online/ui/QVTileGrid.h"

namespace
{
    // A press this soon after a scroll belongs to the scroll gesture.
    constexpr juce::uint32 scrollGestureMs = 150;

    // A press that travels further than this is a drag, not a click.
    constexpr int clickSlopPixels = 8;

    // The line ignores the mouse so that a press on the text reaches the tile below it. The
    // 17-pixel font and empty border match the 17-pixel rows set in Tile::resized.
    void setUpLine (QVLabel& line, int style, juce::uint32 colour)
    {
        line.setStyle (style);
        line.setFixedFontSize (17.0f);
        line.setJustificationType (juce::Justification::topLeft);
        line.setBorderSize ({});
        line.setColour (juce::Label::textColourId, juce::Colour (colour));
        line.setInterceptsMouseClicks (false, false);
    }

    // Replaces the shown image only when it changed, so an unchanged tile never repaints.
    void showImage (juce::ImageComponent& component, const juce::Image& image, bool hideWhenInvalid)
    {
        if (hideWhenInvalid)
            component.setVisible (image.isValid());

        // Images compare by shared pixel data, not by content: a model that builds a new but
        // identical image on each call causes a repaint each time.
        if (component.getImage() != image)
            component.setImage (image, juce::RectanglePlacement::centred);
    }
}

//==============================================================================
QVTileGrid::Tile::Tile (QVTileGrid& owner) : grid (owner)
{
    setUpLine (title, 2, 0xff555555);
    setUpLine (subtitle, 0, 0xff808080);
    setUpLine (detail, 0, 0xff555555);

    for (auto* image : { &picture, &upperBadge, &lowerBadge })
    {
        image->setImagePlacement (juce::RectanglePlacement::centred);
        image->setInterceptsMouseClicks (false, false);
    }

    upperBadge.setAlpha (0.5f);

    // Children added later are drawn on top, so the picture must come before the badges.
    for (auto* child : std::initializer_list<juce::Component*> { &picture, &lowerBadge, &upperBadge, &title, &subtitle, &detail })
        addAndMakeVisible (child);
}

void QVTileGrid::Tile::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void QVTileGrid::Tile::resized()
{
    // The 60 pixels kept below the square picture hold the three text lines. A tile of 200 x 260
    // gets a 200-pixel picture and lines at 203, 221 and 239, the last ending at 256.
    const auto s = juce::jmin (getHeight() - 60, getWidth());

    picture.setBounds (0, 0, s, s);
    upperBadge.setBounds (s - 25, 5, 20, 20);
    lowerBadge.setBounds (s - 30, s - 30, 20, 20);
    title.setBounds (0, s + 3, s, 17);
    subtitle.setBounds (0, s + 21, s, 17);
    detail.setBounds (0, s + 39, s, 17);
}

void QVTileGrid::Tile::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    // Decided at the press, because the press itself may start a new scroll before the release.
    // The unsigned subtraction stays right when the millisecond counter wraps round.
    pressFollowedScroll = juce::Time::getMillisecondCounter() - grid.getLastScrollTime() < scrollGestureMs;
}

void QVTileGrid::Tile::mouseUp (const juce::MouseEvent& event)
{
    if (! pressed)
        return;

    pressed = false;

    if (pressFollowedScroll)
        return;

    // Screen positions are used because the tile moves with the content while the grid scrolls.
    // The cast drops the fraction: a move of (6, 6) gives 8 and still clicks, (7, 7) gives 9 and
    // does not.
    const auto travelled = (int) event.getScreenPosition().getDistanceFrom (event.getMouseDownScreenPosition());

    if (travelled > clickSlopPixels || grid.viewport.isCurrentlyScrollingOnDrag())
        return;

    // Must stay the last step: a listener may refill or close the grid and so delete this tile.
    grid.tileWasClicked (*this);
}

//==============================================================================
void QVTileGrid::TileContainer::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::wrap;
    box.alignContent = juce::FlexBox::AlignContent::flexStart;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // Rows break where the tile widths and margins fill the box; the column count is not consulted
    // here. A height of width + 60 makes the picture as wide as its tile.
    const auto width = grid.getTileWidth();

    for (auto* tile : grid.tiles)
        box.items.add (juce::FlexItem (*tile).withWidth ((float) width).withHeight ((float) (width + 60))
                                             .withMargin (juce::FlexItem::Margin (0.0f, 14.0f, 14.0f, 0.0f)));

    // The right margin of the last tile of a row must fit, hence the 14 pixels more.
    box.performLayout (juce::Rectangle<int> (15, 7, juce::jmax (0, getWidth() - 30) + 14, juce::jmax (0, getHeight() - 14)));
}

void QVTileGrid::ScrollAwareViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    // Runs for any change of the visible area, a resize included, so a press just after one is
    // ignored too.
    lastScrollTime = juce::Time::getMillisecondCounter();
}

//==============================================================================
QVTileGrid::QVTileGrid()
{
    tileContainer.setSize (1000, 1000);
    // Passing false leaves the container owned by the grid, of which it is a member; the viewport
    // must not delete it.
    viewport.setViewedComponent (&tileContainer, false);
    addAndMakeVisible (viewport);

    // Setting up the viewport scrolled it: that was no user's gesture.
    viewport.lastScrollTime = 0;
}

QVTileGrid::~QVTileGrid()
{
    // The tiles go while their parent still exists, then the viewport lets go of the container
    // before either member is destroyed.
    tiles.clear();
    viewport.setViewedComponent (nullptr, false);
}

void QVTileGrid::setModel (Model* newModel)
{
    // Setting the same model again does nothing; when its content has changed, call updateContent.
    // A null model empties the grid.
    if (newModel == model)
        return;

    model = newModel;
    repaint();
    updateContent();
}

void QVTileGrid::updateContent()
{
    const auto wanted = model != nullptr ? juce::jmax (0, model->getNumTiles (this)) : 0;

    // Only the difference is deleted or made: going from 30 tiles to 12 drops the last 18 and
    // keeps the first 12 components for refilling.
    while (tiles.size() > wanted)
        tiles.removeLast();

    while (tiles.size() < wanted)
    {
        auto* tile = tiles.add (new Tile (*this));
        tileContainer.addAndMakeVisible (tile);
    }

    for (int i = 0; i < tiles.size(); ++i)
        refreshTile (i);

    // Called directly because the container's size has not changed, so JUCE would not lay out the
    // new tiles by itself. The container's height is not updated here; the grid's resized derives
    // it from the tile count.
    tileContainer.resized();
    repaint();
}

void QVTileGrid::refreshTile (int index)
{
    // OwnedArray gives null for an index out of range, which the check below relies on.
    auto* tile = tiles[index];

    if (tile == nullptr || model == nullptr)
        return;

    tile->title.setText (model->getTitleForTile (this, index), juce::dontSendNotification);
    tile->subtitle.setText (model->getSubtitleForTile (this, index), juce::dontSendNotification);
    tile->detail.setText (model->getDetailForTile (this, index), juce::dontSendNotification);

    // The picture stays visible even without a valid image, while an invalid badge is hidden.
    showImage (tile->picture, model->getImageForTile (this, index), false);
    showImage (tile->upperBadge, model->getUpperBadgeForTile (this, index), true);
    showImage (tile->lowerBadge, model->getLowerBadgeForTile (this, index), true);
}

void QVTileGrid::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void QVTileGrid::resized()
{
    // The scroll bar's width is set aside whether or not it shows, so its coming and going does
    // not change the tile width.
    const auto available = getWidth() - viewport.getScrollBarThickness();

    // Narrower than one column still gets one.
    columnCount = juce::jlimit (1, 4, available / 200);
    // Must be set before the container is resized below, as its layout reads it. An available
    // width of 700 gives 3 columns of 233.
    tileWidth = juce::jmax (0, available / columnCount);

    // With 30 tiles, 4 columns and a tile width of 200 this is 7, and the height becomes 260 * 8 +
    // 14 * 7 = 2178.
    const auto fullRows = tiles.size() / columnCount;
    tileContainer.setSize (juce::jmax (0, available), (tileWidth + 60) * (fullRows + 1) + 14 * fullRows);
    viewport.setBounds (getLocalBounds());
}

void QVTileGrid::tileWasClicked (Tile& tile)
{
    // Looked up before any listener runs, since a listener may change the tiles.
    const auto index = tiles.indexOf (&tile);
    // A listener may close the screen that holds the grid.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, &tile, index] (Listener& l) { l.tileClicked (this, &tile, index); });
}

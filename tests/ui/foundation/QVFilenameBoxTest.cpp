/*
 * Checks the box that shows the preset's name between two optional arrows, with a favourite star
 * left of the name. The tests run over a real file manager and database: a preset file is written
 * and loaded, the box is painted into an image, and the simulated mouse clicks where the star was
 * drawn. The star's position is known only after painting, so a snapshot comes before its bounds
 * are used. Changes in the file manager's values reach the box asynchronously, so messages are
 * pumped before the result is read.
 */
#include "ui/foundation/QVFilenameBox.h"

#include "library/database/QVDatabase.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

namespace
{
    // Records the names of the clicked buttons in order, which shows both how many clicks came
    // through and from where.
    struct ClickCounter : public juce::Button::Listener
    {
        void buttonClicked (juce::Button* button) override  { clicked.add (button->getName()); }
        juce::StringArray clicked;
    };

    // Tells the white drawing from its background. Brightness ignores alpha, so the translucent
    // black of the box counts as dark.
    bool isBright (juce::Colour c)  { return c.getBrightness() > 0.6f; }
}

// The name box over a processor whose file manager and library database are real.
class QVFilenameBoxTest : public qvtest::PresetLoadingFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the database used below is reached through its
        // processor.
        PresetLoadingFixture::SetUp();

        // The program's look is the default of every window, as the editor makes it.
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        ASSERT_TRUE (database().isOpened() || database().openDatabase());
    }

    void TearDown() override
    {
        // The look is a member of this fixture, so JUCE must stop using it as the default before
        // the fixture is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        PresetLoadingFixture::TearDown();
    }

    QVDatabase& database()  { return processor->getDatabase(); }

    // Reads the row afresh from the database, so it shows what was stored and not what the box or
    // the file manager believes.
    bool favouriteInDatabase()  { return database().getPresetById (fileManager.currentPresetId).is_favorite; }

    // Writes a preset file, opens it and waits until loading has finished. The final check makes
    // sure the preset has a database row, without which a favourite could not be stored. The
    // ASSERT macros require the function to return void.
    void loadPreset()
    {
        ASSERT_TRUE (open (qvtest::writePresetFile (folder / "Warm Piano.qvpreset")).loaded);
        ASSERT_TRUE (waitForLoad());
        ASSERT_GE (fileManager.currentPresetId, 1);
    }

    // The star's centre in the box's coordinates, after the box has been painted.
    juce::Point<int> starCentre (QVFilenameBox& box)
    {
        qvtest::snapshot (box, "filename-box-for-click");
        auto& button = box.getFileNameButton();
        // The star's bounds are relative to the name button, so the button's position is added to
        // get a point in the box.
        return button.getPosition() + button.getStarBounds().getCentre().roundToInt();
    }

    QVLookAndFeel look;
};

TEST_F (QVFilenameBoxTest, TheNameKeepsThirtyPixelsEachSideWithOrWithoutArrows)
{
    QVFilenameBox box (fileManager);
    box.setSize (400, 60);

    EXPECT_EQ (box.getFileNameButton().getName(), "QVFileNameBox.FileNameButton");
    EXPECT_EQ (box.getLeftArrowButton().getName(), "QVFileNameBox.LeftArrowButton");
    EXPECT_EQ (box.getRightArrowButton().getName(), "QVFileNameBox.RightArrowButton");

    struct Case
    {
        bool left, right;
    };

    // With all four combinations the name must keep the same bounds, 400 - 2 * 30 = 340 wide.
    // Showing or hiding an arrow therefore never shifts the name.
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        box.setLeftArrowVisible (c.left);
        box.setRightArrowVisible (c.right);

        EXPECT_EQ (box.getFileNameButton().getBounds(), juce::Rectangle<int> (30, 0, 340, 60)) << c.left << c.right;
        EXPECT_EQ (box.getLeftArrowButton().isVisible(), c.left);
        EXPECT_EQ (box.getRightArrowButton().isVisible(), c.right);

        if (c.left)
        {
            const auto arrow = box.getLeftArrowButton().getBounds();
            // The arrow covers 10 to 30 and so ends exactly where the name begins.
            EXPECT_EQ (arrow.getX(), 10);
            EXPECT_EQ (arrow.getWidth(), 20);
            EXPECT_NEAR (arrow.getCentreY(), 30, 1);
            EXPECT_NEAR (arrow.getHeight(), 15, 1);
        }

        if (c.right)
        {
            EXPECT_EQ (box.getRightArrowButton().getBounds().getRight(), 390);
        }
    }

    // Both arrows shown: white chevrons left and right of the name.
    const auto image = qvtest::snapshot (box, "filename-box-arrows");
    // One bright pixel within an arrow's bounds is enough: the check is that something is drawn
    // there, not its exact shape.
    for (auto* arrow : { &box.getLeftArrowButton(), &box.getRightArrowButton() })
    {
        bool lit = false;
        const auto area = arrow->getBounds();

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                lit = lit || isBright (image.getPixelAt (x, y));

        EXPECT_TRUE (lit) << arrow->getName();
    }

    // The corner is outside both the arrows and the name, so only the box's background shows.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (2, 2), juce::Colour (0x8c000000)));
}

TEST_F (QVFilenameBoxTest, TheStarSitsHalfwayIntoTheGapLeftOfTheName)
{
    struct Case
    {
        float textLeft, starX;
    };

    // The star takes 15 pixels and keeps 5 from the edge, so 20 come off the text's left side
    // first. For 125 that leaves 105, and 5 + (105 - 5) / 2 = 55; for 26 it gives 5.5. When less
    // than 5 is left, the star stays at 5.
    const Case cases[] = { { 125.0f, 55.0f }, { 25.0f, 5.0f }, { 20.0f, 5.0f }, { 26.0f, 5.5f }, { 0.0f, 5.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (QVFilenameBoxTextButton::starXForTextLeft (c.textLeft), c.starX) << c.textLeft;

    loadPreset();
    QVFilenameBox box (fileManager);
    box.setSize (400, 60);
    EXPECT_EQ (box.getFileNameButton().getButtonText(), fileManager.presetName.toString());

    // Drawn: the outlined star (hollow in the middle) in its 15-pixel square, vertically
    // centred, and the name's first lit column right of it, with the star halfway between.
    auto image = qvtest::snapshot (box, "filename-box-star-outlined");
    const auto star = box.getFileNameButton().getStarBounds() + box.getFileNameButton().getPosition().toFloat();
    EXPECT_EQ (star.getWidth(), 15.0f);
    // A 15-pixel square centred in a height of 60 starts at (60 - 15) / 2 = 22.5.
    EXPECT_FLOAT_EQ (star.getY(), 22.5f);
    EXPECT_FALSE (isBright (image.getPixelAt ((int) star.getCentreX(), (int) star.getCentreY())));

    bool starLit = false;
    // Scans the row through the star's middle for its bright outline, as the centre pixel alone
    // would look the same with no star drawn.
    for (int x = (int) star.getX(); x < (int) star.getRight(); ++x)
        starLit = starLit || isBright (image.getPixelAt (x, (int) star.getY() + 7));

    EXPECT_TRUE (starLit);

    // Walks right from the star to the first bright column. Three rows are tested because a letter
    // can be open at one height, and the limit of 400 ends the walk if there is no text.
    int textLeft = (int) star.getRight() + 1;
    while (textLeft < 400 && ! isBright (image.getPixelAt (textLeft, 30)) && ! isBright (image.getPixelAt (textLeft, 26))
           && ! isBright (image.getPixelAt (textLeft, 34)))
        ++textLeft;

    // The column is in box coordinates, so the button's offset of 30 comes off before the same 20
    // as in the table above.
    const auto gapInButton = (float) (textLeft - 30) - 20.0f;
    // Repeats the table's rule with the measured text. Two pixels of tolerance cover the
    // difference between the text's calculated start and its first bright column.
    EXPECT_NEAR (star.getX() - 30.0f, 5.0f + (gapInButton - 5.0f) / 2.0f, 2.0f);

    // A favourite gets the filled star (the Values tell their listeners asynchronously).
    fileManager.isFavorite = true;
    qvtest::MouseDriver::pump();
    image = qvtest::snapshot (box, "filename-box-star-filled");
    EXPECT_TRUE (isBright (image.getPixelAt ((int) star.getCentreX(), (int) star.getCentreY())));
}

TEST_F (QVFilenameBoxTest, AStarClickTogglesTheFavouriteOnceAndIsNoClickOfTheName)
{
    loadPreset();
    QVFilenameBox box (fileManager);
    box.setSize (400, 60);
    ClickCounter counter;
    // Listens to the name button as the box's owner would, since a click on the star must not
    // reach the owner.
    box.getFileNameButton().addListener (&counter);
    ASSERT_TRUE (box.getFileNameButton().isEnabled());

    {
        qvtest::MouseDriver mouse (box);
        const auto star = starCentre (box);

        mouse.click (star);
        qvtest::MouseDriver::pump();
        EXPECT_TRUE (favouriteInDatabase());
        EXPECT_TRUE (box.getFileNameButton().isStarFilled());
        EXPECT_TRUE (counter.clicked.isEmpty());

        // A second click at the same point returns to the first state. If one click toggled twice,
        // the checks after the first click would already have failed.
        mouse.click (star);
        qvtest::MouseDriver::pump();
        EXPECT_FALSE (favouriteInDatabase());
        EXPECT_FALSE (box.getFileNameButton().isStarFilled());

        // The name itself is an ordinary click for the owner, and so is a press on the star
        // dragged off before release.
        mouse.click ({ 200, 30 });
        mouse.drag (star, { 200, 30 });
        // Exactly two entries, one from the plain click and one from the drag. The two star clicks
        // before them left none.
        EXPECT_EQ (counter.clicked, juce::StringArray ({ "QVFileNameBox.FileNameButton", "QVFileNameBox.FileNameButton" }));
        EXPECT_FALSE (favouriteInDatabase());

        // The row went away since the preset loaded: the star changes nothing.
        const auto id = fileManager.currentPresetId;
        // Only the database row is removed; the preset stays loaded and the star stays visible, so
        // it can still be clicked.
        database().removePreset (id);
        mouse.click (starCentre (box));
        qvtest::MouseDriver::pump();
        // A lookup that finds no row gives an id of -1, so this shows that the click did not
        // create the row again.
        EXPECT_EQ (database().getPresetById (id).preset_id, -1);
        EXPECT_FALSE (box.getFileNameButton().isStarFilled());
        // Even when the star can change nothing, its click is still not passed on as a click of
        // the name.
        EXPECT_EQ (counter.clicked.size(), 2);
    }

    box.getFileNameButton().removeListener (&counter);
}

TEST_F (QVFilenameBoxTest, AfterAnUnloadTheStarHidesAndTheNameIsDisabled)
{
    loadPreset();
    QVFilenameBox box (fileManager);
    box.setSize (400, 60);
    qvtest::snapshot (box, "filename-box-loaded");
    EXPECT_TRUE (box.getFileNameButton().isStarVisible());
    EXPECT_FALSE (box.getFileNameButton().getStarBounds().isEmpty());

    fileManager.unloadCurrentPreset (true, true);
    // The box hears of the unload through posted messages, and the snapshot after it repaints the
    // button so that the star's bounds are brought up to date.
    qvtest::MouseDriver::pump();
    const auto image = qvtest::snapshot (box, "filename-box-unloaded");
    EXPECT_FALSE (box.getFileNameButton().isStarVisible());
    EXPECT_TRUE (box.getFileNameButton().getStarBounds().isEmpty());
    EXPECT_FALSE (box.getFileNameButton().isEnabled());

    // Nothing bright where the star was.
    for (int x = 30; x < 50; ++x)
        EXPECT_FALSE (isBright (image.getPixelAt (x, 30))) << x;

    // A box made while a preset is loaded starts with its star.
    loadPreset();
    // This box is made after the load, so no later change will tell it about the preset. It has to
    // read the current state when it is constructed.
    QVFilenameBox later (fileManager);
    EXPECT_TRUE (later.getFileNameButton().isStarVisible());
    EXPECT_TRUE (later.getFileNameButton().isEnabled());
}

#include "loading/QVPresetLoadingTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "library/database/QVDatabase.h"

// The favourite mark of the loaded preset, through the file manager and the real database.
class QVFavouriteToggleTest : public qvtest::PresetLoadingFixture
{
protected:
    void SetUp() override
    {
        PresetLoadingFixture::SetUp();
        ASSERT_TRUE (database().isOpened() || database().openDatabase());
    }

    QVDatabase& database()  { return processor->getDatabase(); }

    bool favouriteInDatabase()  { return database().getPresetById (fileManager.currentPresetId).is_favorite; }

    void loadPreset()
    {
        ASSERT_TRUE (open (qvtest::writePresetFile (folder / "Piano.qvpreset")).loaded);
        ASSERT_TRUE (waitForLoad());
        ASSERT_GE (fileManager.currentPresetId, 1);
    }
};

TEST_F (QVFavouriteToggleTest, EachToggleFlipsTheRowAndTheValues)
{
    loadPreset();
    EXPECT_TRUE ((bool) fileManager.showFavoriteStar.getValue());
    EXPECT_FALSE ((bool) fileManager.isFavorite.getValue());

    fileManager.toggleCurrentPresetFavourite();
    EXPECT_TRUE (favouriteInDatabase());
    EXPECT_TRUE ((bool) fileManager.isFavorite.getValue());
    EXPECT_TRUE ((bool) fileManager.showFavoriteStar.getValue());

    fileManager.toggleCurrentPresetFavourite();
    EXPECT_FALSE (favouriteInDatabase());
    EXPECT_FALSE ((bool) fileManager.isFavorite.getValue());
}

TEST_F (QVFavouriteToggleTest, APresetWithoutARowIgnoresTheToggle)
{
    loadPreset();
    const auto id = fileManager.currentPresetId;

    // The row went away after loading (another instance cleaned the library up).
    database().removePreset (id);
    fileManager.toggleCurrentPresetFavourite();
    EXPECT_EQ (database().getPresetById (id).preset_id, -1);
    EXPECT_FALSE ((bool) fileManager.isFavorite.getValue());

    // After an unload the id is gone and the star hides; toggling writes nothing.
    loadPreset();
    const auto reloaded = fileManager.currentPresetId;
    fileManager.unloadCurrentPreset (true, true);
    EXPECT_FALSE ((bool) fileManager.showFavoriteStar.getValue());

    fileManager.toggleCurrentPresetFavourite();
    EXPECT_FALSE (database().getPresetById (reloaded).is_favorite);
    EXPECT_FALSE ((bool) fileManager.isFavorite.getValue());
}

/*
 * Opens, installs, saves and creates presets through the file manager, then checks which URLs,
 * folder and name it holds. The fixture gives each test its own libraries folder, so installed
 * archives land beside the test's other files. Opening a preset is followed by waitForLoad()
 * before the test goes on, because the call can return while the load is still running.
 */
#include "loading/QVPresetLoadingTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "model/QVInstrument.h"

// The file manager's own roads into the library classes: opening a bundle, installing an
// archive, saving as a bundle and starting a new preset.
class QVFileManagerLibraryRoadsTest : public qvtest::PresetLoadingFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, as the next lines use its folder and file manager.
        PresetLoadingFixture::SetUp();
        fileManager.sampleLibraryDirectory = folder / "Libraries";
        fileManager.sampleLibraryDirectory.createDirectory();
    }
};

TEST_F (QVFileManagerLibraryRoadsTest, BundlesAndArchivesOpenThroughTheInstaller)
{
    const auto bundle = folder / "Organ.qvbundle";
    qvtest::writePresetFile (bundle.getChildFile ("Organ.qvpreset"));

    EXPECT_TRUE (fileManager.loadLibraryOrPresetFromUrl (juce::URL (bundle), false, false,
                                                         QVFileManager::LoadState::userRequest).loaded);
    ASSERT_TRUE (waitForLoad());
    // For an opened bundle presetUrl names the preset inside it, while canonicalUrl names the
    // bundle itself.
    EXPECT_EQ (juce::URL (bundle.getChildFile ("Organ.qvpreset")), fileManager.presetUrl);
    EXPECT_EQ (juce::URL (bundle), fileManager.canonicalUrl);

    // The entries already sit under "Strings/", and the preset is expected at
    // Libraries/Strings/Main.qvpreset, without a second Strings level.
    const auto archive = qvtest::writeZip (folder / "Downloads/Strings.qvlibrary",
                                           { { "Strings/", "" }, { "Strings/Main.qvpreset", "<Quorvantelisk/>" } });

    EXPECT_TRUE (fileManager.loadLibraryOrPresetFromUrl (juce::URL (archive), false, false,
                                                         QVFileManager::LoadState::userRequest).loaded);
    ASSERT_TRUE (waitForLoad());

    const auto installed = fileManager.sampleLibraryDirectory.getChildFile ("Strings");
    EXPECT_TRUE (installed.getChildFile ("Main.qvpreset").existsAsFile());
    EXPECT_EQ (juce::URL (installed.getChildFile ("Main.qvpreset")), fileManager.presetUrl);
    EXPECT_EQ (juce::URL (installed), fileManager.canonicalUrl);
}

TEST_F (QVFileManagerLibraryRoadsTest, SavingAsABundleMakesItTheCurrentPreset)
{
    qvtest::writeSineWav (folder / "Sources/tone.wav", 440.0, 0.1);
    ASSERT_TRUE (open (writePreset ("Sources/Tone.qvpreset", qvtest::presetWithZones ({ "tone.wav" }))).loaded);
    ASSERT_TRUE (waitForLoad());

    const auto bundle = folder / "Saved.qvbundle";
    ASSERT_TRUE (fileManager.savePresetAsQVBundle (bundle));

    EXPECT_TRUE (bundle.getChildFile ("Saved.qvpreset").existsAsFile());
    EXPECT_TRUE (bundle.getChildFile ("Samples/tone.wav").existsAsFile());
    // The opened preset named the sample "tone.wav"; the saved one has to name the copy under
    // Samples.
    EXPECT_TRUE (bundle.getChildFile ("Saved.qvpreset").loadFileAsString().contains ("Samples/tone.wav"));
    // After saving, both URLs are the bundle, unlike after opening one, where presetUrl is the
    // preset file within.
    EXPECT_EQ (juce::URL (bundle), fileManager.presetUrl);
    EXPECT_EQ (juce::URL (bundle), fileManager.canonicalUrl);
    EXPECT_EQ (bundle, fileManager.presetFolder);
    EXPECT_EQ ("Saved", fileManager.presetName.getValue().toString());

    // A bundle that cannot be written changes nothing.
    const auto blocked = folder / "Blocked.qvbundle";
    // A plain file at this path keeps a folder of the same name from being created.
    blocked.replaceWithText ("a file in the way");
    EXPECT_FALSE (fileManager.savePresetAsQVBundle (blocked));
    EXPECT_EQ (juce::URL (bundle), fileManager.presetUrl);
}

TEST_F (QVFileManagerLibraryRoadsTest, ANewPresetIsEmptyAndNamedUntitled)
{
    // Nothing writes missing.wav, so this also shows that a preset opens when its sample cannot be
    // found.
    ASSERT_TRUE (open (writePreset ("Lead.qvpreset", qvtest::presetWithZones ({ "missing.wav" }))).loaded);
    ASSERT_TRUE (waitForLoad());

    ASSERT_TRUE (fileManager.createNewPreset());
    auto& instrument = processor->getInstrument();

    EXPECT_EQ ("Untitled Preset", fileManager.presetName.getValue().toString());
    EXPECT_TRUE (instrument.isNewPreset);
    EXPECT_FALSE (instrument.hasUnsavedChanges);
    EXPECT_TRUE (instrument.groups.isEmpty());
    EXPECT_EQ (folder.get(), fileManager.presetFolder);

    // Named after the replaced preset, without overwriting it.
    const auto newFile = fileManager.presetUrl.getLocalFile();
    EXPECT_EQ (folder.get(), newFile.getParentDirectory());
    EXPECT_TRUE (newFile.getFileName().startsWith ("Lead")) << newFile.getFileName();
    EXPECT_NE (folder / "Lead.qvpreset", newFile);
    // The state above is read before any waiting; this wait keeps a load from running on while the
    // fixture is torn down.
    EXPECT_TRUE (waitForLoad());
}

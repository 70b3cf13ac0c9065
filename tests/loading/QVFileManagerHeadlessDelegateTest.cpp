/*
 * Sends a headless delegate its requests and compares the log it leaves, line for line and in
 * order, with the expected text. A test that reads the log creates its FreshLogger before the
 * delegate is called and reads messages() after the last call, so the calls and the expected list
 * must change together. Requests that return a value are checked without a logger.
 */
#include "loading/QVFileManagerHeadlessDelegate.h"

#include "QVTestEnvironment.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

TEST (QVFileManagerHeadlessDelegateTest, EveryRequestBecomesItsLogLines)
{
    qvtest::FreshLogger logger (QVLogger::info);
    QVFileManagerHeadlessDelegate delegate;

    delegate.showMessage ("SF2 import failed: bad file", 320, 150);

    std::vector<bool> answers;
    // The callback appends instead of setting a flag, so the comparison with a single false below
    // proves both the answer and that it came exactly once.
    delegate.askYesNo ("Install this library?", "Install", "Cancel", [&] (bool answer) { answers.push_back (answer); }, 400, 200, true);
    // A question without a callback must still write its three lines and must not try to call the
    // null function.
    delegate.askYesNo ("Nobody listens?", "Yes", "No", nullptr, 400, 200, false);

    // The log shows presets by file name alone and the library without its query: "?x=1" is
    // missing from the expected line.
    delegate.choosePreset ({ juce::URL (juce::File ("/libs/Keys.qvlibrary/Presets/Grand.qvpreset")),
                             juce::URL (juce::File ("/libs/Keys.qvlibrary/Presets/Upright.qvpreset")) },
                           juce::URL ("file:///libs/Keys.qvlibrary?x=1"));
    // An empty list keeps its heading and closing line, giving three lines where the two presets
    // above give five.
    delegate.choosePreset ({}, juce::URL ("file:///libs/Empty.qvbundle"));

    delegate.showVersionCheck (nullptr, 400, 300, true);
    delegate.showMissingLibrary (nullptr, 400, 300, true);
    delegate.showSampleLoadingDialog (true);
    delegate.showSampleLoadingDialog (false);

    QVSampleLibraryRecord strings, brass;
    strings.name = "Strings";
    brass.name = "Brass";
    delegate.chooseProductLibrary ({ strings, brass });
    delegate.chooseProductLibrary ({});

    delegate.presetLoaded();
    delegate.loadingStarted ("Grand.qvpreset");
    delegate.loadingFinished();

    EXPECT_EQ (answers, std::vector<bool> { false });

    const juce::StringArray expected {
        "[Message] SF2 import failed: bad file",
        "[Yes/No Question] Install this library?",
        "  Options: Install / Cancel",
        "  Headless mode: defaulting to NO",
        "[Yes/No Question] Nobody listens?",
        "  Options: Yes / No",
        "  Headless mode: defaulting to NO",
        "[Choose Preset Dialog] Library: file:///libs/Keys.qvlibrary",
        "  Available presets:",
        "    - Grand.qvpreset",
        "    - Upright.qvpreset",
        "  Headless mode: the first preset is loaded",
        "[Choose Preset Dialog] Library: file:///libs/Empty.qvbundle",
        "  Available presets:",
        "  Headless mode: the first preset is loaded",
        "[Version Check] Modal displayed",
        "[Missing Library] Modal displayed",
        "[Sample Loading] Modal shown",
        "[Sample Loading] Modal hidden",
        "[Choose Product Library]",
        "  Available libraries: 2",
        "    - Strings",
        "    - Brass",
        "  Headless mode: no selection made",
        "[Choose Product Library]",
        "  Available libraries: 0",
        "  Headless mode: no selection made",
        "[UI] Preset loaded, would update UI in plugin mode",
        "[Loading] Starting: Grand.qvpreset",
        "[Loading] Finished",
    };

    // The arrays are equal only if count, order and text all match, so one extra line fails the
    // test too.
    EXPECT_EQ (logger.messages(), expected);
}

TEST (QVFileManagerHeadlessDelegateTest, TheVersionCheckIsAWarningAndTheMissingLibraryAnError)
{
    // At the warning threshold only these two of the delegate's lines are written.
    qvtest::FreshLogger logger (QVLogger::warning);
    QVFileManagerHeadlessDelegate delegate;

    delegate.showMessage ("hidden", 1, 1);
    delegate.showVersionCheck (nullptr, 1, 1, false);
    delegate.showMissingLibrary (nullptr, 1, 1, false);

    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ (logger.messages(), (juce::StringArray { "[Version Check] Modal displayed", "[Missing Library] Modal displayed" }));
}

TEST (QVFileManagerHeadlessDelegateTest, FixedAnswersWithoutAUserInterface)
{
    QVFileManagerHeadlessDelegate delegate;

    // With no view to measure, the bounds are a fixed, non-empty rectangle.
    EXPECT_EQ (delegate.getMainViewBounds(), juce::Rectangle<int> (0, 0, 812, 375));
    EXPECT_TRUE (delegate.createMainViewSnapshot ({ 0, 0, 100, 100 }).isNull());
    EXPECT_FALSE (delegate.queryFlag());
    EXPECT_FALSE (delegate.hasUserInterface());
}

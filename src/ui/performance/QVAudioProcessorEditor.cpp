#include "ui/performance/QVAudioProcessorEditor.h"

#include "engine/processor/QVAudioProcessor.h"
#include "ui/foundation/QVCodeViewerModal.h"
#include "ui/foundation/QVRunningVersion.h"
#include "ui/foundation/QVValidatePresetModal.h"
#include "ui/foundation/QVVersionChecker.h"
#include "ui/foundation/QVWelcomeModal.h"
#include "ui/loading/QVSampleLoadingModal.h"

namespace
{
    const char* const welcomeShownKey = "welcomeScreenAlreadyShown";
}

QVAudioProcessorEditor::UpdateCheck& QVAudioProcessorEditor::updateCheck()
{
    static UpdateCheck check;
    return check;
}

QVAudioProcessorEditor::QVAudioProcessorEditor (QVAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      audioProcessor (owner),
      defaultLookAndFeel (DefaultLookAndFeel::acquire())
{
    tooltipWindow.setName ("tooltip");
    sampleLoadingDialog = std::make_shared<QVSampleLoadingModal> (audioProcessor);
    uiTree = audioProcessor.getPresetTree().getChildWithName (QVIdentifiers::ui).createCopy();

    addAndMakeVisible (tooltipWindow);
    addChildComponent (modalManager);

    updateForCurrentPreset();
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    if (audioProcessor.editorWidth >= 1 && audioProcessor.editorHeight >= 1 && audioProcessor.editorGeometryRestored)
    {
        setSize (audioProcessor.editorWidth, audioProcessor.editorHeight);
        keepStandaloneWindowOnScreen();
    }
    else
    {
        const auto scale = getDefaultWindowScale();

        if (std::abs (scale - 1.0f) < 0.005f)
        {
            setSize (minimumWidth, minimumHeight);
            keepStandaloneWindowOnScreen();
        }
        else
        {
            if (audioProcessor.currentScreen == 1)
                setWindowScale (scale);

            audioProcessor.editorWidth = getWidth();
            audioProcessor.editorHeight = getHeight();
        }
    }

    setCurrentScreen (audioProcessor.currentScreen, false);
    startTimer (100);
    audioProcessor.getFileManager().addListener (this);
}

QVAudioProcessorEditor::~QVAudioProcessorEditor()
{
    stopTimer();
    audioProcessor.getFileManager().removeListener (this);
}

void QVAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
}

void QVAudioProcessorEditor::resized()
{
    modalManager.setBounds (getLocalBounds());
}

void QVAudioProcessorEditor::updateForCurrentPreset()
{
    uiTree = audioProcessor.getPresetTree().getChildWithName (QVIdentifiers::ui).createCopy();
}

float QVAudioProcessorEditor::getDefaultWindowScale() const
{
    return 1.0f;
}

void QVAudioProcessorEditor::setWindowScale (float scale)
{
    const auto s = juce::jlimit (0.5f, 4.0f, scale);
    setSize (juce::jlimit (minimumWidth, maximumWidth, juce::roundToInt ((float) minimumWidth * s)),
             juce::jlimit (minimumHeight, maximumHeight, juce::roundToInt ((float) minimumHeight * s)));
}

void QVAudioProcessorEditor::keepStandaloneWindowOnScreen()
{
    auto* window = getTopLevelComponent();

    if (window == nullptr || window == this || ! window->isOnDesktop())
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (displays.getDisplayForRect (window->getScreenBounds()) == nullptr)
        if (const auto* main = displays.getPrimaryDisplay())
            window->setTopLeftPosition (main->userArea.getTopLeft());
}

void QVAudioProcessorEditor::setCurrentScreen (int screen, bool remember)
{
    // The library browser and the preset editor come later; the player is all there is.
    juce::ignoreUnused (screen);

    if (remember)
        audioProcessor.currentScreen = 1;
}

void QVAudioProcessorEditor::showSampleLoadingDialog()
{
    if (sampleLoadingDialog->getParentComponent() == &modalManager && ! sampleLoadingDialog->isClosed())
        return;

    modalManager.showModal (sampleLoadingDialog, 400, 290, true);
}

void QVAudioProcessorEditor::sampleLibraryLoadingBegins (const juce::String&)
{
    showSampleLoadingDialog();
}

void QVAudioProcessorEditor::showPresetXML()
{
    modalManager.showModal (std::make_shared<QVCodeViewerModal> (audioProcessor, false), getWidth() - 40, getHeight() - 40, false);
}

void QVAudioProcessorEditor::showPresetValidation()
{
    modalManager.showModal (std::make_shared<QVValidatePresetModal> (audioProcessor.getFileManager().validateCurrentPresetOnDisk()),
                            getWidth() - 40, getHeight() - 40, false);
}

void QVAudioProcessorEditor::timerCallback()
{
    auto& fileManager = audioProcessor.getFileManager();

    // Not before the load has also finished on the message thread: that step starts the
    // verification afresh, and a notice shown before it would be passed over.
    if ((bool) fileManager.loadState.presetLoaded.getValue() && ! fileManager.loadState.verificationComplete
        && ! fileManager.loadInProgress && ! fileManager.isLoadingLockHeld())
        fileManager.verifyPreset (true);

    if (versionChecker == nullptr)
    {
        versionChecker = std::make_shared<QVVersionChecker> (audioProcessor);
        startUpdateCheck();
    }

    showWelcomeOnce();
}

void QVAudioProcessorEditor::startUpdateCheck()
{
    const auto* settings = audioProcessor.getUserSettings();

    if (settings != nullptr && settings->getBoolValue (QVVersionChecker::dontQueryForUpdateKey, false))
        return;

    auto& check = updateCheck();

    if (! check)
        return;

    check ([safeThis = juce::Component::SafePointer<QVAudioProcessorEditor> (this)] (const juce::String& version,
                                                                                      const juce::String& notes)
    {
        auto* self = safeThis.getComponent();

        if (self == nullptr || self->versionChecker == nullptr || ! isCurrentVersionOlderThan (version))
            return;

        self->versionChecker->latestVersion = version;
        self->versionChecker->releaseNotes = notes;
        self->versionChecker->updateTexts();
        self->modalManager.showModal (self->versionChecker, 500, 280, false);
    });
}

void QVAudioProcessorEditor::showWelcomeOnce()
{
    auto* settings = audioProcessor.getUserSettings();

    if (settings == nullptr || settings->getBoolValue (welcomeShownKey, false))
        return;

    modalManager.showModal (std::make_shared<QVWelcomeModal> (audioProcessor), 320, 300, false);
    settings->setValue (welcomeShownKey, true);
}

/*
 * Shows the loaded instrument on one screen: header fields and buttons, the preset's own interface
 * over its background picture, and the wheels and keyboard below. rebuildPerformanceView points
 * the screen's three value trees at the current data first, because the volume field, key colours,
 * keyboard position and background are all read from those trees or the instrument's note map.
 * After that, tree changes pass through valueTreePropertyChanged to followProperty on the message
 * thread, while typed or dragged values go the other way through numericInputValueChanged. While a
 * preset loads, a timer keeps calling updateArrows until isLoadingPreset turns false. Pictures are
 * decoded, blurred and faded once in updateBackgroundImage, and paint keeps copies scaled to the
 * current size.
 */
#include "ui/performance/QVMainViewScreen.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "model/QVInstrument.h"
#include "online/QVOnlineManager.h"
#include "library/database/QVDatabase.h"
#include "engine/processor/QVLevelStatistics.h"
#include "engine/processor/QVPitchBendModWheelState.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "shared/QVPictureDecoder.h"
#include "shared/QVRegularFile.h"
#include "ui/foundation/QVAboutBoxModal.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVValueEditorPopup.h"
#include "ui/loading/QVSampleLoadingModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVMidiLearnMenu.h"
#include "ui/performance/QVStackBlur.h"
#include "ui/performance/elements/QVElementPicture.h"
#include "ui/performance/elements/QVLabeledKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cmath>

namespace
{
    // The volume field shows a gain in decibels, -100 for silence.
    double gainToDecibels (double gain)
    {
        // The logarithm is taken only of a positive gain; zero and negative gains fall through to
        // -100. A gain of 1.0 gives 0 dB and 0.5 gives about -6.02 dB.
        if (gain > 0.0)
        {
            const auto decibels = 20.0 * std::log10 (gain);

            // A tiny gain would land below the field's lowest value, so it is held at the floor:
            // 0.000001 would be -120 dB and is shown as -100.
            if (decibels > -100.0)
                return decibels;
        }

        return -100.0;
    }

    void setUpField (QVNumericInput& input, const juce::String& caption, const juce::String& suffix, double lowest, double highest)
    {
        input.getLabel().setText (caption, juce::dontSendNotification);
        input.setTextValueSuffix (suffix);
        // The range is given without a step, so it rounds nothing itself; the two decimals set
        // next limit only what is displayed.
        input.setNormalisableRange ({ lowest, highest });
        input.getSlider().setNumDecimalPlacesToDisplay (2);
        input.setDoubleClickReturnValue();
        input.setFontSize (20);
    }

    // Both values count pixels of the decoded picture, before paint scales it, so the same blur or
    // fade looks wider when a small picture is enlarged.
    constexpr int blurRadius = 100;
    constexpr int fadeRows = 200;
}

// Builds and wires the child components, shows the interface once, and only then registers for
// notifications, so that none arrives at a half-built screen. The tree listeners are not attached
// here; rebuildPerformanceView does that when it takes over the instrument's trees.
QVMainViewScreen::QVMainViewScreen (QVScreenOwner& owner, QVAudioProcessorEditor& parent, QVModalManager& dialogs)
    : processor (owner), editor (parent), modalManager (dialogs),
      fileNameBox (owner.getFileManager()),
      performanceView (owner, *this),
      keyboard (owner.getKeyboardState()),
      pitchBendWheel (owner.getPitchBendModWheelState()),
      modWheel (owner.getPitchBendModWheelState()),
      volumeMeter (owner.getStatistics()),
      voiceCountOverlay (owner.getStatistics())
{
    setName ("QVMainViewScreen");

    logoBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoBox.onClick = [this] { showAboutBox(); };
    addAndMakeVisible (logoBox);
    addAndMakeVisible (fileNameBox);

    // The upper end of 24 dB belongs with the gain cap in numericInputValueChanged, and the lower
    // end of -100 with the floor in gainToDecibels. Change them together.
    setUpField (volumeInput, "VOLUME", " dB", -100.0, 24.0);
    volumeInput.addListener (this);
    addAndMakeVisible (volumeInput);
    addAndMakeVisible (volumeMeter);

    voiceCountOverlay.setLimits ((int) readSetting ("maxVoices", 100), (int) readSetting ("maxOscillatorVoices", 32));
    // Added without being made visible, so the overlay stays hidden until something shows it.
    addChildComponent (voiceCountOverlay);

    setUpField (tuneInput, "TUNE", " st", -36.0, 36.0);
    tuneInput.getSlider().snapPointMode = QVSlider::wholeNumbers;
    tuneInput.addListener (this);
    addAndMakeVisible (tuneInput);

    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colours::black.brighter (0.5f));
    keyboard.setComputerKeyboardEnabled ((bool) readSetting ("onscreenKeyboardShouldRespondToComputerKeyboard", true));
    addAndMakeVisible (keyboard);
    addAndMakeVisible (modWheel);
    addAndMakeVisible (pitchBendWheel);

    // Each at the rate it always had; the poll only watches while nothing sounds or moves.
    poll.add (33, [this] { return modWheel.followState(); });
    poll.add (50, [this] { return pitchBendWheel.followState(); });
    // The meter is sampled at every tick; whether it still shows sound is asked only when the
    // sample itself reports nothing.
    poll.add (QVVolumeMeter::tickMs, [this] { return volumeMeter.sample() || volumeMeter.isShowingSound(); });
    // The counter is sampled only while it is switched to sampling, so a hidden overlay does not
    // keep the poll busy.
    poll.add (100, [this] { return voiceCountOverlay.isSampling() && voiceCountOverlay.sample(); });

    // A held note keeps the wheels followed at their rates, even one that sounds silent.
    poll.add (100, [&statistics = owner.getStatistics()]
              { return statistics.activeVoices.load (std::memory_order_relaxed) > 0
                    || statistics.wavePlayersInUse.load (std::memory_order_relaxed) > 0
                    || statistics.oscillatorPlayersInUse.load (std::memory_order_relaxed) > 0; });

    fileButton.setTriggeredOnMouseDown (true);
    fileButton.addListener (this);
    addAndMakeVisible (fileButton);
    browseButton.addListener (this);
    addAndMakeVisible (browseButton);
    // The three buttons inside the file name box report to this screen too; buttonClicked tells
    // them apart by their names.
    fileNameBox.getLeftArrowButton().addListener (this);
    fileNameBox.getRightArrowButton().addListener (this);
    fileNameBox.getFileNameButton().addListener (this);

    // A click leaves the keyboard focus where it was: a dialog one of their menus opens
    // takes it, and Return typed there never clicks the button again.
    for (juce::Button* button : { static_cast<juce::Button*> (&fileButton), static_cast<juce::Button*> (&browseButton),
                                  static_cast<juce::Button*> (&fileNameBox.getLeftArrowButton()),
                                  static_cast<juce::Button*> (&fileNameBox.getRightArrowButton()),
                                  static_cast<juce::Button*> (&fileNameBox.getFileNameButton()) })
        button->setWantsKeyboardFocus (false);
    addAndMakeVisible (performanceView);
    // performanceView was added last and would otherwise cover the overlay. Passing false brings
    // the overlay forward without giving it the keyboard focus.
    voiceCountOverlay.toFront (false);

    // Keys its children do not consume still reach it, but it never takes the focus itself.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    performanceView.rebuild();

    processor.addListener (static_cast<QVScreenOwner::Listener*> (this));
    processor.getFileManager().addListener (this);
    processor.getFileManager().getRecentFiles().addListener (this);
    processor.getOnlineManager().addListener (this);
    processor.getDatabase().addListener (this);
    rebuildMainMenu();
}

// Undoes the registrations with objects that outlive the screen, in the reverse of the order they
// were made. Removing a listener from a tree that never had one does nothing, so this also holds
// when rebuildPerformanceView was never called.
QVMainViewScreen::~QVMainViewScreen()
{
    processor.getDatabase().removeListener (this);
    processor.getOnlineManager().removeListener (this);
    processor.getFileManager().getRecentFiles().removeListener (this);
    processor.getFileManager().removeListener (this);
    processor.removeListener (static_cast<QVScreenOwner::Listener*> (this));
    groupsTree.removeListener (this);
    uiTree.removeListener (this);
    userSettingsTree.removeListener (this);
    fileNameBox.getLeftArrowButton().removeListener (this);
    fileNameBox.getRightArrowButton().removeListener (this);
    fileNameBox.getFileNameButton().removeListener (this);
    // From here on every weak reference to the screen reads as null, so a posted message or an
    // open menu's callback that arrives later does nothing.
    masterReference.clear();
}

// Gives the fallback both when there are no user settings at all and when the key was never
// stored, so callers can cast the result without checking.
juce::var QVMainViewScreen::readSetting (const juce::String& key, const juce::var& fallback) const
{
    if (auto* settings = processor.getUserSettings(); settings != nullptr && settings->containsKey (key))
        return settings->getValue (key);

    return fallback;
}

void QVMainViewScreen::showAboutBox()
{
    modalManager.showModal (std::make_shared<QVAboutBoxModal>(), 300, 190, true);
}

// The popup can stay open while a rebuild removes the knob. It is therefore held weakly and locked
// twice: once to open the popup and again when the value arrives, which is dropped if the knob has
// gone.
void QVMainViewScreen::showValueEditor (std::weak_ptr<QVLabeledKnob> knob)
{
    if (auto shown = knob.lock())
        QVValueEditorPopup::launch (shown->getSlider(), *this, [knob] (double value)
        {
            if (auto typedInto = knob.lock())
                typedInto->setStoredValue (value);
        });
}

void QVMainViewScreen::rebuildMainMenu()
{
    mainMenu.rebuild();
}

void QVMainViewScreen::handleMainMenuResult (int id)
{
    // JUCE reports 0 when a menu is closed without a choice, so that id is never looked up as an
    // action.
    if (id != 0)
        mainMenuCommands.perform (mainMenu.getAction (id), mainMenu.getMidiAssignments());
}

void QVMainViewScreen::showMidiLearnMenu (QVScreenOwner::MidiLearnType type, juce::ValueTree& target,
                                          std::function<void()> editValue)
{
    QVMidiLearnMenu::show (std::make_shared<QVMidiLearnMenu> (processor, type, target, std::move (editValue)), *this);
}

void QVMainViewScreen::numericInputRightClicked (const QVNumericInput* input, const juce::MouseEvent&)
{
    if (input == &volumeInput)
        showMidiLearnMenu (QVScreenOwner::learnMainVolume, processor.getInstrument().groupsTree);
    else if (input == &tuneInput)
        showMidiLearnMenu (QVScreenOwner::learnGlobalTuning, processor.getInstrument().groupsTree);
}

void QVMainViewScreen::sampleLibraryLoadingBegins (const juce::String&)
{
    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("sampleLibraryLoadingBegins calls showModal on the QVSampleLoadingModal");

    // The dialog follows the file manager itself for its title and message, after this
    // screen (which registered first); the waiting messages are added once it has.
    editor.showSampleLoadingDialog();

    // The load's own flags are set only after this notice: the arrows go inactive now, and
    // the timer makes them active again once the load has ended.
    fileNameBox.getLeftArrowButton().setEnabled (false);
    fileNameBox.getRightArrowButton().setEnabled (false);
    // Asks every 50 ms whether the load has ended. updateArrows stops the timer itself, so nothing
    // else has to.
    startTimer (50);

    // Posted, so it runs after the current round of notices has finished. The dialog is held
    // weakly because it may have been closed by then.
    juce::MessageManager::callAsync ([dialog = std::weak_ptr<QVSampleLoadingModal> (editor.getSampleLoadingDialogPointer())]
                                     {
                                         if (auto shown = dialog.lock())
                                             shown->appendPendingMessages();
                                     });
}

void QVMainViewScreen::memoryWarning()
{
    modalManager.showMessage ("ERROR: The operating system has notified us that we are using too much RAM. "
                              "We are going to unload the current preset.");
}

//==============================================================================
void QVMainViewScreen::rebuildPerformanceView()
{
    auto& instrument = processor.getInstrument();
    auto& undo = processor.getUndoManager();
    // Building the interface (a knob writes its missing value) and replaying the stored
    // control values make the bindings write; straight after a load, with nothing to undo yet,
    // none of that is the user's edit, so the first Undo is the user's own.
    const auto nothingToUndo = ! undo.canUndo() && ! undo.canRedo();
    const QVInstrument::ScopedWritesThatAreNoEdit showingIsNoEdit;

    performanceView.clear();

    // A listener belongs to this ValueTree object, not to the data it points to. It is taken off
    // before the assignment, which would otherwise report a redirected tree, and put back on the
    // new data.
    uiTree.removeListener (this);
    uiTree = instrument.uiTree;
    // These ranges were made from the colour elements of the previous tree; updateKeyboardColours
    // builds new ones further down.
    keyColourRanges.clear();
    uiTree.addListener (this);

    // Read before the rebuild, since resized uses it to choose between the centred and the
    // full-width layout.
    forceBarebonesLayout = (bool) readSetting ("forceBarebonesLayout", false);
    performanceView.rebuild();

    groupsTree.removeListener (this);
    groupsTree = instrument.groupsTree;
    groupsTree.addListener (this);
    userSettingsTree.removeListener (this);
    userSettingsTree = processor.getUserSettingsTree();
    userSettingsTree.addListener (this);

    showUserVolume();
    tuneInput.getSlider().setValue (instrument.globalTuning.load(), juce::sendNotificationAsync);

    updateKeyboardColours();
    placeKeyboard();

    updateBackgroundImage();
    // Repaints whatever updateBackgroundImage did: it returns early for an unchanged picture, yet
    // the background colour or the design size may still differ.
    repaint();

    updateArrows();

    // Stored control values reach the engine through the controls' bindings again.
    for (auto child : uiTree)
        instrument.replayStoredControlValues (child, true);

    // The history is cleared only if it was empty at the start. A rebuild in the middle of a
    // session keeps the user's earlier steps.
    if (nothingToUndo)
        undo.clearUndoHistory();
}

void QVMainViewScreen::showUserVolume()
{
    // A tree without a stored volume counts as gain 1.0, so the field shows 0 dB.
    const auto gain = (double) userSettingsTree.getProperty (QVIdentifiers::_userVolume, 1.0);
    volumeInput.getSlider().setValue (gainToDecibels (gain), juce::sendNotificationAsync);
}

// Any one of the four states counts as loading. The load flag alone is not enough, because an
// import, a background opening or a held loading lock also has to keep the arrows inactive.
bool QVMainViewScreen::isLoadingPreset() const
{
    const auto& files = processor.getFileManager();
    return files.loadInProgress.load() || files.isLoadingLockHeld() || files.isImporting() || files.isOpeningInBackground();
}

// Two separate things are set here: an arrow is visible when there is a neighbour to go to, and
// enabled when nothing is loading. The method also runs the timer that calls it, starting it when
// it finds a load in progress and stopping it once there is none.
void QVMainViewScreen::updateArrows()
{
    auto& files = processor.getFileManager();
    const auto hadLeft = fileNameBox.isLeftArrowVisible();
    const auto hadRight = fileNameBox.isRightArrowVisible();

    fileNameBox.setLeftArrowVisible (! files.previousPresetUrl.isEmpty());
    fileNameBox.setRightArrowVisible (! files.nextPresetUrl.isEmpty());

    // The name box is laid out again only when an arrow appeared or vanished, because during a
    // load this runs every 50 ms.
    if (hadLeft != fileNameBox.isLeftArrowVisible() || hadRight != fileNameBox.isRightArrowVisible())
        fileNameBox.resized();

    // A click while a preset loads is not taken, and the arrows say so: they are drawn
    // inactive until the load has ended.
    const auto loading = isLoadingPreset();
    fileNameBox.getLeftArrowButton().setEnabled (! loading);
    fileNameBox.getRightArrowButton().setEnabled (! loading);

    if (loading && ! isTimerRunning())
        startTimer (50);
    else if (! loading)
        stopTimer();
}

void QVMainViewScreen::timerCallback()
{
    updateArrows();
}

// Works out the colour of all 128 notes. With colour ranges, only they decide and a note outside
// them stays uncoloured even if it is mapped; without any, every mapped note gets light blue. It
// reads mappedNotes, so call updateMappedNotes first when notes may have changed.
void QVMainViewScreen::updateKeyboardColours()
{
    // Set for the length of this method and put back on every way out. followStructureChange
    // ignores changes while it is set, which keeps this method from triggering itself.
    const juce::ScopedValueSetter<bool> busy (updatingKeyColours, true);
    keyColourRanges.clear();

    // A preset without a `keyboard` element has no colour ranges; showing it adds none.
    const auto keyboardElement = uiTree.getChildWithName (QVIdentifiers::keyboard);

    for (auto child : keyboardElement)
        if (child.hasType (QVIdentifiers::color))
            keyColourRanges.add (new QVKeyColourRange (child));

    const auto& mapped = processor.getInstrument().mappedNotes;
    const auto none = juce::Colour (QVMidiKeyboardComponent::noKeyColour);

    for (int note = 0; note < 128; ++note)
    {
        auto colour = none;

        if (keyColourRanges.isEmpty())
        {
            if (mapped[note])
                colour = none.overlaidWith (juce::Colours::lightblue);
        }
        else
        {
            // The first range that covers the note wins, so where ranges overlap, the order of the
            // colour elements in the preset decides.
            for (auto* range : keyColourRanges)
            {
                if (range->covers (note))
                {
                    colour = range->getColour();
                    break;
                }
            }
        }

        keyboard.keyColours[(size_t) note] = colour;
    }

    keyboard.repaint();
}

// Scrolls the keyboard to a useful place: around the preset's centre note if it names one,
// otherwise so that the mapped notes are in the middle. The result depends on the keyboard's
// present width.
void QVMainViewScreen::placeKeyboard()
{
    const auto keyboardElement = uiTree.getChildWithName (QVIdentifiers::keyboard);
    const auto whiteKeys = (int) ((float) keyboard.getWidth() / keyboard.getKeyWidth());

    if (keyboardElement.hasProperty (QVIdentifiers::centerNote))
    {
        const auto centre = juce::jlimit (0, 127, (int) keyboardElement.getProperty (QVIdentifiers::centerNote));
        // Seven white keys make an octave of twelve notes. With 14 white keys visible the span is
        // 24 notes, so a centre note of 60 puts note 48 at the left edge. A centre near the bottom
        // is held at note 0.
        const auto span = (int) ((double) whiteKeys / 7.0 * 12.0);
        keyboard.setLowestVisibleKey (juce::jmax (0, centre - span / 2));
        return;
    }

    const auto& mapped = processor.getInstrument().mappedNotes;
    int lowest = -1, highest = -1;

    for (int note = 0; note < 128; ++note)
    {
        if (mapped[note])
        {
            if (lowest < 0)
                lowest = note;

            highest = note;
        }
    }

    // Equal when no note is mapped, both still being -1, and also when exactly one is. In both
    // cases the keyboard stays where it is.
    if (lowest == highest)
        return;

    const auto span = (float) (highest - lowest) / 12.0f;
    const auto visible = (float) whiteKeys / 7.0f;

    // Both are in octaves. If the mapped notes do not fit, the view starts at the lowest one.
    // Otherwise the spare room is split: notes 48 to 72 span 2 octaves, 28 white keys show 4, the
    // 24 spare notes are halved, and the view starts at 36.
    if (span >= visible)
        keyboard.setLowestVisibleKey (lowest);
    else
        keyboard.setLowestVisibleKey (juce::jmax (0, lowest - (int) ((visible - span) * 12.0f) / 2));
}

//==============================================================================
void QVMainViewScreen::dropBackground()
{
    // All five pictures go together, since the later ones are made from the first. The path is
    // left alone: updateBackgroundImage has already stored the new one when it calls this.
    backgroundImage = {};
    blurredBackground = {};
    fadedBackground = {};
    scaledBlurred = {};
    scaledSharp = {};

    // Forgotten with the images, so that a background that comes back is blurred again.
    backgroundDigest = {};
}

// Takes the picture named by the interface tree through finding, reading, decoding, blurring and
// fading. Each stage that fails drops the old background, so a picture from an earlier preset
// never stays behind. The caller repaints.
void QVMainViewScreen::updateBackgroundImage()
{
    const auto text = uiTree.getProperty (QVIdentifiers::bgImage).toString();

    if (text == backgroundPath)
        return;

    backgroundPath = text.replaceCharacter ('\\', '/');

    if (backgroundPath.isEmpty())
    {
        dropBackground();
        return;
    }

    const auto file = processor.getFileManager().findReferencedFile (backgroundPath, "background image");

    if (! file.existsAsFile())
    {
        dropBackground();
        return;
    }

    // Only a regular file of a picture's size: a FIFO would block the message thread.
    juce::MemoryBlock bytes;
    juce::String unreadable;
    const auto readable = QVRegularFile::read (file, QVElementPicture::maxFileBytes, bytes, unreadable);
    // An unreadable file gets the default digest, which is also what dropBackground leaves behind.
    // That is why the comparison below also asks for a valid image: two default digests must not
    // count as the same picture.
    const auto digest = readable ? juce::MD5 (bytes) : juce::MD5();

    // Another path to the same bytes keeps what was decoded and blurred for them.
    if (digest == backgroundDigest && backgroundImage.isValid())
        return;

    juce::String undecodable;
    backgroundImage = readable ? QVPictureDecoder::decode (bytes, undecodable) : juce::Image();
    ++backgroundDecodes;

    // Only a file that was read but could not be decoded is logged here, because the reason comes
    // from the decoder.
    if (! backgroundImage.isValid())
    {
        if (auto* logger = QVLogger::getInstance(); logger != nullptr && readable)
            logger->logWarning ("The background picture " + file.getFullPathName() + " was not shown: it " + undecodable + ".");

        dropBackground();
        return;
    }

    // Stored under the file's hash code, the key that juce::ImageCache::getFromFile looks up, so
    // later requests for this file through the cache can find it.
    juce::ImageCache::addImageToCache (backgroundImage, file.hashCode64());
    backgroundDigest = digest;

    // Copying a juce::Image only shares its pixels. Without createCopy the blur would also change
    // the original, and the faded picture made from it below.
    blurredBackground = backgroundImage.createCopy();
    stackBlur (blurredBackground, blurRadius);

    fadedBackground = backgroundImage.createCopy();
    fadeBottomRows (fadedBackground, getHeight());
    // paint compares only sizes before using a scaled picture again. Without emptying both, a new
    // background in a window of the same size would show the old one.
    scaledBlurred = {};
    scaledSharp = {};
}

// Lets the last rows of a picture fade out, so that it runs into the blurred picture behind it
// instead of ending in a hard edge.
void QVMainViewScreen::fadeBottomRows (juce::Image& image, int screenHeight)
{
    const auto imageHeight = image.getHeight();

    // A picture at least as high as the screen shows no lower edge and is left as it is. So is an
    // RGB picture, which has no alpha to lower.
    if (imageHeight <= 0 || imageHeight >= screenHeight || image.getFormat() == juce::Image::RGB)
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int row = juce::jmax (0, imageHeight - fadeRows); row < imageHeight; ++row)
    {
        // Falls evenly to nearly nothing at the last row. For a height of 500, row 300 keeps 1.0,
        // row 400 has 0.5 and row 499 has 0.005. A picture of 150 rows starts at row 0 with 0.75.
        const auto strength = (float) (imageHeight - row) / (float) fadeRows;

        for (int x = 0; x < data.width; ++x)
        {
            auto* pixel = data.getPixelPointer (x, row);

            // ARGB pixels are premultiplied, so multiplyAlpha scales the colour channels along
            // with the alpha. What remains after RGB was turned away above has one byte for each
            // pixel, which is scaled directly.
            if (data.pixelFormat == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (pixel)->multiplyAlpha ((int) (255.0f * strength));
            else
                *pixel = (juce::uint8) ((float) *pixel * strength);
        }
    }
}

void QVMainViewScreen::setBackgroundOffset (juce::Point<int> offset)
{
    if (offset == backgroundOffset)
        return;

    backgroundOffset = offset;
    repaint();
}

//==============================================================================
void QVMainViewScreen::paint (juce::Graphics& g)
{
    if (! performanceView.isBuilt() || hideBackground)
        return;

    const auto colourText = uiTree.getProperty (QVIdentifiers::bgColor).toString();

    if (colourText.isNotEmpty())
        g.fillAll (juce::Colour::fromString (colourText));

    const auto designWidth = performanceView.getUiWidth();
    const auto designHeight = performanceView.getUiHeight();

    if (! backgroundImage.isValid() || designWidth <= 0 || designHeight <= 0)
        return;

    // Both images are scaled once per size and then only copied: scaling the pictures
    // of a large window at every repaint (the meter repaints ten times a second while
    // something sounds) would cost more than everything else painted here.
    if (scaledBlurred.getWidth() != getWidth() || scaledBlurred.getHeight() != getHeight())
        scaledBlurred = scaleInto (blurredBackground, getWidth(), getHeight(), juce::RectanglePlacement::fillDestination);

    g.drawImageAt (scaledBlurred, 0, 0);

    const auto scale = performanceView.getUiScale();
    // Rounded up so that a fractional size leaves no uncovered strip at the right or lower edge: a
    // design width of 811 at scale 1.1 is 892.1 and becomes 893.
    const auto sharpWidth = (int) std::ceil ((float) designWidth * scale);
    const auto sharpHeight = (int) std::ceil ((float) designHeight * scale);

    if (scaledSharp.getWidth() != sharpWidth || scaledSharp.getHeight() != sharpHeight)
        scaledSharp = scaleInto (fadedBackground, sharpWidth, sharpHeight, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);

    // Horizontally the picture follows performanceView, but vertically it starts at the top of the
    // screen, so it also lies behind the header.
    g.drawImageAt (scaledSharp, performanceView.getX() - backgroundOffset.x, -backgroundOffset.y);
}

// A size of zero or less gives a null image, which JUCE draws as nothing. The new image starts out
// transparent, so any part the placement leaves uncovered lets the layer below show through.
juce::Image QVMainViewScreen::scaleInto (const juce::Image& source, int width, int height, juce::RectanglePlacement placement)
{
    if (width <= 0 || height <= 0)
        return {};

    juce::Image scaled (juce::Image::ARGB, width, height, true);
    juce::Graphics g (scaled);
    g.drawImage (source, scaled.getBounds().toFloat(), placement);
    return scaled;
}

void QVMainViewScreen::resized()
{
    // The editor's width; without one, the usable width of the display; with neither (an
    // editor a host makes without a display) its own, where JUCE would read a display that
    // is not there.
    const auto hasWidthAround = getParentComponent() != nullptr
                                || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    const auto parentWidth = hasWidthAround ? getParentWidth() : getWidth();
    // Below this width there is no room for everything, so the tune field and both wheels are
    // hidden and left out of the layout.
    const auto wide = parentWidth >= 812;
    const auto uiWidth = (int) uiTree.getProperty (QVIdentifiers::width, getWidth());

    juce::FlexBox header;
    header.items.add (juce::FlexItem (logoBox).withWidth (46.0f));
    header.items.add (juce::FlexItem (browseButton).withMinWidth (160.0f).withMargin ({ 0, 0, 0, 1 }));
    header.items.add (juce::FlexItem (fileNameBox).withMinWidth (100.0f).withFlex (1.0f).withMargin ({ 0, 0, 0, 1 }));
    header.items.add (juce::FlexItem (volumeInput).withWidth (80.0f).withMargin ({ 0, 0, 0, 1 }));
    header.items.add (juce::FlexItem (volumeMeter).withWidth (15.0f).withMargin ({ 0, 0, 0, 1 }));

    tuneInput.setVisible (wide);

    if (wide)
        header.items.add (juce::FlexItem (tuneInput).withWidth (80.0f).withMargin ({ 0, 0, 0, 1 }));

    header.items.add (juce::FlexItem (fileButton).withMinWidth (100.0f).withMargin ({ 0, 0, 0, 1 }));

    juce::FlexBox middle;
    // The interface keeps its own width between two equal spacers when the bare layout is forced
    // or the screen is smaller than the design. Otherwise it takes the full width. A width of 0,
    // before the first layout, does not count as too small.
    const auto centred = forceBarebonesLayout
                      || (getWidth() > 0 && (getWidth() < performanceView.getUiWidth() || getHeight() < performanceView.getUiHeight()));

    if (centred)
    {
        middle.items.add (juce::FlexItem().withFlex (1.0f));
        middle.items.add (juce::FlexItem (performanceView).withWidth ((float) uiWidth));
        middle.items.add (juce::FlexItem().withFlex (1.0f));
    }
    else
    {
        middle.items.add (juce::FlexItem (performanceView).withFlex (1.0f).withMinWidth ((float) uiWidth));
    }

    juce::FlexBox bottom;
    bottom.flexWrap = juce::FlexBox::Wrap::wrap;
    bottom.alignContent = juce::FlexBox::AlignContent::center;
    bottom.justifyContent = juce::FlexBox::JustifyContent::center;

    pitchBendWheel.setVisible (wide);
    modWheel.setVisible (wide);

    if (wide)
    {
        // The wheels are as wide as a white key, but at least 20 pixels so that they can still be
        // grabbed when the keys are narrow.
        const auto wheelWidth = keyboard.getKeyWidth() > 20.0f ? keyboard.getKeyWidth() : 20.0f;

        for (auto* wheel : { (juce::Component*) &pitchBendWheel, (juce::Component*) &modWheel })
            bottom.items.add (juce::FlexItem (*wheel).withWidth (wheelWidth).withMinHeight (100.0f).withMargin ({ 0, 5, 0, 0 }));
    }

    bottom.items.add (juce::FlexItem (keyboard).withFlex (1.0f).withMinWidth (300.0f).withMaxWidth (1200.0f).withMinHeight (100.0f));

    // The header has a fixed height, the bottom row a minimum, and the middle takes what is left.
    // A FlexItem only points to its nested FlexBox, so header, middle and bottom must exist until
    // performLayout has run.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight (50.0f));
    column.items.add (juce::FlexItem (middle).withFlex (1.0f));
    column.items.add (juce::FlexItem (bottom).withMinHeight (100.0f).withMargin ({ 0, 10, 10, 10 }));
    column.performLayout (getLocalBounds());

    // Placed after performLayout because it is measured from the new bounds of performanceView.
    voiceCountOverlay.setBounds (performanceView.getX() + 10, performanceView.getBottom() - 24, 180, 20);
}

// Tries the shortcuts first, then open dialogs, then notes. Because the shortcuts come before the
// dialog check, they also act while a dialog is open. Returning true ends the key's way; false
// lets JUCE offer it elsewhere.
bool QVMainViewScreen::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto modifiers = key.getModifiers();

    // The shortcuts work whether or not the computer keyboard plays notes.
    if (code == juce::KeyPress::F5Key)
    {
        processor.getFileManager().reloadCurrentPreset();
        return true;
    }

    if (code == juce::KeyPress::F11Key)
    {
        editor.showPresetXML();
        return true;
    }

    if (code == juce::KeyPress::F12Key)
    {
        // The key switches back and forth: from screen 3 to the main view, and from any other
        // screen to screen 3.
        if (processor.currentScreen == 3)
            editor.showMainViewScreen();
        else
            editor.setCurrentScreen (3, false);

        return true;
    }

    if (modifiers.isCommandDown())
    {
        const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

        if (letter == 'o')
        {
            editor.showOpenPresetDialog();
            return true;
        }

        // The key counts as used even when Shift is held and the account is not a developer's, so
        // it never goes on to play a note.
        if (letter == 's')
        {
            if (! modifiers.isShiftDown())
                editor.savePresetAs();
            else if (QVMainMenu::isDeveloperAccount (processor))
                editor.savePresetAsSfz();

            return true;
        }

        // The audio settings belong to the stand-alone program's window; elsewhere there is none.
        if (code == ',')
        {
            // Inside a plug-in host getInstance returns null, and the key goes on to the dialog
            // check and the note keys below.
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
            {
                holder->showAudioSettingsDialog();
                return true;
            }
        }
    }

    // Keys typed while a dialog is open are for the dialog, never notes.
    if (modalManager.getNumModals() > 0)
        return false;

    // Plain O, S and comma play notes like every other key.
    return keyboard.keyPressed (key);
}

bool QVMainViewScreen::keyStateChanged (bool isKeyDown)
{
    // While a dialog is open no key starts a note; a key let go still ends the note it
    // started before the dialog opened.
    if (modalManager.getNumModals() > 0 && isKeyDown)
        return false;

    return keyboard.keyStateChanged (isKeyDown);
}

//==============================================================================
void QVMainViewScreen::buttonClicked (juce::Button* button)
{
    if (button == &fileButton)
    {
        // Rebuilt right before it is shown, so that its ticks and lists match the present state.
        rebuildMainMenu();

        // A copy: a notification while the menu is open rebuilds the member, not what is shown.
        auto shown = mainMenu.getMenu();
        juce::WeakReference<QVMainViewScreen> self (this);
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (fileButton),
                             [self] (int id)
                             {
                                 if (self != nullptr)
                                     self->handleMainMenuResult (id);
                             });
    }
    else if (button == &browseButton)
    {
        editor.setCurrentScreen (2, false);
    }
    else if (button->getName() == QVFilenameBox::leftArrowButtonName)
    {
        openNeighbour (false);
    }
    else if (button->getName() == QVFilenameBox::rightArrowButtonName)
    {
        openNeighbour (true);
    }
    else if (button->getName() == QVFilenameBox::fileNameButtonName)
    {
        showPresetListMenu();
    }
}

void QVMainViewScreen::openNeighbour (bool next)
{
    auto& files = processor.getFileManager();

    // The arrows are inactive while a load runs; a click that came through all the same
    // (queued before they were drawn so) is not taken either.
    if (isLoadingPreset())
    {
        updateArrows();
        return;
    }

    // Found now, from the preset loaded now: a neighbour found at an earlier load may be
    // that of another preset.
    if (next)
        files.findNextPreset();
    else
        files.findPreviousPreset();

    // A copy, so the address handed to the load stays the same even if the file manager changes
    // its own neighbours meanwhile.
    const auto url = next ? files.nextPresetUrl : files.previousPresetUrl;

    if (! url.isEmpty())
        files.loadLibraryOrPresetFromUrl (url, false, false, QVFileManager::LoadState::userRequest);

    updateArrows();
}

// Lists the presets related to the loaded one, arranged by library folder where there is one and
// as a flat list otherwise. The callback takes one off the chosen id to get a position in
// relatedPresets, so whatever fills the menu has to number its items that way.
void QVMainViewScreen::showPresetListMenu()
{
    auto& files = processor.getFileManager();

    if (files.relatedPresets.isEmpty())
        return;

    auto& nameButton = fileNameBox.getFileNameButton();
    nameButton.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xcc000000));

    juce::PopupMenu menu;
    const auto libraryUrl = files.canonicalUrl;
    // An address that is not a local file gives an empty File, which is no directory, so the flat
    // list below is used.
    const auto libraryFolder = libraryUrl.isLocalFile() ? libraryUrl.getLocalFile() : juce::File();

    if (libraryFolder.isDirectory())
        QVMainMenu::addPresetMenuItems (menu, QVPresetMenuNode::buildForLibraryFolder (libraryFolder), files.relatedPresets,
                                        files.presetUrl);

    // Presets that no library folder lists (a product's, or a loose preset's neighbours).
    if (menu.getNumItems() == 0)
    {
        for (int i = 0; i < files.relatedPresets.size(); ++i)
        {
            const auto& url = files.relatedPresets.getReference (i);
            const auto current = url == files.presetUrl;
            // Ids start at 1 because 0 means that nothing was chosen: the third preset has id 3
            // and is loaded as index 2. The current preset is ticked and cannot be chosen again.
            menu.addItem (i + 1, url.getLocalFile().getFileNameWithoutExtension(), ! current, current);
        }
    }

    juce::WeakReference<QVMainViewScreen> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (nameButton).withMinimumWidth (nameButton.getWidth()),
                        [self] (int result)
                        {
                            if (self != nullptr && result > 0)
                                self->processor.getFileManager().loadLibraryPresetAtIndex (result - 1);
                        });
}

void QVMainViewScreen::numericInputValueChanged (const QVNumericInput* input, double value)
{
    if (input == &volumeInput)
    {
        // The lowest value means true silence rather than a very small gain. Otherwise -6 dB
        // becomes about 0.501, and 24 dB becomes 15.848933, the cap that also catches rounding
        // above it.
        const auto gain = value <= -100.0 ? 0.0f : juce::jmin (15.848933f, (float) std::pow (10.0, 0.05 * value));
        // Written without an undo manager, so moving the volume is no step the user can undo.
        processor.getUserSettingsTree().setProperty (QVIdentifiers::_userVolume, (double) gain, nullptr);
    }
    else if (input == &tuneInput)
    {
        processor.getInstrument().setGlobalTuning ((float) value, true);
    }
}

//==============================================================================
void QVMainViewScreen::onMessageThread (std::function<void (QVMainViewScreen&)> work)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        work (*this);
        return;
    }

    juce::WeakReference<QVMainViewScreen> self (this);
    juce::MessageManager::callAsync ([self, work = std::move (work)]
                                     {
                                         if (self != nullptr)
                                             work (*self);
                                     });
}

// Sorts out which changes concern this screen before anything is posted, as edits elsewhere in the
// trees can be frequent. It may be called on any thread that writes a property, so it touches no
// component itself.
void QVMainViewScreen::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    using namespace QVIdentifiers;

    if (property == enabled && (tree.hasType (group) || tree.hasType (sample) || tree.hasType (oscillator)))
    {
        // Always posted: the instrument itself follows the same change first.
        juce::WeakReference<QVMainViewScreen> self (this);
        juce::MessageManager::callAsync ([self]
                                         {
                                             if (self != nullptr)
                                             {
                                                 self->processor.getInstrument().updateMappedNotes();
                                                 self->updateKeyboardColours();
                                             }
                                         });
        // Handled completely by the posted work; going on would recompute the colours a second
        // time.
        return;
    }

    const auto relevant = tree.hasType (groups) || tree.hasType (color) || tree.hasType (ui)
                       || tree.hasType (_userSettings) || property == loNote || property == hiNote;

    if (! relevant)
        return;

    // Tree and property are captured by value because the work may run after this call has
    // returned. The copied tree still refers to the same data, so the value read then is the
    // latest one.
    onMessageThread ([tree, property] (QVMainViewScreen& screen) { screen.followProperty (tree, property); });
}

// Brings the one control a property belongs to up to date. Runs on the message thread, through
// onMessageThread.
void QVMainViewScreen::followProperty (const juce::ValueTree& tree, const juce::Identifier& property)
{
    using namespace QVIdentifiers;

    if (property == bgImage && tree.hasType (ui))
    {
        updateBackgroundImage();
        repaint();
    }
    else if (property == globalTuning)
    {
        // Set without a notification, here and for the volume below: otherwise the field would
        // report the value to numericInputValueChanged, which would write it back to where it came
        // from.
        tuneInput.getSlider().setValue ((double) tree.getProperty (globalTuning), juce::dontSendNotification);
    }
    else if (property == _userVolume)
    {
        volumeInput.getSlider().setValue (gainToDecibels ((double) tree.getProperty (_userVolume, 1.0)), juce::dontSendNotification);
    }
    else if (property == color || property == enabled)
    {
        updateKeyboardColours();
    }
    else if (property == loNote || property == hiNote)
    {
        // The note map has to be renewed first, since the colours of a preset without colour
        // ranges are read from it.
        processor.getInstrument().updateMappedNotes();
        updateKeyboardColours();
    }
}

void QVMainViewScreen::followStructureChange (const juce::ValueTree&)
{
    // The `keyboard` element that the colours' own computation adds needs no second pass.
    if (updatingKeyColours)
        return;

    // Which element was added, removed or moved is not examined; the note map and all key colours
    // are worked out afresh, in that order.
    onMessageThread ([] (QVMainViewScreen& screen)
                     {
                         screen.processor.getInstrument().updateMappedNotes();
                         screen.updateKeyboardColours();
                     });
}

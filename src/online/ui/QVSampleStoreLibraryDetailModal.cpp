/*
 * Shows one store product and lets the user download, update, load or delete it and listen to its
 * demo tracks. The constructor fills the labels from the product, and resized picks one of three
 * arrangements: narrow, wide or the expanded description. A download runs through the online
 * manager, whose callbacks are matched by product id; a successful one goes on to load the library
 * and close the dialog. Demo audio is loaded asynchronously and handed to the processor's player,
 * while a timer moves the position slider. Work that may finish after the dialog has gone holds
 * only a weak reference to it.
 */
#include "online/ui/QVSampleStoreLibraryDetailModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "online/QVOnlineManager.h"
#include "library/database/QVDatabase.h"
#include "engine/processor/QVDemoTrackPlayer.h"
#include "online/ui/QVStorePageHost.h"
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"
#include "online/QVStoreProduct.h"
#include "online/ui/QVLoginModal.h"
#include "online/ui/QVStoreArt.h"
#include "ui/foundation/QVModalManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // Ids must not be 0, which is what a popup menu reports when it is dismissed without a choice.
    enum OptionsMenuItem
    {
        deleteItem = 1,
        loadItem = 3,
        updateItem = 6,
        downloadItem = 7
    };

    void setUpLabel (QVLabel& label, float height, int style, juce::Justification justification, juce::uint32 colour)
    {
        label.setStyle (style);
        label.setFixedFontSize (height);
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
    }

    // Rounded up, so that a label given this width is not narrower than its text.
    int textWidth (const QVLabel& label)
    {
        return (int) std::ceil (label.getFont().getStringWidthFloat (label.getText()));
    }
}

//==============================================================================
void QVSampleStoreLibraryDetailModal::CircleChip::paint (juce::Graphics& g)
{
    // In a chip of 44 the circle is 39 across. The shadow is drawn first, one pixel larger and
    // slightly lower, so that only its rim shows beneath the circle.
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX() + 2.5f, y = bounds.getY() + 2.5f;
    const auto w = juce::jmax (0.0f, bounds.getWidth() - 5.0f), h = juce::jmax (0.0f, bounds.getHeight() - 5.0f);

    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillEllipse (x - 0.5f, y + 1.0f, w + 1.0f, h + 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.88f));
    g.fillEllipse (x, y, w, h);
}

//==============================================================================
QVSampleStoreLibraryDetailModal::QVSampleStoreLibraryDetailModal (QVScreenOwner& owner, QVStorePageHost* browser,
                                                                  std::shared_ptr<QVStoreProduct> product)
    : activeProduct (std::move (product)),
      processor (owner),
      libraryBrowser (browser),
      onlineManager (owner.getOnlineManager())
{
    setUpLabel (titleLabel, 26.0f, 2, juce::Justification::topLeft, 0xff555555);
    setUpLabel (publisherLabel, 16.0f, 0, juce::Justification::topLeft, 0xff808080);
    // A scale of 1 keeps the label from squeezing a long name to make it fit.
    publisherLabel.setMinimumHorizontalScale (1.0f);
    setUpLabel (headerTitleLabel, 22.0f, 2, juce::Justification::centredRight, 0xff555555);
    setUpLabel (headerPublisherLabel, 22.0f, 0, juce::Justification::centredLeft, 0xff555555);
    // The description view sizes these two labels by their bare text width, so a border would take
    // room from the text.
    headerTitleLabel.setBorderSize ({});
    headerPublisherLabel.setBorderSize ({});
    setUpLabel (shortDescriptionLabel, 16.0f, 0, juce::Justification::topLeft, 0xff808080);
    setUpLabel (trackCaption, 13.0f, 0, juce::Justification::topLeft, 0xff808080);

    coverImage.setImagePlacement (juce::RectanglePlacement::fillDestination);
    QVStoreArt::setButtonImage (optionsButton, QVStoreArt::getOptionsIcon());

    for (auto* child : std::initializer_list<juce::Component*> { &coverImage, &titleLabel, &publisherLabel, &shortDescriptionLabel,
                                                                 &descriptionDisplay, &showDescriptionButton, &actionButton,
                                                                 &optionsButton, &previousTrackButton, &playButton,
                                                                 &nextTrackButton, &positionSlider, &trackCaption })
        addAndMakeVisible (child);

    // These three start hidden: resized shows the header labels with the expanded description, and
    // startDownload shows the progress bar.
    addChildComponent (headerTitleLabel);
    addChildComponent (headerPublisherLabel);
    addChildComponent (progressBar);
    addAndMakeVisible (chip);
    chip.addAndMakeVisible (closeButton);

    for (auto* button : std::initializer_list<juce::Button*> { &closeButton, &showDescriptionButton, &optionsButton, &actionButton,
                                                              &previousTrackButton, &playButton, &nextTrackButton })
        button->addListener (this);

    // The player is moved once, when the drag ends, and not at each step of the drag.
    positionSlider.onDragEnd = [this] { seekToSliderPosition(); };

    onlineManager.addListener (this);
    populateFieldsForActiveProduct();
}

QVSampleStoreLibraryDetailModal::~QVSampleStoreLibraryDetailModal()
{
    onlineManager.removeListener (this);

    // A dialog that goes without being closed (its window went) leaves no track playing.
    if (demoTrackPlaying)
        processor.getDemoTrackPlayer().stop();
}

bool QVSampleStoreLibraryDetailModal::hasDemoTracks() const
{
    return activeProduct != nullptr && ! activeProduct->demoTracks.isEmpty();
}

//==============================================================================
void QVSampleStoreLibraryDetailModal::populateFieldsForActiveProduct()
{
    if (activeProduct == nullptr)
        return;

    auto& product = *activeProduct;

    // A picture that is already loaded appears at once; otherwise the watch polls for it.
    if (! showCoverIfArrived())
        coverWatch.start();

    titleLabel.setText (product.title.toUpperCase(), juce::dontSendNotification);
    publisherLabel.setText (product.publisherName.toUpperCase(), juce::dontSendNotification);
    headerTitleLabel.setText (product.title.toUpperCase(), juce::dontSendNotification);
    // The separating dot belongs to the publisher's text, so a product without a publisher shows
    // none. It is not ASCII, hence the conversion from UTF-8.
    headerPublisherLabel.setText (product.publisherName.isEmpty() ? juce::String()
                                                                  : juce::String::fromUTF8 ("\xc2\xb7  ") + product.publisherName.toUpperCase(),
                                  juce::dontSendNotification);
    shortDescriptionLabel.setText (product.shortDescription, juce::dontSendNotification);

    juce::StringPairArray colours;
    // Without alpha the colour is written as six digits, here #555555.
    colours.set ("default", "#" + juce::Colour (0xff555555).toDisplayString (false));
    colours.set ("linkcolour", "#" + juce::Colour (0xff1a5fb4).toDisplayString (false));
    colours.set ("lightgray", "#AAA");
    colours.set ("lightcyan", "#5FF");
    descriptionDisplay.setColourTable (colours);
    descriptionDisplay.setFont (juce::Font (15.0f));
    // The plain long description stands in when the product has no markdown text.
    descriptionDisplay.setMarkdownText (product.longDescriptionMarkdown.isNotEmpty() ? product.longDescriptionMarkdown
                                                                                     : product.longDescription);

    updateActionButton();

    // The demo-track player.
    const auto tracks = product.demoTracks.size();

    for (auto* control : std::initializer_list<juce::Component*> { &previousTrackButton, &playButton, &nextTrackButton,
                                                                   &positionSlider, &trackCaption })
        control->setVisible (tracks > 0);

    if (tracks == 0)
        return;

    // With a single track both arrows would lead back to that same track.
    previousTrackButton.setEnabled (tracks >= 2);
    nextTrackButton.setEnabled (tracks >= 2);
    playButton.setButtonText ("PLAY");
    positionSlider.setSliderStyle (juce::Slider::LinearBar);
    positionSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // A provisional range; demoTrackLoaded sets the track's real length in seconds.
    positionSlider.setRange (0.0, 1.0);
    trackCaption.setText ("LISTEN", juce::dontSendNotification);
    currentTrackIndex = 0;
    updateTrackCaption();
}

// Returns true whenever the product has a valid picture, even if it was already on show, so the
// watch knows it can stop.
bool QVSampleStoreLibraryDetailModal::showCoverIfArrived()
{
    if (activeProduct == nullptr || ! activeProduct->image.isValid())
        return false;

    // Comparing images compares the shared pixel data they refer to, not the pixels, so this is
    // cheap and avoids a needless repaint.
    if (activeProduct->image != coverImage.getImage())
    {
        coverImage.setImage (activeProduct->image, juce::RectanglePlacement::fillDestination);
        coverImage.repaint();
    }

    return true;
}

// Dereferences the active product, so it may be called only when there is one;
// populateFieldsForActiveProduct checks that first. Without a thumbnail address there is nothing
// to wait for and no timer starts.
void QVSampleStoreLibraryDetailModal::CoverWatch::start()
{
    auto& product = *dialog.activeProduct;

    if (product.thumbnailUrl.isEmpty())
        return;

    // A load already on its way (the store page's) serves this dialog too.
    if (! product.imageLoading.load())
        product.getImageAsync (dialog.onlineManager.getMediaTaskRunner(), {});

    // The load gets an empty callback. Looking five times a second notices the picture the same
    // way whether this dialog or the store page asked for it.
    startTimer (200);
}

void QVSampleStoreLibraryDetailModal::CoverWatch::timerCallback()
{
    // Stops once the picture is shown, or once its load ended without one.
    if (dialog.showCoverIfArrived() || ! dialog.activeProduct->imageLoading.load())
        stopTimer();
}

// The installed check comes first, so a product without an installed library reads DOWNLOAD
// whatever its update state. Call this again after the installed libraries change.
void QVSampleStoreLibraryDetailModal::updateActionButton()
{
    if (activeProduct == nullptr)
        return;

    if (activeProduct->installedLibraries.isEmpty())
        actionButton.setButtonText ("DOWNLOAD");
    else if (activeProduct->isUpdateAvailable())
        actionButton.setButtonText ("UPDATE TO v" + activeProduct->version.toString());
    else
        actionButton.setButtonText ("LOAD");
}

//==============================================================================
void QVSampleStoreLibraryDetailModal::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        // In the expanded description this button only goes back to the normal view; a second
        // click then closes the dialog.
        if (descriptionExpanded)
        {
            descriptionExpanded = false;
            resized();
            repaint();
        }
        else
        {
            closeSelf();
        }

        return;
    }

    if (button == &showDescriptionButton)
    {
        descriptionExpanded = true;
        resized();
        repaint();
        return;
    }

    // Checked only now, so that a dialog without a product can still be closed.
    if (activeProduct == nullptr)
        return;

    const auto numTracks = activeProduct->demoTracks.size();

    if ((button == &previousTrackButton || button == &nextTrackButton) && numTracks > 0)
    {
        const auto step = button == &previousTrackButton ? -1 : 1;
        // Read before stopDemoTrack clears the flag, so that playback goes on with the new track
        // only if one was playing.
        const auto wasPlaying = demoTrackPlaying;
        // Adding the count keeps the index from going negative. With 3 tracks, a step back from 0
        // gives (3 - 1) % 3 = 2, and a step on from 2 gives (3 + 0) % 3 = 0.
        currentTrackIndex = (numTracks + (currentTrackIndex + step) % numTracks) % numTracks;
        stopDemoTrack();

        if (wasPlaying)
            playCurrentDemoTrack();

        return;
    }

    if (button == &playButton)
    {
        if (demoTrackPlaying)
            stopDemoTrack();
        else
            playCurrentDemoTrack();

        return;
    }

    if (button == &optionsButton)
    {
        // The menu is asynchronous, and the dialog may be gone by the time an item is chosen.
        juce::WeakReference<QVSampleStoreLibraryDetailModal> weakThis (this);
        buildOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [weakThis] (int itemId)
        {
            if (weakThis != nullptr)
                weakThis->handleOptionsMenuResult (itemId);
        });
        return;
    }

    if (button == &actionButton)
    {
        stopDemoTrack();
        auto* manager = getModalManager();

        // The order matters. An installed, current product loads with no further condition.
        // Anything else needs a download, so first the library location must be in order, then an
        // account must be signed in. An installed product with an update takes the download path.
        if (! activeProduct->installedLibraries.isEmpty() && ! activeProduct->isUpdateAvailable())
        {
            loadLibrary();
        }
        else if (processor.getFileManager().loadState.libraryLocationIssue.load() != 0)
        {
            if (manager != nullptr)
            {
                auto location = std::make_shared<QVSpecifySampleLibraryLocationModal> (&processor, false);
                manager->showModal (location, 360, location->getPreferredHeight(), true);
            }
        }
        else if (onlineManager.isLoggedIn())
        {
            // The same path serves a first download and an update; the flag tells the online
            // manager which it is.
            startDownload (activeProduct->isUpdateAvailable());
        }
        else if (manager != nullptr)
        {
            QVLoginModal::show (processor, *manager, false);
        }
    }
}

// Offers what fits the product's state: update and load, load alone, or download, with delete
// added when something is installed. Without a product the menu is empty.
juce::PopupMenu QVSampleStoreLibraryDetailModal::buildOptionsMenu()
{
    juce::PopupMenu menu;

    if (activeProduct == nullptr)
        return menu;

    const auto installed = ! activeProduct->installedLibraries.isEmpty();

    if (activeProduct->isUpdateAvailable())
    {
        const auto version = activeProduct->version.toString();
        // The button is brought into line with the menu, so both name the same version.
        actionButton.setButtonText ("UPDATE TO v" + version);
        menu.addItem (updateItem, "Update to v" + version);
        menu.addItem (loadItem, "Load Sample Library...");
    }
    else if (installed)
    {
        menu.addItem (loadItem, "Load Sample Library...");
    }
    else
    {
        menu.addItem (downloadItem, "Download Sample Library...");
    }

    if (installed)
    {
        menu.addSeparator();
        menu.addItem (deleteItem, "Delete Sample Library...");
    }

    return menu;
}

void QVSampleStoreLibraryDetailModal::handleOptionsMenuResult (int itemId)
{
    switch (itemId)
    {
        case deleteItem:    showDeleteDialogBoxForThisItem(); break;
        case loadItem:      loadLibrary(); break;
        case updateItem:    startDownload (true); break;
        // Goes through the action button so that buttonClicked makes its checks of library
        // location and login first.
        case downloadItem:  actionButton.triggerClick(); break;
        // A dismissed menu arrives here with 0 and changes nothing.
        default:            break;
    }
}

void QVSampleStoreLibraryDetailModal::startDownload (bool isUpdate)
{
    if (activeProduct == nullptr)
        return;

    // Before the request: a refusal may be reported while it is being made.
    downloading = true;
    downloadProgressValue = 0.0;
    // Button and bar share one rectangle in the narrow and the wide layout, so swapping their
    // visibility puts the bar where the button was.
    actionButton.setVisible (false);
    progressBar.setVisible (true);
    resized();
    repaint();
    // Closing the dialog cancels the download, so a stray click outside must not close it.
    // downloadFinished turns this back on.
    closeOnOutsideClick = false;

    onlineManager.download (activeProduct->id, isUpdate);
}

// Progress of other products' downloads reaches this listener too and is ignored.
void QVSampleStoreLibraryDetailModal::downloadProgress (const juce::String& productId, double progress)
{
    if (activeProduct != nullptr && productId == activeProduct->id)
        downloadProgressValue = progress;
}

// Handles success and failure alike up to the point where the button is back and outside clicks
// work again. A failure then shows its message and leaves the dialog open for another try; a
// success refreshes the installed state, loads the library and closes.
void QVSampleStoreLibraryDetailModal::downloadFinished (bool success, const juce::String& productId, const juce::String& message)
{
    if (activeProduct == nullptr || productId != activeProduct->id)
        return;

    // Taken because loadLibrary closes the dialog before this method has finished.
    const auto keepAlive = keepAliveDuringCallback();

    // Must be cleared before loadLibrary closes the dialog, because modalClosed cancels whatever
    // is still marked as downloading.
    downloading = false;
    actionButton.setVisible (true);
    progressBar.setVisible (false);
    resized();
    repaint();
    closeOnOutsideClick = true;

    if (! success)
    {
        showMessage (message);
        return;
    }

    // Comes before the tile refresh and the load, so that both follow the product's new installed
    // state.
    onlineManager.refreshInstalledStateOfProduct (productId.getIntValue());

    if (libraryBrowser != nullptr)
        libraryBrowser->refreshStoreTile (productId);

    // A successful install may still have something to say (where the user's own files
    // of a replaced version went); it stays up over whatever the install opens.
    auto* dialogs = getModalManager();

    // The modal manager was fetched before this call because the dialog is closed when it returns.
    loadLibrary();

    if (message.isNotEmpty() && dialogs != nullptr)
        dialogs->showMessage (message);
}

// Switches to the main view, then loads the product's library and closes the dialog. With two or
// more libraries the file manager's delegate is asked to let one be chosen; with none in the
// database nothing is loaded, but the dialog still closes.
void QVSampleStoreLibraryDetailModal::loadLibrary()
{
    if (activeProduct == nullptr)
        return;

    const auto keepAlive = keepAliveDuringCallback();

    if (libraryBrowser != nullptr)
        libraryBrowser->showMainViewScreen();

    const auto libraries = processor.getDatabase().getSampleLibrariesByProductId (activeProduct->id);
    auto& fileManager = processor.getFileManager();

    if (libraries.size() >= 2)
        fileManager.getDelegate().chooseProductLibrary (libraries);
    else if (libraries.size() == 1)
        fileManager.loadLibraryOrPresetFromUrl (libraries.getFirst().file_url, false, false,
                                                QVFileManager::LoadState::userRequest);

    closeSelf();
}

void QVSampleStoreLibraryDetailModal::showDeleteDialogBoxForThisItem()
{
    auto* manager = getModalManager();

    if (manager == nullptr || activeProduct == nullptr)
        return;

    // The question stays open for as long as the user likes, and this dialog may be gone when the
    // answer comes.
    juce::WeakReference<QVSampleStoreLibraryDetailModal> weakThis (this);

    manager->askYesNo ("Are you sure you want to\ndelete this sample library?", "Yes", "No", [weakThis] (bool yes)
    {
        if (! yes || weakThis == nullptr)
            return;

        auto& self = *weakThis;
        auto& fileManager = self.processor.getFileManager();
        const auto id = self.activeProduct->id;

        // Asked when the answer arrives, not when the question is put, because another library may
        // have been loaded in the meantime.
        if (fileManager.isCurrentlyLoadedProduct (id))
        {
            if (auto* dialogs = self.getModalManager())
                dialogs->showMessage ("You can't delete the currently loaded library.");

            return;
        }

        // When the deletion fails, the product still counts as installed and button and tile stay
        // as they are.
        if (! fileManager.deleteProductLibraries (id))
            return;

        // The emptied list is what makes updateActionButton show DOWNLOAD again. The store tile is
        // refreshed afterwards.
        self.activeProduct->installedLibraries.clear();
        self.updateActionButton();

        if (self.libraryBrowser != nullptr)
            self.libraryBrowser->refreshStoreTile (id);
    }, 300, 150, true);
}

// Ends what the dialog has running: the demo track and, if one is under way, the download.
void QVSampleStoreLibraryDetailModal::modalClosed()
{
    stopDemoTrack();

    if (downloading && activeProduct != nullptr)
    {
        // The cancelled download reports its end; nobody is left to be told.
        onlineManager.removeListener (this);
        // Cleared before the cancel call, so nothing that happens during that call finds the
        // dialog still marked as downloading.
        downloading = false;
        onlineManager.cancelDownload (activeProduct->id);
    }
}

//==============================================================================
void QVSampleStoreLibraryDetailModal::playCurrentDemoTrack()
{
    // One load at a time: further requests are dropped until demoTrackLoaded has cleared the flag.
    if (demoTrackLoading || activeProduct == nullptr)
        return;

    demoTrackLoading = true;
    playButton.setButtonText ("LOADING...");

    juce::WeakReference<QVSampleStoreLibraryDetailModal> weakThis (this);
    // The index travels with the request, so demoTrackLoaded can tell whether the user has moved
    // to another track since.
    const auto index = currentTrackIndex;

    activeProduct->loadDemoTrackAudioAsync (index, onlineManager.getMediaTaskRunner(), processor.getFormatManager(),
                                            [weakThis, index] (bool success, std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate)
    {
        if (weakThis != nullptr)
            weakThis->demoTrackLoaded (index, success, audio, sampleRate);
    });
}

void QVSampleStoreLibraryDetailModal::demoTrackLoaded (int index, bool success, const std::shared_ptr<juce::AudioBuffer<float>>& audio,
                                                       double sampleRate)
{
    // Cleared before the index is compared, because an answer for a track that was left must also
    // allow the next load.
    demoTrackLoading = false;

    // The user moved on while this track was loading. Its audio is dropped, and the arrow's
    // stopDemoTrack has already set the play button back.
    if (index != currentTrackIndex)
        return;

    if (! success || audio == nullptr)
    {
        // The playing flag stays false, so another click on the button tries the load again.
        playButton.setButtonText ("UNAVAILABLE");
        return;
    }

    auto track = std::make_shared<QVDemoTrackPlayer::TrackData>();
    // The player gets a buffer of its own, independent of the one the load delivered.
    track->audio.makeCopyOf (*audio);
    track->sampleRate = sampleRate;

    auto& player = processor.getDemoTrackPlayer();
    player.setDemoTrack (track);
    player.seekDemoTrack (0.0);
    player.play();
    demoTrackPlaying = true;

    // For example 441000 samples at 44100 Hz make 10 seconds. An unknown rate counts as 0 seconds,
    // and the minimum of 0.01 keeps the slider's range from being empty.
    const auto seconds = sampleRate > 0.0 ? audio->getNumSamples() / sampleRate : 0.0;
    positionSlider.setRange (0.0, juce::jmax (seconds, 0.01), 0.0);
    playButton.setButtonText ("STOP");
    updateTrackCaption();
    // Moves the slider about 30 times a second, until stopDemoTrack stops the timer.
    startTimer (33);
}

// Puts player, flag, timer and controls back to rest. It can be called when nothing is playing, as
// the action button and modalClosed do.
void QVSampleStoreLibraryDetailModal::stopDemoTrack()
{
    processor.getDemoTrackPlayer().stop();
    demoTrackPlaying = false;
    stopTimer();

    if (! hasDemoTracks())
        return;

    playButton.setButtonText ("PLAY");
    // Set without notification, since this is a reset and not a request by the user.
    positionSlider.setValue (0.0, juce::dontSendNotification);
    trackCaption.setText ("LISTEN", juce::dontSendNotification);
}

void QVSampleStoreLibraryDetailModal::updateTrackCaption()
{
    if (! hasDemoTracks())
        return;

    const auto& tracks = activeProduct->demoTracks;
    auto text = tracks[currentTrackIndex].title;

    // An untitled first track of three reads "Track 1 (1 of 3)"; if it is the only one, just
    // "Track 1".
    if (text.isEmpty())
        text = "Track " + juce::String (currentTrackIndex + 1);

    if (tracks.size() >= 2)
        text << " (" << (currentTrackIndex + 1) << " of " << tracks.size() << ")";

    trackCaption.setText (text, juce::dontSendNotification);
}

void QVSampleStoreLibraryDetailModal::timerCallback()
{
    auto& player = processor.getDemoTrackPlayer();

    // At the end of the track the whole player is reset, which also stops this timer.
    if (player.demoTrackFinished())
    {
        stopDemoTrack();
        return;
    }

    // While the user holds the slider the timer leaves it alone; otherwise it would pull the thumb
    // back to the playing position during a drag.
    if (! positionSlider.isMouseButtonDown())
        positionSlider.setValue (player.demoTrackPositionSeconds(), juce::dontSendNotification);
}

void QVSampleStoreLibraryDetailModal::seekToSliderPosition()
{
    processor.getDemoTrackPlayer().seekDemoTrack (juce::jmax (0.0, positionSlider.getValue()));
}

//==============================================================================
void QVSampleStoreLibraryDetailModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);

    const auto* parent = getParentComponent();

    // A dialog that fills its parent, give or take 2 pixels in each direction, gets square
    // corners; a smaller one is drawn with rounded ones. In a parent of 1000 x 720, a size of 998
    // x 718 still counts as filling it.
    if (parent != nullptr && std::abs (parent->getWidth() - getWidth()) <= 2 && std::abs (parent->getHeight() - getHeight()) <= 2)
        g.fillAll();
    else
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    // A grey tray behind the position slider. resized hides the slider in the description view,
    // and the tray goes with it.
    if (hasDemoTracks() && positionSlider.isVisible())
    {
        g.setColour (juce::Colour (0xffe3e3e3));
        g.fillRoundedRectangle (positionSlider.getBounds().toFloat(), 3.0f);
    }
}

// The cross belongs to the wide layout, the arrow to the narrow one. Remembering which is shown
// avoids setting the button's images at each resize.
void QVSampleStoreLibraryDetailModal::setCloseIcon (bool closeCross)
{
    if (closeIconShown == (closeCross ? 1 : 0))
        return;

    closeIconShown = closeCross ? 1 : 0;
    QVStoreArt::setButtonImage (closeButton, closeCross ? QVStoreArt::getCloseIcon() : QVStoreArt::getBackArrow());
}

// Wraps the text at the given width and adds 4 to its height, but keeps the result between one and
// five lines. With a font 16 high a line counts as 18.4, so the result lies between 18 and 92.
int QVSampleStoreLibraryDetailModal::getShortDescriptionHeight (int width) const
{
    const auto font = shortDescriptionLabel.getFont();
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (shortDescriptionLabel.getText(), font);
    juce::TextLayout layout;
    // Text cannot be wrapped into a width of zero or less, which a very small dialog could
    // produce.
    layout.createLayout (text, (float) juce::jmax (1, width));

    const auto line = font.getHeight() * 1.15f;
    return juce::roundToInt (juce::jlimit (line, line * 5.0f, layout.getHeight() + 4.0f));
}

// Uses 40 of the box's height: 14 for the caption, a gap of 2 and a row of 24. The buttons and
// gaps take 132 of the width and the slider gets the rest, so 168 in a box 300 wide.
void QVSampleStoreLibraryDetailModal::layOutDemoTrackBox (juce::Rectangle<int> box)
{
    trackCaption.setBounds (box.removeFromTop (14));
    box.removeFromTop (2);
    auto row = box.removeFromTop (24);
    previousTrackButton.setBounds (row.removeFromLeft (28));
    row.removeFromLeft (4);
    playButton.setBounds (row.removeFromLeft (60));
    row.removeFromLeft (4);
    nextTrackButton.setBounds (row.removeFromLeft (28));
    row.removeFromLeft (8);
    positionSlider.setBounds (row);
}

void QVSampleStoreLibraryDetailModal::resized()
{
    const auto inner = getLocalBounds().reduced (10);
    // Both conditions must hold. With the margin of 10 on each side the wide layout starts at a
    // dialog size of 720 x 480.
    wideLayout = inner.getWidth() >= 700 && inner.getHeight() >= 460;
    setCloseIcon (wideLayout);

    const auto tracks = hasDemoTracks();

    // The close button sits on the chip over the cover, or alone in the description view.
    auto* closeParent = descriptionExpanded ? static_cast<juce::Component*> (this) : &chip;

    // Adding the button to its new parent also takes it out of the old one. It must leave the
    // chip, because a hidden chip would hide the button with it.
    if (closeButton.getParentComponent() != closeParent)
        closeParent->addAndMakeVisible (closeButton);

    chip.setVisible (! descriptionExpanded);
    titleLabel.setVisible (! descriptionExpanded);
    publisherLabel.setVisible (! descriptionExpanded);
    headerTitleLabel.setVisible (descriptionExpanded);
    headerPublisherLabel.setVisible (descriptionExpanded);
    // The full description is visible in the wide layout and in the description view. The narrow
    // layout offers the button that leads to it instead.
    descriptionDisplay.setVisible (wideLayout || descriptionExpanded);
    showDescriptionButton.setVisible (! wideLayout && ! descriptionExpanded);

    for (auto* control : std::initializer_list<juce::Component*> { &previousTrackButton, &playButton, &nextTrackButton,
                                                                   &positionSlider, &trackCaption })
        control->setVisible (tracks && ! descriptionExpanded);

    if (descriptionExpanded)
    {
        layOutDescriptionView (inner);
        return;
    }

    // The cover is square, so the tighter of width and height decides. A dialog of 900 x 630 with
    // tracks has 880 x 610 inside, giving the smaller of 510 and 352, so 352. A narrow one of 600
    // x 400 has 580 x 380 inside, giving the smaller of 280 and 380, so 280.
    int coverSize;

    if (wideLayout)
        coverSize = juce::jmin (inner.getHeight() - (tracks ? 100 : 46), juce::roundToInt (0.4 * inner.getWidth()));
    else
        coverSize = juce::jmin (juce::roundToInt ((inner.getWidth() - 20) * 0.5), inner.getHeight());

    coverSize = juce::jmax (0, coverSize);

    if (wideLayout)
        layOutWide (inner, coverSize);
    else
        layOutNarrow (inner, coverSize);

    // Placed from the cover's position, so this must follow the layout call. Coming to the front
    // keeps the chip above the cover it overlaps, without taking the keyboard focus. The close
    // button ends up 20 x 20 in the middle.
    chip.setBounds (coverImage.getX() + 8, coverImage.getY() + 8, 44, 44);
    chip.toFront (false);
    closeButton.setBounds (chip.getLocalBounds().reduced (12));
}

// Takes its 51 pixels off the caller's own rectangle, so the caller goes on below the header.
void QVSampleStoreLibraryDetailModal::layOutHeaderRow (juce::Rectangle<int>& area)
{
    // The publisher over the title, the options button beside them.
    auto header = area.removeFromTop (46);
    area.removeFromTop (5);
    optionsButton.setBounds (header.removeFromRight (36).withSizeKeepingCentre (36, 36));
    header.removeFromRight (8);
    publisherLabel.setBounds (header.removeFromTop (16));
    titleLabel.setBounds (header.removeFromTop (30));
}

// The cover takes a square of side s on the left, and the column beside it is filled from the top.
// The description button is taken from the bottom.
void QVSampleStoreLibraryDetailModal::layOutNarrow (juce::Rectangle<int> inner, int s)
{
    auto area = inner;
    coverImage.setBounds (area.removeFromLeft (s).withHeight (s));
    area.removeFromLeft (20);
    area.removeFromRight (12);

    layOutHeaderRow (area);

    const auto tracks = hasDemoTracks();
    // What must still fit below the short description: 148 with demo tracks (12 + 36 + 10 + 54 +
    // 36) and 94 without. The 54 is the player box of 44 and its gap of 10.
    const auto fixedBelow = 12 + 36 + 10 + (tracks ? 54 : 0) + 36;
    const auto line = juce::roundToInt (shortDescriptionLabel.getFont().getHeight() * 1.15f);
    // The text gets the height it needs as far as the column allows, but at least one line even
    // when no room is left. With 580 x 380 inside and tracks, the column is 329 high below the
    // header, so up to 181 is free for the text.
    const auto shortHeight = juce::jmax (line, juce::jmin (getShortDescriptionHeight (inner.getWidth() - s - 42),
                                                           area.getHeight() - fixedBelow));
    shortDescriptionLabel.setBounds (area.removeFromTop (shortHeight));
    area.removeFromTop (12);

    const auto action = area.removeFromTop (36);
    actionButton.setBounds (action);
    progressBar.setBounds (action);
    area.removeFromTop (10);

    if (tracks)
    {
        layOutDemoTrackBox (area.removeFromTop (44));
        area.removeFromTop (10);
    }

    showDescriptionButton.setBounds (area.removeFromBottom (36));
    // An empty rectangle clears whatever bounds an earlier wide or expanded layout gave it.
    descriptionDisplay.setBounds ({});
}

// The cover, player and action button stand in the left column of width s; the header and the full
// description fill the right one.
void QVSampleStoreLibraryDetailModal::layOutWide (juce::Rectangle<int> inner, int s)
{
    auto area = inner;
    auto left = area.removeFromLeft (s);
    area.removeFromLeft (30);

    coverImage.setBounds (left.removeFromTop (s));
    left.removeFromTop (12);

    if (hasDemoTracks())
    {
        layOutDemoTrackBox (left.removeFromTop (44));
        left.removeFromTop (10);
    }

    // The action button in the middle of what is left.
    const auto action = left.withSizeKeepingCentre (left.getWidth(), 36);
    actionButton.setBounds (action);
    progressBar.setBounds (action);

    layOutHeaderRow (area);

    area.removeFromTop (4);
    descriptionDisplay.setBounds (area);
    // The full description is on show here, so the short one and the button that opens the long
    // one get no room.
    shortDescriptionLabel.setBounds ({});
    showDescriptionButton.setBounds ({});
}

void QVSampleStoreLibraryDetailModal::layOutDescriptionView (juce::Rectangle<int> inner)
{
    auto area = inner;
    auto header = area.removeFromTop (36);
    closeButton.setBounds (header.removeFromLeft (46));
    optionsButton.setBounds (header.removeFromRight (46));

    const auto titleWidth = textWidth (headerTitleLabel);
    const auto publisherWidth = textWidth (headerPublisherLabel);
    // The width left for the two texts: 92 for the buttons of 46 at either side, 16 for margins
    // and 14 for the gap between title and publisher.
    const auto free = inner.getWidth() - 92 - 16 - 14;

    if (free < titleWidth + publisherWidth)
    {
        // Too little room is shared in proportion to the text widths. With 458 free, a title of
        // 400 and a publisher of 200 get 305 and 153. Negative room counts as 0, and the sum is
        // checked before dividing by it.
        const auto titleShare = titleWidth + publisherWidth > 0 ? juce::roundToInt ((double) juce::jmax (0, free) * titleWidth
                                                                                    / (titleWidth + publisherWidth)) : 0;
        header.removeFromLeft (8);
        headerTitleLabel.setBounds (header.removeFromLeft (titleShare));
        header.removeFromLeft (14);
        headerPublisherLabel.setBounds (header.removeFromLeft (juce::jmax (0, free - titleShare)));
    }
    else
    {
        // When both fit, they are centred as one group between the buttons. With 488 between the
        // buttons, a title of 200 and a publisher of 100 make 314, so the group starts 87 in.
        const auto total = titleWidth + 14 + publisherWidth;
        header.removeFromLeft ((header.getWidth() - total) / 2);
        headerTitleLabel.setBounds (header.removeFromLeft (titleWidth));
        header.removeFromLeft (14);
        headerPublisherLabel.setBounds (header.removeFromLeft (publisherWidth));
    }

    area.removeFromTop (10);
    descriptionDisplay.setBounds (area.reduced (12, 0));

    // The action button and the progress bar are hidden by empty bounds, not by visibility,
    // because their visibility records whether a download is running. The next normal layout gives
    // the parts it uses their bounds back.
    for (auto* part : std::initializer_list<juce::Component*> { &coverImage, &titleLabel, &publisherLabel, &shortDescriptionLabel,
                                                                &actionButton, &progressBar, &showDescriptionButton,
                                                                &previousTrackButton, &playButton, &nextTrackButton,
                                                                &positionSlider, &trackCaption })
        part->setBounds ({});
}

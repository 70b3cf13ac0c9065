#pragma once

#include "online/QVOnlineManager.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVMarkdownDisplay.h"
#include "ui/foundation/QVModal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class QVScreenOwner;
class QVStorePageHost;
class QVStoreProduct;

// One store product over the editor window: its cover, title, publisher, descriptions, a
// player for its demo tracks and one action button that downloads, updates or loads its
// sample library; an options menu offers the same and the deletion of what is installed.
// In a wide dialog the long description shows beside the cover; in a narrow one a button
// opens it in a view of its own.
//
// While a download started here runs, a click outside does not close the dialog; closing it
// cancels that product's downloads only. Demo tracks are decoded off the message thread
// and handed to the processor's demo-track player; the dialog never waits for the audio
// thread. Message thread only.
class QVSampleStoreLibraryDetailModal : public QVModal,
                                        public juce::Button::Listener,
                                        public QVOnlineManager::Listener,
                                        public juce::Timer
{
public:
    // The round white backing of the close button over the cover's corner.
    class CircleChip : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

    // libraryBrowser may be null (a dialog opened from the sample-loading dialog).
    QVSampleStoreLibraryDetailModal (QVScreenOwner& processor, QVStorePageHost* libraryBrowser,
                                     std::shared_ptr<QVStoreProduct> product);
    ~QVSampleStoreLibraryDetailModal() override;

    void populateFieldsForActiveProduct();
    void updateActionButton();
    void loadLibrary();
    void showDeleteDialogBoxForThisItem();
    void handleOptionsMenuResult (int itemId);

    // The options menu as it would open now.
    juce::PopupMenu buildOptionsMenu();

    // Demo tracks
    void playCurrentDemoTrack();
    void stopDemoTrack();
    void updateTrackCaption();
    void timerCallback() override;

    void buttonClicked (juce::Button* button) override;

    void downloadProgress (const juce::String& productId, double progress) override;
    void downloadFinished (bool success, const juce::String& productId, const juce::String& message) override;

    void modalClosed() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    std::shared_ptr<QVStoreProduct> activeProduct;
    bool descriptionExpanded = false;
    bool wideLayout = false;
    bool downloading = false;
    double downloadProgressValue = 0.0;
    int currentTrackIndex = 0;
    bool demoTrackPlaying = false;
    bool demoTrackLoading = false;

    juce::ImageButton& getCloseButton() noexcept             { return closeButton; }
    CircleChip& getChip() noexcept                           { return chip; }
    juce::ImageComponent& getCoverImage() noexcept           { return coverImage; }
    QVLabel& getTitleLabel() noexcept                        { return titleLabel; }
    QVLabel& getPublisherLabel() noexcept                    { return publisherLabel; }
    QVLabel& getShortDescriptionLabel() noexcept             { return shortDescriptionLabel; }
    QVMarkdownDisplay& getDescriptionDisplay() noexcept      { return descriptionDisplay; }
    juce::TextButton& getShowDescriptionButton() noexcept    { return showDescriptionButton; }
    juce::TextButton& getActionButton() noexcept             { return actionButton; }
    juce::ProgressBar& getProgressBar() noexcept             { return progressBar; }
    juce::ImageButton& getOptionsButton() noexcept           { return optionsButton; }
    juce::TextButton& getPreviousTrackButton() noexcept      { return previousTrackButton; }
    juce::TextButton& getPlayButton() noexcept               { return playButton; }
    juce::TextButton& getNextTrackButton() noexcept          { return nextTrackButton; }
    juce::Slider& getPositionSlider() noexcept               { return positionSlider; }
    QVLabel& getTrackCaption() noexcept                      { return trackCaption; }

    // The slider's drag-end: moves the playing position there.
    void seekToSliderPosition();

private:
    bool hasDemoTracks() const;
    void demoTrackLoaded (int index, bool success, const std::shared_ptr<juce::AudioBuffer<float>>& audio, double sampleRate);
    void startDownload (bool isUpdate);
    void setCloseIcon (bool closeCross);
    void layOutDemoTrackBox (juce::Rectangle<int> box);
    void layOutHeaderRow (juce::Rectangle<int>& area);
    void layOutDescriptionView (juce::Rectangle<int> inner);
    void layOutNarrow (juce::Rectangle<int> inner, int coverSize);
    void layOutWide (juce::Rectangle<int> inner, int coverSize);
    int getShortDescriptionHeight (int width) const;

    QVScreenOwner& processor;
    QVStorePageHost* libraryBrowser;
    QVOnlineManager& onlineManager;

    juce::ImageButton closeButton;
    CircleChip chip;
    juce::ImageComponent coverImage;
    QVLabel titleLabel, publisherLabel, headerTitleLabel, headerPublisherLabel, shortDescriptionLabel;
    QVMarkdownDisplay descriptionDisplay;
    juce::TextButton showDescriptionButton { "MORE INFO" };
    juce::TextButton actionButton;
    juce::ProgressBar progressBar { downloadProgressValue };
    juce::ImageButton optionsButton;

    juce::TextButton previousTrackButton { "<" }, playButton { "PLAY" }, nextTrackButton { ">" };
    juce::Slider positionSlider;
    QVLabel trackCaption;

    int closeIconShown = -1;   // 0 back arrow, 1 cross

    // Shows the product's picture once it has arrived: it is fetched on the online
    // manager's media runner, never while the window waits, and a load the store page
    // started before is waited for rather than repeated.
    class CoverWatch : private juce::Timer
    {
    public:
        explicit CoverWatch (QVSampleStoreLibraryDetailModal& dialogToFill) : dialog (dialogToFill) {}
        ~CoverWatch() override { stopTimer(); }

        void start();

    private:
        void timerCallback() override;
        QVSampleStoreLibraryDetailModal& dialog;
    };

    // The product's picture, when it holds one, goes to the cover; true when it did.
    bool showCoverIfArrived();

    CoverWatch coverWatch { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVSampleStoreLibraryDetailModal)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleStoreLibraryDetailModal)
};

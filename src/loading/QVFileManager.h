#pragma once

#include "importers/QVImportProgress.h"
#include "importers/QVImportedPreset.h"
#include "library/database/QVLibraryInfoFile.h"
#include "library/recent/QVRecentFiles.h"
#include "loading/QVFileManagerHeadlessDelegate.h"
#include "loading/QVPresetValidation.h"
#include "model/QVPresetContext.h"
#include "shared/TaskRunner.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QVFileManagerOwner;
class QVInstrument;
class QVSamplerSound;
class QVDatabase;
class QVFileManagerDelegate;
class QVPresetReader;
class QVPresetImporter;
class QVArchiveInstallation;
class QVPresetState;
class QVPresetNavigation;
class QVLibraryInstaller;
struct QVPreparedArchive;
struct QVSampleLibraryRecord;

// The outer shape of a preset document.
namespace QVPresetFormat
{
    // The root element's name: written exactly so, compared ignoring case when read.
    inline constexpr const char* rootElementName = "Quorvantelisk";

    inline constexpr const char* presetFileExtension = ".qvpreset";
    inline constexpr const char* bundleExtension = ".qvbundle";

    // Preset files keep long lines whole; texts for logs and the editor use JUCE's default.
    inline constexpr int fileLineWrapLength = 20000;
    inline constexpr int displayLineWrapLength = 60;

    // Host-state attributes are removed from the root and this many levels below it.
    inline constexpr int hostStateStripDepth = 10;

    // Stands for the sample-library folder in a saved state, wherever that folder is.
    inline constexpr const char* libraryRootPlaceholder = "{instrumentLibraryRoot}";
}

// True when the element is a preset root (its name is "Quorvantelisk" in any case).
bool isPresetRootElement (const juce::XmlElement& element);

// A URL text in the library-root form: a local file inside the sample-library folder
// becomes "file://{instrumentLibraryRoot}/" + its path relative to that folder; anything
// else comes back unchanged.
juce::String toLibraryRootUrl (const juce::File& sampleLibraryFolder, const juce::String& urlText);

// True when the file name ends in ".qvpreset" or ".qvproduct" (any case).
bool isPresetFile (const juce::File& file);

// One problem found while a preset loaded, or one per-sample result line.
struct QVPresetIssue
{
    juce::String text;
    std::uint8_t severity = 0;   // 0 a note or warning, 1 an error
};

// What an opening operation did: the URL asked for, the URL actually loaded (an installed
// or unpacked copy when one was made), whether it loaded, and whether the requested URL
// is the one to remember.
struct QVLoadResult
{
    juce::URL requestedUrl;
    juce::URL resultUrl;
    bool loaded = false;
    bool useRequestedUrl = false;

    // The opening goes on after the call has returned (an archive being unpacked off the
    // message thread, a question waiting for its answer); loaded says only that it began.
    bool pending = false;
};

// The one object that opens, loads, restores, verifies and navigates presets and sample
// libraries. The processor owns it for its whole life. Every message or question for the
// user goes through its delegate.
class QVFileManager : private juce::Timer,
                      public juce::URL::DownloadTaskListener,
                      public QVPresetContext
{
    // The parts the file manager hands its work to; they reach its state as friends.
    // Declared first, so they go last: a runner's last task reaches the state through them.
    friend class QVPresetReader;
    friend class QVPresetImporter;
    friend class QVArchiveInstallation;
    friend class QVPresetState;
    friend class QVPresetNavigation;
    std::unique_ptr<QVPresetReader> presetReader;
    std::unique_ptr<QVPresetImporter> presetImporter;
    std::unique_ptr<QVArchiveInstallation> archiveInstallation;
    std::unique_ptr<QVPresetState> presetState;
    std::unique_ptr<QVPresetNavigation> presetNavigation;

public:
    // The loading state that the editor, the timer and the sample-loading dialog watch.
    // The plain fields are written by the loading thread and polled by the others, so
    // they are atomic; the message queue has its own lock.
    struct LoadState
    {
        // Why the current load was asked for. A reset sets 1, which has no name.
        enum LoadRequestScenario : std::int32_t
        {
            startupRestore = 2,
            userRequest    = 3,
            externalOpen   = 4
        };

        // Status codes.
        static constexpr std::int32_t idle = 0, reading = 1, refused = 5, loadingSamples = 11, loaded = 12;

        juce::Value presetLoaded { juce::var (false) };              // message thread only
        std::atomic<std::int32_t> libraryLocationIssue { 0 };       // 2: the library folder is gone
        std::atomic<std::int32_t> status { idle };
        std::atomic<bool> verificationRan { false };
        std::atomic<bool> verificationComplete { false };
        std::atomic<bool> minVersionChecked { false };
        std::atomic<bool> libraryMissingAtRestore { false };
        std::atomic<bool> cancelled { false };                      // queued sample tasks return at once
        std::atomic<std::int32_t> soundsToLoad { 0 };
        std::atomic<std::int32_t> soundsLoaded { 0 };
        std::atomic<double> progress { 0.0 };
        std::atomic<std::int32_t> scenario { 1 };

        // Lines not yet shown, oldest first.
        std::deque<QVPresetIssue> messages;
        juce::CriticalSection messagesLock;

        // Appends a line at the back; any thread.
        void addMessage (const juce::String& text, bool isError);

        // Empties the queue.
        void clearMessages();
    };

    // Told about downloads, library-folder changes and the start and end of loading.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // A download was moved to its destination (on the download's thread).
        virtual void fileDownloaded (const juce::File& file) = 0;
        virtual void sampleLibraryDirectoryChanged (const juce::File& folder) = 0;
        virtual void sampleLibraryLoadingBegins (const juce::String& name) = 0;
        virtual void presetLoaded() = 0;
        virtual void sampleLibraryLoadingEnded() = 0;
    };

    // A file manager on its own, not attached to a processor (questions go to the log).
    QVFileManager();

    // A file manager of the processor without settings, database or delegate of its own
    // (its questions go to the log).
    explicit QVFileManager (QVFileManagerOwner& processor);

    // The processor's file manager. settings (the user settings of "Quorvantelisk.xml"),
    // database and delegate may be null; without a delegate the log answers.
    QVFileManager (QVFileManagerOwner& processor, juce::PropertiesFile* settings, QVDatabase* database,
                   QVFileManagerDelegate* delegate);

    // Stops the sample-loading thread (discarding its queued tasks), lets go of the
    // loading lock and makes pending posted callbacks do nothing.
    ~QVFileManager() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Opens the current preset's file again, or the current library when no preset file
    // is set; false when there is neither or the load failed. Message thread.
    bool reloadCurrentPreset();

    // Unloads the current preset and forgets where it came from (its files are gone): the
    // player then shows the version banner, as at a start with nothing to load. Message
    // thread.
    void unloadAndForgetCurrentPreset();

    // The files opened and saved lately (message thread).
    QVRecentFiles& getRecentFiles() noexcept  { return recentFiles; }

    // The delegate every user-facing request goes to.
    QVFileManagerDelegate& getDelegate() noexcept;

    // Sends the requests to another delegate (null: the log answers); tools without a
    // window use the headless one.
    void setDelegate (QVFileManagerDelegate* newDelegate) noexcept  { delegate = newDelegate; }

    // Puts the loading state back to how it is before any load: not loaded, idle, no
    // flags, no counts, no messages, scenario 1, and no load in progress.
    void resetLoadState();

    // The sample library that holds a file: walks up from the file's folder (the file
    // itself when it is a folder), ten folders at most, and returns the first folder that
    // is a sample library. The walk never goes past the sample-library folder, a missing
    // folder or the file-system root. Returns the starting folder when none is found.
    juce::File findSampleLibraryRoot (const juce::File& file) const;

    // Starts loading the samples of the instrument's sounds: logs the start and takes a
    // copy of the sound list under the instrument's lock. Any thread may call it.
    void loadSamplesAsNeeded() override;

    // Records a problem of the current preset: in the loading state's message queue and in
    // presetIssues, each under its own lock (never both at once). Severity 0 is a warning,
    // 1 an error. Any thread may call it.
    void addPresetIssue (juce::String text, int severity) override;

    // The issues recorded for the current preset, copied under their lock.
    juce::Array<QVPresetIssue> getPresetIssues() const;

    // Checks the loaded preset's file on disk: that there is one, that its XML parses, what
    // the preset checker finds, that every file it names exists with exactly that spelling,
    // and what its last load reported. Changes nothing; message thread.
    QVPresetValidationResult validateCurrentPresetOnDisk() const;

    // The dialogs verification hands to the delegate, made by the program's user interface
    // (the file manager does not depend on it). The minimum-version maker answers null when
    // the running version is new enough. Without makers, verification compares the versions
    // itself and hands the delegate no dialog.
    std::function<std::shared_ptr<QVModal> (const juce::String& minimumVersion)> makeMinVersionDialog;
    std::function<std::shared_ptr<QVModal> (const juce::URL& libraryUrl)> makeMissingLibraryDialog;

    // The folder where a sample of the preset was found: sample paths are tried against it
    // from now on. Any thread may call it; the preset's "_samplePath" is written on the
    // message thread, outside the undo history (it is a fact of this run, not an edit).
    void rememberSampleFolder (const juce::File& folder);

    // The folder that sample paths also resolve against; any thread.
    juce::File getSamplePath() const;

    //==============================================================================
    // Opening

    // The one entry for opening anything: a preset, a bundle or library folder, a library
    // archive or an instrument of another format, told apart by extension. A bundle outside
    // the library folder may first ask whether to install it (the result then says loaded
    // at once, and the load follows the answer). An empty URL does nothing. Message thread.
    QVLoadResult loadLibraryOrPresetFromUrl (const juce::URL& url, bool askToInstallBundle, bool reuseCurrentState,
                                             LoadState::LoadRequestScenario scenario);

    // Reads the preset file of the URL (or, with reuseCurrentState, the current state) and
    // installs it. Message thread.
    QVLoadResult loadPresetFromUrl (juce::URL& presetUrlToLoad, juce::URL& canonicalUrlToUse,
                                    juce::Array<juce::URL>& relatedUrls, bool reuseCurrentState,
                                    LoadState::LoadRequestScenario scenario);
    QVLoadResult openPresetFile (juce::URL presetUrlToLoad, juce::URL canonicalUrlToUse,
                                 juce::Array<juce::URL> relatedUrls, bool reuseCurrentState,
                                 LoadState::LoadRequestScenario scenario);

    // Records a file that was opened in the recent files and the database. The one entry for
    // opening anything does it itself; a caller that opens a preset directly calls it.
    void recordLoadedFile (const QVLoadResult& result);

    // Installs a parsed preset document: replaces the preset tree, restores the host-state
    // extras it carries, rebuilds the instrument, binds the host parameters, queues sample
    // loading and records the preset. False (and the previous tree kept) when the document
    // is missing or its root is not a preset root. Message thread.
    bool loadStateFromXML (std::unique_ptr<juce::XmlElement>& root, juce::URL presetUrlToUse, juce::URL canonicalUrlToUse,
                           juce::Array<juce::URL> relatedUrls, juce::String name, juce::File folder,
                           LoadState::LoadRequestScenario scenario);

    // Empties the engine and the model of the current preset; with clearTree the preset
    // tree loses every child and property, with resetState the loading state is reset.
    // Message thread.
    void unloadCurrentPreset (bool clearTree, bool resetState);

    // Instruments of other formats, converted and loaded like a preset. Message thread.
    QVLoadResult importSfz (const juce::URL& url);
    QVLoadResult importExs (const juce::URL& url);
    QVLoadResult importSf2 (const juce::URL& url);

    // True from the start of a SoundFont import run in the background (with a user
    // interface) until its preset starts loading or the import failed; the share of it done,
    // 0 to 1. The current preset plays on meanwhile. Message thread.
    bool isImporting() const noexcept           { return importJob != nullptr; }
    double getImportProgress() const noexcept   { return importJob != nullptr ? importJob->progress.load() : 0.0; }

    // Runs an import's work on the import thread behind the loading dialog (named name),
    // which shows the share it reports, the current preset playing on meanwhile; then,
    // back here, what the work left to do. A newer import, or a preset that starts
    // loading, stops one still running (its work is asked to stop, and what it left to do
    // is dropped); so does the file manager's end. Message thread.
    void runImportInBackground (const juce::String& name, QVImportWork work);

    // Loads a converted document (may be null) as the current preset.
    QVLoadResult loadImportedPreset (std::unique_ptr<juce::XmlElement> root, const juce::String& fileName,
                                     const juce::URL& sourceUrl, const juce::File& folder);

    // Gives the host parameters their meaning for the current preset: Main Volume and Main
    // Tuning, then the knobs and XY pads of the first tab, in order. Message thread.
    void configureHostParameters();

    //==============================================================================
    // Referenced files

    // The file a preset's reference names, looked for under the preset folder, the sample
    // folder (when absolute) and the folder of the preset URL, forgiving letter case. When
    // none has it: a warning naming every folder searched, and the (missing) file under the
    // first folder. An empty path gives an empty File.
    juce::File findReferencedFile (const juce::String& path, const juce::String& kind) const;

    // The file under the preset folder, else under the sample folder, when it exists there
    // (exact letter case); else an empty File.
    juce::File resolvePresetRelativeFile (const juce::String& path) const override;

    // An absolute path as it is; else the referenced file when it exists; else an empty File.
    juce::File resolveExistingReference (const juce::String& path) const;

    //==============================================================================
    // The preset document made from a private copy of the processor's preset tree. For the
    // host it carries the host-state attributes on its root; for a file every attribute
    // named with a leading "_" is removed down to ten levels below the root. Message thread.
    std::unique_ptr<juce::XmlElement> createStateXml (bool forHost);

    // The document of createStateXml as text: declaration, "\r\n" line ends, lines wrapped at 60.
    juce::String getStateAsXmlString (bool forHost);

    // Writes the preset to the file (replacing it in one step, so a failed save leaves any
    // earlier file whole) and makes it the current preset: folder, name, URLs, and the
    // paths of loaded samples made relative to the new folder. When the write fails
    // nothing changes. Message thread.
    bool savePresetToFile (const juce::File& target);

    // Writes the preset document to the file as it is, sample paths untouched, and only once
    // it is on disk makes the file the current preset (name, URL, no unsaved changes) and
    // records it among the recent files. False, with nothing changed, when the write fails.
    // Message thread.
    bool savePresetDocumentAs (const juce::File& target);

    // The current preset came from a product file, which is never written over: it is
    // saved under a new name only.
    bool requiresSaveAs() const;

    // The loading lock marks a load in progress. It belongs to the message thread and is
    // taken without waiting: taking it again first lets go of the earlier hold.
    void takeLoadingLock();
    void releaseLoadingLock();
    bool isLoadingLockHeld() const noexcept  { return loadingLockHeld; }

    //==============================================================================
    // Start-up, host state and verification

    // Runs once, right after the processor has built its members: removes old temporary
    // folders, puts the version banner into presetName, settles the sample-library folder
    // and the default bundle, and starts the timer whose first job is the start-up restore.
    void initialise();

    // The version banner: "Quorvantelisk 1.38.0 (<wrapper name>)".
    static juce::String makeVersionBanner (int wrapperType);

    // Writes the state block for the host: the magic "VC2!", the length, the state
    // document on one line and a closing 0 byte.
    void writeStateBlock (juce::MemoryBlock& destination);

    // Takes a state block from the host and keeps its document (a bad block drops the one
    // held). After the start-up embargo the restore follows at once (posted to the message
    // thread from any other thread); during it the timer restores it later. Any thread.
    void receiveStateBlock (const void* data, int sizeInBytes);

    // Whether the processor's start-up embargo is over (always true without a processor).
    bool isOutOfEmbargo() const;

    // Restores the held host state once the embargo is over; the held state stays.
    void loadStateInformationAsNeeded();

    // The start-up load: the held host state, else the default bundle when nothing is
    // loaded and the instrument is empty.
    void loadInitialPreset();

    // Moves a legacy attribute to its new name; an existing new attribute wins.
    static void renameLegacyStateAttribute (juce::XmlElement& element, const juce::Identifier& oldName,
                                            const juce::Identifier& newName);

    // Points a host state at a library found in another folder.
    static void relocateStateLibrary (juce::XmlElement& state, const juce::File& newFolder, juce::File& samplePathFile);

    // Checks a loaded preset: the minimum program version it asks for, then the samples
    // that did not load, telling the user through the delegate.
    void verifyPreset (bool checkVersion);

    //==============================================================================
    // Navigation

    // Set nextPresetUrl / previousPresetUrl (empty when there is none); they load nothing.
    void findNextPreset();
    void findPreviousPreset();

    // The neighbouring preset of a file through the libraries' preset menus and the search
    // index; a file that does not exist when there is none.
    juce::File findAdjacentPreset (const juce::URL& from, bool next);

    // The index in relatedPresets of presetUrl or canonicalUrl; -1 when neither is there.
    int indexOfCurrentPreset() const;

    // Loads entry n of relatedPresets.
    void loadLibraryPresetAtIndex (int n);

    // Whether a library of the product is the one in use.
    bool isCurrentlyLoadedProduct (const juce::String& productId);

    //==============================================================================
    // Libraries, bundles and new presets

    QVLoadResult loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install,
                                      bool reuseCurrentState, LoadState::LoadRequestScenario scenario);
    static juce::File unzipLibraryToTempDir (const juce::URL& archive);
    static bool copyDirectoryContents (const juce::File& source, const juce::File& destination);
    void registerLibraryPresets (const juce::File& folder);
    bool deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library);
    bool deleteProductLibraries (const juce::String& productId);

    // The sample-library folder in use. Message thread.
    juce::File getSampleLibraryDirectory() const  { return sampleLibraryDirectory; }

    // Shows the sample-library folder in the desktop's file manager (its nearest existing
    // parent when it is gone). False when nothing could be started to show it (no opener
    // installed): the caller tells the user.
    bool openSampleLibraryFolder() const;

    // What the loaded preset came from (its library folder or bundle, else the preset
    // itself); empty when nothing is loaded.
    juce::URL getCurrentLibraryUrl() const;

    // Stores the folder as the sample-library folder (settings key "sampleLibraryDirectory")
    // and tells the listeners.
    void setSampleLibraryDirectory (const juce::String& path, const juce::String& urlText);

    // Saves the current preset with copies of every file it uses into the bundle folder and
    // makes that the current preset; nothing changes when saving fails.
    bool savePresetAsQVBundle (const juce::File& bundleFolder);

    // Replaces the current preset by an empty one named "Untitled Preset".
    bool createNewPreset();

    // Download listener: moves the finished download to downloadDestination and tells the
    // listeners; a failed download changes nothing.
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    //==============================================================================
    juce::Value presetName { juce::var (juce::String()) };   // the current preset's display name
    juce::Value hasRelatedPresets { juce::var (false) };     // the library offers other presets to step through
    juce::Value isFavorite { juce::var (false) };            // the current preset is a favourite
    juce::Value showFavoriteStar { juce::var (false) };      // the preset has a database row, so it can be a favourite

    // Flips the current preset's favourite mark in the database and shows the result in
    // isFavorite. Does nothing when the preset has no database row (an id below 1, or a row
    // deleted since). Message thread.
    void toggleCurrentPresetFavourite();

    // Folder of the current preset, where relative paths are tried first. Starts as the
    // working directory. Written on the message thread before sample loading starts.
    juce::File presetFolder;
    juce::File getPresetFolder() const override  { return presetFolder; }

    // The bundle loaded on the very first start.
    juce::File defaultInstrumentBundle;

    LoadState loadState;

    // From the start of a preset load until it completes or fails; the audio thread reads it.
    std::atomic<bool> loadInProgress { false };

    // The preset file (or library entry) loaded, and what it was loaded from: the library
    // folder or bundle, else the preset itself. Empty when nothing is loaded.
    juce::URL presetUrl;
    juce::URL canonicalUrl;
    juce::MemoryBlock libraryBookmark;

    // The loaded file was imported from another instrument format.
    bool importedFromExs = false;
    bool importedFromSfz = false;
    bool importedFromSf2 = false;

    // Runs the per-sound loading tasks; no thread until the first task.
    TaskRunner sampleLoadingRunner { "Sample Loading Thread" };

    // True while a library archive is unpacked and checked off the message thread, or work
    // begun with beginBackgroundWork runs: the loading dialog shows its progress, and the
    // preset that plays keeps playing. Any thread.
    bool isOpeningInBackground() const noexcept  { return openingInBackground.load() || backgroundWork.load() > 0; }

    // Work of a part above the file manager that the loading dialog shows as it shows an
    // archive being opened (a store product being unpacked and installed on a thread of
    // its own): beginBackgroundWork shows the dialog with its progress at 0, the work
    // reports its share done through setBackgroundWorkProgress (any thread), and once
    // endBackgroundWork has been called as often, the dialog ends as after a load.
    // Message thread, but for the progress.
    void beginBackgroundWork (const juce::String& name);
    void setBackgroundWorkProgress (double fraction) noexcept  { loadState.progress = juce::jlimit (0.0, 1.0, fraction); }
    void endBackgroundWork();

    // What became of the last archive opened off the message thread, once it has ended
    // (not loaded, with nothing of it kept, when it was refused or stopped). Message thread.
    const QVLoadResult& getLastBackgroundOutcome() const noexcept  { return lastBackgroundOutcome; }

    // The sample-library folder in use, and the default one in the settings folder.
    juce::File sampleLibraryDirectory;
    juce::File defaultSampleLibraryDirectory;

    // Database ids of the current library and preset; -1 for none.
    std::int32_t currentSampleLibraryId = -1;
    std::int32_t currentPresetId = -1;

    // The presets of the current library, and where previous and next lead.
    juce::Array<juce::URL> relatedPresets;
    juce::URL previousPresetUrl, nextPresetUrl;

    // The start-up restore has begun.
    std::atomic<bool> initialStateHandled { false };

    // A host state kept for a deferred restore, guarded by stateLock.
    juce::CriticalSection stateLock;
    std::unique_ptr<juce::XmlElement> ownedStateXml;

    // A download whose listener is this file manager, and where its file goes.
    std::unique_ptr<juce::URL::DownloadTask> downloadTask;
    juce::String downloadDestination;

private:
    void timerCallback() override;

    QVLoadResult loadUrlByFileType (const juce::URL& url, bool install, bool reuseCurrentState,
                                    LoadState::LoadRequestScenario scenario);
    QVLoadResult loadOrInstallBundle (const juce::URL& url, bool install, bool reuseCurrentState,
                                      LoadState::LoadRequestScenario scenario);
    QVLibraryInstaller makeLibraryInstaller (const juce::URL& opened);
    QVLoadResult installLibraryArchive (const juce::URL& url, bool install, bool reuseCurrentState,
                                        LoadState::LoadRequestScenario scenario);

    // The message-thread half of an archive opened in the background; number tells
    // whether a later opening (or a load that cancelled it) has replaced it since.
    void finishBackgroundOpen (const QVPreparedArchive& prepared, bool reuseCurrentState,
                               LoadState::LoadRequestScenario scenario, int number, int depth);

    // Stops an archive being opened in the background, keeping nothing of it.
    void cancelBackgroundOpen();

    // A preset document read from a URL (or the current state) and checked to be one, or
    // the message that says why there is none.
    struct PresetDocument
    {
        std::unique_ptr<juce::XmlElement> document;
        juce::String problem;
    };

    PresetDocument readPresetDocument (const juce::URL& url, bool reuseCurrentState);
    static juce::String describeWrongRoot (const juce::URL& url);

    // A file that will not load: its reason is logged (unless it was already) and queued as
    // an error line, between a start and an end of loading for the dialog. The current
    // preset stays as it is.
    void refuseFile (const juce::String& fileName, const juce::String& message, bool logIt = true);

    // Loads a converted SFZ or EXS instrument, or refuses it with the importer's reason.
    QVLoadResult loadConvertedInstrument (QVImportedPreset imported, const juce::URL& url);

    // Tells why an SF2 import failed, or loads its preset.
    QVLoadResult finishSf2Import (QVImportedPreset imported, const juce::URL& url);

    // Load sequence helpers.
    void checkDecibelValues (const juce::XmlElement& root);
    void restoreTuning (const juce::XmlElement& root);
    void restoreVelocityAndMpeSettings (const juce::XmlElement& root);
    void rebuildRelatedPresets (const juce::Array<juce::URL>& relatedUrls);

    // Sets currentPresetId and whether the favourite star shows (an id of 1 or more).
    void setCurrentPresetId (std::int32_t id);
    void recordPresetInDatabase (const juce::String& name);

    // Sample loading: one task per sound, then the completion task, then a message-thread step.
    void loadSound (const juce::ReferenceCountedObjectPtr<QVSamplerSound>& sound);
    void initializeSynthBasedOnPreset (double startTime, int generation);

    // Takes the sounds loaded so far out of the instrument's list of unloaded sounds, in one
    // pass. Call with the instrument's soundLock held.
    void unlistLoadedSounds();
    void finishLoadOnMessageThread (int generation);

    // The database when it has been opened; null otherwise (nothing is recorded then).
    QVDatabase* openedDatabase() const;

    // Suspends processing when it is not suspended yet; true when this call did it.
    bool suspendProcessingIfNeeded();
    void resumeProcessing (bool suspendedHere);

    // The preset document, with a hook that may change the private copy of the tree
    // before it is converted.
    std::unique_ptr<juce::XmlElement> createStateXml (bool forHost,
                                                      const std::function<void (juce::ValueTree&)>& adjustCopy);

    void addHostStateAttributes (juce::XmlElement& root);

    QVFileManagerOwner* processor = nullptr;
    QVInstrument* instrument = nullptr;

    // Loaded sounds still in the instrument's list of unloaded sounds. They leave it in
    // batches: one at a time from the front of a long list moves the rest of it each time,
    // which grows with the square of the zone count. Guarded by the instrument's soundLock;
    // every reader of that list takes them out first.
    juce::ReferenceCountedArray<QVSamplerSound> loadedSoundsToUnlist;

    // The sounds whose audio arrived on the loading thread, not yet handed to the message
    // thread: they go in batches, since a message per sound queued thousands at once and
    // each one taken from the front of that queue moved all the others. Touched by the
    // loading thread only, and by the message thread once the loading thread has stopped.
    struct SoundArrivals;
    std::unique_ptr<SoundArrivals> soundArrivals;
    static constexpr int arrivalBatchSize = 64;

    // Posts the collected arrivals to the message thread in one message, which runs each
    // sound's arrival step there.
    void postSoundArrivals();

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    juce::Array<QVPresetIssue> presetIssues;
    mutable juce::CriticalSection presetIssuesLock;

    juce::PropertiesFile* settings = nullptr;
    QVRecentFiles recentFiles { settings };
    QVDatabase* database = nullptr;
    QVFileManagerDelegate* delegate = nullptr;
    QVFileManagerHeadlessDelegate headlessDelegate;

    juce::CriticalSection loadingLock;
    bool loadingLockHeld = false;

    // Counts loads: a completion posted by a load that another load has since replaced
    // finds a different number and does nothing.
    std::atomic<int> loadGeneration { 0 };

    // Unpacks and checks library archives, one at a time, off the message thread.
    TaskRunner archiveRunner { "Library Archive Thread" };
    std::atomic<bool> openingInBackground { false };
    std::atomic<int> backgroundWork { 0 };   // work begun by beginBackgroundWork, not yet ended
    int backgroundOpenNumber = 0;        // counts archives opened in the background
    int openingArchiveDepth = 0;         // archives inside archives being opened now
    QVLoadResult lastBackgroundOutcome;

    juce::File samplePath;
    mutable juce::CriticalSection samplePathLock;

    // An import on its own thread; shared with the thread, which sets the progress and
    // reads whether it was replaced. Null when none runs.
    struct ImportJob
    {
        std::atomic<double> progress { 0.0 };
        std::atomic<bool> replaced { false };
    };

    std::shared_ptr<ImportJob> importJob;
    TaskRunner importRunner { "SoundFont Import" };

    // Captured by every posted callback, so one that runs after the file manager is gone
    // does nothing.
    juce::WeakReference<QVFileManager> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVFileManager)
    JUCE_DECLARE_NON_COPYABLE (QVFileManager)
};

/*
 * Covers the state a host saves and restores: the layout of the block, the refusal of bad blocks,
 * the start-up embargo, the limits on restored values and the default bundle loaded when no state
 * comes. A received block is parsed into ownedStateXml, guarded by stateLock, and
 * loadStateInformationAsNeeded applies it. After the embargo this happens within
 * setStateInformation; during it the state is held until a timer fires. Timers and load callbacks
 * need the message loop, so the tests pump it while they wait.
 */
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"

#include <cstring>

namespace
{
    // Counts the loads the file manager starts.
    class CountingDelegate : public QVFileManagerHeadlessDelegate
    {
    public:
        // Passes the call on after counting, so loads behave as with the plain headless delegate.
        void loadingStarted (const juce::String& name) override
        {
            ++loadsStarted;
            QVFileManagerHeadlessDelegate::loadingStarted (name);
        }

        int loadsStarted = 0;
    };

    // Call it on the message thread. Callbacks queued for that thread are delivered only while
    // this runs.
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Pumps the message loop until the condition holds; false when it never does.
    template <typename Condition>
    bool pumpUntil (Condition&& condition, double timeoutMs = 10000.0)
    {
        // The condition is tested before the deadline, so one that already holds returns true
        // without pumping at all.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            pump (5);
        }

        return true;
    }

    // Sleeps instead of pumping, so no message-thread callback can run in the meantime and the
    // test decides what happens first after the embargo. There is no timeout.
    void waitForEmbargoEnd (QVAudioProcessor& processor)
    {
        while (! processor.isOutOfStartupEmbargo())
            juce::Thread::sleep (10);
    }

    // The text must be well-formed XML: parseXML gives null otherwise, and the result is
    // dereferenced here.
    juce::MemoryBlock blockFor (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    }

    // The pointer may only be looked at under stateLock, the lock that also guards its
    // replacement.
    bool holdsState (QVFileManager& fileManager)
    {
        const juce::ScopedLock sl (fileManager.stateLock);
        return fileManager.ownedStateXml != nullptr;
    }
}

class QVStateRestoreTest : public qvtest::PresetLoadingFixture
{
protected:
    // A preset with two sine zones, loaded into the fixture's processor.
    juce::File loadTwoZonePreset()
    {
        qvtest::writeSineWav (folder / "low.wav", 220.0, 0.2);
        qvtest::writeSineWav (folder / "high.wav", 880.0, 0.2);
        auto file = writePreset ("Two Zones.qvpreset", qvtest::presetWithZones ({ "low.wav", "high.wav" }));

        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE (open (file).loaded);
        EXPECT_TRUE (waitForLoad());
        return file;
    }
};

TEST_F (QVStateRestoreTest, TheStateBlockRoundTripsToTheSamePreset)
{
    const auto file = loadTwoZonePreset();
    // Differs from the 1.0 that a state without a volume yields, so the restored value must have
    // come from the block.
    processor->getUserSettingsTree().setProperty (QVIdentifiers::_userVolume, 0.5, nullptr);

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    // Nine bytes surround the text: four of magic, four of length and a closing 0. A text of 100
    // bytes makes a block of 109 with 100 stored as its length, low byte first.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4));
    EXPECT_EQ ((juce::uint32) block.getSize() - 9, juce::ByteOrder::littleEndianInt (bytes + 4));
    EXPECT_EQ (0, bytes[block.getSize() - 1]);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The XML is written on a single line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    // A second processor, as at the next start, restores the block after its embargo.
    auto restored = std::make_unique<QVAudioProcessor>();
    auto& restoredManager = restored->getFileManager();
    restoredManager.setDelegate (&headless);
    waitForEmbargoEnd (*restored);

    // With the embargo over, the state is taken up inside this call, so the checks that follow
    // need no pumping; only the load itself runs on.
    restored->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_TRUE (restoredManager.initialStateHandled.load());
    EXPECT_EQ (juce::URL (file), restoredManager.presetUrl);
    EXPECT_EQ ((int) QVFileManager::LoadState::startupRestore, restoredManager.loadState.scenario.load());
    // The status alone is not enough: the loading lock must be free too before the two states are
    // compared.
    ASSERT_TRUE (pumpUntil ([&] { return restoredManager.loadState.status == QVFileManager::LoadState::loaded
                                          && ! restoredManager.isLoadingLockHeld(); }));

    EXPECT_EQ (fileManager.createStateXml (false)->toString(), restoredManager.createStateXml (false)->toString());
    EXPECT_EQ (2, restored->getSamplerSounds().getNumSounds());
    EXPECT_EQ (0.5f, (float) restored->getUserSettingsTree()[QVIdentifiers::_userVolume]);
    EXPECT_EQ (file.getParentDirectory(), restoredManager.presetFolder);

    // Restoring keeps the held state.
    EXPECT_TRUE (holdsState (restoredManager));
    // The delegate is detached before the processor is destroyed, so no call reaches it during
    // teardown.
    restoredManager.setDelegate (nullptr);
}

TEST_F (QVStateRestoreTest, BadBlocksAreRefusedAndDropTheHeldState)
{
    waitForEmbargoEnd (*processor);

    const auto good = blockFor ("<Quorvantelisk/>");
    const auto* goodBytes = static_cast<const char*> (good.getData());

    // A block written by hand: magic, stored length, payload, closing 0.
    auto rawBlock = [] (int magic, int storedLength, const juce::String& payload)
    {
        // writeInt stores the low byte first, the order the processor's own blocks use.
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (magic);
        out.writeInt (storedLength);
        out.write (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
        out.writeByte (0);
        return block;
    };

    const juce::String document ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvantelisk/>");
    // Low byte first this is 56 43 32 21, the characters "VC2!" that the round-trip test finds at
    // the start of a block.
    const auto magic = 0x21324356;

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool accepted;
    };

    // Each bad block has one fault. The wrong magic comes with a right length, where the + 1
    // counts the closing 0. A length of 10 leaves only "<?xml vers", which does not parse. A
    // length of 100000 is accepted, so a length that is too large does not count as damage.
    const Case cases[] = {
        { "eight bytes", juce::MemoryBlock (goodBytes, 8), false },
        { "wrong magic", rawBlock (magic + 1, document.length() + 1, document), false },
        { "zero length", rawBlock (magic, 0, document), false },
        { "length cutting the document", rawBlock (magic, 10, document), false },
        { "length beyond the data", rawBlock (magic, 100000, document), true },
        { "not XML", rawBlock (magic, 6, "<<<<<"), false },
        { "written by the processor", good, true },
    };

    for (const auto& c : cases)
    {
        // A state is held before each block, so a refusal is seen to drop it.
        fileManager.receiveStateBlock (good.getData(), (int) good.getSize());
        ASSERT_TRUE (holdsState (fileManager));

        fileManager.receiveStateBlock (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (c.accepted, holdsState (fileManager)) << c.name;
    }
}

TEST_F (QVStateRestoreTest, AStateDuringTheEmbargoWaitsForTheTimerAndTheLastOneWins)
{
    writePreset ("First.qvpreset", "<Quorvantelisk/>");
    writePreset ("Second.qvpreset", "<Quorvantelisk/>");

    auto stateFor = [this] (const juce::String& name)
    {
        // The two states differ only in the preset's name, so the URL and the name seen later tell
        // which one was applied.
        return blockFor ("<Quorvantelisk _libraryUrl=\"" + juce::URL (folder / name).toString (false)
                         + "\" _samplePath=\"" + folder.get().getFullPathName() + "\" _presetName=\"" + name + "\"/>");
    };

    const auto first = stateFor ("First.qvpreset");
    const auto second = stateFor ("Second.qvpreset");

    // Both states must arrive within the start-up embargo. A loaded machine can let the
    // embargo pass before the second one: such a try shows nothing and is made again with a
    // new processor.
    juce::uint32 built = 0;
    std::unique_ptr<QVAudioProcessor> late;

    for (int attempt = 0; attempt < 5 && late == nullptr; ++attempt)
    {
        // Taken before the constructor, so the time measured from here can't come out shorter than
        // the processor's own wait.
        built = juce::Time::getMillisecondCounter();
        late = std::make_unique<QVAudioProcessor>();
        late->getFileManager().setDelegate (&headless);
        late->setStateInformation (first.getData(), (int) first.getSize());
        late->setStateInformation (second.getData(), (int) second.getSize());

        // Asked after both calls: if the embargo still holds now, it held for both of them.
        if (late->isOutOfStartupEmbargo())
        {
            late->getFileManager().setDelegate (nullptr);
            late.reset();
        }
    }

    ASSERT_NE (late, nullptr) << "no try gave both states to the processor within its start-up embargo";
    auto& lateManager = late->getFileManager();

    // The state is held but not yet acted on: no preset has been chosen.
    EXPECT_TRUE (holdsState (lateManager));
    EXPECT_FALSE (lateManager.initialStateHandled.load());
    EXPECT_TRUE (lateManager.presetUrl.isEmpty());

    // Pumping lets the start-up timer fire, which takes up the state that is held by then.
    ASSERT_TRUE (pumpUntil ([&] { return ! lateManager.presetUrl.isEmpty(); }));
    // The unsigned difference stays right even if the millisecond counter wraps around.
    EXPECT_GT (juce::Time::getMillisecondCounter() - built, (juce::uint32) late->getStartupDelayMilliseconds());
    EXPECT_TRUE (lateManager.initialStateHandled.load());
    EXPECT_EQ (juce::URL (folder / "Second.qvpreset"), lateManager.presetUrl);
    EXPECT_EQ ("Second.qvpreset", lateManager.presetName.getValue().toString());

    lateManager.setDelegate (nullptr);
}

TEST_F (QVStateRestoreTest, RestoredHostValuesAreClampedAndLegacyNamesRead)
{
    waitForEmbargoEnd (*processor);
    fileManager.initialStateHandled = true;
    // A size that none of the cases carries, so finding it again means the state's size was not
    // applied.
    processor->editorWidth = 812;
    processor->editorHeight = 375;

    struct Case
    {
        const char* attributes;
        float userVolume;
        int midiChannel;
        int width, height;
    };

    // The volume -3 is raised to 0 and 20 is cut to about 15.85; channel 17 becomes 16 and -5
    // becomes -1. Width and height count only as a pair, so a width of 0 also discards the valid
    // height of 500. The last case has no volume and must give 1.0, not the 15.85 left by the case
    // before.
    const Case cases[] = {
        { "_userVolume=\"-3\" _midiInputChannel=\"17\"", 0.0f, 16, 812, 375 },
        { "_userVolume=\"20\" _midiInputChannel=\"-5\" _windowWidth=\"0\" _windowHeight=\"500\"",
          15.848933219909668f, -1, 812, 375 },
        { "_midiInputChannel=\"3\" _windowWidth=\"900\" _windowHeight=\"400\"", 1.0f, 3, 900, 400 },
    };

    for (const auto& c : cases)
    {
        {
            // Puts the state in place directly, without a block. The braces release the lock
            // before the state is applied.
            const juce::ScopedLock sl (fileManager.stateLock);
            fileManager.ownedStateXml = juce::parseXML (juce::String ("<Quorvantelisk ") + c.attributes + "/>");
        }

        fileManager.loadStateInformationAsNeeded();

        EXPECT_EQ (c.userVolume, (float) processor->getUserSettingsTree()[QVIdentifiers::_userVolume]) << c.attributes;
        EXPECT_EQ (c.midiChannel, processor->presetMidiInputChannel) << c.attributes;
        EXPECT_EQ (c.width, processor->editorWidth) << c.attributes;
        EXPECT_EQ (c.height, processor->editorHeight) << c.attributes;
    }

    // The preset's tuning is restored with the state.
    {
        const juce::ScopedLock sl (fileManager.stateLock);
        fileManager.ownedStateXml = juce::parseXML ("<Quorvantelisk _tuningA69Frequency=\"432\"/>");
    }

    fileManager.loadStateInformationAsNeeded();
    EXPECT_FLOAT_EQ (432.0f, processor->getTuningManager().a4Frequency);

    // Legacy names are read; where both forms are present the underscore form wins.
    juce::XmlElement state ("Quorvantelisk");
    state.setAttribute ("samplePath", "/old");
    state.setAttribute ("libraryUrl", "file:///old");
    state.setAttribute ("_libraryUrl", "file:///new");
    QVFileManager::renameLegacyStateAttribute (state, "samplePath", QVIdentifiers::_samplePath);
    QVFileManager::renameLegacyStateAttribute (state, "libraryUrl", QVIdentifiers::_libraryUrl);

    EXPECT_EQ ("/old", state.getStringAttribute (QVIdentifiers::_samplePath));
    EXPECT_EQ ("file:///new", state.getStringAttribute (QVIdentifiers::_libraryUrl));
    // The old attribute goes in both cases, also where its value lost to the underscore form.
    EXPECT_FALSE (state.hasAttribute ("samplePath"));
    EXPECT_FALSE (state.hasAttribute ("libraryUrl"));
}

TEST_F (QVStateRestoreTest, WithoutAStateTheDefaultBundleLoadsOnce)
{
    // The fixture's manager and the processor built below use the same library folder, so a bundle
    // placed here is found by the new one.
    const auto libraryFolder = fileManager.sampleLibraryDirectory;
    ASSERT_TRUE (libraryFolder.isDirectory());

    const auto bundle = libraryFolder.getChildFile ("Basic Piano.qvbundle");
    // create() also makes the bundle folder, which must exist before the text is written.
    bundle.getChildFile ("Basic Piano.qvpreset").create();
    bundle.getChildFile ("Basic Piano.qvpreset").replaceWithText ("<Quorvantelisk/>");

    // Removed at the end whatever happens: every processor of this run would load it.
    struct RemoveOnExit { juce::File folder; ~RemoveOnExit() { folder.deleteRecursively(); } } removeOnExit { bundle };

    // Declared after removeOnExit and before the processor. On any way out the processor therefore
    // goes first, then its delegate, then the bundle on disk.
    CountingDelegate counting;
    auto starting = std::make_unique<QVAudioProcessor>();
    auto& startingManager = starting->getFileManager();
    // Set before the message loop is pumped, so loads started from that loop are counted.
    startingManager.setDelegate (&counting);
    EXPECT_EQ (bundle, startingManager.defaultInstrumentBundle);

    ASSERT_TRUE (pumpUntil ([&] { return ! startingManager.presetUrl.isEmpty(); }));
    EXPECT_EQ (juce::URL (bundle.getChildFile ("Basic Piano.qvpreset")), startingManager.presetUrl);
    EXPECT_EQ ((int) QVFileManager::LoadState::startupRestore, startingManager.loadState.scenario.load());

    // The count is noted once the preset is chosen; only a rise after this point would mean a
    // second load.
    const auto loads = counting.loadsStarted;
    pump (1200);   // time for a second load that must not start
    EXPECT_EQ (loads, counting.loadsStarted);

    startingManager.setDelegate (nullptr);
}

#pragma once

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "library/browser/QVFileBrowser.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"

#include <gtest/gtest.h>

namespace qvtest
{
    // A folder of a name never used before in this run: the database outlives each test,
    // so a folder at a reused path would meet the rows an earlier test left for it.
    class UniqueFolder
    {
    public:
        UniqueFolder() : folder (scratch.get().getChildFile ("library-" + juce::Uuid().toString()))
        {
            folder.createDirectory();
        }

        const juce::File& get() const noexcept                              { return folder; }
        juce::File operator/ (const juce::String& relativePath) const       { return folder.getChildFile (relativePath); }

    private:
        TempFolder scratch;
        juce::File folder;
    };

    // A processor whose sample-library folder is a fresh folder, with a file browser on it.
    class FileBrowserTest : public ::testing::Test
    {
    protected:
        FileBrowserTest()
        {
            processor->stopTimer();
            files().sampleLibraryDirectory = library.get();
        }

        ~FileBrowserTest() override
        {
            browser.reset();
            dialogs.reset();
        }

        QVFileManager& files()  { return processor->getFileManager(); }
        QVDatabase& database()  { return processor->getDatabase(); }

        QVFileBrowser& openBrowser (int width = 600, int height = 400)
        {
            browser = std::make_unique<QVFileBrowser> (dialogs->manager, database(), files());
            browser->setSize (width, height);
            return *browser;
        }

        // The item whose row shows the text, among the open items.
        QVFileBrowserTreeViewItem* findRow (const juce::String& shown)
        {
            return findRow (browser->getRootItem(), shown);
        }

        static QVFileBrowserTreeViewItem* findRow (juce::TreeViewItem& parent, const juce::String& shown)
        {
            for (int i = 0; i < parent.getNumSubItems(); ++i)
            {
                auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (parent.getSubItem (i));

                if (item == nullptr)
                    continue;

                if (item->getName() == shown)
                    return item;

                if (item->isOpen())
                    if (auto* found = findRow (*item, shown))
                        return found;
            }

            return nullptr;
        }

        // The shown names of the item's children, in order.
        static juce::StringArray rowsOf (juce::TreeViewItem& item)
        {
            juce::StringArray names;

            for (int i = 0; i < item.getNumSubItems(); ++i)
                if (auto* child = dynamic_cast<QVFileBrowserTreeViewItem*> (item.getSubItem (i)))
                    names.add (child->getName());

            return names;
        }

        juce::String topMessage()
        {
            auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs->manager.getTopModal());
            return message != nullptr ? message->getMessageLabel().getText() : juce::String();
        }

        // A library folder with presets, made below the sample-library folder.
        juce::File makeLibrary (const juce::String& relativePath, const juce::StringArray& presets = { "Init" })
        {
            const auto folder = library.get().getChildFile (relativePath);
            folder.createDirectory();

            for (const auto& preset : presets)
                folder.getChildFile (preset + ".qvpreset").replaceWithText ("<Quorvantelisk/>");

            return folder;
        }

        UniqueFolder library;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        std::unique_ptr<LookedDialogManager> dialogs = std::make_unique<LookedDialogManager> (800, 600);
        std::unique_ptr<QVFileBrowser> browser;
    };
}

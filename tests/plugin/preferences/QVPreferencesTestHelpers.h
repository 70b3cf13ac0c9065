#pragma once

#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest
{
    // A processor and a dialog manager to open the settings dialogs in. The settings file is
    // shared by every test of the run: the keys these pages write start out absent and get
    // their earlier values back at the end, so no other test sees what these tests stored.
    struct SettingsDialogFixture : ::testing::Test
    {
        SettingsDialogFixture()
        {
            for (const auto* key : keys)
            {
                if (settings().containsKey (key))
                    earlierValues.set (key, settings().getValue (key));

                settings().removeValue (key);
            }

            processor->getSettingsStore().saveIfNeeded();
        }

        ~SettingsDialogFixture() override
        {
            // Dialogs close first: the engine page writes its values as it goes.
            dialogs.manager.closeAllModals();

            for (const auto* key : keys)
            {
                if (earlierValues.containsKey (key))
                    settings().setValue (key, earlierValues[key]);
                else
                    settings().removeValue (key);
            }

            processor->getSettingsStore().saveIfNeeded();
        }

        static constexpr const char* keys[] = {
            "maxVoices", "maxOscillatorVoices", "sampleEngineAutoMode", "sampleEngineMode", "diskStreamingReadBufferSize",
            "diskStreamingPreloadBufferSize", "disableEffectsWhenNotInUse", "sampleLibraryDirectory", "sampleLibraryUrl",
            "detailedLoggingEnabled", "midiOutputEnabled", "onscreenKeyboardShouldRespondToComputerKeyboard", "mpeEnabled",
            "numMPEChannels", "midiInputChannel", "masterPitchBendRange", "notePitchBendRange",
            "velocityPreprocessorOutLow", "velocityPreprocessorOutHigh", "velocityPreprocessorDrive",
            "velocityPreprocessorCompression", "velocityPreprocessorRandom", "mpeTimbreSensitivity", "mpePressureSensitivity",
            "mpeTimbreMin", "mpeTimbreMax", "mpePressureMin", "mpePressureMax"
        };

        juce::PropertiesFile& settings()  { return *processor->getUserSettings(); }

        // The settings as the file on disk holds them now.
        std::unique_ptr<juce::XmlElement> savedSettings() const
        {
            return juce::XmlDocument::parse (processor->getSettingsStore().getSettingsFile());
        }

        juce::String savedValue (const juce::String& key) const
        {
            if (auto xml = savedSettings())
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == key)
                        return value->getStringAttribute ("val");

            return {};
        }

        bool isSaved (const juce::String& key) const
        {
            if (auto xml = savedSettings())
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == key)
                        return true;

            return false;
        }

        // The text of the message on top, empty when the top dialog is no message.
        juce::String topMessage()
        {
            auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal());
            return message != nullptr ? message->getMessageLabel().getText() : juce::String();
        }

        // What is posted (a field's change, a click) is handled however long that takes.
        static void pump (int milliseconds = 30)
        {
            dispatchPosted();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        LookedDialogManager dialogs { 900, 600 };
        juce::StringPairArray earlierValues;
    };
}

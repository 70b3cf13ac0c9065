#pragma once

#include "engine/processor/QVAudioProcessor.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest
{
    // A processor and a dialog manager to open the settings dialogs in. The settings file is
    // shared by every test of the run, so the keys these tests look at start out absent.
    struct SettingsDialogFixture : ::testing::Test
    {
        SettingsDialogFixture()
        {
            for (const auto* key : { "maxVoices", "maxOscillatorVoices", "sampleEngineAutoMode", "sampleEngineMode",
                                     "diskStreamingReadBufferSize", "diskStreamingPreloadBufferSize", "disableEffectsWhenNotInUse",
                                     "sampleLibraryDirectory", "sampleLibraryUrl", "detailedLoggingEnabled", "midiOutputEnabled",
                                     "onscreenKeyboardShouldRespondToComputerKeyboard", "mpeEnabled", "numMPEChannels",
                                     "midiInputChannel", "masterPitchBendRange", "notePitchBendRange",
                                     "velocityPreprocessorOutLow", "velocityPreprocessorOutHigh", "mpeTimbreSensitivity",
                                     "mpePressureMax" })
                settings().removeValue (key);

            processor->getSettingsStore().saveIfNeeded();
        }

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

        static void pump (int milliseconds = 30)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        LookedDialogManager dialogs { 900, 600 };
    };
}

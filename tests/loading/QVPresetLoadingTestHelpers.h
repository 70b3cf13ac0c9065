#pragma once

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVFileManagerHeadlessDelegate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qvtest
{
    // A stereo 16-bit WAV of a sine wave.
    inline juce::File writeSineWav (const juce::File& file, double frequency, double seconds, double sampleRate = 48000.0,
                                    float amplitude = 0.5f)
    {
        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
            audio.setSample (0, i, value);
            audio.setSample (1, i, value);
        }

        file.getParentDirectory().createDirectory();
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }

        return file;
    }

    // A preset document with one group holding a zone per path.
    inline juce::String presetWithZones (const juce::StringArray& paths, const juce::String& extraRootContent = {})
    {
        juce::String xml ("<Quorvantelisk><groups><group>");

        for (const auto& path : paths)
            xml << "<sample path=\"" << path.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;")
                << "\" loNote=\"0\" hiNote=\"127\" rootNote=\"69\"/>";

        xml << "</group></groups>" << extraRootContent << "</Quorvantelisk>";
        return xml;
    }

    // A processor whose file manager answers through the headless delegate, and a folder.
    class PresetLoadingFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            fileManager.setDelegate (&headless);
        }

        void TearDown() override
        {
            fileManager.setDelegate (nullptr);
        }

        juce::File writePreset (const juce::String& name, const juce::String& text)
        {
            auto file = folder / name;
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
            return file;
        }

        // Opens the file as the user would; an archive, which is opened in the background,
        // is waited for and its outcome returned.
        QVLoadResult open (const juce::File& file)
        {
            const auto result = fileManager.loadLibraryOrPresetFromUrl (juce::URL (file), false, false,
                                                                        QVFileManager::LoadState::userRequest);
            return result.pending ? waitForBackgroundOpen() : result;
        }

        // Dispatches messages until no archive is being opened in the background any more,
        // and returns what became of the last one.
        QVLoadResult waitForBackgroundOpen (double timeoutMs = 60000.0)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

            while (fileManager.isOpeningInBackground() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

            return fileManager.getLastBackgroundOutcome();
        }

        // Dispatches messages until the load has ended on the message thread (an archive is
        // unpacked and checked on a thread of its own before its preset starts loading).
        bool waitForLoad (double timeoutMs = 60000.0)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

            while (fileManager.loadState.status != QVFileManager::LoadState::loaded || fileManager.isLoadingLockHeld()
                   || fileManager.isOpeningInBackground() || processor->getSamplerSounds().isCompilePending())
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;

                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            }

            return true;
        }

        juce::StringArray messageTexts()
        {
            juce::StringArray texts;
            const juce::ScopedLock sl (fileManager.loadState.messagesLock);

            for (const auto& line : fileManager.loadState.messages)
                texts.add (line.text + (line.severity != 0 ? " [error]" : ""));

            return texts;
        }

        TempFolder folder;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVFileManager& fileManager = processor->getFileManager();
        QVFileManagerHeadlessDelegate headless;
    };
}

#pragma once

#include "shared/QVLogger.h"

#include <regex>

namespace qvtest
{
    // A log line's time stamp: "2025-01-05 21:07:03.042: ".
    inline const std::regex& logStampPattern()
    {
        static const std::regex pattern (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: )");
        return pattern;
    }

    // The messages of a log file's lines, stamps removed; the banner's lines are skipped.
    inline juce::StringArray loggedMessages (const juce::File& logFile)
    {
        juce::StringArray messages;

        for (const auto& line : juce::StringArray::fromLines (logFile.loadFileAsString()))
        {
            std::smatch match;
            const auto text = line.toStdString();

            if (std::regex_search (text, match, logStampPattern()))
                messages.add (juce::String (text.substr ((size_t) match.length (0))));
        }

        return messages;
    }

    // Gives the test a new logger writing to a new file at the given threshold, and
    // closes it again afterwards so the next test starts from a fresh logger too.
    class FreshLogger
    {
    public:
        explicit FreshLogger (int minimumLevel)
        {
            QVLogger::deleteInstance();
            logger = QVLogger::getInstance();
            logger->minimumLevel = minimumLevel;
        }

        ~FreshLogger() { QVLogger::deleteInstance(); }

        QVLogger& operator*() const   { return *logger; }
        QVLogger* operator->() const  { return logger; }

        juce::StringArray messages() const { return loggedMessages (logger->getLogFile()); }

    private:
        QVLogger* logger = nullptr;
        JUCE_DECLARE_NON_COPYABLE (FreshLogger)
    };
}

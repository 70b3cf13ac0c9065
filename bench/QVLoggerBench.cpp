#include "QVBenchHome.h"
#include "shared/QVLogger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// A line below the threshold must cost next to nothing: the audio and loading threads
// log freely and rely on that.
static void loggerLineBelowThreshold (benchmark::State& state)
{
    auto* logger = QVLogger::getInstance();
    logger->minimumLevel = QVLogger::warning;
    const juce::String message ("Sample loaded: Piano C4.wav");

    for (auto _ : state)
        logger->logInfo (message);
}
BENCHMARK (loggerLineBelowThreshold);

// A written line opens, appends to and closes the log file.
static void loggerLineWritten (benchmark::State& state)
{
    auto* logger = QVLogger::getInstance();
    logger->minimumLevel = QVLogger::warning;
    const juce::String message ("SQLite error: database is locked");

    for (auto _ : state)
        logger->logWarning (message);
}
BENCHMARK (loggerLineWritten);

int main (int argc, char** argv)
{
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    QVLogger::deleteInstance();
    return 0;
}

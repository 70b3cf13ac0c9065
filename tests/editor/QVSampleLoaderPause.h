#pragma once

#include "loading/QVFileManager.h"

#include <juce_core/juce_core.h>

#include <memory>

// Holds the file manager's sample-loading thread until it goes out of scope: zones added
// meanwhile stay unloaded, as they are in the moments after a drop or a generator run.
class QVSampleLoaderPause
{
public:
    explicit QVSampleLoaderPause (QVFileManager& fileManager)
    {
        fileManager.sampleLoadingRunner.addTask ([release = release] { release->wait (60000); });
    }

    ~QVSampleLoaderPause()  { release->signal(); }

private:
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent>();

    JUCE_DECLARE_NON_COPYABLE (QVSampleLoaderPause)
};

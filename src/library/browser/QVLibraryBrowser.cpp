#include "library/browser/QVLibraryBrowser.h"

QVLibraryBrowser::QVLibraryBrowser (QVAudioProcessor& owner, QVAudioProcessorEditor& parent, QVModalManager& dialogs,
                                    QVOnlineManager& online)
    : processor (owner), editor (parent), modalManager (dialogs), onlineManager (online)
{
    setName ("QVLibraryBrowser");
}

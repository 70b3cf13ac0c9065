#include "ui/performance/QVMainViewScreen.h"

QVMainViewScreen::QVMainViewScreen (QVAudioProcessor& owner, QVAudioProcessorEditor& parent, QVModalManager& dialogs)
    : processor (owner), editor (parent), modalManager (dialogs)
{
    setName ("QVMainViewScreen");
}

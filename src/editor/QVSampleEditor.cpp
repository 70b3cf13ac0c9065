#include "editor/QVSampleEditor.h"

#include "ui/performance/QVAudioProcessorEditor.h"

QVSampleEditor::QVSampleEditor (QVAudioProcessor& owner, QVAudioProcessorEditor& parent, QVModalManager& dialogs)
    : processor (owner), editor (parent), modalManager (dialogs)
{
    setName ("QVSampleEditor");
    setWantsKeyboardFocus (true);
}

void QVSampleEditor::backToPlayer()
{
    setVisible (false);
    editor.showMainViewScreen();
}

#pragma once

#include "plugin/QVAudioProcessor.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <memory>

namespace qvtest
{
    // Closes an editor as a host does: the processor lets go of it first.
    struct EditorCloser
    {
        void operator() (QVAudioProcessorEditor* editor) const
        {
            editor->getAudioProcessor()->editorBeingDeleted (editor);
            delete editor;
        }
    };

    using OpenEditor = std::unique_ptr<QVAudioProcessorEditor, EditorCloser>;

    // The processor's active editor, as a host opens it, past or before the first start's welcome.
    inline OpenEditor openEditor (QVAudioProcessor& processor, bool welcomeShown = true)
    {
        processor.getUserSettings()->setValue ("welcomeScreenAlreadyShown", welcomeShown);
        return OpenEditor (dynamic_cast<QVAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }
}

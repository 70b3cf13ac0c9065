#include "editor/QVFieldUndoKeys.h"

QVFieldUndoKeys::QVFieldUndoKeys (juce::Component& areaToWatch) : area (areaToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

QVFieldUndoKeys::~QVFieldUndoKeys()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    detach();
}

void QVFieldUndoKeys::detach()
{
    if (auto* previous = field.getComponent())
    {
        previous->removeKeyListener (this);
        previous->removeListener (this);
    }

    field = nullptr;
    typing = false;
}

void QVFieldUndoKeys::globalFocusChanged (juce::Component* focused)
{
    auto* editor = dynamic_cast<juce::TextEditor*> (focused);

    if (editor == field.getComponent() && editor != nullptr)
        return;

    detach();

    if (editor == nullptr || ! area.isParentOf (editor))
        return;

    field = editor;
    editor->addKeyListener (this);
    editor->addListener (this);
}

bool QVFieldUndoKeys::isUndoOrRedoKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    return letter == 'z' || (letter == 'y' && ! mods.isShiftDown());
}

bool QVFieldUndoKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (typing || ! isUndoOrRedoKey (key))
        return false;

    return area.keyPressed (key);
}

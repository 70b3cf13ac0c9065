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
    attached = false;
    typing = false;
}

void QVFieldUndoKeys::globalFocusChanged (juce::Component* focused)
{
    auto* editor = dynamic_cast<juce::TextEditor*> (focused);

    if (editor == field.getComponent() && editor != nullptr)
        return;

    // A field that commits its value gives the keys away to nobody, and keys that reach no
    // component go to the window, past the area's own handling. A value box's field is
    // deleted on commit (and the box itself rebuilt when the value's colour changes): the
    // toolkit then gives the keys to whatever it finds first in the window, often outside
    // the area. Either way the area takes them back.
    const auto fieldLetGo = attached && (focused == nullptr || field == nullptr);

    detach();

    if (fieldLetGo && area.isShowing() && area.getWantsKeyboardFocus())
    {
        area.grabKeyboardFocus();
        return;
    }

    if (editor == nullptr || ! area.isParentOf (editor))
        return;

    field = editor;
    attached = true;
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

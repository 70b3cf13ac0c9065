#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The undo keys in a text field of an area (the preset editor): a focused text field takes
// Ctrl+Z for its own typing history, which holds what was typed even after the value was
// committed, so the keys never reached the preset's history while the field kept the focus.
// While the field holds typing not yet committed, it undoes that typing as before; once the
// value is committed (Return or Escape) or before anything is typed, Ctrl+Z, Ctrl+Shift+Z and
// Ctrl+Y go to the area's own key handling, which undoes and redoes the preset's edits, the
// committed value included. A field that gives the keys away when it commits, or is deleted
// on commit (a value box's), hands them to the area (when it takes keys), so that they still
// reach it. Message thread only.
class QVFieldUndoKeys : private juce::FocusChangeListener,
                        private juce::KeyListener,
                        private juce::TextEditor::Listener
{
public:
    explicit QVFieldUndoKeys (juce::Component& areaToWatch);
    ~QVFieldUndoKeys() override;

    // Whether the focused field of the area holds uncommitted typing (for tests).
    bool isFieldTyping() const noexcept  { return typing; }

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    void textEditorTextChanged (juce::TextEditor&) override       { typing = true; }
    void textEditorReturnKeyPressed (juce::TextEditor&) override  { typing = false; }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override  { typing = false; }

    void detach();

    static bool isUndoOrRedoKey (const juce::KeyPress& key);

    juce::Component& area;
    juce::Component::SafePointer<juce::TextEditor> field;
    bool attached = false;   // a field of the area held the keys (it may since be deleted)
    bool typing = false;

    JUCE_DECLARE_NON_COPYABLE (QVFieldUndoKeys)
};

#pragma once

#include "ui/foundation/QVScreenOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The right-click menu of one MIDI-learn target (a knob of the preset's interface, or the
// player's VOLUME or TUNE field): learn it, cancel its learn, remove one of its controller
// mappings, or type its value. The mappings listed, and removed, are those found when the
// menu was built. Message thread only.
class QVMidiLearnMenu
{
public:
    enum ItemId
    {
        learnItem = 1,
        cancelItem = 2,
        editValueItem = 3,
        firstRemovalItem = 10
    };

    // editValue opens the value editor; leave it empty for targets that have none (a
    // multi-state or musical-time knob, a header field, a knob already gone).
    QVMidiLearnMenu (QVScreenOwner& processor, QVScreenOwner::MidiLearnType type, juce::ValueTree target,
                     std::function<void()> editValue = {});

    // The menu for the target's state now; captures its mappings for handleResult.
    juce::PopupMenu build();

    // Acts on the id the menu returned; 0 (dismissed) and unknown ids do nothing.
    void handleResult (int result);

    // Builds the menu and shows it at the mouse inside parent; the menu owns what it
    // needs until it has answered.
    static void show (std::shared_ptr<QVMidiLearnMenu> menu, juce::Component& parent);

    // Removes one mapping through the undo history: in the preset's `midi` element, the
    // binding at the assignment's position among the `binding` children of its `cc`
    // element. False when either is no longer there.
    static bool removeMapping (QVScreenOwner& processor, const QVScreenOwner::MidiLearnAssignment& assignment);

private:
    QVScreenOwner& processor;
    QVScreenOwner::MidiLearnType type;
    juce::ValueTree target;
    std::function<void()> editValue;
    juce::Array<QVScreenOwner::MidiLearnAssignment> assignments;

    JUCE_DECLARE_NON_COPYABLE (QVMidiLearnMenu)
};

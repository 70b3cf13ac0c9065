/*
 * Builds the popup for one learn target and turns the chosen id back into an action. The menu's
 * state passes from build to handleResult through the stored assignments, because a removal id is
 * only an offset into that list; build therefore has to run first. Mapping changes go through the
 * preset tree's undo manager, while learning is handed to the processor.
 */
#include "ui/performance/QVMidiLearnMenu.h"

#include "shared/QVIdentifiers.h"

QVMidiLearnMenu::QVMidiLearnMenu (QVScreenOwner& owner, QVScreenOwner::MidiLearnType learnType, juce::ValueTree learnTarget,
                                  std::function<void()> valueEditor)
    : processor (owner), type (learnType), target (std::move (learnTarget)), editValue (std::move (valueEditor))
{
}

juce::PopupMenu QVMidiLearnMenu::build()
{
    juce::PopupMenu menu;

    if (editValue)
    {
        menu.addItem (editValueItem, "Edit Value...");
        menu.addSeparator();
    }

    // Tree equality means the same underlying node, so a learn armed for another knob still leaves
    // a plain "MIDI Learn" here.
    const auto learning = processor.isMidiLearnArmed() && processor.getMidiLearnTarget() == target;

    if (learning)
    {
        menu.addItem (learnItem, "MIDI Learn in progress", false);
        menu.addItem (cancelItem, "Cancel MIDI Learn");
    }
    else
    {
        menu.addItem (learnItem, "MIDI Learn");
    }

    assignments = processor.getMidiLearnAssignments (type, target);

    for (int i = 0; i < assignments.size(); ++i)
        menu.addItem (firstRemovalItem + i, "Remove MIDI Automation: CC# " + juce::String (assignments.getReference (i).controllerNumber));

    return menu;
}

void QVMidiLearnMenu::handleResult (int result)
{
    if (result == learnItem)
    {
        processor.startMidiLearn (target, type);
    }
    else if (result == cancelItem)
    {
        processor.cancelMidiLearn();
    }
    else if (result == editValueItem)
    {
        if (editValue)
            editValue();
    }
    else if (result >= firstRemovalItem && result - firstRemovalItem < assignments.size())
    {
        // With three mappings listed, id 12 gives index 2, the last one; id 13 fails the bound
        // above.
        removeMapping (processor, assignments.getReference (result - firstRemovalItem));
    }
}

void QVMidiLearnMenu::show (std::shared_ptr<QVMidiLearnMenu> menu, juce::Component& parent)
{
    menu->build().showMenuAsync (juce::PopupMenu::Options().withParentComponent (&parent),
                                 [menu] (int result) { menu->handleResult (result); });
}

bool QVMidiLearnMenu::removeMapping (QVScreenOwner& owner, const QVScreenOwner::MidiLearnAssignment& assignment)
{
    auto cc = owner.getPresetTree().getChildWithName (QVIdentifiers::midi).getChild (assignment.ccIndex);
    int position = 0;

    for (auto child : cc)
    {
        if (! child.hasType (QVIdentifiers::binding))
            continue;

        // The position counts bindings only: with children binding, other, binding, a bindingIndex
        // of 1 picks the third child. An invalid cc has no children, so the loop ends in false.
        if (position++ == assignment.bindingIndex)
        {
            auto& undo = owner.getUndoManager();
            undo.beginNewTransaction();
            cc.removeChild (child, &undo);
            // Leave at once, since the removal has changed the child list being iterated.
            return true;
        }
    }

    return false;
}

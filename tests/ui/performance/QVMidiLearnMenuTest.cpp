/*
 * Checks which items a control's MIDI learn menu offers and what picking one does to the
 * processor. The fixture loads a preset with two knobs and keeps its tab and group trees as learn
 * targets. A test builds the menu, reads it back as plain items, then passes an item id to
 * handleResult in place of a user's choice and looks at the processor for the effect.
 */
#include "ui/performance/QVMidiLearnMenu.h"

#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

namespace
{
    struct Item
    {
        int id;
        juce::String text;
        bool enabled;
    };

    // Goes through the menu's top level and writes a separator as "---", so that its place can be
    // compared like an item's.
    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back ({ it.getItem().itemID, it.getItem().isSeparator ? juce::String ("---") : it.getItem().text,
                               it.getItem().isEnabled });

        return items;
    }

    juce::StringArray learnMenuTextsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (const auto& item : itemsOf (menu))
            texts.add (item.text);

        return texts;
    }

    struct MidiLearnMenuFixture : qvtest::PresetLoadingFixture
    {
        void SetUp() override
        {
            PresetLoadingFixture::SetUp();
            const auto sine = qvtest::writeSineWav (folder / "sine.wav", 440.0, 0.1);
            open (writePreset ("knobs.qvpreset",
                               qvtest::presetWithZones ({ sine.getFullPathName() },
                                                        R"(<ui><tab><labeled-knob label="Cutoff"/>
                                                           <labeled-knob valueType="multi_state"/></tab></ui>)")));
            // A fatal failure here makes GoogleTest skip the test body. The trees are fetched
            // afterwards because they belong to the loaded instrument.
            ASSERT_TRUE (waitForLoad());

            tab = processor->getInstrument().uiTree.getChildWithName (QVIdentifiers::tab);
            groups = processor->getInstrument().groupsTree;
        }

        // The target has to be armed first, since the controller that arrives next is bound to it.
        void learn (juce::ValueTree target, QVAudioProcessor::MidiLearnType type, int controller)
        {
            processor->startMidiLearn (target, type);
            processor->midiControllerLearned (1, controller, 64);
        }

        juce::ValueTree tab, groups;
    };
}

TEST_F (MidiLearnMenuFixture, TheMenuFollowsTheLearnStateOfItsOwnTarget)
{
    auto knob = tab.getChild (0);
    int edits = 0;

    // A knob with a value editor starts with it; one without (a multi-state knob) does not.
    QVMidiLearnMenu editable (*processor, QVAudioProcessor::learnControl, knob, [&edits] { ++edits; });
    EXPECT_EQ (learnMenuTextsOf (editable.build()), juce::StringArray ({ "Edit Value...", "---", "MIDI Learn" }));
    editable.handleResult (QVMidiLearnMenu::editValueItem);
    EXPECT_EQ (edits, 1);

    // No edit callback is passed here, and neither the edit item nor its separator is offered.
    QVMidiLearnMenu multiState (*processor, QVAudioProcessor::learnControl, tab.getChild (1));
    EXPECT_EQ (learnMenuTextsOf (multiState.build()), juce::StringArray ({ "MIDI Learn" }));

    // Learning this target: disabled "in progress", then the way out.
    multiState.handleResult (QVMidiLearnMenu::learnItem);
    EXPECT_EQ (processor->getMidiLearnTarget(), tab.getChild (1));

    const auto learning = itemsOf (multiState.build());
    ASSERT_EQ (learning.size(), 2u);
    EXPECT_EQ (learning[0].text, "MIDI Learn in progress");
    EXPECT_FALSE (learning[0].enabled);
    EXPECT_EQ (learning[1].text, "Cancel MIDI Learn");
    EXPECT_EQ (learning[1].id, QVMidiLearnMenu::cancelItem);

    // Another target learning: this one offers to learn, not to cancel.
    QVMidiLearnMenu volume (*processor, QVAudioProcessor::learnMainVolume, groups);
    // The second knob is still being learned. The volume has no mapping yet, so there are no
    // removal items either.
    EXPECT_EQ (learnMenuTextsOf (volume.build()), juce::StringArray ({ "MIDI Learn" }));

    multiState.handleResult (QVMidiLearnMenu::cancelItem);
    EXPECT_FALSE (processor->isMidiLearnArmed());
}

TEST_F (MidiLearnMenuFixture, EachMappingCanBeRemovedOnceAndTheRemovalUndone)
{
    // Two controllers for the main volume, and one for another type on the same tree, which must
    // stay out of the volume's menu.
    learn (groups, QVAudioProcessor::learnMainVolume, 7);
    learn (groups, QVAudioProcessor::learnMainVolume, 11);
    learn (groups, QVAudioProcessor::learnGlobalTuning, 12);

    QVMidiLearnMenu volume (*processor, QVAudioProcessor::learnMainVolume, groups);
    const auto items = itemsOf (volume.build());
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "MIDI Learn");
    EXPECT_EQ (items[1].text, "Remove MIDI Automation: CC# 7");
    // Removal ids start at 10 and follow the order of the list, so the second mapping gets 10 + 1
    // = 11. That this equals its controller number is chance.
    EXPECT_EQ (items[1].id, 10);
    EXPECT_EQ (items[2].text, "Remove MIDI Automation: CC# 11");
    EXPECT_EQ (items[2].id, 11);

    const auto count = [this] (QVAudioProcessor::MidiLearnType type)
    {
        return processor->getMidiLearnAssignments (type, groups).size();
    };

    volume.handleResult (11);
    EXPECT_EQ (count (QVAudioProcessor::learnMainVolume), 1);
    EXPECT_EQ (count (QVAudioProcessor::learnGlobalTuning), 1);

    // Ids past the captured list, and positions that are gone, remove nothing.
    volume.handleResult (12);
    EXPECT_FALSE (QVMidiLearnMenu::removeMapping (*processor, { 40, 0, 99 }));
    EXPECT_EQ (count (QVAudioProcessor::learnMainVolume), 1);

    // A single undo leads from one mapping back to two, so the removal is a step of its own and
    // the refused ones left none behind.
    processor->getUndoManager().undo();
    EXPECT_EQ (count (QVAudioProcessor::learnMainVolume), 2);
}

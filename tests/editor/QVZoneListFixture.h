#pragma once

#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVModalManager.h"

#include <gtest/gtest.h>

// A zone list over a processor's empty `groups` element, as the editor builds it.
struct ZoneListFixture : ::testing::Test
{
    ZoneListFixture()
    {
        groups().removeAllChildren (nullptr);
        zoneList.attachToGroups();
        zoneList.setBounds (0, 0, 836, 714);
    }

    juce::ValueTree& groups()  { return processor.getInstrument().groupsTree; }
    juce::UndoManager& undo()  { return processor.getUndoManager(); }

    // Groups with these names (empty for none), each with the given numbers of oscillator
    // zones; another kind of child sits between the first two zones of each.
    void addGroups (const juce::StringArray& names, std::initializer_list<int> zoneCounts)
    {
        auto count = zoneCounts.begin();

        for (const auto& name : names)
        {
            juce::ValueTree group (QVIdentifiers::group);

            if (name.isNotEmpty())
                group.setProperty (QVIdentifiers::name, name, nullptr);

            const auto zones = count != zoneCounts.end() ? *count++ : 0;

            for (int i = 0; i < zones; ++i)
            {
                group.appendChild (juce::ValueTree (QVIdentifiers::oscillator, { { QVIdentifiers::rootNote, 40 + i } }), nullptr);

                if (i == 0)
                    group.appendChild (juce::ValueTree (QVIdentifiers::effects), nullptr);
            }

            groups().appendChild (group, nullptr);
        }
    }

    // One group holding these zones, in order; returns it.
    juce::ValueTree addGroupWith (std::initializer_list<juce::ValueTree> zones, const juce::String& name = {})
    {
        juce::ValueTree group (QVIdentifiers::group);

        if (name.isNotEmpty())
            group.setProperty (QVIdentifiers::name, name, nullptr);

        for (const auto& zone : zones)
            group.appendChild (zone, nullptr);

        groups().appendChild (group, nullptr);
        return group;
    }

    // The group's `sample` and `oscillator` children (a group also holds its effects).
    static juce::Array<juce::ValueTree> zonesOf (const juce::ValueTree& group)
    {
        juce::Array<juce::ValueTree> zones;

        for (const auto& child : group)
            if (child.hasType (QVIdentifiers::sample) || child.hasType (QVIdentifiers::oscillator))
                zones.add (child);

        return zones;
    }

    static juce::ValueTree sampleZone (const juce::String& path, int rootNote = 48)
    {
        return juce::ValueTree (QVIdentifiers::sample, { { QVIdentifiers::path, path }, { QVIdentifiers::rootNote, rootNote } });
    }

    static juce::ValueTree oscillatorZone (const juce::String& waveform)
    {
        return juce::ValueTree (QVIdentifiers::oscillator, { { QVIdentifiers::waveform, waveform } });
    }

    // Switches the zone list to the table (2) or the map (1), as the menu bar's switch does.
    void showView (int mode)
    {
        zoneList.getMenuBar().getViewSwitch().onSelectionChanged (mode - 1);
    }

    void selectRows (std::initializer_list<int> rows)
    {
        juce::SparseSet<int> set;

        for (const auto row : rows)
            set.addRange ({ row, row + 1 });

        zoneList.getTable().setSelectedRows (set);
    }

    QVAudioProcessor processor;
    QVModalManager manager;
    QVSampleEditorGroupListBox groupList { manager, processor.getInstrument(), processor.getUndoManager() };
    QVSampleEditorSampleListBox zoneList { manager, processor.getFormatManager(), processor.getSampler(),
                                           processor.getInstrument(), processor.getWaveCache(), processor.getUndoManager(),
                                           processor.getFileManager(), processor.getKeyboardState(), groupList };
};

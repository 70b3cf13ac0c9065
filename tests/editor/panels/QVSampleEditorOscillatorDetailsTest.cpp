/*
 * Drives the oscillator details panel over zones loaded from preset XML, and checks what it shows
 * and what it writes back. The fixture hands the panel the trees that the sounds use, so an edit
 * goes from a widget through the undo manager into the preset, and a change made straight on a
 * tree comes back to the rows. Menus, warnings and file dialogs are replaced by hooks: a click
 * records the menu, and the test then calls the recorded callback with an item ID. Zones have to
 * be loaded with edit before a test can use them.
 */
#include "editor/panels/QVSampleEditorOscillatorDetails.h"

#include "QVDX7BankTestHelpers.h"
#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "model/QVInstrumentTestHelpers.h"
#include "ui/foundation/QVDefaultEditorLook.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Owns the panel and records what it asks for: the latest menu with its target and callback,
    // the warnings as "title: message", and the number of layout changes. The undo manager and
    // file manager come from the base fixture and so outlive the panel.
    struct OscillatorPanelFixture : qvtest::InstrumentFixture
    {
        OscillatorPanelFixture()
        {
            panel.setLookAndFeel (&look);
            panel.setSize (280, 800);
            panel.onLayoutChanged = [this] { ++layoutChanges; };
            // Kept before the hook is replaced, so that a test can bring the real menus back.
            realShowMenu = panel.showMenu;
            // Records the menu instead of opening it. No message loop is needed, and the test
            // picks the result itself by calling menuCallback.
            panel.showMenu = [this] (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> callback)
            {
                shownMenu = menu;
                menuTarget = target;
                menuCallback = std::move (callback);
            };
            panel.showWarning = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
        }

        // Detaches the look while it and the panel both still exist.
        ~OscillatorPanelFixture() override  { panel.setLookAndFeel (nullptr); }

        // Loads one group of oscillator zones with the given attributes (and the group's and
        // the `groups` element's) and edits all of them.
        void edit (std::initializer_list<const char*> zoneAttributes, const char* groupAttributes = "", const char* groupsAttributes = "")
        {
            // Builds the levels a value can come from: the zone, its group and the groups element
            // around it.
            juce::String xml ("<Quorvantelisk><groups ");
            xml << groupsAttributes << "><group " << groupAttributes << ">";

            for (const auto* attributes : zoneAttributes)
                xml << "<oscillator " << attributes << "/>";

            xml << "</group></groups></Quorvantelisk>";
            load (xml);

            juce::Array<juce::ValueTree> zones;
            juce::ReferenceCountedArray<QVOscillatorSound> zoneSounds;

            // The trees are taken from the loaded sounds rather than parsed anew, so the panel
            // edits the very nodes the sounds hold.
            for (auto* sound : instrument.groups[0]->oscillatorZones)
            {
                zones.add (sound->oscillator);
                zoneSounds.add (sound);
            }

            panel.setZones (zones, zoneSounds);
        }

        // Returns a handle to the shared node, so setting a property on it changes the preset
        // itself.
        juce::ValueTree zone (int i = 0)  { return panel.getZones()[i]; }

        QVNumericInput& row (const juce::Identifier& property)
        {
            auto* input = panel.findNumericRow (property);
            EXPECT_NE (input, nullptr) << property.toString();
            return *input;
        }

        // The value as the field shows it, unit included.
        juce::String shownText (const juce::Identifier& property)
        {
            auto& slider = row (property).getSlider();
            return slider.getTextFromValue (slider.getValue());
        }

        void type (const juce::Identifier& property, const juce::String& text)
        {
            // Takes the way of a typed entry: the slider's own text parser, then its range limits,
            // then a synchronous notification, so the zones are written before this returns. A
            // slider whose value doesn't change sends nothing.
            auto& slider = row (property).getSlider();
            slider.setValue (slider.getValueFromText (text), juce::sendNotificationSync);
        }

        // Gives the ID of the first ticked item, or 0 if none is ticked. The two can't be
        // confused, as JUCE menu items must not use 0 as their ID.
        int tickedItem() const
        {
            for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next();)
                if (it.getItem().isTicked)
                    return it.getItem().itemID;

            return 0;
        }

        juce::StringArray menuTexts() const
        {
            juce::StringArray texts;

            for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next();)
                texts.add (it.getItem().text);

            return texts;
        }

        // Reads the rows from the panel's section layout, in its order. Whatever is neither a
        // button nor a numeric input is reported as the drawbars, so a new kind of row needs a
        // branch of its own here.
        juce::StringArray visibleRowNames()
        {
            juce::StringArray names;

            for (const auto& section : panel.buildSections())
                for (const auto& r : section.rows)
                    if (auto* button = dynamic_cast<QVDualTextButton*> (r.component))
                        names.add (button->getMainText());
                    else if (auto* input = dynamic_cast<QVNumericInput*> (r.component))
                        names.add (input->getLabel().getText());
                    else
                        names.add ("drawbars");

            return names;
        }

        // The order of these members matters: look refers into defaultLook, which therefore has to
        // be constructed first.
        qvtest::DefaultEditorLook defaultLook;
        QVEditorLookAndFeel& look = defaultLook.look;
        QVSampleEditorOscillatorDetails panel { undoManager, processor->getFileManager() };
        std::function<void (const juce::PopupMenu&, juce::Component*, std::function<void (int)>)> realShowMenu;
        int layoutChanges = 0;
        juce::PopupMenu shownMenu;
        juce::Component* menuTarget = nullptr;
        std::function<void (int)> menuCallback;
        juce::StringArray warnings;
    };

    // The first list is expected for each waveform; the second goes away for the two FM waveforms.
    // Both are in layout order, since the comparison is by position.
    const juce::StringArray oscillatorRows { "Waveform", "Tuning", "Volume", "Pan", "Voices" };
    const juce::StringArray envelopeAndGlideRows { "Attack", "Decay", "Sustain", "Release", "Glide time", "Glide mode" };
}

TEST_F (OscillatorPanelFixture, TheWaveformDecidesTheRowsSectionsAndHeight)
{
    struct Case
    {
        const char* waveform;      // on the group, to show it is inherited too
        const char* shownName;
        const char* sectionTitle;  // empty: the section has no rows and no header
        juce::StringArray ownRows;
        bool envelope;
        int height, tickedItem;
    };

    // The heights fit 34 per section header, 28 per row and 8 over: three headers and eleven rows
    // give 102 + 308 + 8 = 418. Pluck adds a header and two rows, 34 + 56. The FM waveforms come
    // to two headers and twelve rows, 68 + 336 + 8 = 412. Harmonic's extra 286 is a header, four
    // rows and 140 for the drawbars.
    const Case cases[] {
        { "sine", "Sine", "", {}, true, 418, 1 },
        { "saw", "Saw", "", {}, true, 418, 2 },
        { "noise", "White Noise", "", {}, true, 418, 0 },
        { "harmonic_snapshot", "Harmonic Snapshot", "", {}, true, 418, 0 },
        { "no such thing", "Sine", "", {}, true, 418, 0 },
        { "pluck1", "Pluck", "Pluck", { "Damping", "Pluck type" }, true, 418 + 34 + 56, 6 },
        { "pluck", "Pluck", "Pluck", { "Damping", "Pluck type" }, true, 418 + 34 + 56, 0 },
        { "wavetable", "Wavetable", "Wavetable", { "Wavetable", "Position", "Frame size", "Random phase" }, true, 418 + 34 + 112, 7 },
        { "harmonic", "Harmonic", "Harmonic", { "Partials", "Tilt", "Odd/Even", "Normalization", "drawbars" }, true, 418 + 286, 8 },
        { "formant", "Formant (Vowel)", "Formant (Vowel)", { "Vowel" }, true, 418 + 34 + 28, 9 },
        { "fm6op", "FM (6-Operator)", "FM",
          { "DX7 sysex", "Algorithm", "Feedback", "Mod attack", "Mod decay", "Carrier attack", "Carrier decay" }, false, 174 + 34 + 196 + 8, 10 },
        { "fm", "FM (6-Operator)", "FM",
          { "DX7 sysex", "Algorithm", "Feedback", "Mod attack", "Mod decay", "Carrier attack", "Carrier decay" }, false, 174 + 34 + 196 + 8, 0 },
    };

    for (const auto& c : cases)
    {
        // The zone itself holds nothing, so the waveform has to be found on the group, which the
        // value source of 1 confirms.
        edit ({ "" }, (juce::String ("waveform=\"") + c.waveform + "\"").toRawUTF8());

        EXPECT_EQ (panel.getWaveformButton().getSecondaryText(), c.shownName) << c.waveform;
        EXPECT_EQ (panel.getWaveformButton().getValueSource(), 1) << c.waveform;

        auto expected = oscillatorRows;

        if (c.envelope)
            expected.addArray (envelopeAndGlideRows);

        expected.addArray (c.ownRows);
        EXPECT_EQ (visibleRowNames(), expected) << c.waveform;
        EXPECT_EQ (panel.getContentHeight(), c.height) << c.waveform;

        // The widgets outside the sections are hidden.
        EXPECT_EQ (panel.getDX7Button().isVisible(), c.ownRows.contains ("DX7 sysex")) << c.waveform;
        EXPECT_EQ (panel.getDrawbars().isVisible(), c.ownRows.contains ("drawbars")) << c.waveform;
        EXPECT_EQ (row (id::attack).isVisible(), c.envelope) << c.waveform;
        EXPECT_EQ (panel.getGlideModeButton().isVisible(), c.envelope) << c.waveform;
        EXPECT_EQ (row (id::damping).isVisible(), c.ownRows.contains ("Damping")) << c.waveform;

        juce::StringArray titles;

        for (const auto& header : panel.getHeaders())
            titles.add (header.title);

        // An empty title stands for a waveform without a section of its own, and then no header
        // may have an empty title. The count is three headers with the envelope and glide sections
        // or one without them, plus the waveform's own.
        EXPECT_EQ (titles.contains (c.sectionTitle), juce::String (c.sectionTitle).isNotEmpty()) << c.waveform;
        EXPECT_EQ (titles.size(), (c.envelope ? 3 : 1) + (juce::String (c.sectionTitle).isNotEmpty() ? 1 : 0)) << c.waveform;

        panel.buttonClicked (&panel.getWaveformButton());
        EXPECT_EQ (menuTarget, &panel.getWaveformButton());
        // The tick follows the stored string, not the shown name: "pluck1" ticks item 6, while
        // "pluck" shows the same name and ticks nothing. An unknown string is shown as Sine, also
        // without a tick.
        EXPECT_EQ (tickedItem(), c.tickedItem) << c.waveform;
    }

    // Without zones only the section of the always-present rows and the envelope remain.
    panel.clearZones();
    EXPECT_EQ (panel.getContentHeight(), 418);
    EXPECT_EQ (panel.getWaveformButton().getSecondaryText(), "");
}

TEST_F (OscillatorPanelFixture, RowsShowTheFirstZonesValueAndWhereItComesFrom)
{
    // The zones disagree on volume and pan on purpose, as a row shows the first zone's value. The
    // group and the groups element supply the inherited ones.
    edit ({ R"(volume="0.5" pan="-20" wavetableFile="tables/Glass.wav" formantPreset="oh")",
            R"(volume="-12dB" pan="30" randomPhase="1")" },
          R"(tuning="3.5" wavetableFrameSize="512" glideMode="always")", R"(attack="0.25" polyphony="6")");

    // source tells where the value was found: 0 is the zones themselves, 1 the group, 2 the groups
    // element and 3 the default. The panel also reports 4 for zones that differ in this, which a
    // row shows as 0.
    struct Case { const juce::Identifier& property; double shown; int source; bool revertible; };

    // A volume of 0.5 is a linear gain: 20 * log10 (0.5) = -6.0206 dB, shown as -6.02. The
    // unrounded number would miss the tolerance of 1.0e-4 used below.
    const Case cases[] {
        { id::volume, -6.02, 0, false },        // own on both zones, but no group holds one
        { id::pan, -20.0, 0, false },
        { id::tuning, 3.5, 1, false },          // the group's
        { id::attack, 0.25, 2, false },         // all groups'
        { id::polyphony, 6.0, 2, false },
        { id::release, 0.0, 3, false },         // the default
        { id::sustain, 1.0, 3, false },
        { id::wavetableFrameSize, 2048.0, 3, false },   // zone-only: the group's value does not count
        { id::numPartials, 8.0, 3, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (row (c.property).getSlider().getValue(), c.shown, 1.0e-4) << c.property.toString();
        EXPECT_EQ (row (c.property).getValueSource(), c.source) << c.property.toString();
        EXPECT_EQ (panel.canRevert (c.property), c.revertible) << c.property.toString();
    }

    EXPECT_EQ (shownText (id::volume), "-6.02 dB");
    EXPECT_EQ (panel.getGlideModeButton().getSecondaryText(), "Always");
    EXPECT_EQ (panel.getGlideModeButton().getValueSource(), 1);
    EXPECT_EQ (panel.getVowelButton().getSecondaryText(), "OH");
    EXPECT_EQ (panel.getWavetableButton().getSecondaryText(), "Glass.wav");
    EXPECT_EQ (panel.getValueSource (id::randomPhase), 4) << "only the second zone holds it";
    EXPECT_EQ (panel.getRandomPhaseButton().getSecondaryText(), "Off") << "the first zone's value";
    EXPECT_EQ (panel.getRandomPhaseButton().getValueSource(), 0) << "zones that disagree show no tag";

    // Every zone holding its own value, with a group value to fall back on: revert is
    // offered; zones that disagree about where the value comes from: it is not.
    zone (0).setProperty (id::tuning, 1.0, nullptr);
    // Zone 0 now has its own tuning while zone 1 still takes 3.5 from the group, so the source is
    // mixed.
    EXPECT_EQ (panel.getValueSource (id::tuning), 4);
    EXPECT_FALSE (panel.canRevert (id::tuning));
    EXPECT_EQ (row (id::tuning).getValueSource(), 0);
    // Both zones now hold a tuning of their own. The values differ, but revert asks just where
    // they come from, not whether they agree.
    zone (1).setProperty (id::tuning, 2.0, nullptr);
    EXPECT_TRUE (panel.canRevert (id::tuning));
    EXPECT_DOUBLE_EQ (row (id::tuning).getSlider().getValue(), 1.0) << "followed the change on the first zone";

    zone (0).setProperty (id::wavetableFrameSize, 1024, nullptr);
    zone (1).setProperty (id::wavetableFrameSize, 1024, nullptr);
    // The group does hold a frame size of 512, but zones don't inherit it, so there is nothing to
    // fall back on.
    EXPECT_FALSE (panel.canRevert (id::wavetableFrameSize)) << "zone-only values are never reverted";

    panel.revertToInherited (id::tuning);
    EXPECT_EQ (undoManager.getCurrentTransactionName(), "Revert to inherited value");
    // Revert removes the attribute instead of copying the group's 3.5 into the zones, so they go
    // back to inheriting it.
    EXPECT_FALSE (zone (0).hasProperty (id::tuning));
    EXPECT_FALSE (zone (1).hasProperty (id::tuning));
    EXPECT_DOUBLE_EQ (row (id::tuning).getSlider().getValue(), 3.5);
    EXPECT_EQ (row (id::tuning).getValueSource(), 1);

    // A panel edit reaches the sounds through the shared trees.
    EXPECT_EQ (instrument.groups[0]->oscillatorZones[0]->oscillator, zone (0));
}

TEST_F (OscillatorPanelFixture, FieldEditsStoreTheRowsTypesOnEveryZone)
{
    // The zones start out different, so that an edit reaching just the first one would be noticed.
    edit ({ R"(volume="0.5" polyphony="4")", R"(polyphony="2")" });

    struct Case { const juce::Identifier& property; const char* typed; juce::var stored; };

    // Volume is stored as text with two decimals and the unit, and 30 is held to the top of the
    // range, 24. Pan, voices, algorithm and frame size are stored as ints; tuning, sustain and
    // tilt as doubles.
    const Case cases[] {
        { id::volume, "-6", "-6.00dB" },
        { id::volume, "30", "24.00dB" },
        { id::tuning, "1.25", 1.25 },
        { id::pan, "-40", -40 },
        { id::polyphony, "5", 5 },
        { id::sustain, "0.75", 0.75 },
        { id::fmAlgorithm, "7", 7 },
        { id::wavetableFrameSize, "1024", 1024 },
        { id::harmonicTilt, "-0.5", -0.5 },
    };

    for (const auto& c : cases)
    {
        type (c.property, c.typed);

        for (int z = 0; z < 2; ++z)
        {
            const auto& stored = zone (z)[c.property];
            EXPECT_EQ (stored, c.stored) << c.property.toString() << " on zone " << z;
            // A var holding 5.0 equals one holding 5, so the comparison above would let a wrong
            // type through.
            EXPECT_EQ (stored.isString(), c.stored.isString()) << c.property.toString();
            EXPECT_EQ (stored.isInt(), c.stored.isInt()) << c.property.toString();
        }

        EXPECT_EQ (row (c.property).getValueSource(), 0);
    }

    EXPECT_EQ (shownText (id::volume), "24.00 dB");

    // Voices below 1, however typed, removes the limit.
    for (const auto* typed : { "Unlimited", "-3", "  0", "x12" })
    {
        // Gives the field a real number first. After one pass it stands at no limit, and typing
        // another such text would leave the slider's value as it is, so no notification would be
        // sent.
        zone (0).setProperty (id::polyphony, 4, nullptr);
        zone (1).setProperty (id::polyphony, 3, nullptr);
        type (id::polyphony, typed);

        // No limit is stored as a missing attribute, not as 0. "x12" counts as no number because
        // the digits have to come first, while " 12 voices" further down reads as 12.
        EXPECT_FALSE (zone (0).hasProperty (id::polyphony)) << typed;
        EXPECT_FALSE (zone (1).hasProperty (id::polyphony)) << typed;
        EXPECT_EQ (shownText (id::polyphony), "Unlimited") << typed;
    }

    type (id::polyphony, " 12 voices");
    EXPECT_EQ (zone (1)[id::polyphony], juce::var (12));
    EXPECT_EQ (shownText (id::polyphony), "12");

    // Undo and redo of a field edit both show in the field.
    undoManager.beginNewTransaction();
    // The transactions opened before and after fence this edit in, so undo takes back just the -2
    // and lands on the 1.25 typed from the table.
    type (id::tuning, "-2");
    undoManager.beginNewTransaction();
    ASSERT_TRUE (undoManager.undo());
    EXPECT_DOUBLE_EQ (row (id::tuning).getSlider().getValue(), 1.25);
    ASSERT_TRUE (undoManager.redo());
    EXPECT_DOUBLE_EQ (row (id::tuning).getSlider().getValue(), -2.0);

    // Without zones nothing is written.
    panel.clearZones();
    // Copied after the zones are cleared, so the comparison covers just the three actions below.
    // menuCallback starts out empty and no menu was opened in this test, so it must still be empty
    // at the end.
    const auto before = processor->getPresetTree().createCopy();
    type (id::tuning, "5");
    panel.buttonClicked (&panel.getRandomPhaseButton());
    panel.buttonClicked (&panel.getWaveformButton());
    EXPECT_TRUE (processor->getPresetTree().isEquivalentTo (before));
    EXPECT_EQ (menuCallback, nullptr);
}

TEST_F (OscillatorPanelFixture, MenusAndTogglesWriteInTheirOwnUndoSteps)
{
    edit ({ "", R"(waveform="saw")" });

    // ticked is the item of the first zone's value or, where that zone has none, of the default.
    // chosen is the ID sent back to the callback, and stored is the string it should put on both
    // zones.
    struct Case
    {
        juce::Button* button;
        juce::StringArray items;
        int ticked, chosen;
        const juce::Identifier& property;
        const char* stored;
        const char* transaction;
    };

    // The second zone is a saw, yet the waveform tick is expected on item 1, Sine, because the
    // first zone decides. Item 5 of the vowels is OH, stored in lower case.
    const Case cases[] {
        { &panel.getGlideModeButton(), { "Off", "Legato", "Always" }, 2, 3, id::glideMode, "always", "Change glide mode" },
        { &panel.getVowelButton(), { "EE", "IH", "EH", "AA", "OH", "OO", "UH" }, 1, 5, id::formantPreset, "oh", "Change vowel" },
        { &panel.getWaveformButton(), { "Sine", "Saw", "Square", "Triangle", "White Noise", "Pluck", "Wavetable", "Harmonic",
                                        "Formant (Vowel)", "FM (6-Operator)" }, 1, 8, id::waveform, "harmonic", "Change waveform" },
    };

    for (const auto& c : cases)
    {
        panel.buttonClicked (c.button);
        EXPECT_EQ (menuTarget, c.button);
        EXPECT_EQ (menuTexts(), c.items);
        EXPECT_EQ (tickedItem(), c.ticked);

        // Dismissed or out of range: nothing.
        const auto before = processor->getPresetTree().createCopy();
        const auto transactions = undoManager.getNumActionsInCurrentTransaction();

        // 0 is what a dismissed menu returns. One past the last item, such as 4 for the three
        // glide modes, has to be ignored as well.
        for (const auto result : { 0, -1, c.items.size() + 1 })
            menuCallback (result);

        EXPECT_TRUE (processor->getPresetTree().isEquivalentTo (before));
        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), transactions);

        // Remembered here because the counter runs on across the cases. Just the waveform decides
        // which rows are visible, so the other two menus must not ask for a new layout.
        const auto changes = layoutChanges;
        menuCallback (c.chosen);

        EXPECT_EQ (undoManager.getCurrentTransactionName(), c.transaction);
        EXPECT_EQ (zone (0)[c.property].toString(), c.stored);
        EXPECT_EQ (zone (1)[c.property].toString(), c.stored);
        EXPECT_TRUE (zone (0)[c.property].isString());
        EXPECT_EQ (layoutChanges > changes, c.property == id::waveform);
    }

    // The waveform change showed the harmonic rows at once and the host re-flowed.
    EXPECT_TRUE (panel.getDrawbars().isVisible());
    EXPECT_EQ (panel.getContentHeight(), 418 + 286);

    // Random phase toggles the shown value, as a bool, in the current step.
    for (const bool expected : { true, false })
    {
        // With nothing stored the phase reads as off, so the first click stores true. The second
        // stores false rather than removing the attribute, which is why the type is checked both
        // times.
        panel.buttonClicked (&panel.getRandomPhaseButton());
        EXPECT_TRUE (zone (1)[id::randomPhase].isBool());
        EXPECT_EQ ((bool) zone (1)[id::randomPhase], expected);
        EXPECT_EQ (panel.getRandomPhaseButton().getSecondaryText(), expected ? "On" : "Off");
    }

    // A waveform change by undo reaches the rows too.
    while (undoManager.getCurrentTransactionName() != "Change waveform")
        ASSERT_TRUE (undoManager.undo());

    // Takes back the waveform choice on both zones: the first loses the attribute and shows the
    // default, Sine, while the second returns to its saw.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (zone (1)[id::waveform].toString(), "saw");
    EXPECT_EQ (panel.getWaveformButton().getSecondaryText(), "Sine");
    EXPECT_FALSE (panel.getDrawbars().isVisible());
    EXPECT_EQ (panel.getContentHeight(), 418);
}

TEST_F (OscillatorPanelFixture, DrawbarsFollowThePartialsAndADragIsOneStep)
{
    // A partial count of 0 still has to give one bar. Partial 3 has a level although its bar isn't
    // visible yet.
    edit ({ R"(waveform="harmonic" numPartials="0" harmonicPartial3Level="0.5")" });

    auto& bars = panel.getDrawbars();
    EXPECT_EQ (bars.numBars, 1);
    EXPECT_FLOAT_EQ (bars.valueReader (0), 1.0f) << "partial 1 defaults to full";

    type (id::numPartials, "4");
    EXPECT_EQ (bars.numBars, 4);
    // The reader counts from 0, so index 1 is partial 2, which defaults to 0, and index 2 is
    // partial 3 with the 0.5 it was loaded with.
    EXPECT_FLOAT_EQ (bars.valueReader (1), 0.0f);
    EXPECT_FLOAT_EQ (bars.valueReader (2), 0.5f);
    EXPECT_FLOAT_EQ (bars.valueReader (99), 0.0f) << "bars past the family read partial 64";

    // Copied once the count is 4, and followed by a step of its own, so that undoing the drag must
    // not take the count back as well.
    const auto before = processor->getPresetTree().createCopy();
    undoManager.beginNewTransaction ("Before");

    {
        qvtest::MouseDriver mouse (panel);
        // The bar area is relative to the drawbars while the mouse works in panel coordinates, so
        // the component's position is added.
        const auto area = bars.getBarArea().toNearestInt() + bars.getPosition();
        // Runs from the top left to the bottom right, so the pointer sinks as it crosses the four
        // bars: the first ends up high and the fourth close to 0.
        mouse.drag ({ area.getX() + 2, area.getY() + 2 }, { area.getRight() - 2, area.getBottom() - 1 });
    }

    EXPECT_EQ (undoManager.getCurrentTransactionName(), "Edit harmonic partials");
    EXPECT_GT ((double) zone()[id::harmonicPartial1Level], 0.5) << "the drag starts high on the first bar";
    EXPECT_TRUE (zone()[id::harmonicPartial4Level].isDouble());
    EXPECT_LT ((double) zone()[id::harmonicPartial4Level], 0.1);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (processor->getPresetTree().isEquivalentTo (before)) << "the whole drag undoes at once";
}

TEST_F (OscillatorPanelFixture, AWavetableFileIsStoredRelativeInsideThePresetFolderAndWarnedAboutWhenEmpty)
{
    edit ({ R"(waveform="wavetable")", R"(waveform="wavetable")" });

    qvtest::TempFolder presetFolder, elsewhere;
    // The expected "Tables/Glass.wav" depends on this folder, as stored paths are relative to it
    // where the file lies inside.
    processor->getFileManager().presetFolder = presetFolder.get();
    const auto inside = presetFolder / "Tables/Glass.wav", outside = elsewhere / "Choir.wav", empty = presetFolder / "Empty.wav";
    inside.getParentDirectory().createDirectory();
    // Four bytes will do for these files: the warning is about a size of 0, so they just have to
    // be non-empty.
    inside.replaceWithText ("RIFF");
    outside.replaceWithText ("RIFF");
    empty.create();

    // warned doesn't mean refused: the path of the empty file is stored as well, and the user is
    // told about it.
    struct Case { juce::File chosen; juce::String stored; bool warned; };

    const Case cases[] {
        { inside, "Tables/Glass.wav", false },
        { outside, outside.getFullPathName(), false },
        { empty, "Empty.wav", true },
    };

    for (const auto& c : cases)
    {
        warnings.clear();
        QVFileChooser::Request asked;
        // Answers the file dialog for as long as it is in scope, so no window opens, and keeps the
        // request for the title and filter checks.
        const QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& r) { asked = r; return c.chosen; });
        panel.buttonClicked (&panel.getWavetableButton());

        EXPECT_EQ (asked.title, "Select a wavetable WAV file...");
        EXPECT_EQ (asked.filter, "*.wav");
        EXPECT_EQ (zone (0)[id::wavetableFile].toString(), c.stored);
        EXPECT_EQ (zone (1)[id::wavetableFile].toString(), c.stored);
        EXPECT_EQ (undoManager.getCurrentTransactionName(), "Set wavetable file");
        EXPECT_EQ (panel.getWavetableButton().getSecondaryText(), c.chosen.getFileName());
        ASSERT_EQ (warnings.size(), c.warned ? 1 : 0);

        if (c.warned)
        {
            EXPECT_TRUE (warnings[0].startsWith ("That wavetable file is empty: Empty.wav is 0 bytes, so it cannot be loaded")) << warnings[0];
        }
    }

    // Cancelling changes nothing.
    const QVFileChooser::ScopedAnswerer cancel ([] (const QVFileChooser::Request&) { return juce::File(); });
    // The empty File stands for a cancelled dialog, so the path from the last table row stays.
    panel.buttonClicked (&panel.getWavetableButton());
    EXPECT_EQ (zone (0)[id::wavetableFile].toString(), "Empty.wav");
}

TEST_F (OscillatorPanelFixture, ADX7VoiceChosenFromTheFileBecomesEveryZonesFmSetUp)
{
    edit ({ R"(waveform="fm" fmFeedback="0.3")", R"(waveform="sine")" });

    qvtest::TempFolder folder;
    std::vector<qvtest::PackedVoice> voices (32);
    // The first voice gets a name and a fixed operator 1 at 1/50, which should arrive on the zones
    // as 31.6228. The other 31 stay at their defaults.
    voices[0].setName ("BRIGHT").setOperator (1, 99, true, 1, 50);
    auto twoBanks = qvtest::makeBank (voices);
    const auto second = qvtest::makeBank (voices);
    twoBanks.insert (twoBanks.end(), second.begin(), second.end());
    auto damaged = qvtest::makeBank (voices);
    // Flips one bit in the checksum byte, the last but one of the message.
    damaged[4102] ^= 0x40;

    const auto write = [&folder] (const char* name, const std::vector<juce::uint8>& bytes)
    {
        const auto file = folder / name;
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    };

    const auto good = write ("Two.syx", twoBanks);
    // Several ways to yield no voices: a wrong checksum, a file one byte short of the 4104 of a
    // message, one that doesn't exist and, added below, one of 0 bytes.
    std::vector<std::pair<juce::File, juce::String>> unreadable {
        { write ("Damaged.syx", damaged), "Damaged.syx" },
        { write ("Short.syx", std::vector<juce::uint8> (4103, 0xF0)), "Short.syx" },
        { folder / "Missing.syx", "Missing.syx" },
    };
    folder.get().getChildFile ("Empty.syx").create();
    unreadable.push_back ({ folder / "Empty.syx", "Empty.syx" });

    juce::File chosen;
    QVFileChooser::Request asked;
    // chosen is captured by reference, so setting it before a click decides the file for that
    // click.
    const QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& r) { asked = r; return chosen; });
    const auto before = processor->getPresetTree().createCopy();

    for (const auto& [file, name] : unreadable)
    {
        warnings.clear();
        // Emptied for each file, so that a callback found afterwards would have to come from this
        // click.
        menuCallback = nullptr;
        chosen = file;
        panel.buttonClicked (&panel.getDX7Button());

        ASSERT_EQ (warnings.size(), 1) << name;
        EXPECT_TRUE (warnings[0].startsWith ("Couldn't read that file: No valid 32-voice DX7 bank was found in " + name + ".")) << warnings[0];
        EXPECT_EQ (menuCallback, nullptr);
    }

    EXPECT_EQ (asked.title, "Select a DX7 sysex bank...");
    EXPECT_EQ (asked.filter, "*.syx");
    EXPECT_TRUE (processor->getPresetTree().isEquivalentTo (before));

    chosen = good;
    warnings.clear();
    panel.buttonClicked (&panel.getDX7Button());
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_EQ (menuTarget, &panel.getDX7Button());
    const auto items = menuTexts();
    ASSERT_EQ (items.size(), 64);
    EXPECT_EQ (items[0], "BRIGHT");
    // A name used before gets its position appended: item 2 is the first INIT VOICE and stays
    // plain, item 3 is the second, and item 33 repeats BRIGHT from the first bank.
    EXPECT_EQ (items[1], "INIT VOICE");
    EXPECT_EQ (items[2], "INIT VOICE (3)");
    EXPECT_EQ (items[32], "BRIGHT (33)");
    EXPECT_EQ (tickedItem(), 0);

    // 0 is a dismissed menu, and 65 is one past the 64 voices.
    menuCallback (0);
    menuCallback (65);
    EXPECT_TRUE (processor->getPresetTree().isEquivalentTo (before));

    // Item 33 is the first voice of the second bank, so the numbering has to run on across banks.
    menuCallback (33);
    EXPECT_EQ (undoManager.getCurrentTransactionName(), "Import DX7 patch");

    for (int z = 0; z < 2; ++z)
    {
        EXPECT_EQ (zone (z)[id::waveform].toString(), "fm6op");
        EXPECT_EQ ((double) zone (z)[id::fmOp1FixedFreq], 31.6228);
        EXPECT_FALSE (zone (z).hasProperty (id::fmFeedback));
    }

    EXPECT_EQ (panel.getWaveformButton().getSecondaryText(), "FM (6-Operator)");
    EXPECT_TRUE (row (id::fmAlgorithm).isVisible());
    EXPECT_FALSE (row (id::attack).isVisible());
    EXPECT_EQ (row (id::fmFeedback).getValueSource(), 3) << "the earlier feedback is gone";

    // One undo restores both zones, the removed feedback included. "fm" and "fm6op" share a shown
    // name, so the button text can't tell them apart; the tree comparison and the second zone's
    // sine can.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (processor->getPresetTree().isEquivalentTo (before));
    EXPECT_EQ (panel.getWaveformButton().getSecondaryText(), "FM (6-Operator)") << "the first zone is \"fm\" again";
    EXPECT_EQ (zone (1)[id::waveform].toString(), "sine");
}

TEST_F (OscillatorPanelFixture, SnapshotShowsUpperCasedTitlesAndTheDrawbarsAtTheirLevels)
{
    edit ({ R"(waveform="harmonic" numPartials="4" harmonicPartial2Level="0.5" harmonicPartial4Level="0.25")" });
    // Sized to its content, so that the image holds the sections down to the last.
    panel.setSize (280, panel.getContentHeight());
    const auto image = qvtest::snapshot (panel, "editor-oscillator-details-harmonic");

    // Each title as the panel should draw it: upper-cased, in the section-title colour.
    ASSERT_EQ (panel.getHeaders().size(), 4u);

    for (const auto& header : panel.getHeaders())
    {
        // The reference title is painted on a transparent ground, so that its alpha tells glyph
        // pixels from background in the comparison below.
        const auto expected = qvtest::paintImage (header.bounds.getWidth(), header.bounds.getHeight(), "editor-oscillator-title",
                                                  [&] (juce::Graphics& g)
                                                  {
                                                      g.fillAll (juce::Colours::transparentBlack);
                                                      g.setFont (makeEditorFont (10.0f));
                                                      g.setColour (look.getTheme().colours[10]);
                                                      g.drawText (header.title.toUpperCase(), header.bounds.withZeroOrigin(),
                                                                  juce::Justification::centredLeft, true);
                                                  });

        const auto painted = image.getClippedImage (header.bounds);
        int differing = 0;

        // Nearly solid glyph pixels, those with an alpha above 200, are compared. Softer edge
        // pixels blend with what lies beneath, which differs between the reference and the panel.
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                if (expected.getPixelAt (x, y).getAlpha() > 200 && ! qvtest::nearlyEqual (painted.getPixelAt (x, y), expected.getPixelAt (x, y), 8))
                    ++differing;

        // Guards against an empty comparison: if the reference had no solid pixels, differing
        // would be 0 whatever the panel had painted.
        EXPECT_TRUE (qvtest::containsColourNear (image, look.getTheme().colours[10], header.bounds, 8)) << header.title;
        EXPECT_EQ (differing, 0) << header.title;
    }

    // Bar 1 full, bar 2 half, bar 3 empty, bar 4 a quarter: the fill reaches the level's
    // height above the bars' bottom and no further.
    const auto& bars = panel.getDrawbars();
    const auto area = bars.getBarArea() + bars.getPosition().toFloat();
    const auto background = juce::Colour (0xff0f0f1e);
    const float levels[] { 1.0f, 0.5f, 0.0f, 0.25f };

    for (int i = 0; i < 4; ++i)
    {
        // The middle of bar i: for the second bar, i = 1, that is 1.5 / 4 = 0.375 of the width.
        const auto x = juce::roundToInt (area.getX() + area.getWidth() * ((float) i + 0.5f) / 4.0f);
        // y grows downwards, so a level of 0.25 puts the top of the fill a quarter of the height
        // above the bottom.
        const auto filledTop = area.getBottom() - levels[i] * area.getHeight();

        // Probing 4 pixels to either side of the edge leaves room for rounding. A bar at 0 has no
        // fill to probe, and above a full one there is no empty part of the bar area.
        if (levels[i] > 0.0f)
        {
            EXPECT_FALSE (qvtest::nearlyEqual (image.getPixelAt (x, juce::roundToInt (filledTop) + 4), background, 4)) << "bar " << i;
        }

        if (levels[i] < 1.0f)
        {
            EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (x, juce::roundToInt (filledTop) - 4), background, 4)) << "bar " << i;
        }
    }
}

TEST_F (OscillatorPanelFixture, TheWaveformAndVoiceMenusOpenOnTheDesktop)
{
    // An FM waveform is needed here, because the DX7 button is hidden for the others and the mouse
    // has to hit it.
    edit ({ R"(waveform="fm6op")" });
    // Replaces the fixture's recording hook, so that the clicks below open real popup menus.
    panel.showMenu = realShowMenu;

    qvtest::TempFolder folder;
    const auto bank = qvtest::makeBank ({ qvtest::PackedVoice() });
    const auto file = folder / "Bank.syx";
    file.replaceWithData (bank.data(), bank.size());
    const QVFileChooser::ScopedAnswerer answerer ([&file] (const QVFileChooser::Request&) { return file; });

    qvtest::MouseDriver mouse (panel);

    for (auto* button : { &panel.getWaveformButton(), &panel.getDX7Button() })
    {
        mouse.click (button->getBounds().getCentre());
        // An open menu counts as a modal component, so the message loop is run until one turns up.
        EXPECT_TRUE (qvtest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }))
            << button->getMainText();
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << button->getMainText();
        // Waits until the menu is gone; otherwise the next pass could take the old one for its
        // own.
        qvtest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }

    EXPECT_EQ (zone()[id::waveform].toString(), "fm6op") << "a dismissed menu changes nothing";
}

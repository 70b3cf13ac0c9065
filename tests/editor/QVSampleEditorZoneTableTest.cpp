/*
 * Checks the zone table of the sample editor: the text a cell shows, what a cell edit writes, what
 * the rows paint, and the labels derived from file paths. The first test passes small hand-built
 * trees straight to getSampleListCellText, with no component involved. The others share a fixture
 * with a real processor and a zone list showing one group of five sample zones. Edits go in
 * through startCellEdit, the editor's text and finishCellEdit; the results are then read back from
 * the zones' properties and from the undo history.
 */
#include "editor/QVSampleEditorSampleListBox.h"

#include "QVMessagePump.h"
#include "editor/QVEditorFonts.h"
#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleListCellText.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Spelled as UTF-8 bytes and read through CharPointer_UTF8, because juce::String expects plain
    // ASCII from an ordinary char literal. The trailing space belongs to the prefix, so startsWith
    // (waveDash) checks it too.
    const juce::String waveDash (juce::CharPointer_UTF8 ("\xe3\x80\x9c "));

    // preset > groups > group > zone, each level with the given attributes; the zone is the
    // root's only leaf. (Children do not keep their parents alive: callers hold the root.)
    juce::ValueTree leafOf (juce::ValueTree tree)
    {
        // Follows the first child at each level, which is enough for the single chain makeChain
        // builds; a tree without children is returned as it is.
        while (tree.getNumChildren() > 0)
            tree = tree.getChild (0);

        return tree;
    }

    // Returns the root, because it is what keeps the chain alive. A caller that kept just the leaf
    // would lose the parents from which values are inherited.
    juce::ValueTree makeChain (const juce::NamedValueSet& groupsValues, const juce::NamedValueSet& groupValues,
                               const juce::Identifier& zoneType, const juce::NamedValueSet& zoneValues)
    {
        juce::ValueTree preset ("Quorvantelisk"), groups (id::groups), group (id::group), zone (zoneType);
        preset.appendChild (groups, nullptr);
        groups.appendChild (group, nullptr);
        group.appendChild (zone, nullptr);

        // The pairs hold handles to the same nodes and pointers to the value sets, so neither
        // trees nor sets are duplicated. Elements of an initializer list are const, hence the
        // extra ValueTree made from `tree`: a non-const handle on the same node, through which
        // setProperty may be called.
        for (const auto& [tree, values] : { std::pair (groups, &groupsValues), std::pair (group, &groupValues), std::pair (zone, &zoneValues) })
            for (const auto& value : *values)
                juce::ValueTree (tree).setProperty (value.name, value.value, nullptr);

        return preset;
    }
}

// Column numbers run from 1 to 7: name, root, low note, high note, low velocity, high velocity,
// volume. Note names put 60 at C3, so the octave is note / 12 - 2: 36 gives C1, 0 gives C-2 and
// 127 gives G8.
TEST (ZoneTableCellText, ShowsOwnOrInheritedValuesAsTheTableDoes)
{
    struct Case
    {
        const char* what;
        // Attributes for the two levels above the zone; an empty set leaves that level bare.
        juce::NamedValueSet groups, group;
        juce::Identifier type;
        juce::NamedValueSet zone;
        int column, row;
        juce::String text;
        // In columns 2 to 7 this is true when the zone lacks the attribute itself, whether a
        // parent or a built-in default supplies the text. Column 1 expects false even for the
        // group's waveform or the numbered fallback name.
        bool inherited;
    };

    // Out-of-range notes are clamped for display: 200 shows as 127 (G8) and -5 as 0 (C-2). A
    // volume without a unit is a gain factor, so 0.5 becomes 20 * log10 (0.5), about -6.0 dB. The
    // group's -12dB must not show up in the zone's volume cell, which falls back to 0.0 dB.
    const Case cases[] {
        { "path as stored", {}, {}, id::sample, { { id::path, "Samples/A 1.wav" } }, 1, 0, "Samples/A 1.wav", false },
        { "no path: row counted from 0", {}, {}, id::sample, {}, 1, 2, "Sample 2", false },
        { "group's waveform", {}, { { id::waveform, "saw" } }, id::oscillator, {}, 1, 0, waveDash + "Saw", false },
        { "root from the group", {}, { { id::rootNote, 60 } }, id::sample, {}, 2, 0, "C3", true },
        { "root from nobody", {}, {}, id::sample, {}, 2, 0, "C2", true },
        { "root clamped high", {}, {}, id::sample, { { id::rootNote, 200 } }, 2, 0, "G8", false },
        { "root clamped low", {}, {}, id::sample, { { id::rootNote, -5 } }, 2, 0, "C-2", false },
        { "low from all groups", { { id::loNote, 36 } }, {}, id::sample, {}, 3, 0, "C1", true },
        { "high default", {}, {}, id::sample, {}, 4, 0, "G8", true },
        { "vel lo default", {}, {}, id::sample, {}, 5, 0, "1", true },
        { "vel hi own", {}, {}, id::sample, { { id::hiVel, 100 } }, 6, 0, "100", false },
        { "volume never inherited", {}, { { id::volume, "-12dB" } }, id::sample, {}, 7, 0, "0.0 dB", true },
        { "volume in dB", {}, {}, id::sample, { { id::volume, "-6dB" } }, 7, 0, "-6.0 dB", false },
        { "volume as a factor", {}, {}, id::sample, { { id::volume, "0.5" } }, 7, 0, "-6.0 dB", false },
        { "unknown column", {}, {}, id::sample, { { id::volume, "0.5" } }, 8, 0, "", false },
    };

    for (const auto& c : cases)
    {
        const auto preset = makeChain (c.groups, c.group, c.type, c.zone);
        const auto zone = leafOf (preset);
        // Seeded with the opposite of the expected answer, so a call that forgets to set the flag
        // fails; this also covers the unknown column.
        bool inherited = ! c.inherited;
        EXPECT_EQ (getSampleListCellText (zone, c.column, c.row, inherited), c.text) << c.what;
        EXPECT_EQ (inherited, c.inherited) << c.what;
    }

    // An attribute only on the preset's root is never inherited.
    auto preset = makeChain ({}, {}, id::sample, {});
    // Note 70 would read A#3 if the lookup went on past `groups` up to the root; the expected C2
    // is the default, 48.
    preset.setProperty (id::rootNote, 70, nullptr);
    const auto zone = leafOf (preset);
    bool inherited = false;
    EXPECT_EQ (getSampleListCellText (zone, 2, 0, inherited), "C2");
}

namespace
{
    // Five sample zones in one selected group, shown as a table. Their root notes 40 to 44 tell
    // the rows apart, and the low velocity of 10 gives the tests a known value that must survive a
    // rejected edit.
    struct ZoneTableFixture : ::testing::Test
    {
        ZoneTableFixture()
        {
            groups().removeAllChildren (nullptr);
            juce::ValueTree group (id::group);

            for (int i = 0; i < 5; ++i)
                group.appendChild (juce::ValueTree (id::sample, { { id::rootNote, 40 + i }, { id::loVel, 10 } }), nullptr);

            groups().appendChild (group, nullptr);
            zoneList.attachToGroups();
            zoneList.setBounds (0, 0, 836, 714);
            // Calls the switch's callback directly, as if the user had picked its second entry.
            zoneList.getMenuBar().getViewSwitch().onSelectionChanged (1);   // list mode
            zoneList.setSelectedGroups ({ 0 });
            // Tests read canUndo() as the sign that something was written, so each starts with an
            // empty history.
            undo().clearUndoHistory();
        }

        ~ZoneTableFixture() override
        {
            // The destructor body runs before the members are destroyed, so posted work is handled
            // while the zone list and the modal manager still exist.
            qvtest::dispatchPosted();   // the closed cell editors go
        }

        juce::ValueTree& groups()  { return processor.getInstrument().groupsTree; }
        juce::UndoManager& undo()  { return processor.getUndoManager(); }
        // Looks the row up anew on each call, so it follows rows being added or removed. The
        // returned handle shares its node with the preset: setting a property through it changes
        // the real zone.
        juce::ValueTree zone (int row) { return zoneList.getZones()[row]; }

        // Types the text into the cell and ends the edit.
        void edit (int row, int column, const juce::String& text, bool commit = true)
        {
            // Takes the same three steps as a user: open, type, then commit or cancel.
            zoneList.startCellEdit (row, column);
            // A failed ASSERT in a helper leaves just the helper, not the calling test; here it
            // keeps the next line from using a null editor.
            ASSERT_NE (zoneList.getCellEditor(), nullptr);
            zoneList.getCellEditor()->setText (text, false);
            zoneList.finishCellEdit (commit);
            // Whether committed or cancelled, the edit must leave no editor behind and reset the
            // editing row to -1.
            EXPECT_EQ (zoneList.getCellEditor(), nullptr);
            EXPECT_EQ (zoneList.getEditingRow(), -1);
        }

        // Order matters: the lists are built from the processor and the manager, and the zone list
        // also from the group list. Members are constructed in this order and destroyed in
        // reverse, so what the lists use outlives them.
        QVAudioProcessor processor;
        QVModalManager manager;
        QVSampleEditorGroupListBox groupList { manager, processor.getInstrument(), processor.getUndoManager() };
        QVSampleEditorSampleListBox zoneList { manager, processor.getFormatManager(), processor.getSampler(),
                                               processor.getInstrument(), processor.getWaveCache(), processor.getUndoManager(),
                                               processor.getFileManager(), processor.getKeyboardState(), groupList };
    };
}

TEST_F (ZoneTableFixture, TableHasSevenFixedColumnsAndItsRowGeometry)
{
    auto& header = zoneList.getTable().getHeader();
    // Passing true counts visible columns only, so a hidden column would fail this too.
    ASSERT_EQ (header.getNumColumns (true), 7);
    EXPECT_EQ (zoneList.getTable().getRowHeight(), 26);
    EXPECT_EQ (header.getHeight(), 28);
    EXPECT_TRUE (header.isStretchToFitActive());
    EXPECT_EQ (header.getColumnName (5), "Vel lo");
}

// The cases run one after another on row 1, which is not selected, so each edit concerns that row
// alone.
TEST_F (ZoneTableFixture, CellTextsAreValidatedAndLimitedBeforeTheyAreWritten)
{
    struct Case
    {
        int column;
        const char* typed;
        juce::Identifier property;
        juce::var stored;   // void: nothing written, no transaction
    };

    // Notes are typed as names or numbers, with spaces around them ignored: F#2 is (2 + 2) * 12 +
    // 6 = 54. Numbers out of range are limited, notes to 0..127, velocities to 1..127 and volumes
    // to -100..12 dB, while text that does not parse as a whole is refused: 127a does not become
    // 127. Volumes are stored as text with two decimals and the unit, which may be typed in either
    // case.
    const Case cases[] {
        { 2, "C3", id::rootNote, 60 },
        { 2, "200", id::rootNote, 127 },
        { 2, "-5", id::rootNote, 0 },
        { 3, " F#2 ", id::loNote, 54 },
        { 4, "H9", id::hiNote, {} },
        { 5, "0", id::loVel, 1 },
        { 6, "300", id::hiVel, 127 },
        { 5, "127a", id::loVel, {} },
        { 5, "", id::loVel, {} },
        { 7, "-6 dB", id::volume, "-6.00dB" },
        { 7, "20", id::volume, "12.00dB" },
        { 7, "-150", id::volume, "-100.00dB" },
        { 7, "-3DB", id::volume, "-3.00dB" },
        { 7, "loud", id::volume, {} },
    };

    for (const auto& c : cases)
    {
        auto target = zone (1);
        // Read again for each case because earlier cases have changed the zone: by the time 127a
        // is typed, the low velocity is 1 from the case before, no longer 10.
        const auto before = target.getProperty (c.property);
        // Makes canUndo() and the description below speak for this edit alone.
        undo().clearUndoHistory();

        edit (1, c.column, c.typed);

        if (c.stored.isVoid())
        {
            EXPECT_EQ (target.getProperty (c.property), before) << c.typed;
            EXPECT_FALSE (undo().canUndo()) << c.typed;
            continue;
        }

        EXPECT_EQ (target.getProperty (c.property), c.stored) << c.typed;
        // juce::var compares across types, so the number 60 would equal the text "60". Notes and
        // velocities must be stored as numbers and volumes as text, which needs this separate
        // check.
        EXPECT_EQ (target.getProperty (c.property).isString(), c.stored.isString()) << c.typed;
        EXPECT_EQ (undo().getUndoDescription(), "Edit zones") << c.typed;
        EXPECT_EQ ((int) zone (0).getProperty (id::rootNote), 40) << "an unselected row writes only itself";
    }
}

TEST_F (ZoneTableFixture, AnEditOfASelectedRowWritesTheWholeSelectionInOneStep)
{
    juce::SparseSet<int> rows;
    // Ranges exclude their end, so these two select rows 1, 2 and 4 and leave row 3 as an
    // unselected gap between them.
    rows.addRange ({ 1, 3 });
    rows.addRange ({ 4, 5 });
    zoneList.getTable().setSelectedRows (rows);

    edit (3, 6, "90");
    EXPECT_EQ (zone (3).getProperty (id::hiVel), juce::var (90));

    for (const auto row : { 1, 2, 4 })
        EXPECT_FALSE (zone (row).hasProperty (id::hiVel)) << "row 3 is not selected: it alone is written";

    // Drops the edit of row 3, so that the undo below can take back nothing but the edit of the
    // selection.
    undo().clearUndoHistory();
    edit (2, 6, "100");

    for (const auto row : { 1, 2, 4 })
        EXPECT_EQ (zone (row).getProperty (id::hiVel), juce::var (100));

    EXPECT_EQ (zone (3).getProperty (id::hiVel), juce::var (90));
    EXPECT_EQ (undo().getUndoDescription(), "Edit zones");
    ASSERT_TRUE (undo().undo());
    // One undo empties the history, so the three rows were written in a single transaction.
    EXPECT_FALSE (undo().canUndo()) << "one step";

    // Undo must remove the attribute again, not leave a default in its place, or the zones would
    // stop inheriting it.
    for (const auto row : { 1, 2, 4 })
        EXPECT_FALSE (zone (row).hasProperty (id::hiVel));
}

TEST_F (ZoneTableFixture, OnlyValueCellsOfExistingRowsOpenAnEditorAndEscapeWritesNothing)
{
    // The name column, the row after the last (rows are 0 to 4), a negative row and a column past
    // the seventh.
    for (const auto& [row, column] : { std::pair (0, 1), std::pair (5, 2), std::pair (-1, 3), std::pair (0, 8) })
    {
        zoneList.startCellEdit (row, column);
        EXPECT_EQ (zoneList.getCellEditor(), nullptr) << row << ", " << column;
    }

    // C5 is a valid note, so it is the cancelled edit alone that keeps it from being written.
    edit (0, 2, "C5", false);
    EXPECT_EQ ((int) zone (0).getProperty (id::rootNote), 40);
    EXPECT_FALSE (undo().canUndo());

    // The editor starts with the cell's text (the volume without its unit) and covers it.
    zone (0).setProperty (id::volume, "-6dB", nullptr);
    zoneList.startCellEdit (0, 7);
    ASSERT_NE (zoneList.getCellEditor(), nullptr);
    EXPECT_EQ (zoneList.getCellEditor()->getText(), "-6.0");
    EXPECT_EQ (zoneList.getCellEditor()->getBounds(), zoneList.getTable().getCellPosition (7, 0, true));

    zoneList.finishCellEdit (false);

    // A row that vanished while it was edited is not written.
    zoneList.startCellEdit (4, 5);
    ASSERT_NE (zoneList.getCellEditor(), nullptr);
    // 99 is a valid velocity, so nothing but the missing row can stop the commit.
    zoneList.getCellEditor()->setText ("99", false);
    // Removing the first zone moves the others up: rows 0 to 3 remain and the edited row 4 is
    // gone. The removal bypasses the undo manager, so canUndo() below can only report a write by
    // the edit.
    groups().getChild (0).removeChild (0, nullptr);
    ASSERT_EQ (zoneList.getNumRows(), 4);
    zoneList.finishCellEdit (true);
    EXPECT_FALSE (undo().canUndo());

    // Looks at the remaining zones as well, in case the value landed on a neighbour.
    for (const auto& z : zoneList.getZones())
        EXPECT_EQ ((int) z.getProperty (id::loVel), 10);
}

TEST_F (ZoneTableFixture, RowsPaintTheKindSquareAndDimInheritedValues)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    zoneList.setLookAndFeel (&look);
    // Becomes row 5, after the five samples.
    groups().getChild (0).appendChild (juce::ValueTree (id::oscillator), nullptr);
    zoneList.getTable().selectRow (0);

    const auto theme = QVEditorTheme::dark();
    const auto image = qvtest::snapshot (zoneList.getTable(), "editor-zone-table");
    // Header height plus whole rows: row 1 starts at 28 + 26 = 54 and row 5 at 28 + 5 * 26 = 158.
    const auto rowTop = [] (int row) { return 28 + row * 26; };

    // At x = 4 the pixel lies left of the kind square, so it shows the row's background; x = 14
    // further down falls inside the square.
    EXPECT_EQ (qvtest::argbAt (image, 4, rowTop (0) + 2), theme.colours[15].getARGB());   // selected
    EXPECT_EQ (qvtest::argbAt (image, 4, rowTop (1) + 2), theme.colours[1].getARGB());    // odd row
    EXPECT_EQ (qvtest::argbAt (image, 4, rowTop (2) + 2), theme.colours[0].getARGB());    // even row
    EXPECT_EQ (qvtest::argbAt (image, 14, rowTop (1) + 12), theme.colours[19].getARGB()); // sample square
    EXPECT_EQ (qvtest::argbAt (image, 14, rowTop (5) + 12), theme.colours[22].getARGB()); // oscillator square

    // Row 1's low note is inherited (muted text); its root is its own (primary text).
    const auto cell = [&] (int column, int row) { return zoneList.getTable().getCellPosition (column, row, true); };
    EXPECT_TRUE (qvtest::containsColourNear (image, theme.colours[11], cell (3, 1), 8));
    EXPECT_TRUE (qvtest::containsColourNear (image, theme.colours[9], cell (2, 1), 8));
    // Without this, a cell drawn in both colours would still pass the two checks above.
    EXPECT_FALSE (qvtest::containsColourNear (image, theme.colours[9], cell (3, 1), 8));
    // `look` is a local and goes before the fixture's zone list, which must not keep pointing at
    // it.
    zoneList.setLookAndFeel (nullptr);
}

TEST_F (ZoneTableFixture, TheOscillatorRowsWaveDashIsDrawnNotAnEmptyBox)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    zoneList.setLookAndFeel (&look);

    // Row 5 an oscillator ("<wave dash> Saw"); row 4 a sample whose name is the same text
    // with a private-use character that no face has, which comes out as the empty box.
    groups().getChild (0).appendChild (juce::ValueTree (id::oscillator, { { id::waveform, "saw" } }), nullptr);
    bool inherited = false;
    const auto oscillatorText = getSampleListCellText (zone (5), 1, 5, inherited);
    ASSERT_TRUE (oscillatorText.startsWith (waveDash));
    // A sample's path is shown as stored, so row 4 draws this text. From the second character on
    // it equals row 5's, which leaves the first glyph as the one difference between the two cells.
    zone (4).setProperty (id::path, juce::String::charToString (0xe000) + oscillatorText.substring (1), nullptr);

    const auto image = qvtest::snapshot (zoneList.getTable(), "editor-zone-table-wave-dash");
    const auto dashCell = zoneList.getTable().getCellPosition (1, 5, true);
    const auto boxCell = zoneList.getTable().getCellPosition (1, 4, true);
    const auto dashWidth = juce::roundToInt (std::ceil (makeEditorTextFont (false, 12.0f).getStringWidthFloat (waveDash.substring (0, 1))));
    // Guards the comparison: with a width near zero the loop would look at hardly any pixels.
    ASSERT_GT (dashWidth, 4);

    // Pixels of the first glyph (the text starts 24 pixels in) where the two cells differ;
    // odd and even rows' backgrounds are too close to count.
    int differing = 0;

    for (int y = 0; y < dashCell.getHeight(); ++y)
        for (int x = 24; x < 24 + dashWidth; ++x)
            if (std::abs (image.getPixelAt (dashCell.getX() + x, dashCell.getY() + y).getBrightness()
                          - image.getPixelAt (boxCell.getX() + x, boxCell.getY() + y).getBrightness()) > 0.25f)
                ++differing;

    // If the font had no wave dash, both rows would draw the same box and the count would stay
    // near zero.
    EXPECT_GT (differing, 10);
    zoneList.setLookAndFeel (nullptr);
}

TEST_F (ZoneTableFixture, MapLabelsAreTheFileNamesWithoutTheirExtension)
{
    // Only the last extension goes, so Piano.v2.flac keeps its .v2, and a trailing slash is
    // ignored, so the last folder's name is used.
    const std::pair<const char*, const char*> cases[] {
        { "Samples/Piano C3.wav", "Piano C3" },
        { "Piano.v2.flac", "Piano.v2" },
        { "/abs/dir/Kick", "Kick" },
        { "Samples/sub/", "sub" },
        { "a/../b.aif", "b" },
    };

    for (const auto& [path, label] : cases)
    {
        zone (0).setProperty (id::path, path, nullptr);
        EXPECT_EQ (zoneList.getZoneLabel (0).label, label) << path;
    }
}

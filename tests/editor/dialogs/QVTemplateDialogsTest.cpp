/*
 * Tests the dialog that picks the sections of a preset to keep as a template, and the one that
 * renames, duplicates and deletes stored templates. The first only reports through its callback,
 * which SaveResult records. The second works on real files in the templates directory, so tests
 * put files there with saveTemplateFile before they open it. The tests share that directory, and
 * the fixture clears it before and after each one. Clicks and text changes arrive through the
 * message loop, so dispatchPosted has to run before their effect is checked.
 */
#include "editor/dialogs/QVManageTemplatesModal.h"
#include "editor/dialogs/QVSaveAsTemplateModal.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Holds what the last callback passed. The count tells a callback that never came from one
    // that reported false, and shows a second call that should not happen.
    struct SaveResult
    {
        int calls = 0;
        bool saved = false;
        juce::String name;
        juce::StringArray sections;
    };

    std::shared_ptr<QVSaveAsTemplateModal> makeSaveDialog (const juce::ValueTree& preset, const juce::ValueTree& group, SaveResult& result)
    {
        // The callback keeps a reference to result, so result has to outlive any call the dialog
        // can still make.
        return std::make_shared<QVSaveAsTemplateModal> (preset, group, [&result] (bool saved, juce::String name, juce::StringArray sections)
        {
            ++result.calls;
            result.saved = saved;
            result.name = name;
            result.sections = sections;
        });
    }

    // The least that gives a preset a section with content: an effects node with one effect in it.
    juce::ValueTree presetWithEffect()
    {
        juce::ValueTree preset (id::Quorvantelisk), effects (id::effects);
        effects.appendChild (juce::ValueTree (id::effect), nullptr);
        preset.appendChild (effects, nullptr);
        return preset;
    }

    struct TemplateDialogs : ::testing::Test
    {
        // Clears the directory at the start as well, since files left by a run that broke off
        // would change the row counts.
        TemplateDialogs()   { getTemplatesDirectory().deleteRecursively(); }
        ~TemplateDialogs() override
        {
            dialogs.manager.closeAllModals();
            getTemplatesDirectory().deleteRecursively();
        }

        juce::String topMessage()
        {
            if (auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal()))
                return message->getMessageLabel().getText();

            // A visible marker instead of an empty text, so that a missing message box is plain in
            // the output of a failed comparison.
            return "<no message>";
        }

        void answerTextPrompt (const juce::String& text)
        {
            auto* prompt = dynamic_cast<QVSimpleTextboxModal*> (dialogs.manager.getTopModal());
            ASSERT_NE (prompt, nullptr);
            prompt->getTextField().setText (text);
            prompt->getOkButton().triggerClick();
            qvtest::dispatchPosted();
        }

        juce::File templateFile (const juce::String& name)  { return getTemplatesDirectory().getChildFile (name + ".qvtemplate"); }

        qvtest::LookedDialogManager dialogs { 1024, 768 };
    };
}

TEST_F (TemplateDialogs, SaveOffersOnlySectionsWithContentAndNeedsANameAndOne)
{
    // Nothing in the preset: nothing to choose, so Save never comes on.
    {
        SaveResult result;
        auto dialog = makeSaveDialog (juce::ValueTree (id::Quorvantelisk), {}, result);
        dialogs.manager.showModal (dialog, 420, QVSaveAsTemplateModal::getPreferredHeight(), true);
        EXPECT_EQ (dialog->getHeight(), 360);
        ASSERT_EQ (dialog->getNumSectionToggles(), 9);

        for (int i = 0; i < 9; ++i)
        {
            EXPECT_FALSE (dialog->getSectionToggle (i).getToggleState()) << i;
            EXPECT_FALSE (dialog->getSectionToggle (i).isEnabled()) << i;
        }

        // The second argument makes the editor announce the change, as typing would.
        dialog->getNameEditor().setText ("Name", true);
        qvtest::dispatchPosted();
        EXPECT_FALSE (dialog->getSaveButton().isEnabled());
        // Return must not get past the disabled button: the name is filled in, but no section is
        // chosen.
        dialog->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        qvtest::dispatchPosted();
        EXPECT_EQ (result.calls, 0);

        dialog->getCancelButton().triggerClick();
        qvtest::dispatchPosted();
        // Cancel reports too, exactly once, with saved false and an empty name.
        EXPECT_EQ (result.calls, 1);
        EXPECT_FALSE (result.saved);
        EXPECT_TRUE (result.name.isEmpty());
        EXPECT_TRUE (dialog->isClosed());
    }

    // Content is placed so that section 0 has none, section 1 has the preset's effect and section
    // 8 has the group's effect.
    juce::ValueTree preset (id::Quorvantelisk), ui (id::ui), effects (id::effects), group (id::group), groupEffects (id::effects);
    ui.appendChild (juce::ValueTree (id::keyboard), nullptr);   // the keyboard alone is no content
    effects.appendChild (juce::ValueTree (id::effect), nullptr);
    preset.appendChild (ui, nullptr);
    preset.appendChild (effects, nullptr);
    group.setProperty (id::name, "Lead", nullptr);
    groupEffects.appendChild (juce::ValueTree (id::effect), nullptr);
    group.appendChild (groupEffects, nullptr);

    SaveResult result;
    auto dialog = makeSaveDialog (preset, group, result);
    dialogs.manager.showModal (dialog, 420, 360, true);

    EXPECT_EQ (dialog->getSectionNames(), getTemplateSectionNames());
    EXPECT_EQ (dialog->getSectionToggle (0).getButtonText(), "UI Controls");
    EXPECT_FALSE (dialog->getSectionToggle (0).isEnabled());
    EXPECT_TRUE (dialog->getSectionToggle (1).getToggleState());
    EXPECT_EQ (dialog->getSectionToggle (8).getButtonText(), "Group Effects (from \"Lead\")");
    EXPECT_TRUE (dialog->getSectionToggle (8).getToggleState());
    // Two sections are already on, so the missing name alone keeps Save off.
    EXPECT_FALSE (dialog->getSaveButton().isEnabled());

    // The editor tells of a change on the message loop.
    dialog->getNameEditor().setText ("   ", true);
    qvtest::dispatchPosted();
    // A name of spaces only counts as no name.
    EXPECT_FALSE (dialog->getSaveButton().isEnabled());
    dialog->getNameEditor().setText ("  Pads  ", true);
    qvtest::dispatchPosted();
    EXPECT_TRUE (dialog->getSaveButton().isEnabled());

    // Every section off disables Save even with a name.
    for (const int i : { 1, 8 })
    {
        dialog->getSectionToggle (i).triggerClick();
        qvtest::dispatchPosted();
        EXPECT_FALSE (dialog->getSectionToggle (i).getToggleState()) << i;
    }

    EXPECT_FALSE (dialog->getSaveButton().isEnabled());
    // Only section 8 comes back on. Section 1 stays off, so the sections reported at the end must
    // be groupEffects alone.
    dialog->getSectionToggle (8).triggerClick();
    qvtest::dispatchPosted();
    EXPECT_TRUE (dialog->getSectionToggle (8).getToggleState());
    EXPECT_TRUE (dialog->getSaveButton().isEnabled());

    // The dialog is 420 by 360, so 410 and 350 leave a margin of 10 at the right and at least 10
    // at the bottom.
    EXPECT_EQ (dialog->getSaveButton().getRight(), 410);
    EXPECT_EQ (dialog->getCancelButton().getRight(), dialog->getSaveButton().getX() - 10);
    EXPECT_LE (dialog->getSaveButton().getBottom(), 350);

    // With Save enabled, Return does the same as clicking it.
    dialog->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    qvtest::dispatchPosted();
    EXPECT_EQ (result.calls, 1);
    EXPECT_TRUE (result.saved);
    // The name arrives trimmed, without the two spaces typed on either side.
    EXPECT_EQ (result.name, "Pads");
    EXPECT_EQ (result.sections, juce::StringArray ("groupEffects"));
    EXPECT_TRUE (dialog->isClosed());
}

TEST_F (TemplateDialogs, ManagerRenamesDuplicatesAndDeletesTemplateFiles)
{
    auto preset = presetWithEffect();
    // Pads is saved before Keys, so finding Keys in row 0 shows that the rows are ordered by name.
    ASSERT_TRUE (saveTemplateFile ("Pads", preset, { "effects" }, {}).existsAsFile());
    ASSERT_TRUE (saveTemplateFile ("Keys", preset, { "effects" }, {}).existsAsFile());

    auto dialog = std::make_shared<QVManageTemplatesModal> (dialogs.manager);
    dialogs.manager.showModal (dialog, 480, 360, true);
    ASSERT_EQ (dialog->getNumRows(), 2);
    EXPECT_EQ (dialog->getCellText (0, 1), "Keys");
    EXPECT_EQ (dialog->getCellText (1, 2), "Effects");
    EXPECT_FALSE (dialog->getRenameButton().isEnabled());

    // Finds the row by its name, because row numbers shift as templates are added or renamed.
    // Duplicate is disabled while nothing is selected, so the check also catches a name that is
    // not in the table.
    const auto select = [&] (const juce::String& name)
    {
        for (int row = 0; row < dialog->getNumRows(); ++row)
            if (dialog->getCellText (row, 1) == name)
                dialog->getTable().selectRow (row);

        EXPECT_TRUE (dialog->getDuplicateButton().isEnabled()) << name;
    };

    select ("Pads");
    dialog->duplicateSelected();
    EXPECT_FALSE (dialog->getDuplicateButton().isEnabled());   // every change clears the selection
    select ("Pads");
    dialog->duplicateSelected();
    EXPECT_TRUE (templateFile ("Pads Copy").existsAsFile());
    // "Pads Copy" is taken by the first duplicate, so the second gets a number.
    EXPECT_TRUE (templateFile ("Pads Copy (2)").existsAsFile());
    EXPECT_EQ (dialog->getNumRows(), 4);

    struct RenameCase
    {
        const char* typed;
        const char* message;   // empty: renamed or silently left alone
        const char* fileAfter;
    };

    // The order matters: the first three cases must leave Pads in place for the next one to
    // select, and only the last renames it. Typed names are trimmed, so "  Keys " collides with
    // Keys, while " Pads " is the current name and changes nothing.
    for (const auto& c : { RenameCase { "  Keys ", "A template named \"Keys\" already exists.", "Pads" },
                           RenameCase { "///", "Unable to rename that template.", "Pads" },
                           RenameCase { " Pads ", "", "Pads" },
                           RenameCase { "Strings", "", "Strings" } })
    {
        select ("Pads");
        dialog->renameSelected();
        auto* prompt = dynamic_cast<QVSimpleTextboxModal*> (dialogs.manager.getTopModal());
        ASSERT_NE (prompt, nullptr);
        // The prompt starts with the current name filled in.
        EXPECT_EQ (prompt->getTextField().getText(), "Pads");
        EXPECT_EQ (prompt->getWidth(), 300);
        answerTextPrompt (c.typed);

        EXPECT_EQ (dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal()) != nullptr, juce::String (c.message).isNotEmpty()) << c.typed;

        if (juce::String (c.message).isNotEmpty())
        {
            EXPECT_EQ (topMessage(), c.message);
            // The message has to go before the next round, which expects its own text prompt to be
            // the top modal.
            dialogs.manager.closeModal (dialogs.manager.getTopModal());
        }

        EXPECT_TRUE (templateFile (c.fileAfter).existsAsFile()) << c.typed;
        // A refused rename can leave the row selected; clearing it lets the check in the next
        // select show that call's own effect.
        dialog->getTable().deselectAllRows();
    }

    EXPECT_FALSE (templateFile ("Pads").exists());
    EXPECT_TRUE (templateFile ("Keys").existsAsFile());

    // Deleting asks first; Cancel keeps the file.
    for (const bool yes : { false, true })
    {
        // Keys survives the first round, answered with No, so the second can select it again and
        // delete it.
        select ("Keys");
        dialog->deleteSelected();
        auto* question = dynamic_cast<QVYesNoModal*> (dialogs.manager.getTopModal());
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getMessageLabel().getText(), "Delete template \"Keys\"? This cannot be undone.");
        (yes ? question->getYesButton() : question->getNoButton()).triggerClick();
        qvtest::dispatchPosted();
        EXPECT_EQ (templateFile ("Keys").existsAsFile(), ! yes);
    }

    // Two templates and two copies make 4, the rename keeps that number and the deletion leaves 3:
    // Strings, Pads Copy and Pads Copy (2).
    EXPECT_EQ (dialog->getNumRows(), 3);
    EXPECT_FALSE (dialog->getDeleteButton().isEnabled());
}

TEST_F (TemplateDialogs, ManagerSnapshotShowsTheSelectedRowInLightBlue)
{
    auto preset = presetWithEffect();

    for (const auto* name : { "A", "B", "C" })
        ASSERT_TRUE (saveTemplateFile (name, preset, { "effects" }, {}).existsAsFile());

    auto dialog = std::make_shared<QVManageTemplatesModal> (dialogs.manager);
    dialogs.manager.showModal (dialog, 480, 360, true);
    // Selects the middle of three rows, so there are unselected rows to compare it with.
    dialog->getTable().selectRow (1);

    const auto image = qvtest::snapshot (*dialog, "manage-templates-selected");
    // getRowPosition is relative to the table, so the table's own offset is added to get a
    // position in the image of the dialog.
    const auto rowBounds = dialog->getTable().getRowPosition (1, true).translated (dialog->getTable().getX(), dialog->getTable().getY());
    // Reads the row's background close to its top left corner.
    EXPECT_EQ (qvtest::argbAt (image, rowBounds.getX() + 2, rowBounds.getY() + 1), 0xffadd8e6u);
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xff00008b), rowBounds));   // its text
    // The row above is not selected and must not contain the highlight colour at all.
    EXPECT_FALSE (qvtest::containsColour (image, juce::Colour (0xffadd8e6),
                                          dialog->getTable().getRowPosition (0, true).translated (dialog->getTable().getX(), dialog->getTable().getY())));
}

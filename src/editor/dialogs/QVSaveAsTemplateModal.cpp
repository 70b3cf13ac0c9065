/*
 * Asks for a template name and for the sections of a preset that go into it, and hands the answer
 * to a callback without storing anything itself. The constructor adds a toggle and its section
 * name together, so save can find the name by the toggle's index. Changes to the text or the
 * toggles pass through updateSaveButton, and both the Return key and the Save button go by the
 * enabled state it sets. The callback gets true with the name and the chosen sections, or false
 * with empty values on Cancel.
 */
#include "editor/dialogs/QVSaveAsTemplateModal.h"

#include "shared/QVIdentifiers.h"
#include "model/QVTemplates.h"

namespace
{
    bool groupHasEffects (const juce::ValueTree& group)
    {
        // A group without an effects child gives an invalid tree here, which has no children, so
        // it counts as having no effects.
        return group.isValid() && group.getChildWithName (QVIdentifiers::effects).getNumChildren() > 0;
    }

    juce::String toggleLabel (const juce::String& sectionName, const juce::ValueTree& group)
    {
        auto label = getTemplateSectionDisplayName (sectionName);

        // Group effects are judged by the group and not by the preset, so the label says which
        // group is meant: one named Lead adds (from "Lead"). A group without a name adds nothing.
        if (sectionName == "groupEffects")
        {
            const auto groupName = group.getProperty (QVIdentifiers::name).toString();

            if (groupName.isNotEmpty())
                label << " (from " << groupName.quoted() << ")";
        }

        return label;
    }
}

QVSaveAsTemplateModal::QVSaveAsTemplateModal (const juce::ValueTree& preset, const juce::ValueTree& group, ResultCallback callback)
    : onResult (std::move (callback))
{
    title.setJustificationType (juce::Justification::centred);
    title.setStyle (2);
    sectionsLabel.setJustificationType (juce::Justification::centredLeft);

    for (auto* label : { &title, &nameLabel, &sectionsLabel })
        addAndMakeVisible (label);

    // Only a hint: getText stays empty while it shows, so it never becomes the template's name.
    nameEditor.setTextToShowWhenEmpty ("My Template", juce::Colour (0xff808080));
    nameEditor.addListener (this);
    addAndMakeVisible (nameEditor);

    for (const auto& sectionName : getTemplateSectionNames())
    {
        const auto hasContent = sectionName == "groupEffects" ? groupHasEffects (group)
                                                              : templateSectionHasContent (preset, sectionName);

        auto toggle = std::make_unique<juce::ToggleButton> (toggleLabel (sectionName, group));
        // Sections with content start ticked. The others are off and disabled, so the user cannot
        // choose a section that had nothing in it when the dialog was built.
        toggle->setToggleState (hasContent, juce::dontSendNotification);
        toggle->setEnabled (hasContent);
        toggle->addListener (this);
        addAndMakeVisible (*toggle);
        sectionToggles.push_back (std::move (toggle));
        sectionNames.add (sectionName);
    }

    for (auto* button : { &cancelButton, &saveButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    // The name is still empty at this point, so Save starts out disabled even when sections are
    // ticked.
    updateSaveButton();
}

QVSaveAsTemplateModal::~QVSaveAsTemplateModal()
{
    nameEditor.removeListener (this);

    for (auto& toggle : sectionToggles)
        toggle->removeListener (this);

    cancelButton.removeListener (this);
    saveButton.removeListener (this);
}

int QVSaveAsTemplateModal::getPreferredHeight()
{
    return getTemplateSectionNames().size() * 24 + 144;
}

void QVSaveAsTemplateModal::modalShown()
{
    // Focus can only go to a component on the screen.
    if (nameEditor.isShowing())
        nameEditor.grabKeyboardFocus();
}

void QVSaveAsTemplateModal::updateSaveButton()
{
    auto anySection = false;

    for (auto& toggle : sectionToggles)
        anySection = anySection || toggle->getToggleState();

    // The name is trimmed here as it is in save, so one made only of blanks counts as missing.
    saveButton.setEnabled (anySection && nameEditor.getText().trim().isNotEmpty());
}

void QVSaveAsTemplateModal::save()
{
    // Taken before the callback runs and held until closeSelf has returned, as either may lead to
    // the dialog being let go.
    const auto keepAlive = keepAliveDuringCallback();

    juce::StringArray chosen;

    for (size_t i = 0; i < sectionToggles.size(); ++i)
        if (sectionToggles[i]->getToggleState())
            chosen.add (sectionNames[(int) i]);

    // The callback is optional. It runs before the dialog closes, while the text and the toggles
    // can still be read.
    if (onResult)
        onResult (true, nameEditor.getText().trim(), chosen);

    closeSelf();
}

void QVSaveAsTemplateModal::textEditorTextChanged (juce::TextEditor&)
{
    updateSaveButton();
}

void QVSaveAsTemplateModal::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // save does not check the name or the selection itself, so its callers must test the button
    // first; otherwise Return could hand over an empty name.
    if (saveButton.isEnabled())
        save();
}

void QVSaveAsTemplateModal::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        if (saveButton.isEnabled())
            save();
    }
    else if (button == &cancelButton)
    {
        const auto keepAlive = keepAliveDuringCallback();

        if (onResult)
            onResult (false, {}, {});

        closeSelf();
    }
    else
    {
        // The remaining buttons with this listener are the section toggles, and ticking one may
        // allow or forbid saving.
        updateSaveButton();
    }
}

void QVSaveAsTemplateModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVSaveAsTemplateModal::resized()
{
    juce::FlexBox nameRow;
    nameRow.items.add (juce::FlexItem (nameLabel).withWidth (120.0f));
    nameRow.items.add (juce::FlexItem (nameEditor).withFlex (1.0f));

    juce::FlexBox buttonRow;
    buttonRow.items.add (juce::FlexItem().withFlex (1.0f));
    buttonRow.items.add (juce::FlexItem (cancelButton).withWidth (80.0f).withMargin ({ 0, 10, 0, 0 }));
    buttonRow.items.add (juce::FlexItem (saveButton).withWidth (80.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (24.0f));
    // Margins are given as top, right, bottom, left, so this leaves a gap of 10 above the row.
    column.items.add (juce::FlexItem (nameRow).withHeight (28.0f).withMargin ({ 10, 0, 0, 0 }));
    column.items.add (juce::FlexItem (sectionsLabel).withHeight (22.0f).withMargin ({ 10, 0, 0, 0 }));

    // Each toggle takes a row of 24, the same amount getPreferredHeight counts per section; change
    // the two together.
    for (auto& toggle : sectionToggles)
        column.items.add (juce::FlexItem (*toggle).withHeight (24.0f));

    column.items.add (juce::FlexItem (buttonRow).withHeight (30.0f).withMargin ({ 10, 0, 0, 0 }));
    column.performLayout (getLocalBounds().reduced (10));
}

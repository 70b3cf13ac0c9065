/*
 * Gives every dialog its shared behaviour: closing through the manager, the standard background,
 * the choice of the field that gets the keyboard, and recolouring of typed text when the look
 * changes. The manager sets the modalManager pointer and clears the closed flag when it shows a
 * dialog, and sets the flag again after the modalClosed hook. Calls that need the manager do
 * nothing while that pointer is null.
 */
#include "ui/foundation/QVModal.h"

#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVModalManager.h"

namespace
{
    // Marks a text editor whose text colour a theme change set, so that the next change
    // replaces it again instead of keeping it as the editor's own choice.
    const juce::Identifier themeTextColourProperty ("qvThemeTextColour");

    void recolourTypedText (juce::Component& component)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        {
            auto& properties = editor->getProperties();
            // Must be worked out before setColour below, which makes the colour count as
            // specified. The property then tells a colour set here from one the editor chose
            // itself.
            const auto ownColour = editor->isColourSpecified (juce::TextEditor::textColourId)
                                   && ! (bool) properties.getWithDefault (themeTextColourProperty, false);

            const auto colour = ownColour ? editor->findColour (juce::TextEditor::textColourId)
                                          : editor->getLookAndFeel().findColour (juce::TextEditor::textColourId);

            // Setting the colour id alone would affect only text typed later; this recolours what
            // is already there.
            editor->applyColourToAllText (colour, true);
            editor->setColour (juce::TextEditor::textColourId, colour);

            if (! ownColour)
                properties.set (themeTextColourProperty, true);
        }

        for (auto* child : component.getChildren())
            recolourTypedText (*child);
    }
}

QVModal::~QVModal()
{
    closed = true;
}

QVModalManager* QVModal::getModalManager() const noexcept
{
    return modalManager.getComponent();
}

void QVModal::closeSelf()
{
    if (closed)
        return;

    // The manager drops its reference here, so the dialog may be destroyed on return. A caller
    // that uses members afterwards needs keepAliveDuringCallback first.
    if (auto* manager = modalManager.getComponent())
        manager->closeModal (this);
}

void QVModal::showMessage (const juce::String& text)
{
    if (auto* manager = modalManager.getComponent())
        manager->showMessage (text);
}

void QVModal::paintBackground (juce::Graphics& g)
{
    constexpr float cornerSize = 10.0f;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (findColour (QVThemeColourIds::modalBackground));
    g.fillRoundedRectangle (bounds, cornerSize);

    const auto outline = findColour (QVThemeColourIds::modalOutline);

    if (outline.getAlpha() != 0)
    {
        g.setColour (outline);
        // The half-pixel inset centres the stroke on the edge pixels: at a width of 300 it runs
        // from 0.5 to 299.5 and covers pixels 0 and 299 fully.
        g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                juce::jmax (0.0f, bounds.getHeight() - 1.0f), cornerSize, 1.0f);
    }
}

namespace
{
    void collectTypeableFields (juce::Component& parent, juce::Array<juce::TextEditor*>& fields)
    {
        for (auto* child : parent.getChildren())
        {
            // Skips the whole subtree, so fields on a hidden panel are not candidates.
            if (! child->isVisible())
                continue;

            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                if (! field->isReadOnly() && field->isEnabled() && field->isShowing())
                    fields.add (field);

            collectTypeableFields (*child, fields);
        }
    }
}

juce::Component* QVModal::getFocusTarget()
{
    juce::Array<juce::TextEditor*> fields;
    collectTypeableFields (*this, fields);

    juce::TextEditor* first = nullptr;
    juce::Point<int> firstPosition;

    for (auto* field : fields)
    {
        // Fields may sit in different parents, so their corners are compared in the dialog's own
        // coordinates.
        const auto position = getLocalPoint (field, juce::Point<int>());

        // Of fields at (200, 40), (20, 40) and (10, 80), the second wins: the smaller y counts
        // first, then the smaller x.
        if (first == nullptr || position.y < firstPosition.y || (position.y == firstPosition.y && position.x < firstPosition.x))
        {
            first = field;
            firstPosition = position;
        }
    }

    return first;
}

void QVModal::focusTarget()
{
    // Focus can only go to a component on the screen.
    if (auto* target = getFocusTarget(); target != nullptr && target->isShowing() && ! target->hasKeyboardFocus (true))
        target->grabKeyboardFocus();
}

void QVModal::lookAndFeelChanged()
{
    if (usesEditorLookAndFeel())
        recolourTypedText (*this);
}

std::shared_ptr<QVModal> QVModal::keepAliveDuringCallback()
{
    // Unlike shared_from_this, which throws when no shared pointer owns the object, this gives
    // null.
    return weak_from_this().lock();
}

/*
 * Drives the dialog through idle, running and finished, with the visible parts and the layout
 * following that state. Apply hides the choices and starts the run; the run then reports through
 * the progress and finish methods, which write to one shared status label. Finishing lets Cancel
 * or a click outside close the dialog again.
 */
#include "editor/tools/QVNoteGeneratorModal.h"

QVNoteGeneratorModal::QVNoteGeneratorModal (const juce::String& titleText, const std::array<juce::String, 3>& captionTexts,
                                            juce::String skippedReasonText)
    : skippedReason (std::move (skippedReasonText))
{
    title.setText (titleText, juce::dontSendNotification);
    title.setStyle (2);
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i].setText (captionTexts[i], juce::dontSendNotification);
        addAndMakeVisible (captions[i]);
        addAndMakeVisible (boxes[i]);
    }

    status.setJustificationType (juce::Justification::centred);
    // Added hidden: these two belong to the running and finished states.
    addChildComponent (status);
    addChildComponent (progressBar);

    for (auto* button : { &cancelButton, &applyButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
}

QVNoteGeneratorModal::~QVNoteGeneratorModal()
{
    cancelButton.removeListener (this);
    applyButton.removeListener (this);
}

void QVNoteGeneratorModal::buttonClicked (juce::Button* button)
{
    // apply() and onCancel lead into code that may close the dialog, so it is kept alive until
    // this handler returns.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &applyButton && state == idle)
    {
        // The switch to running comes before apply(): a run that fails at once and calls
        // finishWithMessage() from inside apply() would otherwise have its finished state
        // overwritten.
        startRunning();
        apply();
        return;
    }

    if (button != &cancelButton)
        return;

    // While a run works the dialog stays: the run stops before its next note and reports.
    if (state == running)
    {
        if (onCancel)
            onCancel();

        return;
    }

    closeOnOutsideClick = true;
    closeSelf();
}

void QVNoteGeneratorModal::startRunning()
{
    state = running;
    // A click outside must not close the dialog while the run still reports to it.
    closeOnOutsideClick = false;

    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i].setVisible (false);
        boxes[i].setVisible (false);
    }

    applyButton.setVisible (false);
    status.setText ("Generating...", juce::dontSendNotification);
    status.setVisible (true);
    progressBar.setVisible (true);
    // The dialog's size has not changed, so nothing else would lay out the new set of visible
    // parts.
    resized();
}

void QVNoteGeneratorModal::finishWithMessage (const juce::String& text)
{
    state = finished;
    closeOnOutsideClick = true;
    progressBar.setVisible (false);
    status.setText (text, juce::dontSendNotification);
    status.setVisible (true);
    cancelButton.setButtonText ("Close");
    resized();
    repaint();
}

void QVNoteGeneratorModal::finishWithCounts (int generated, int skipped)
{
    // 1 and 0 give "1 note generated."; 12 and 3 give "12 notes generated. 3 skipped (...)." with
    // the reason from the constructor in the brackets.
    auto text = juce::String (generated) + (generated == 1 ? " note" : " notes") + " generated.";

    if (skipped > 0)
        text << " " << skipped << " skipped (" << skippedReason << ").";

    finishWithMessage (text);
}

void QVNoteGeneratorModal::showProgress (int done, int total)
{
    // The progress bar holds a reference to this member and picks the new value up by itself. A
    // total of 0 shows an empty bar instead of dividing by zero.
    progress = total > 0 ? (double) done / (double) total : 0.0;
    status.setText ("Generating... (" + juce::String (done) + " / " + juce::String (total) + ")", juce::dontSendNotification);
}

void QVNoteGeneratorModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVNoteGeneratorModal::resized()
{
    using Item = juce::FlexItem;

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (title).withHeight (24.0f));

    rows.clear();

    if (state == idle)
    {
        // The row boxes must outlive the layout pass that places their contents.
        rows.reserve (captions.size() + 1);

        for (size_t i = 0; i < captions.size(); ++i)
        {
            // The column's items point at these boxes, so the vector must not reallocate: the four
            // reserved places cover three choice rows and the button row.
            auto& row = rows.emplace_back();
            row.flexDirection = juce::FlexBox::Direction::row;
            row.items.add (Item (captions[i]).withWidth (150.0f));
            row.items.add (Item (boxes[i]).withFlex (1.0f));
            column.items.add (Item (row).withHeight (26.0f).withMargin ({ 10.0f, 0, 0, 0 }));
        }
    }
    else
    {
        rows.reserve (1);
        column.items.add (Item (status).withHeight (80.0f));
        column.items.add (Item (progressBar).withHeight (22.0f));
    }

    column.items.add (Item().withFlex (1.0f));

    auto& buttons = rows.emplace_back();
    buttons.flexDirection = juce::FlexBox::Direction::row;
    buttons.items.add (Item().withFlex (1.0f));
    buttons.items.add (Item (cancelButton).withWidth (80.0f).withMargin ({ 0, 10.0f, 0, 0 }));

    // Without Apply the spacer takes up its 80 pixels and Cancel moves to the right.
    if (applyButton.isVisible())
        buttons.items.add (Item (applyButton).withWidth (80.0f));

    column.items.add (Item (buttons).withHeight (30.0f).withMargin ({ 10.0f, 0, 0, 0 }));
    column.performLayout (getLocalBounds().reduced (10));
}

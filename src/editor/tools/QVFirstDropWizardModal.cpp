/*
 * Runs a step-by-step dialog in which one component holds the controls of all steps and shows only
 * those of the current one. setStep() makes each change of step: it stores the step, takes the
 * visible controls from controlsOf() and lays them out again. The question buttons do not advance
 * the step themselves; they report a bool through a callback, and moving on is left to the code
 * behind it. showDone() fills in the summary and enters the last step, whose button closes the
 * modal.
 */
#include "editor/tools/QVFirstDropWizardModal.h"

namespace
{
    const juce::Colour darkText (0xE61A1A1A);
}

QVFirstDropWizardModal::QVFirstDropWizardModal()
{
    title.setStyle (2);

    // addChildComponent() adds a child without making it visible, so nothing shows until setStep()
    // picks the first step's controls.
    for (auto* label : { &title, &body, &fileNamesQuestion, &loopQuestion, &layersQuestion, &workingLabel, &doneLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, darkText);
        addChildComponent (*label);
    }

    for (const auto id : { juce::ToggleButton::textColourId, juce::ToggleButton::tickColourId, juce::ToggleButton::tickDisabledColourId })
        dontAskAgain.setColour (id, darkText);

    addChildComponent (dontAskAgain);
    addChildComponent (progressBar);

    for (auto* button : { &mapMyself, &walkMe, &labeled, &detectPitch, &loopThem, &oneShot, &yes, &no, &closeButton })
    {
        button->addListener (this);
        addChildComponent (*button);
    }

    // Comes last because setStep() goes through the children added so far; one added later would
    // not be covered until the next change of step.
    setStep (start);
}

QVFirstDropWizardModal::~QVFirstDropWizardModal()
{
    for (auto* button : { &mapMyself, &walkMe, &labeled, &detectPitch, &loopThem, &oneShot, &yes, &no, &closeButton })
        button->removeListener (this);
}

// Decides which controls are visible in a step, while resized() decides where they go. A new
// control has to be entered in both, or it stays hidden or gets no bounds. An unknown step shows
// nothing.
juce::Array<juce::Component*> QVFirstDropWizardModal::controlsOf (int stepToShow)
{
    switch (stepToShow)
    {
        case start:           return { &title, &body, &mapMyself, &walkMe, &dontAskAgain };
        case fileNames:       return { &fileNamesQuestion, &labeled, &detectPitch };
        case looping:         return { &loopQuestion, &oneShot, &loopThem };
        case velocityLayers:  return { &layersQuestion, &no, &yes };
        case working:         return { &workingLabel, &progressBar };
        case done:            return { &doneLabel, &closeButton };
        default:              return {};
    }
}

// Compares the exact button text and includes buttons that are hidden in the current step. The
// result is null without a match and otherwise still belongs to this modal.
juce::Button* QVFirstDropWizardModal::findButton (const juce::String& text)
{
    for (auto* button : { &mapMyself, &walkMe, &labeled, &detectPitch, &loopThem, &oneShot, &yes, &no, &closeButton })
        if (button->getButtonText() == text)
            return button;

    return nullptr;
}

void QVFirstDropWizardModal::setStep (int newStep)
{
    step = newStep;
    const auto shown = controlsOf (step);

    for (auto* child : getChildren())
        child->setVisible (shown.contains (child));

    // Assigned on each change of step, so the flag is true in the done step and goes back to false
    // if another step follows.
    closeOnOutsideClick = step == done;
    // Called directly because JUCE calls resized() only when the size changes, and a new step
    // needs a new layout at the same size.
    resized();
}

void QVFirstDropWizardModal::showDone (const juce::StringArray& appliedItems)
{
    // The items "Loops" and "Pitch" give "Done. Applied: Loops, Pitch."; an empty list gets its
    // own sentence.
    doneLabel.setText (appliedItems.isEmpty() ? juce::String ("Done - nothing needed changing.")
                                              : "Done. Applied: " + appliedItems.joinIntoString (", ") + ".",
                       juce::dontSendNotification);
    setStep (done);
}

void QVFirstDropWizardModal::setWorkingText (const juce::String& text)
{
    workingLabel.setText (text, juce::dontSendNotification);
}

void QVFirstDropWizardModal::buttonClicked (juce::Button* button)
{
    // Held across the callbacks, which may run any code, because the close branch still calls
    // closeSelf() after onClose.
    const auto keepAlive = keepAliveDuringCallback();

    // A button whose callback is unset does nothing.
    const auto answer = [] (const std::function<void (bool)>& callback, bool value)
    {
        if (callback)
            callback (value);
    };

    // The two buttons of a question share one callback and differ only in the bool: walkMe sends
    // true, mapMyself false.
    if (button == &walkMe)            answer (onStartAnswer, true);
    else if (button == &mapMyself)    answer (onStartAnswer, false);
    else if (button == &detectPitch)  answer (onFilenamesAnswer, true);
    else if (button == &labeled)      answer (onFilenamesAnswer, false);
    else if (button == &loopThem)     answer (onLoopAnswer, true);
    else if (button == &oneShot)      answer (onLoopAnswer, false);
    else if (button == &yes)          answer (onVelocityLayersAnswer, true);
    else if (button == &no)           answer (onVelocityLayersAnswer, false);
    else if (button == &closeButton)
    {
        if (onClose)
            onClose();

        closeSelf();
    }
}

void QVFirstDropWizardModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVFirstDropWizardModal::resized()
{
    using Item = juce::FlexItem;

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    const auto question = [&] (juce::Component& label, juce::Component& left, juce::Component& right)
    {
        // The row is a member because a FlexItem only points at a nested FlexBox, which must last
        // until performLayout() below; a local would be gone when this lambda returns. Starting
        // from a fresh box drops the previous layout's items. As there is one such row, a layout
        // can hold only one question.
        questionRow = juce::FlexBox();
        questionRow.flexDirection = juce::FlexBox::Direction::row;
        // Equal empty items on both sides centre the pair of buttons.
        questionRow.items.add (Item().withFlex (1.0f));
        questionRow.items.add (Item (left).withWidth (210.0f).withMargin ({ 0, 10.0f, 0, 0 }));
        questionRow.items.add (Item (right).withWidth (210.0f));
        questionRow.items.add (Item().withFlex (1.0f));

        column.items.add (Item (label).withHeight (60.0f).withMargin ({ 10.0f, 0, 0, 0 }));
        column.items.add (Item (questionRow).withHeight (30.0f).withMargin ({ 16.0f, 0, 0, 0 }));
    };

    switch (step)
    {
        case start:
            column.items.add (Item (title).withHeight (24.0f));
            question (body, mapMyself, walkMe);
            column.items.add (Item (dontAskAgain).withHeight (24.0f).withMargin ({ 20.0f, 0, 0, 0 }));
            break;
        case fileNames:       question (fileNamesQuestion, labeled, detectPitch); break;
        case looping:         question (loopQuestion, oneShot, loopThem); break;
        case velocityLayers:  question (layersQuestion, no, yes); break;
        case working:
            column.items.add (Item (workingLabel).withHeight (60.0f).withMargin ({ 24.0f, 0, 0, 0 }));
            column.items.add (Item (progressBar).withHeight (22.0f).withMargin ({ 12.0f, 0, 0, 0 }));
            break;
        case done:
            column.items.add (Item (doneLabel).withHeight (100.0f).withMargin ({ 20.0f, 0, 0, 0 }));
            break;
        default:
            break;
    }

    // Absorbs the spare height, which puts the close row at the bottom in the done step.
    column.items.add (Item().withFlex (1.0f));

    if (step == done)
    {
        closeRow = juce::FlexBox();
        closeRow.flexDirection = juce::FlexBox::Direction::row;
        // A spacer on the left alone pushes the close button to the right edge.
        closeRow.items.add (Item().withFlex (1.0f));
        closeRow.items.add (Item (closeButton).withWidth (80.0f));
        column.items.add (Item (closeRow).withHeight (30.0f));
    }

    // Bounds are assigned only here, so the nested rows must be complete by now.
    column.performLayout (getLocalBounds().reduced (14));
}

#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The guided set-up offered after the first drop of samples onto a blank preset: a white
// panel that asks up to three questions (file names or detection, loops or one-shots,
// velocity layers or levelling), shows a busy bar while a job works and ends with what
// was applied. Each answer goes to its callback; the dialog itself changes nothing in the
// preset. Until the done step a click outside leaves it open. Message thread only.
class QVFirstDropWizardModal : public QVModal,
                               public juce::Button::Listener
{
public:
    enum Step
    {
        start = 0,
        fileNames = 1,
        looping = 2,
        velocityLayers = 3,
        working = 4,
        done = 5
    };

    QVFirstDropWizardModal();
    ~QVFirstDropWizardModal() override;

    // Shows exactly the controls of the step and lays them out.
    void setStep (int newStep);

    // "Done - nothing needed changing." or "Done. Applied: a, b." and the done step.
    void showDone (const juce::StringArray& appliedItems);

    void setWorkingText (const juce::String& text);

    std::function<void (bool)> onStartAnswer, onFilenamesAnswer, onLoopAnswer, onVelocityLayersAnswer;
    std::function<void()> onClose;

    int getStep() const noexcept                 { return step; }
    bool isDontAskAgainOn() const                { return dontAskAgain.getToggleState(); }

    juce::ToggleButton& getDontAskAgainToggle() noexcept  { return dontAskAgain; }
    QVLabel& getDoneLabel() noexcept                      { return doneLabel; }
    QVLabel& getWorkingLabel() noexcept                   { return workingLabel; }

    // The button with this text, or null.
    juce::Button* findButton (const juce::String& text);

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Array<juce::Component*> controlsOf (int stepToShow);

    int step = start;
    juce::FlexBox questionRow, closeRow;

    QVLabel title { {}, "Set Up These Samples?" };
    QVLabel body { {}, "You just dropped sample(s) onto a blank preset. Want a hand setting root notes, loop points, and velocity layers?" };
    juce::TextButton mapMyself { "Map Them Myself" }, walkMe { "Walk Me Through It" };
    juce::ToggleButton dontAskAgain { "Don't ask me again" };

    QVLabel fileNamesQuestion { {}, "Do the filenames already contain note or velocity info?" };
    juce::TextButton labeled { "They're Labeled" }, detectPitch { "Detect Pitch Automatically" };

    QVLabel loopQuestion { {}, "Should these sustain/loop, or play once as one-shots?" };
    juce::TextButton loopThem { "Loop Them" }, oneShot { "One-Shot" };

    QVLabel layersQuestion { {}, "Do these represent different velocity layers of the same sound?" };
    juce::TextButton yes { "Yes" }, no { "No" };

    QVLabel workingLabel;
    double busy = -1.0;   // a negative progress is JUCE's endless busy animation
    juce::ProgressBar progressBar { busy };

    QVLabel doneLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVFirstDropWizardModal)
    JUCE_DECLARE_NON_COPYABLE (QVFirstDropWizardModal)
};

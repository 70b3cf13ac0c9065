#pragma once

#include "ui/foundation/QVImageButton.h"
#include "ui/foundation/QVTextButton.h"
#include "ui/performance/elements/QVUIElement.h"

#include <atomic>

class QVFileManager;

// The `button` element: a control whose value is the index of one of its `state` children.
// A click advances to the next state (wrapping), a Shift-click steps back one. It shows the
// current state as the text of a text button or as the images of an image button. Every
// value it writes goes through the undo history, except the default written while the
// interface is built, so the first Undo after a load undoes the user's own edit.
class QVButtonUIElement : public QVUIElement,
                          private juce::ValueTree::Listener,
                          private juce::AsyncUpdater,
                          private juce::Button::Listener
{
public:
    struct ButtonState
    {
        juce::String name;
        juce::Image mainImage, hoverImage, clickImage;
    };

    QVButtonUIElement (bool& showBoundingBoxes, juce::UndoManager* undoManager, const QVFileManager& files);
    ~QVButtonUIElement() override;

    // Builds the button from its tree: its attributes, its states and its current state.
    void build (const juce::ValueTree& elementTree);

    void setValueTree (const juce::ValueTree& newTree) override;
    void applyCurrentValue() override;

    // Makes the state current and writes its index as `value`; out-of-range indexes are
    // ignored.
    void setCurrentState (int index);
    void applyProperty (const juce::Identifier& property);
    void updateImages();

    int getCurrentState() const noexcept         { return currentState; }
    int getStyleMode() const noexcept            { return styleMode; }
    QVTextButton& getTextButton() noexcept       { return textButton; }
    QVImageButton& getImageButton() noexcept     { return imageButton; }

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    juce::Image loadImage (const juce::String& path) const;
    void writeValue (int index);

    juce::UndoManager* undoManager;
    int styleMode = 0;    // 0 none yet, 1 text, 2 image
    juce::Image mainImage, hoverImage, clickImage;
    const QVFileManager& fileManager;
    QVTextButton textButton;
    QVImageButton imageButton;
    int currentState = 0;
    // Received from any thread, applied on the message thread.
    std::atomic<int> pendingState { -1 };
    std::atomic<bool> pendingVisible { true };
    bool steppedBack = false;
    juce::Array<ButtonState> states;
    ButtonState current;
    // While the interface is built the default value is written without undo.
    bool building = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVButtonUIElement)
};

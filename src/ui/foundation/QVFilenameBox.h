#pragma once

#include "ui/foundation/QVFilenameBoxTextButton.h"

class QVFileManager;

// The preset name field of the main view's header: the loaded preset's name, arrows to the
// previous and next preset, and the favourite star. It follows four Values of the file
// manager (name, name enabled, favourite, star shown), so it needs no telling when another
// preset loads. Its owner listens to the three buttons and tells them apart by their
// component names; a star click toggles the favourite through the file manager.
// Message thread only.
class QVFilenameBox : public juce::Component,
                      private juce::Value::Listener,
                      private QVFilenameBoxTextButton::Listener
{
public:
    static constexpr const char* fileNameButtonName = "QVFileNameBox.FileNameButton";
    static constexpr const char* leftArrowButtonName = "QVFileNameBox.LeftArrowButton";
    static constexpr const char* rightArrowButtonName = "QVFileNameBox.RightArrowButton";

    // The file manager and its Values outlive the box.
    explicit QVFilenameBox (QVFileManager& dataSource);
    ~QVFilenameBox() override;

    // The owner shows an arrow when there is a preset to go to that way.
    void setLeftArrowVisible (bool shouldBeVisible);
    void setRightArrowVisible (bool shouldBeVisible);
    bool isLeftArrowVisible() const noexcept   { return leftArrowVisible; }
    bool isRightArrowVisible() const noexcept  { return rightArrowVisible; }

    QVFilenameBoxTextButton& getFileNameButton() noexcept  { return fileNameButton; }
    juce::ImageButton& getLeftArrowButton() noexcept        { return leftArrowButton; }
    juce::ImageButton& getRightArrowButton() noexcept       { return rightArrowButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void valueChanged (juce::Value& value) override;
    void starClicked() override;

    QVFilenameBoxTextButton fileNameButton { fileNameButtonName };
    QVFileManager* dataSource;
    juce::Value* nameValue;
    juce::Value* enabledValue;
    juce::Value* favouriteValue;
    juce::Value* starValue;
    bool leftArrowVisible = false;
    bool rightArrowVisible = false;
    juce::ImageButton leftArrowButton { leftArrowButtonName };
    juce::ImageButton rightArrowButton { rightArrowButtonName };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFilenameBox)
};

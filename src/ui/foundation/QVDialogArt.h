#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVLabel;

#include <memory>

// The program's own small pictures for its dialogs, drawn in code so that no artwork file
// has to travel with the program: the close icon the dialogs share, the wide word-mark of the
// about box and the square mark of the version notice.
namespace QVDialogArt
{
    // A dark cross on a transparent 46 x 36 image.
    juce::Image createCloseIcon();

    // The program's name in bold capitals on a transparent 1489 x 226 image.
    juce::Image createWordMark();

    // A rounded square with the program's initial, 60 x 57.
    std::unique_ptr<juce::Drawable> createSmallMark();

    // Gives an image button the close icon in all three states, scaled to fit with its
    // proportions kept and no tint.
    void makeCloseButton (juce::ImageButton& button);

    // A light dialog's title: bold, centred, dark, at the given fixed height.
    void styleTitle (QVLabel& title, float fontHeight);
}

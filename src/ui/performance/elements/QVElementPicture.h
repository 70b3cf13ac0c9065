#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class QVFileManager;

// How the picture elements find and place their pictures.
namespace QVElementPicture
{
    // The picture a preset names, looked up among the preset's folders (backslashes read as
    // slashes) through the shared image cache; a null image for an empty path or one found
    // nowhere (the file manager logs where it looked).
    juce::Image load (const QVFileManager& files, const juce::String& path);

    // A picture file through the shared image cache: only a regular file of at most
    // maxFileBytes is read (a FIFO would block the message thread for good); a null image
    // otherwise, with the reason logged.
    juce::Image loadFile (const juce::File& file);

    inline constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    // "stretch" (trimmed, any case) stretches over the element; anything else fits the picture
    // inside without enlarging it, centred.
    juce::RectanglePlacement placementOf (const juce::ValueTree& elementTree);
}

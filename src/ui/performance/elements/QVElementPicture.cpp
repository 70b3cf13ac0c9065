#include "ui/performance/elements/QVElementPicture.h"

#include "loading/QVFileManager.h"
#include "model/QVIdentifiers.h"

juce::Image QVElementPicture::load (const QVFileManager& files, const juce::String& path)
{
    if (path.isEmpty())
        return {};

    const auto file = files.findReferencedFile (path.replaceCharacter ('\\', '/'), "image");
    return file.existsAsFile() ? juce::ImageCache::getFromFile (file) : juce::Image();
}

juce::RectanglePlacement QVElementPicture::placementOf (const juce::ValueTree& elementTree)
{
    return elementTree.getProperty (QVIdentifiers::aspectRatioMode, "preserve").toString().trim().toLowerCase() == "stretch"
               ? juce::RectanglePlacement::stretchToFit
               : juce::RectanglePlacement::onlyReduceInSize;
}

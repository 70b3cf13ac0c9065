/*
 * Loads pictures for interface elements and decides how they are fitted. A path is resolved to a
 * file, the file is checked, and only then is it decoded through the cache; a failure gives a null
 * image.
 */
#include "ui/performance/elements/QVElementPicture.h"

#include "loading/QVFileManager.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "shared/QVPictureDecoder.h"
#include "shared/QVRegularFile.h"

juce::Image QVElementPicture::load (const QVFileManager& files, const juce::String& path)
{
    if (path.isEmpty())
        return {};

    const auto file = files.findReferencedFile (path.replaceCharacter ('\\', '/'), "image");
    return file.existsAsFile() ? loadFile (file) : juce::Image();
}

juce::Image QVElementPicture::loadFile (const juce::File& file)
{
    // This check must come before decoding, which would otherwise open the file whatever its size
    // or kind.
    if (const auto why = QVRegularFile::whyNotReadable (file, maxFileBytes); why.isNotEmpty())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning ("The picture " + file.getFullPathName() + " was not read: the file " + why);

        return {};
    }

    juce::String failure;
    auto picture = QVPictureDecoder::decodeFileThroughCache (file, failure);

    if (! picture.isValid())
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning ("The picture " + file.getFullPathName() + " was not shown: it " + failure + ".");

    return picture;
}

juce::RectanglePlacement QVElementPicture::placementOf (const juce::ValueTree& elementTree)
{
    // In an area of 110 by 130, the default mode draws a 220 by 130 picture at 110 by 65 and
    // leaves a 50 by 50 one at its size.
    return elementTree.getProperty (QVIdentifiers::aspectRatioMode, "preserve").toString().trim().toLowerCase() == "stretch"
               ? juce::RectanglePlacement::stretchToFit
               : juce::RectanglePlacement::onlyReduceInSize;
}

#include "loading/QVBundleSaver.h"

#include "model/QVHelpers.h"
#include "model/QVLogger.h"

namespace
{
    const char* const imageAttributes[] = { "bgImage", "mainImage", "hoverImage", "clickImage",
                                            "image", "backgroundImage", "skinImage" };

    bool looksLikeImage (const juce::String& value)
    {
        const auto lower = value.toLowerCase();

        return lower.contains ("image") || lower.endsWith (".jpg") || lower.endsWith (".png")
               || lower.endsWith (".jpeg") || lower.endsWith (".bmp") || lower.endsWith (".gif");
    }

    constexpr int presetFileLineWrapLength = 20000;
}

QVBundleSaver::QVBundleSaver (const juce::File& bundleFolderToUse, const juce::File& presetFolderToUse, ReferenceResolver resolverToUse)
    : bundleFolder (bundleFolderToUse),
      presetFolder (presetFolderToUse),
      resolver (std::move (resolverToUse))
{
    samples.name = "Samples";
    impulseResponses.name = "IR";
    images.name = "Images";

    for (auto* subFolder : { &samples, &impulseResponses, &images })
        subFolder->folder = bundleFolder.getChildFile (subFolder->name);
}

juce::File QVBundleSaver::getPresetFile() const
{
    return bundleFolder.getChildFile (bundleFolder.getFileNameWithoutExtension() + ".qvpreset");
}

bool QVBundleSaver::save (juce::XmlElement& presetDocument)
{
    for (const auto& folder : { bundleFolder, samples.folder, impulseResponses.folder, images.folder })
    {
        if (const auto result = folder.createDirectory(); result.failed())
        {
            if (auto* logger = QVLogger::getInstance())
                logger->logError ("Unable to create directory " + folder.getFullPathName() + ": " + result.getErrorMessage());

            return false;
        }
    }

    bundleReferencedFiles (presetDocument);

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = presetFileLineWrapLength;

    if (presetDocument.writeTo (getPresetFile(), format))
        return true;

    if (auto* logger = QVLogger::getInstance())
        logger->logError ("Unable to write the preset file " + getPresetFile().getFullPathName());

    return false;
}

void QVBundleSaver::bundleReferencedFiles (juce::XmlElement& element)
{
    bundleAttribute (element, "path", samples);
    bundleAttribute (element, "irFile", impulseResponses);

    for (const auto* attribute : imageAttributes)
        bundleAttribute (element, attribute, images);

    if (looksLikeImage (element.getStringAttribute ("translationValue")))
        bundleAttribute (element, "translationValue", images);

    for (auto* child : element.getChildIterator())
        bundleReferencedFiles (*child);
}

void QVBundleSaver::bundleAttribute (juce::XmlElement& element, const juce::String& attribute, SubFolder& subFolder)
{
    if (! element.hasAttribute (attribute))
        return;

    const auto source = resolveReference (element.getStringAttribute (attribute));

    if (! source.existsAsFile())
        return;

    if (const auto relativeName = copyIntoBundle (source, subFolder); relativeName.isNotEmpty())
        element.setAttribute (attribute, relativeName);
}

juce::File QVBundleSaver::resolveReference (const juce::String& path) const
{
    if (path.isEmpty())
        return {};

    if (resolver)
        return resolver (path);

    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);

    const auto file = resolvePathIgnoringCase (presetFolder, path);
    return file.existsAsFile() ? file : juce::File();
}

juce::String QVBundleSaver::copyIntoBundle (const juce::File& source, SubFolder& subFolder)
{
    const auto sourcePath = source.getFullPathName();

    if (const auto found = subFolder.copies.find (sourcePath); found != subFolder.copies.end())
        return found->second;

    auto relativeName = subFolder.name + "/" + source.getFileName();

    // Saving a bundle over itself: its own files stay where they are.
    if (source.getParentDirectory() == subFolder.folder && ! subFolder.usedNames.contains (relativeName))
    {
        subFolder.usedNames.add (relativeName);
        subFolder.copies[sourcePath] = relativeName;
        return relativeName;
    }

    auto target = subFolder.folder.getChildFile (source.getFileName());

    for (int n = 1; target.exists() || subFolder.usedNames.contains (relativeName); ++n)
    {
        const auto name = source.getFileNameWithoutExtension() + "_" + juce::String (n) + source.getFileExtension();
        relativeName = subFolder.name + "/" + name;
        target = subFolder.folder.getChildFile (name);
    }

    const auto copied = copyFile ? copyFile (source, target) : source.copyFileTo (target);

    if (! copied)
    {
        target.deleteFile();

        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to copy " + sourcePath + " to " + target.getFullPathName());

        return {};
    }

    subFolder.usedNames.add (relativeName);
    subFolder.copies[sourcePath] = relativeName;
    return relativeName;
}

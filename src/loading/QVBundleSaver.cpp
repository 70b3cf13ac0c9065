/*
 * Turns a preset document and the files it references into one self-contained folder. The
 * constructor prepares a context with the target folders, a lookup for relative references and a
 * callback that sends nested elements back through the free function bundleReferencedFiles().
 * save() creates the folders, lets that function copy files and rewrite the document, and writes
 * the document last, so that the file on disk names the copies.
 */
#include "loading/QVBundleSaver.h"

#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"

namespace
{
    constexpr int presetFileLineWrapLength = 20000;
}

QVBundleSaver::QVBundleSaver (const juce::File& bundleFolderToUse, const juce::File& presetFolder, ReferenceResolver resolver)
    : bundleFolder (bundleFolderToUse)
{
    context.presetFolder = presetFolder;
    context.samplesFolder = bundleFolder.getChildFile ("Samples");
    context.irFolder = bundleFolder.getChildFile ("IR");
    context.imagesFolder = bundleFolder.getChildFile ("Images");

    if (resolver)
    {
        context.resolveRelativePath = std::move (resolver);
    }
    else
    {
        context.resolveRelativePath = [presetFolder] (const juce::String& path)
        {
            const auto file = resolvePathIgnoringCase (presetFolder, path);
            return file.existsAsFile() ? file : juce::File();
        };
    }

    // Captures this, so the callback stays valid only while the saver stays at its address; the
    // class cannot be copied.
    context.visitElement = [this] (juce::XmlElement* element) { ::bundleReferencedFiles (context, element); };
}

juce::File QVBundleSaver::getPresetFile() const
{
    return bundleFolder.getChildFile (bundleFolder.getFileNameWithoutExtension() + ".qvpreset");
}

bool QVBundleSaver::save (juce::XmlElement& presetDocument)
{
    for (const auto& folder : { bundleFolder, context.samplesFolder, context.irFolder, context.imagesFolder })
    {
        if (const auto result = folder.createDirectory(); result.failed())
        {
            if (auto* logger = QVLogger::getInstance())
                logger->logError ("Unable to create directory " + folder.getFullPathName() + ": " + result.getErrorMessage());

            return false;
        }
    }

    // Changes the caller's document in place, so it must come before the write below.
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
    // Taken at each call, because copyFile is public and may be set after construction.
    context.copyFile = copyFile;
    ::bundleReferencedFiles (context, &element);
}

/*
 * Recognises sample library folders and carries a library's details between its XML information
 * file and the caller's variables. Both readers and the writer go through parseInfoFile, so a
 * missing, unparsable or differently rooted file looks the same to them: a null document. The
 * writer changes attributes on the parsed document and writes the whole of it back, which is how
 * content unknown to this code survives. Nothing is cached, so each call reads the file afresh.
 */
#include "library/database/QVLibraryInfoFile.h"

#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"

namespace
{
    const char* const infoFileName = "QVLibraryInfo.xml";
    const char* const rootTag = "QuorvanteliskLibraryInfo";

    // The file's root element when the file parses and its root has the expected tag,
    // compared without regard to case. The file comes with libraries from anywhere: only a
    // regular file of sensible size is read, and its nesting is checked before parsing.
    std::unique_ptr<juce::XmlElement> parseInfoFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};

        // A file that cannot be used counts as no file, as a missing one does.
        juce::String reason;
        auto root = QVSafeXml::parseFile (file, QVRegularFile::maxPresetBytes, reason);

        if (root == nullptr)
            return {};

        if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
            return {};

        return root;
    }

    QVVersion parseVersion (const juce::String& text)
    {
        const auto tokens = juce::StringArray::fromTokens (text, ".", {});
        const auto number = [&tokens] (int index) { return index < tokens.size() ? tokens[index].getIntValue() : 0; };

        return { number (0), number (1), number (2) };
    }
}

bool isSampleLibraryFolder (const juce::File& file)
{
    if (file.isDirectory() && file.getChildFile (infoFileName).existsAsFile())
        return true;

    // The name alone decides here, so a path that does not exist passes too.
    const auto name = file.getFileName();
    return name.endsWithIgnoreCase (".qvlibrary") || name.endsWithIgnoreCase (".qvbundle");
}

std::unique_ptr<juce::XmlElement> readLibraryInfoDocument (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    return parseInfoFile (folder.getChildFile (infoFileName));
}

void readLibraryInfoFile (const juce::File& folder,
                          juce::String& name,
                          juce::String& productId,
                          juce::URL& coverArtUrl,
                          QVVersion& version)
{
    if (! folder.isDirectory())
        return;

    const auto root = parseInfoFile (folder.getChildFile (infoFileName));

    if (root == nullptr)
        return;

    if (root->hasAttribute ("name"))
        name = root->getStringAttribute ("name");

    if (root->hasAttribute ("productId"))
        productId = root->getStringAttribute ("productId");

    // An absent attribute reads as empty text, so this one test covers both absent and empty.
    if (const auto versionText = root->getStringAttribute ("version"); versionText.isNotEmpty())
        version = parseVersion (versionText);

    // The stored path is resolved against the folder, so the caller gets a full file URL that
    // holds only while the library stays where it is.
    if (root->hasAttribute ("coverArt"))
        coverArtUrl = juce::URL (folder.getChildFile (root->getStringAttribute ("coverArt")));
}

bool writeLibraryInfoFile (const juce::File& folder,
                           const juce::String& name,
                           const juce::String& productId,
                           const juce::URL& coverArtUrl,
                           const QVVersion& version)
{
    if (! folder.isDirectory() && ! folder.hasFileExtension (".qvbundle"))
        return false;

    const auto file = folder.getChildFile (infoFileName);
    auto root = parseInfoFile (file);

    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (rootTag);

    root->setAttribute ("name", name);

    // An empty id leaves an attribute already in the file untouched, so this function cannot clear
    // one. The same goes for the cover art and version below.
    if (productId.isNotEmpty())
        root->setAttribute ("productId", productId);

    // For a library in /Libs/Strings, art at /Libs/Strings/art/cover.png is stored as
    // "art/cover.png", which readLibraryInfoFile resolves again after the folder has moved.
    if (coverArtUrl.toString (false).isNotEmpty() && coverArtUrl.isLocalFile())
        if (const auto relativePath = coverArtUrl.getLocalFile().getRelativePathFrom (folder); relativePath.isNotEmpty())
            root->setAttribute ("coverArt", relativePath);

    if (version != QVVersion())
        root->setAttribute ("version", version.toString());

    if (root->writeTo (file))
        return true;

    // The logger may not exist; the caller still learns of the failure from the result.
    if (auto* logger = QVLogger::getInstance())
        logger->logError ("Unable to write a QVLibraryInfo.xml file to " + file.getFullPathName());

    return false;
}

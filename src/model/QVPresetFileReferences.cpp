/*
 * Collects the files a preset's XML tree names, copies them into a bundle and points the
 * attributes at the copies; it also finds decibel values with a miswritten unit and rewrites
 * library paths from other computers. Bundling takes one element at a time: each attribute value
 * is resolved to an existing file, the file is copied, and the returned path replaces the value.
 * The context's lists of copied paths carry what was placed from one element to the next, so one
 * context has to serve a whole save. Bundling reaches children through the context's visitor,
 * whereas the two searches recurse by themselves.
 */
#include "model/QVPresetFileReferences.h"

#include "shared/QVLogger.h"

#include <set>

namespace
{
    // Calls the function with (recorded element name, attribute name, value) for each file
    // reference of the element itself, in rule order.
    template <typename Function>
    void forEachOwnFileReference (const juce::XmlElement& element, Function&& function)
    {
        struct Rule
        {
            const char* element;     // nullptr: any element
            const char* attribute;
        };

        // One element can match more than one rule: a sample element with both path and file
        // reports path first, then file. Changing the order here changes the order of the
        // collected references.
        static constexpr Rule rules[] = { { "sample", "path" },
                                          { "effect", "irFile" },
                                          { "image", "path" },
                                          { "ui", "bgImage" },
                                          { nullptr, "file" } };

        const auto& tag = element.getTagName();

        for (const auto& rule : rules)
        {
            if (rule.element != nullptr && ! tag.equalsIgnoreCase (rule.element))
                continue;

            if (! element.hasAttribute (rule.attribute))
                continue;

            // A tag written "Sample" is recorded as "sample" by the first rule, but keeps its own
            // spelling when the file rule matches it.
            function (rule.element != nullptr ? juce::String (rule.element) : tag,
                      juce::String (rule.attribute),
                      element.getStringAttribute (rule.attribute));
        }
    }

    bool namesAnImage (const juce::String& attributeName, const juce::String& value)
    {
        // Compared with exact letter case, so "bgimage" is not taken for an image attribute.
        static const juce::StringArray imageAttributes { "bgImage", "mainImage", "hoverImage", "clickImage",
                                                         "image", "backgroundImage", "skinImage" };

        if (imageAttributes.contains (attributeName))
            return true;

        if (attributeName != "translationValue")
            return false;

        // A translationValue may hold something other than a file, so the value itself has to look
        // like an image. "Images/knob" passes through the word "image" although it has no
        // extension; a passing value that leads to no file is dropped later by the caller.
        const auto lower = value.toLowerCase();

        return lower.contains ("image") || lower.endsWith (".jpg") || lower.endsWith (".png")
               || lower.endsWith (".jpeg") || lower.endsWith (".bmp") || lower.endsWith (".gif");
    }

    // Turns an attribute's value into a file that exists, or into an empty File, which the caller
    // reads as "leave this attribute alone".
    juce::File resolveBundledFile (const QVBundleContext& context, const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        // Absolute paths are settled here and do not reach the context's resolver. A folder does
        // not count, because existsAsFile is false for it.
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File file (path);
            return file.existsAsFile() ? file : juce::File();
        }

        // The resolver's answer is final: when it returns an empty File, the preset folder below
        // is not tried.
        if (context.resolveRelativePath)
            return context.resolveRelativePath (path);

        const auto file = context.presetFolder.getChildFile (path.replaceCharacter ('\\', '/'));
        return file.existsAsFile() ? file : juce::File();
    }

    // Whether the last character that is not white space is a "b" (either case): every
    // attribute of a preset is looked at, and nearly none ends so, so most need no copy.
    bool mayEndInDecibels (const juce::String& value)
    {
        juce::juce_wchar last = 0;

        // The text is walked forwards once, remembering the latest character that is not white
        // space. An empty or blank text leaves the zero in place and answers false.
        for (auto p = value.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (c))
                last = c;

        return last == 'b' || last == 'B';
    }

    // Expects a trimmed value. "-6db" splits into "-6" and "db" and is reported; "-6 db" is not,
    // because the blank is outside the permitted characters. Only the characters are checked, not
    // whether they form a proper number.
    bool isMiswrittenDecibelValue (const juce::String& value)
    {
        if (value.length() < 2)
            return false;

        const auto unit = value.getLastCharacters (2);

        // Lets "db", "DB" and "Db" through to the number test; "dB" is the correct spelling and
        // ends the check.
        if (! unit.equalsIgnoreCase ("db") || unit == "dB")
            return false;

        const auto number = value.dropLastCharacters (2);

        // The digit test rejects values such as "-.db", which consist of permitted characters but
        // hold no number.
        return number.isNotEmpty()
               && number.containsOnly ("0123456789+-.")
               && number.containsAnyOf ("0123456789");
    }
}

//==============================================================================
void collectPresetFileReferences (const juce::XmlElement* element, juce::Array<QVPresetFileReference>& references)
{
    if (element == nullptr)
        return;

    forEachOwnFileReference (*element, [&] (const juce::String& elementName, const juce::String& attribute, const juce::String& value)
    {
        references.add ({ elementName, attribute, value });
    });

    for (auto* child : element->getChildIterator())
        collectPresetFileReferences (child, references);
}

void collectReferencedPaths (const juce::XmlElement* element, juce::StringArray& paths)
{
    if (element == nullptr)
        return;

    forEachOwnFileReference (*element, [&] (const juce::String&, const juce::String&, const juce::String& value)
    {
        paths.add (value);
    });

    for (auto* child : element->getChildIterator())
        collectReferencedPaths (child, paths);
}

//==============================================================================
juce::String copyFileToBundleFolder (const juce::File& source,
                                     const juce::File& destinationFolder,
                                     juce::StringArray& copiedPaths,
                                     const juce::String& subfolderName,
                                     const QVBundleFileCopier& copyFile)
{
    // Tested before anything touches the disk, so a missing source does not leave an empty
    // subfolder behind.
    if (! source.existsAsFile())
        return {};

    // These three describe the same candidate and must change together, as they do at the end of
    // the loop below.
    auto name = source.getFileName();
    auto relativePath = subfolderName + "/" + name;
    auto target = destinationFolder.getChildFile (name);

    // A bundle saved over itself: its own files are already where they belong.
    if (source.getParentDirectory() == destinationFolder)
    {
        // Recording the file lets a later source of the same name and content share it;
        // unrecorded, it would count as an older file and force a second copy under a new name.
        copiedPaths.addIfNotAlreadyThere (relativePath);
        return relativePath;
    }

    // Two different files of the same name (say, C3.wav from two instruments' folders)
    // must not end up as one: a name this save has used already is only shared by a file
    // with the same content.
    for (int n = 1;; ++n)
    {
        // A listed name with the same content is reused, and a listed name with other content
        // leads to the next number. A name that is on disk but not listed is passed over without
        // comparing contents.
        if (copiedPaths.contains (relativePath))
        {
            if (target.hasIdenticalContentTo (source))
                return relativePath;
        }
        else if (! target.exists())
        {
            break;
        }

        // Built from the source's name each time, so the numbers do not pile up: a third,
        // different C3.wav finds C3.wav and C3_1.wav taken and becomes C3_2.wav, not C3_1_2.wav.
        name = source.getFileNameWithoutExtension() + "_" + juce::String (n) + source.getFileExtension();
        relativePath = subfolderName + "/" + name;
        target = destinationFolder.getChildFile (name);
    }

    const auto folderResult = destinationFolder.createDirectory();
    // When the folder could not be made, the copier is not called at all.
    const auto copied = folderResult.wasOk() && (copyFile ? copyFile (source, target) : source.copyFileTo (target));

    if (! copied)
    {
        // The name was free before: whatever stands there now is a broken copy.
        if (folderResult.wasOk())
            target.deleteFile();

        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to copy " + source.getFullPathName() + " to " + target.getFullPathName()
                              + (folderResult.failed() ? ": " + folderResult.getErrorMessage() : juce::String()));

        return {};
    }

    // Listed only after a successful copy, because a listed name is later compared with the file
    // that stands there.
    copiedPaths.add (relativePath);
    return relativePath;
}

void bundleReferencedFiles (QVBundleContext& context, juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    // The loop runs over a separate set of the attributes, so setAttribute below can change the
    // element without disturbing the iteration.
    for (const auto& attribute : attributesOf (*element))
    {
        // An attribute written "base64:name" comes back decoded, under its bare name: not a path.
        if (attribute.value.isBinaryData())
            continue;

        const auto attributeName = attribute.name.toString();
        const auto value = attribute.value.toString();

        juce::File* folder = nullptr;
        juce::StringArray* copiedPaths = nullptr;
        juce::String subfolderName;

        // The attribute's name decides the destination, whatever the element's tag is. Folder,
        // list and subfolder name have to be chosen as a set, since the list holds paths that
        // begin with that subfolder name.
        if (attributeName == "path")
        {
            folder = &context.samplesFolder;
            copiedPaths = &context.copiedSamples;
            subfolderName = "Samples";
        }
        else if (attributeName == "irFile")
        {
            folder = &context.irFolder;
            copiedPaths = &context.copiedIRs;
            subfolderName = "IR";
        }
        else if (namesAnImage (attributeName, value))
        {
            folder = &context.imagesFolder;
            copiedPaths = &context.copiedImages;
            subfolderName = "Images";
        }
        else
        {
            continue;
        }

        const auto source = resolveBundledFile (context, value);

        if (source == juce::File())
            continue;

        const auto bundledPath = copyFileToBundleFolder (source, *folder, *copiedPaths, subfolderName, context.copyFile);

        if (bundledPath.isNotEmpty())
            element->setAttribute (attributeName, bundledPath);
    }

    // Without a visitor the children stay untouched; descending further is the visitor's job.
    if (context.visitElement)
        for (auto* child : element->getChildIterator())
            context.visitElement (child);
}

//==============================================================================
juce::NamedValueSet attributesOf (const juce::XmlElement& element)
{
    // JUCE's attributes are a linked list: reading them by index walks the list from its
    // head every time, which an element with a hundred thousand attributes makes minutes.
    juce::NamedValueSet attributes;
    attributes.setFromXmlAttributes (element);
    return attributes;
}

namespace
{
    void findMiswrittenDecibelValues (const juce::XmlElement& element, juce::StringArray& findings, std::set<juce::String>& seen)
    {
        for (const auto& attribute : attributesOf (element))
        {
            if (attribute.value.isBinaryData())
                continue;

            const auto text = attribute.value.toString();

            // A cheap test before the copy that trim makes. It skips trailing white space as trim
            // does, so it does not lose a value that the full check would accept.
            if (! mayEndInDecibels (text))
                continue;

            const auto value = text.trim();

            if (! isMiswrittenDecibelValue (value))
                continue;

            const auto finding = element.getTagName() + " " + attribute.name.toString() + "=\"" + value + "\"";

            // The set answers whether a finding is new without searching the list, while the list
            // keeps the order in which findings were met.
            if (seen.insert (finding).second)
                findings.add (finding);
        }

        for (auto* child : element.getChildIterator())
            findMiswrittenDecibelValues (*child, findings, seen);
    }
}

void findMiswrittenDecibelValues (const juce::XmlElement* element, juce::StringArray& findings)
{
    if (element == nullptr)
        return;

    // Starting from the findings already in the list lets several trees be searched into one list
    // without repeats.
    std::set<juce::String> seen (findings.begin(), findings.end());
    findMiswrittenDecibelValues (*element, findings, seen);
}

juce::String describeMiswrittenDecibelValues (const juce::StringArray& findings)
{
    if (findings.isEmpty())
        return {};

    constexpr int maximumNamed = 6;

    juce::StringArray named;

    for (int i = 0; i < juce::jmin (maximumNamed, findings.size()); ++i)
        named.add (findings[i]);

    juce::String message ("Decibel values must be written \"dB\", not \"db\". These are being read as plain multipliers "
                          "instead, which will be louder or quieter than intended: ");
    message << named.joinIntoString (", ");

    // With nine findings, six are named and the message ends in ", and 3 more".
    if (findings.size() > maximumNamed)
        message << ", and " << juce::String (findings.size() - maximumNamed) << " more";

    return message;
}

//==============================================================================
juce::String remapForeignSampleLibraryPath (const juce::File& sampleLibraryDirectory, const juce::String& path)
{
    auto library = sampleLibraryDirectory.getFullPathName();

    // An unset library folder has an empty path name. The comparison comes before the slash is
    // added, so the library folder itself also counts as already local.
    if (library.isEmpty() || path.startsWith (library))
        return path;

    if (! library.endsWith ("/"))
        library << "/";

    // The wildcard decides whether a path fits; the marker then shows where the part below the
    // library folder begins.
    struct Pattern
    {
        const char* wildcard;
        const char* marker;
    };

    // The default library folders of a Windows computer (with backslashes, and with forward
    // slashes behind a leading slash), of a macOS computer and of another Linux account.
    static constexpr Pattern patterns[] = {
        { "C:\\Users\\*\\AppData\\Roaming\\Ostravane\\Quorvantelisk\\Sample Libraries\\*",
          "AppData\\Roaming\\Ostravane\\Quorvantelisk\\Sample Libraries\\" },
        { "/C:/Users/*/AppData/Roaming/Ostravane/Quorvantelisk/Sample Libraries/*",
          "AppData/Roaming/Ostravane/Quorvantelisk/Sample Libraries/" },
        { "/Users/*/Music/Audio Music Apps/Ostravane/Quorvantelisk/Sample Libraries/*",
          "Music/Audio Music Apps/Ostravane/Quorvantelisk/Sample Libraries/" },
        { "~/Music/Audio Music Apps/Ostravane/Quorvantelisk/Sample Libraries/*",
          "~/Music/Audio Music Apps/Ostravane/Quorvantelisk/Sample Libraries/" },
        { "/home/*/.config/Quorvantelisk/Sample Libraries/*",
          ".config/Quorvantelisk/Sample Libraries/" },
        { "~/.config/Quorvantelisk/Sample Libraries/*",
          "~/.config/Quorvantelisk/Sample Libraries/" },
    };

    for (const auto& pattern : patterns)
    {
        if (! path.matchesWildcard (pattern.wildcard, true))
            continue;

        const juce::String marker (pattern.marker);
        // Case is ignored here because the wildcard match ignores it too. What follows the marker,
        // such as "Piano/C3.wav", is appended to the local library folder.
        const int markerIndex = path.indexOfIgnoreCase (marker);

        if (markerIndex >= 0)
            return library + path.substring (markerIndex + marker.length());
    }

    return path;
}

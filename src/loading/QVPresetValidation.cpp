/*
 * Judges the loaded preset's file on disk and turns what it finds into a numbered report. The
 * validation first passes a row of gates: a local URL, an existing file, the extension, readable
 * bytes, parsed XML. A gate that fails adds one error and returns, since the later steps need what
 * it would have supplied. After that the content checks, the file references and the issues noted
 * while loading add entries without stopping one another.
 */
#include "loading/QVPresetValidation.h"

#include "loading/QVFileManager.h"
#include "shared/QVHelpers.h"
#include "model/QVPresetChecker.h"
#include "model/QVPresetFileReferences.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"

// Matches the exact value, so an entry with a severity other than 0 or 1 would be listed by
// createReport but counted in neither of its totals.
int QVPresetValidationResult::countEntries (int severity) const
{
    int count = 0;

    for (const auto& entry : entries)
        count += entry.severity == severity ? 1 : 0;

    return count;
}

juce::String QVPresetValidationResult::createReport() const
{
    juce::String text;
    text << "Preset file: " << (presetFile == juce::File() ? juce::String ("(none)") : presetFile.getFullPathName()) << "\n"
         << "XML: " << (xmlParsed ? "VALID" : "INVALID") << "\n"
         << "Errors: " << countEntries (0) << "\n"
         << "Warnings: " << countEntries (1) << "\n\n";

    // Warnings alone are enough to miss this message: only an empty list counts as passed.
    if (entries.isEmpty())
        return text + juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x85 Validation passed. No issues were found."));

    int number = 1;

    for (const auto& entry : entries)
        text << number++ << ". [" << (entry.severity == 0 ? "ERROR" : "WARNING") << "] " << entry.message << "\n";

    return text;
}

// Checks the file on disk, not the model in memory: what an author ships is the file.
QVPresetValidationResult QVFileManager::validateCurrentPresetOnDisk() const
{
    QVPresetValidationResult result;

    const auto addEntry = [&result] (int severity, const juce::String& message)
    {
        result.entries.add ({ severity, message });
    };

    // presetUrl wins; canonicalUrl stands in only when it is empty.
    const auto url = presetUrl.isEmpty() ? canonicalUrl : presetUrl;

    if (url.isEmpty() || ! url.isLocalFile())
    {
        addEntry (0, "No local preset file is currently loaded.");
        return result;
    }

    result.presetFile = url.getLocalFile();

    if (! result.presetFile.existsAsFile())
    {
        addEntry (0, "The preset file does not exist on disk: " + result.presetFile.getFullPathName());
        return result;
    }

    if (! result.presetFile.hasFileExtension (".qvpreset"))
    {
        addEntry (0, "The current file is not a .qvpreset file: " + result.presetFile.getFileName());
        return result;
    }

    result.isPresetFile = true;

    // Only a regular file of a preset's size is read, and parsed without recursing into a
    // document nested deeper than any preset.
    juce::MemoryBlock bytes;
    juce::String problem;

    if (! QVRegularFile::read (result.presetFile, QVRegularFile::maxPresetBytes, bytes, problem))
    {
        addEntry (0, "The preset file cannot be read: the file " + problem);
        return result;
    }

    const auto root = QVSafeXml::parse (QVSafeXml::decodeText (bytes.getData(), bytes.getSize()), problem);

    if (root == nullptr)
    {
        // The fallback text keeps the entry from ending at the colon when the parser gives no
        // reason.
        addEntry (0, "Invalid XML: " + (problem.isNotEmpty() ? problem : juce::String ("Unknown XML parse error.")));
        return result;
    }

    result.xmlParsed = true;

    for (const auto& issue : runPresetChecks (bytes, *root))
        addEntry (issue.severity == 0 ? 0 : 1,
                  issue.line > 0 ? "Line " + juce::String (issue.line) + ": " + issue.message : issue.message);

    juce::Array<QVPresetFileReference> references;
    collectPresetFileReferences (root.get(), references);

    const auto folder = result.presetFile.getParentDirectory();

    for (const auto& reference : references)
    {
        const auto value = reference.value.trim();

        if (value.isEmpty())
            continue;

        // The path is looked up relative to the preset's folder. Backslashes in the written value
        // are turned round before the comparison, so "Samples\kick.wav" matches "Samples/kick.wav"
        // on disk, while "samples/kick.wav" is reported as an error.
        const auto [found, diskPath] = resolvePathCapitalization (folder, value);
        const auto written = "<" + reference.element + "> @" + reference.attribute + "=\"" + value + "\"";

        if (! found)
            addEntry (0, "Missing file reference: " + written);
        else if (diskPath != value.replaceCharacter ('\\', '/'))
            addEntry (0, "Incorrect path capitalization: " + written + " (disk path: \"" + diskPath + "\")");
    }

    // These come from the file manager's memory, not from the bytes just read.
    for (const auto& issue : getPresetIssues())
        addEntry (1, "While loading: " + issue.text);

    return result;
}

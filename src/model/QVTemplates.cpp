/*
 * Saves chosen sections of a preset tree as an XML template file, lists the template files in the
 * settings folder, and merges one into a preset by appending its elements to what is there.
 * Sections are copied without their run-time properties both on saving and on applying. Group
 * effects take their own path: they are saved from the effects of one group and, once the other
 * sections are merged, appended to every group of the preset.
 */
#include "model/QVTemplates.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"

#include <algorithm>

namespace
{
    // Written as the root element on saving and required by applyTemplate, so changing it makes
    // existing templates unusable.
    const char* const templateRootName = "QuorvanteliskTemplate";
    const char* const templateExtension = ".qvtemplate";

    void logTemplateProblem (QVLogger::LogLevel level, const juce::String& message)
    {
        // Without a logger the message is dropped.
        if (auto* logger = QVLogger::getInstance())
            logger->log (level, message);
    }

    // Run-time properties (identities such as `_uid`, facts of loaded files) belong to the
    // live preset they were made for; a copy that kept them would share identities with
    // the original once merged back, and every merge of the same template would add more
    // elements with the same `_uid`.
    void removeRunTimeProperties (juce::ValueTree& tree)
    {
        // Counts down because a removal shifts the later properties: with two such properties at 0
        // and 1, counting up would remove the first and step over the second.
        for (int i = tree.getNumProperties(); --i >= 0;)
        {
            const auto name = tree.getPropertyName (i);

            if (name.toString().startsWithChar ('_'))
                tree.removeProperty (name, nullptr);
        }

        for (auto child : tree)
            removeRunTimeProperties (child);
    }

    // The copy comes first because a ValueTree shares its node; stripping the tree passed in would
    // change the live preset.
    juce::ValueTree copyWithoutRunTimeProperties (const juce::ValueTree& tree)
    {
        auto copy = tree.createCopy();
        removeRunTimeProperties (copy);
        return copy;
    }

    juce::ValueTree getOrCreateChild (juce::ValueTree& parent, const juce::Identifier& type, juce::UndoManager* undoManager)
    {
        auto child = parent.getChildWithName (type);

        if (! child.isValid())
        {
            child = juce::ValueTree (type);
            parent.appendChild (child, undoManager);
        }

        return child;
    }
}

//==============================================================================
const juce::StringArray& getTemplateSectionNames()
{
    // Apart from "groupEffects", these are the element names in both the preset and the template.
    // Their order is the order in which applyTemplate merges and getAvailableTemplates lists them,
    // whatever the order in the file.
    static const juce::StringArray names { "ui", "effects", "groups", "tags", "buses",
                                           "midi", "modulators", "noteSequences", "groupEffects" };
    return names;
}

juce::String getTemplateSectionDisplayName (const juce::String& sectionName)
{
    if (sectionName == "ui")             return "UI Controls";
    if (sectionName == "effects")        return "Effects";
    if (sectionName == "groups")         return "Samples";
    if (sectionName == "tags")           return "Tags";
    if (sectionName == "buses")          return "Audio Buses";
    if (sectionName == "midi")           return "MIDI Mappings";
    if (sectionName == "modulators")     return "Modulators";
    if (sectionName == "noteSequences")  return "Note Sequences";
    if (sectionName == "groupEffects")   return "Group Effects";

    // An unknown section is shown under its element name.
    return sectionName;
}

bool templateSectionHasContent (const juce::ValueTree& presetTree, const juce::String& sectionName)
{
    // An empty string is not a valid juce::Identifier, which the lookup below would make of it.
    if (sectionName.isEmpty())
        return false;

    const auto section = presetTree.getChildWithName (sectionName);

    if (! section.isValid())
        return false;

    // An interface that holds nothing but keyboard elements counts as empty.
    if (sectionName == "ui")
    {
        for (const auto& child : section)
            if (! child.hasType (QVIdentifiers::keyboard))
                return true;

        return false;
    }

    return section.getNumChildren() > 0;
}

// Tries "Pad", then "Pad (2)", "Pad (3)" and so on until no such file exists. The file is only
// chosen here, not created.
juce::File uniqueFileInDirectory (const juce::File& folder, const juce::String& baseName, const juce::String& extension)
{
    auto file = folder.getChildFile (baseName + extension);

    for (int n = 2; file.existsAsFile(); ++n)
        file = folder.getChildFile (baseName + " (" + juce::String (n) + ")" + extension);

    return file;
}

juce::File getTemplatesDirectory()
{
    const auto folder = getSettingsDirectory().getChildFile ("Templates");
    // Done on each call, so the folder is made again if it was deleted while the program runs.
    folder.createDirectory();
    return folder;
}

//==============================================================================
juce::File saveTemplateFile (const juce::String& name,
                             const juce::ValueTree& presetTree,
                             const juce::StringArray& sectionNames,
                             const juce::ValueTree& groupEffectsGroup)
{
    juce::ValueTree templateTree (templateRootName);

    for (const auto& sectionName : sectionNames)
    {
        if (sectionName.isEmpty())
            continue;

        // The effects come from the group passed in, not from the preset tree. An invalid group
        // simply has no children, so nothing is added.
        if (sectionName == "groupEffects")
        {
            const auto effects = groupEffectsGroup.getChildWithName (QVIdentifiers::effects);

            // No empty element is written, so the template list does not show group effects for
            // such a file. Other sections are written even when they have no children.
            if (effects.getNumChildren() > 0)
            {
                juce::ValueTree groupEffects (QVIdentifiers::groupEffects);

                for (const auto& effect : effects)
                    groupEffects.appendChild (copyWithoutRunTimeProperties (effect), nullptr);

                templateTree.appendChild (groupEffects, nullptr);
            }

            continue;
        }

        const auto section = presetTree.getChildWithName (sectionName);

        if (section.isValid())
            templateTree.appendChild (copyWithoutRunTimeProperties (section), nullptr);
    }

    auto fileName = juce::File::createLegalFileName (name.trim());

    if (fileName.isEmpty())
        fileName = "Untitled Template";

    const auto file = uniqueFileInDirectory (getTemplatesDirectory(), fileName, templateExtension);

    const auto xml = templateTree.createXml();

    // An empty File tells the caller that nothing was saved, here and when writing fails.
    if (xml == nullptr)
        return {};

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 20000;   // keeps an element's attributes on one line
    format.newLineChars = "\r\n";

    if (! xml->writeTo (file, format))
    {
        logTemplateProblem (QVLogger::error, "Unable to write the template file " + file.getFullPathName());
        return {};
    }

    return file;
}

// Returns an invalid tree when the file cannot be parsed or is refused by the size limit passed to
// the parser.
juce::ValueTree readValueTreeFromXmlFile (const juce::File& file)
{
    juce::String reason;

    if (const auto xml = QVSafeXml::parseFile (file, QVRegularFile::maxPresetBytes, reason))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

// Both checks on the file come before the undo transaction begins, so a rejected file leaves the
// preset and its undo history untouched.
bool applyTemplate (const juce::File& templateFile, juce::ValueTree& presetTree, juce::UndoManager* undoManager)
{
    const auto templateTree = readValueTreeFromXmlFile (templateFile);

    if (! templateTree.isValid())
    {
        logTemplateProblem (QVLogger::warning, "Unable to read the template file " + templateFile.getFullPathName());
        return false;
    }

    if (! templateTree.hasType (templateRootName))
    {
        logTemplateProblem (QVLogger::warning,
                            "Not applying " + templateFile.getFullPathName() + ": it is not a template file (its root element is <"
                                + templateTree.getType().toString() + ">, not <" + templateRootName + ">)");
        return false;
    }

    // The whole merge is one step in the undo history.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Apply Template");

    for (const auto& sectionName : getTemplateSectionNames())
    {
        // Not a section of the preset: going on would create a "groupEffects" element in it. It is
        // handled after the loop.
        if (sectionName == "groupEffects")
            continue;

        const auto templateSection = templateTree.getChildWithName (sectionName);

        if (! templateSection.isValid())
            continue;

        auto presetSection = getOrCreateChild (presetTree, sectionName, undoManager);

        // Only the interface has attributes of its own merged, and a value the preset already has
        // wins. For the other sections just the children are taken.
        if (sectionName == "ui")
        {
            for (const auto* attribute : { &QVIdentifiers::width, &QVIdentifiers::height, &QVIdentifiers::bgImage })
                if (templateSection.hasProperty (*attribute) && ! presetSection.hasProperty (*attribute))
                    presetSection.setProperty (*attribute, templateSection[*attribute], undoManager);
        }

        // Stripped again on the way in, since a file may still hold properties that start with an
        // underscore, for instance after editing by hand.
        for (const auto& child : templateSection)
            presetSection.appendChild (copyWithoutRunTimeProperties (child), undoManager);
    }

    // Comes after the loop so that groups the template itself has just added receive the effects
    // too.
    const auto groupEffects = templateTree.getChildWithName (QVIdentifiers::groupEffects);

    if (groupEffects.getNumChildren() > 0)
    {
        auto groups = getOrCreateChild (presetTree, QVIdentifiers::groups, undoManager);

        for (auto group : groups)
        {
            if (! group.hasType (QVIdentifiers::group))
                continue;

            auto effects = getOrCreateChild (group, QVIdentifiers::effects, undoManager);

            // Each group needs its own copies, as a node has one parent: two effects applied to
            // three groups add six elements.
            for (const auto& effect : groupEffects)
                effects.appendChild (copyWithoutRunTimeProperties (effect), undoManager);
        }
    }

    // Whatever is edited next is a step of its own.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    return true;
}

juce::Array<QVTemplateInfo> getAvailableTemplates()
{
    juce::Array<QVTemplateInfo> templates;

    // Subfolders are not searched.
    for (const auto& file : getTemplatesDirectory().findChildFiles (juce::File::findFiles, false, juce::String ("*") + templateExtension))
    {
        QVTemplateInfo info;
        info.file = file;
        info.name = file.getFileNameWithoutExtension();

        juce::String reason;

        // A file that cannot be parsed is still listed, with no section names. The names kept are
        // the display names, not the element names.
        if (const auto xml = QVSafeXml::parseFile (file, QVRegularFile::maxPresetBytes, reason))
            for (const auto& sectionName : getTemplateSectionNames())
                if (xml->getChildByName (sectionName) != nullptr)
                    info.sectionNames.add (getTemplateSectionDisplayName (sectionName));

        templates.add (info);
    }

    // Ignores case; names that differ only in case keep the order in which they were found.
    std::stable_sort (templates.begin(), templates.end(), [] (const QVTemplateInfo& a, const QVTemplateInfo& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    return templates;
}

#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Templates: reusable sections of a preset (performance interface, effects, groups, ...)
// kept as ".qvtemplate" files in the "Templates" folder of the settings folder, and merged
// into the current preset beside what it already has.

// One template file as the template list shows it.
struct QVTemplateInfo
{
    juce::File file;
    juce::String name;                 // the file name without extension
    juce::StringArray sectionNames;    // display names of the sections the file holds, in section order
};

// "ui", "effects", "groups", "tags", "buses", "midi", "modulators", "noteSequences" and
// "groupEffects" (the effects of one group, to be given to every group), in that order.
const juce::StringArray& getTemplateSectionNames();

// The name the user sees for a section ("UI Controls", "Samples", ...); any other text is
// returned unchanged.
juce::String getTemplateSectionDisplayName (const juce::String& sectionName);

// Whether the preset has the section with something in it: any child element, and for `ui`
// one other than `keyboard`. Always false for "groupEffects".
bool templateSectionHasContent (const juce::ValueTree& presetTree, const juce::String& sectionName);

// The folder's child baseName + extension, or, when a file of that name exists,
// "baseName (2)" + extension, "baseName (3)" + extension, ... Folders do not count.
juce::File uniqueFileInDirectory (const juce::File& folder, const juce::String& baseName, const juce::String& extension);

// "Templates" in the settings folder, created when missing.
juce::File getTemplatesDirectory();

// Writes the chosen sections of the preset as a new template file (an existing one is never
// overwritten) and returns it; an empty juce::File when nothing could be written.
// "groupEffects" copies the effects of groupEffectsGroup. Run-time properties (names
// beginning with "_") are left out.
juce::File saveTemplateFile (const juce::String& name,
                             const juce::ValueTree& presetTree,
                             const juce::StringArray& sectionNames,
                             const juce::ValueTree& groupEffectsGroup);

// The file's XML document as a tree, or an invalid tree when it does not parse.
juce::ValueTree readValueTreeFromXmlFile (const juce::File& file);

// Merges a template into the preset as one undoable step: each section's children are
// appended after the preset's own (missing sections are created; of the `ui` attributes
// `width`, `height` and `bgImage` only those the preset lacks are taken), and the group
// effects are appended to every group. Nothing is ever removed or replaced. Returns false,
// changing nothing, when the file cannot be read or is not a template.
bool applyTemplate (const juce::File& templateFile, juce::ValueTree& presetTree, juce::UndoManager* undoManager);

// Every template file, sorted by name ignoring case. A file that does not parse is listed
// with no sections.
juce::Array<QVTemplateInfo> getAvailableTemplates();

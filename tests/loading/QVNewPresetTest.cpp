/*
 * Checks which file and which empty document QVNewPreset::prepare returns for a new preset, over a
 * table of folders and current names, with one name already taken in each of two folders.
 */
#include "loading/QVNewPreset.h"

#include "loading/QVLibraryTestHelpers.h"

#include <gtest/gtest.h>

TEST (QVNewPresetTest, EmptyPresetGetsAFreeFileNamedAfterTheReplacedPreset)
{
    qvtest::TempFolder temp;
    const auto presets = temp / "Presets";
    const auto library = temp / "Library";
    qvtest::writePresetFile (presets.getChildFile ("Piano.qvpreset"));
    qvtest::writePresetFile (library.getChildFile ("Untitled Preset.qvpreset"));

    struct Case { juce::File presetFolder; const char* currentName; juce::File expected; };

    // "Piano" is taken in Presets, so it becomes "Piano (2)"; the folder "Gone" is never created,
    // so the library stands in for it. A blank name counts as none, and "../Up/Name" loses its
    // slashes, which keeps the file inside the folder.
    for (const auto& [presetFolder, currentName, expected] :
         { Case { presets, "Piano", presets.getChildFile ("Piano (2).qvpreset") },
           Case { presets, "Organ", presets.getChildFile ("Organ.qvpreset") },
           Case { temp / "Gone", "Organ", library.getChildFile ("Organ.qvpreset") },
           Case { presets, "", presets.getChildFile ("Untitled Preset.qvpreset") },
           Case { library, "  ", library.getChildFile ("Untitled Preset (2).qvpreset") },
           Case { presets, "../Up/Name", presets.getChildFile ("..UpName.qvpreset") } })
    {
        const auto created = QVNewPreset::prepare (presetFolder, library, currentName);

        EXPECT_EQ (created.file.getFullPathName(), expected.getFullPathName()) << currentName;
        // The path is only chosen, with nothing written to it yet.
        EXPECT_FALSE (created.file.exists());
        // Fatal, since the checks below dereference the document.
        ASSERT_NE (created.document, nullptr);
        EXPECT_EQ (created.document->getTagName(), "Quorvantelisk");
        EXPECT_EQ (created.document->getNumChildElements(), 0);
        EXPECT_EQ (created.document->getNumAttributes(), 0);
    }
}

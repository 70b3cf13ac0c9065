// One damaged picture in a user's library never takes the instrument down: a preset whose
// background, image, frame strip, button and knob skin are damaged pictures loads, plays
// and says in the log which picture was not shown.

#include "shared/QVLoggerTestHelpers.h"
#include "shared/QVTestPictures.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/elements/QVElementTestFixture.h"
#include "ui/performance/elements/QVImageUIElement.h"

#include <gtest/gtest.h>

namespace qvdamagedpicturestest
{
    struct DamagedPicturesFixture : qvtest::ElementFixture
    {
        void write (const juce::String& name, const juce::MemoryBlock& data)
        {
            const auto file = folder / name;
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        }
    };

TEST_F (DamagedPicturesFixture, APresetOfDamagedPicturesLoadsAndSaysWhichWereNotShown)
{
    const qvtest::FreshLogger logger (200);
    int number = 0;

    for (const auto& [name, data] : qvtest::damagedPictures())
    {
        SCOPED_TRACE (name);
        const auto picture = "Images/damaged" + juce::String (++number) + ".png";
        write (picture, data);
        juce::ImageCache::releaseUnusedImages();

        load (R"(<image path=")" + picture + R"(" width="110" height="130"/>
                 <multiFrameImage path=")" + picture + R"(" numFrames="4" width="50" height="80"/>
                 <button style="image" mainImage=")" + picture + R"(" width="40" height="20"><state/></button>
                 <labeled-knob style="custom_skin_vertical_drag" customSkinImage=")" + picture + R"(" customSkinNumFrames="4"/>)",
              R"(width="812" height="375" bgImage=")" + picture + R"(")");

        EXPECT_FALSE (screen().getBackgroundImage().isValid());
        EXPECT_FALSE (dynamic_cast<QVImageUIElement&> (element (0)).getImage().isValid());
        qvtest::snapshot (screen(), "damaged-picture-player");

        // An empty file counts as no picture at all, and is said to be missing.
        const auto said = data.getSize() > 0 ? (folder / picture).getFullPathName() + " was not shown: it "
                                             : "Could not find image '" + picture + "'";
        EXPECT_TRUE (logger.messages().joinIntoString ("\n").contains (said)) << logger.messages().joinIntoString ("\n");
    }

    // A whole picture beside them still shows.
    write ("Images/whole.png", qvtest::pngOf (qvtest::noisePicture (20, 20, false)));
    load (R"(<image path="Images/whole.png" width="110" height="130"/>)", R"(width="812" height="375" bgImage="Images/whole.png")");
    EXPECT_TRUE (screen().getBackgroundImage().isValid());
    EXPECT_TRUE (dynamic_cast<QVImageUIElement&> (element (0)).getImage().isValid());
}

} // namespace qvdamagedpicturestest

/*
 * Saves preset documents into a bundle folder below a temporary folder and checks both results of
 * a save: the files that land in the bundle and the paths written back into the XML element that
 * was passed in. Each test lays out its source files, parses a preset, runs save() on it and
 * compares the changed attributes with the bundle's contents. Between them the tests cover
 * clashing names, a bundle saved onto itself and a copier that fails.
 */
#include "loading/QVBundleSaver.h"

#include "loading/QVLibraryTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    class QVBundleSaverTest : public ::testing::Test
    {
    protected:
        std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
        {
            // Every "$" becomes the temporary folder's full path, so a literal preset can name
            // files outside the preset folder.
            return juce::parseXML (text.replace ("$", temp.get().getFullPathName()));
        }

        // Must stay the first member: the two paths below are built from it.
        qvtest::TempFolder temp;
        juce::File presetFolder = temp / "Presets";
        juce::File bundle = temp / "Out/My Piano.qvbundle";
    };
}

TEST_F (QVBundleSaverTest, EverySourceFileGetsItsOwnCopy)
{
    qvtest::writeTextFile (presetFolder.getChildFile ("Samples/a.wav"), "first");
    qvtest::writeTextFile (temp / "Other/a.wav", "second");
    qvtest::writeTextFile (temp / "Third/a.wav", "first");        // same bytes: one copy serves both
    qvtest::writeTextFile (presetFolder.getChildFile ("IR/hall.wav"), "ir");
    qvtest::writeTextFile (presetFolder.getChildFile ("Images/Knob.PNG"), "png");
    // Takes the name a.wav in the bundle before the save, which is why the numbering expected
    // below starts at a_1.wav.
    qvtest::writeTextFile (bundle.getChildFile ("Samples/a.wav"), "from an earlier save");

    // Several references differ from the disk on purpose: images/knob.png and samples/A.WAV in
    // case, IR\hall.wav in its separator. The translationValue 0.5 names no file and must come
    // through unchanged.
    auto document = parse (R"(<Quorvantelisk>
        <ui bgImage="Images/Knob.PNG"><labeled-knob translationValue="images/knob.png"/><labeled-knob translationValue="0.5"/></ui>
        <effects><effect type="convolution" irFile="IR\hall.wav"/></effects>
        <groups><group>
          <sample path="Samples/a.wav"/><sample path="samples/A.WAV"/><sample path="$/Other/a.wav"/>
          <sample path="$/Third/a.wav"/><sample path="Samples/missing.wav"/>
        </group></groups></Quorvantelisk>)");

    QVBundleSaver saver (bundle, presetFolder);
    ASSERT_TRUE (saver.save (*document));

    const auto* group = document->getChildByName ("groups")->getChildByName ("group");
    juce::StringArray paths;
    for (const auto* sample : group->getChildIterator())
        paths.add (sample->getStringAttribute ("path"));

    // The earlier Samples/a.wav is kept; a file of another content gets its own copy, and
    // the same source twice (or the same bytes from elsewhere) shares one.
    EXPECT_EQ (paths, juce::StringArray ({ "Samples/a_1.wav", "Samples/a_1.wav", "Samples/a_2.wav", "Samples/a_1.wav",
                                           "Samples/missing.wav" }));
    EXPECT_EQ (bundle.getChildFile ("Samples/a.wav").loadFileAsString(), "from an earlier save");
    EXPECT_EQ (bundle.getChildFile ("Samples/a_1.wav").loadFileAsString(), "first");
    EXPECT_EQ (bundle.getChildFile ("Samples/a_2.wav").loadFileAsString(), "second");
    EXPECT_FALSE (bundle.getChildFile ("Samples/a_3.wav").exists());

    EXPECT_EQ (document->getChildByName ("effects")->getChildByName ("effect")->getStringAttribute ("irFile"), "IR/hall.wav");
    const auto* ui = document->getChildByName ("ui");
    EXPECT_EQ (ui->getStringAttribute ("bgImage"), "Images/Knob.PNG");
    EXPECT_EQ (ui->getChildElement (0)->getStringAttribute ("translationValue"), "Images/Knob.PNG");
    EXPECT_EQ (ui->getChildElement (1)->getStringAttribute ("translationValue"), "0.5");

    // The preset is named after the bundle and points into it.
    const auto written = juce::XmlDocument::parse (bundle.getChildFile ("My Piano.qvpreset"));
    ASSERT_NE (written, nullptr);
    // The false makes the order of attributes count too, so the file must repeat the updated
    // document attribute by attribute.
    EXPECT_TRUE (written->isEquivalentTo (document.get(), false));
    EXPECT_TRUE (bundle.getChildFile ("My Piano.qvpreset").loadFileAsString().contains ("\r\n"));
    EXPECT_TRUE (bundle.getChildFile ("IR").isDirectory() && bundle.getChildFile ("Images").isDirectory());
}

TEST_F (QVBundleSaverTest, SavingABundleOverItselfCopiesNothing)
{
    qvtest::writeTextFile (bundle.getChildFile ("Samples/a.wav"));
    auto document = parse (R"(<Quorvantelisk><groups><group><sample path="Samples/a.wav"/></group></groups></Quorvantelisk>)");

    // Source and target are the same folder, so a.wav is already in its place and no a_1.wav may
    // appear beside it.
    QVBundleSaver saver (bundle, bundle);
    ASSERT_TRUE (saver.save (*document));

    EXPECT_EQ (qvtest::listTree (bundle.getChildFile ("Samples")), juce::StringArray ({ "a.wav" }));
    EXPECT_EQ (document->getChildByName ("groups")->getChildByName ("group")->getChildByName ("sample")->getStringAttribute ("path"),
               "Samples/a.wav");
}

TEST_F (QVBundleSaverTest, FailedCopyKeepsTheReference)
{
    qvtest::writeTextFile (presetFolder.getChildFile ("b.wav"));
    auto document = parse (R"(<Quorvantelisk><groups><group><sample path="b.wav"/></group></groups></Quorvantelisk>)");

    // The third argument turns a path from the preset into a file; here it looks in the preset
    // folder.
    QVBundleSaver saver (bundle, presetFolder, [this] (const juce::String& path) { return presetFolder.getChildFile (path); });
    // A copier that leaves half a file behind before it fails.
    saver.copyFile = [] (const juce::File&, const juce::File& target) { target.replaceWithText ("half"); return false; };
    // A failed copy does not fail the save: the reference stays b.wav and the half-written target
    // is removed again.
    ASSERT_TRUE (saver.save (*document));

    EXPECT_EQ (document->getChildByName ("groups")->getChildByName ("group")->getChildByName ("sample")->getStringAttribute ("path"), "b.wav");
    EXPECT_EQ (qvtest::listTree (bundle.getChildFile ("Samples")), juce::StringArray());
}

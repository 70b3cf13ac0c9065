#include "model/QVSampleTag.h"

#include "QVTestEnvironment.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using QVSampleTagTest = qvtest::InstrumentFixture;

TEST_F (QVSampleTagTest, FindOrCreateTagLooksUpNamesCaseSensitively)
{
    load ("<Quorvantelisk/>");
    const auto tagElements = instrument.tagsTree;

    const auto drums = instrument.findOrCreateTag ("Drums");
    EXPECT_EQ (instrument.findOrCreateTag ("Drums"), drums);
    EXPECT_EQ (tagElements.getNumChildren(), 1);

    const auto lowerDrums = instrument.findOrCreateTag ("drums");
    EXPECT_NE (lowerDrums, drums);
    EXPECT_EQ (tagElements.getNumChildren(), 2);

    // A created tag gets a name and a volume of 1, nothing else.
    const auto element = tagElements.getChild (0);
    EXPECT_EQ (element.getNumProperties(), 2);
    EXPECT_EQ (element[QVIdentifiers::name], juce::var ("Drums"));
    EXPECT_EQ (element[QVIdentifiers::volume], juce::var (1));

    const auto& tag = *instrument.tags[drums];
    EXPECT_EQ (tag.name, "Drums");
    EXPECT_TRUE (tag.enabled);
    EXPECT_FLOAT_EQ (tag.volume, 1.0f);
    EXPECT_EQ (tag.polyphony, -1);
}

TEST_F (QVSampleTagTest, TagsFollowTheirElementAndOutliveItsRemoval)
{
    load (R"(<Quorvantelisk><tags><tag name="Keys" enabled="0" volume="0.5dB" polyphony="3"/></tags></Quorvantelisk>)");

    auto& tag = *instrument.tags[0];
    EXPECT_FALSE (tag.enabled);
    EXPECT_FLOAT_EQ (tag.volume, 0.5f);   // a plain number: no decibel text
    EXPECT_EQ (tag.polyphony, 3);

    auto element = instrument.tagsTree.getChild (0);
    element.setProperty (QVIdentifiers::enabled, true, &undoManager);
    element.setProperty (QVIdentifiers::polyphony, 8, &undoManager);
    element.setProperty (QVIdentifiers::name, "Pads", &undoManager);
    EXPECT_TRUE (tag.enabled);
    EXPECT_EQ (tag.polyphony, 8);
    EXPECT_EQ (instrument.findOrCreateTag ("Pads"), 0);

    instrument.tagsTree.removeChild (element, &undoManager);
    EXPECT_EQ (instrument.tags.size(), 1);
}

TEST_F (QVSampleTagTest, AnyTagMatchingTrimsPiecesWhileBindingTagMatchingDoesNot)
{
    load ("<Quorvantelisk/>");

    const auto drums = instrument.findOrCreateTag ("Drums");
    const auto keys = instrument.findOrCreateTag ("Keys");
    const auto spacedKeys = instrument.findOrCreateTag (" Keys");
    const auto empty = instrument.findOrCreateTag ("");

    struct Case
    {
        const char* tags;
        int tag;
        bool anyTag, bindingTag;
    };

    const Case cases[] {
        { "Drums , Keys",    keys,       true,  false },   // the piece is " Keys"
        { "Drums , Keys",    spacedKeys, false, true },
        { "Drums , Keys",    drums,      true,  false },   // the piece is "Drums "
        { "Drums,Keys",      keys,       true,  true },
        { "drums",           drums,      false, false },   // names compare case-sensitively
        { "",                drums,      false, false },
        { "a,,b",            empty,      true,  true },
        { "  ,b",            empty,      true,  false },
        { "\"Keys,x\"",      keys,       false, false },   // quoted: one piece, quotes kept
        { "Drums",           999,        false, false },   // an index that names no tag
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tags) + " / tag " + juce::String (c.tag));

        auto element = juce::ValueTree (QVIdentifiers::sample).setProperty (QVIdentifiers::tags, c.tags, nullptr);

        QVBinding binding (instrument);
        binding.tags.add (c.tag);

        EXPECT_EQ (instrument.elementHasAnyTag (element, &c.tag, 1), c.anyTag);
        EXPECT_EQ (instrument.elementHasBindingTag (element, binding), c.bindingTag);
    }

    // Several indices: the first one that matches decides; indices naming no tag are skipped.
    auto element = juce::ValueTree (QVIdentifiers::group).setProperty (QVIdentifiers::tags, " Keys ", nullptr);
    const int indices[] { 42, drums, keys };
    EXPECT_TRUE (instrument.elementHasAnyTag (element, indices, 3));
    EXPECT_FALSE (instrument.elementHasAnyTag (element, indices, 2));
}

TEST_F (QVSampleTagTest, BindingTagsKeepTheFirst128PiecesAsWritten)
{
    load ("<Quorvantelisk/>");

    juce::StringArray names;
    for (int i = 0; i < 130; ++i)
        names.add (" t" + juce::String (i));

    auto element = juce::ValueTree (QVIdentifiers::binding).setProperty (QVIdentifiers::tags, names.joinIntoString (","), nullptr);

    QVBinding binding (instrument);
    binding.setValueTree (element);

    ASSERT_EQ (binding.tags.count, 128);
    EXPECT_EQ (instrument.tags.size(), 128);
    EXPECT_EQ (instrument.tags[binding.tags.indices[127]]->name, " t127");
}

// A tag's polyphony reads as the whole number it writes: digits past the int range or an
// exponent no longer wrap or read as their first digit (a chord then played one note), and a
// value held or ignored is named in the log.
TEST_F (QVSampleTagTest, PolyphonyReadsAsTheWholeNumberItWrites)
{
    struct Case
    {
        const char* text;
        int polyphony;
        const char* line;   // the start of the log line naming it; empty: none
    };

    const Case cases[] {
        { "3", 3, "" },
        { "-1", -1, "" },
        { "4294967297", std::numeric_limits<int>::max(), "Out of range:" },
        { "1e10", std::numeric_limits<int>::max(), "Out of range:" },
        { "0x10", -1, "Not a number:" },
    };

    for (const auto& c : cases)
    {
        qvtest::FreshLogger logger (QVLogger::warning);
        load ("<Quorvantelisk><tags><tag name=\"Keys\" polyphony=\"" + juce::String (c.text) + "\"/></tags></Quorvantelisk>");

        EXPECT_EQ (instrument.tags[0]->polyphony, c.polyphony) << c.text;

        const auto messages = logger.messages().joinIntoString ("\n");
        EXPECT_EQ (messages.contains ("tag polyphony = \"" + juce::String (c.text) + "\""), juce::String (c.line).isNotEmpty()) << messages;
        EXPECT_TRUE (messages.startsWith (c.line)) << messages;
    }
}

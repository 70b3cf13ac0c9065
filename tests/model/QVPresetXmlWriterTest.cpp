// The preset writer writes, byte for byte, what JUCE writes for the same tree (the element
// tree ValueTree::createXml makes, written by XmlElement::writeTo), in every format the
// program saves in: on the presets an import makes of a real SoundFont, on the presets the
// tests load, and on trees holding what XML must escape, wrap or encode.

#include "model/QVPresetXmlWriter.h"

#include "importers/QVPresetConverter.h"
#include "importers/QVSf2Bank.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace qvpresetxmlwritertest
{
    // Debian's timgm6mb-soundfont, which the test set-up installs.
    const juce::File timGM6mb ("/usr/share/sounds/sf2/TimGM6mb.sf2");

    // JUCE's road, with the host state removed from the elements down to the depth as the
    // program removed it before.
    void stripHostState (juce::XmlElement& element, int depth)
    {
        for (int i = element.getNumAttributes(); --i >= 0;)
            if (element.getAttributeName (i).startsWithChar ('_'))
                element.removeAttribute (element.getAttributeName (i));

        if (depth > 0)
            for (auto* child : element.getChildIterator())
                stripHostState (*child, depth - 1);
    }

    juce::String writtenByJuce (const juce::ValueTree& tree, const QVPresetXmlWriter::Options& options)
    {
        auto xml = tree.createXml();

        if (options.rootTagName.isNotEmpty())
            xml->setTagName (options.rootTagName);

        if (options.hostStateStripDepth >= 0)
            stripHostState (*xml, options.hostStateStripDepth);

        return xml->toString (options.format);
    }

    // The forms the program writes (a preset file, the editor's and the log's text, a
    // host's state block) and a few more.
    std::vector<QVPresetXmlWriter::Options> everyForm()
    {
        std::vector<QVPresetXmlWriter::Options> forms;

        for (const auto wrap : { 20000, 60, 0 })
        {
            QVPresetXmlWriter::Options options;
            options.format.lineWrapLength = wrap;
            options.format.newLineChars = "\r\n";
            options.rootTagName = "Quorvantelisk";
            options.hostStateStripDepth = 10;
            forms.push_back (options);
        }

        QVPresetXmlWriter::Options host;
        host.format = juce::XmlElement::TextFormat().singleLine();
        forms.push_back (host);

        QVPresetXmlWriter::Options plain;
        plain.format.newLineChars = "\n";
        plain.format.addDefaultHeader = false;
        plain.hostStateStripDepth = 1;
        forms.push_back (plain);

        QVPresetXmlWriter::Options headed;
        headed.format.customHeader = "<?xml version=\"1.0\"?>";
        headed.format.dtd = "<!-- preset -->";
        headed.format.lineWrapLength = 30;
        forms.push_back (headed);

        return forms;
    }

    void expectWrittenAsJuceWrites (const juce::ValueTree& tree, const juce::String& what)
    {
        for (const auto& options : everyForm())
        {
            const auto expected = writtenByJuce (tree, options);
            const auto written = QVPresetXmlWriter::toString (tree, options);

            if (written == expected)
                continue;

            // The first difference, for the message.
            const auto a = written.toStdString(), b = expected.toStdString();
            size_t at = 0;

            while (at < a.size() && at < b.size() && a[at] == b[at])
                ++at;

            const auto from = at < 40 ? 0 : at - 40;
            FAIL() << what << ", wrap " << options.format.lineWrapLength << ": differs at byte " << at << ": \""
                   << a.substr (from, 80) << "\" against \"" << b.substr (from, 80) << "\"";
        }
    }

TEST (QVPresetXmlWriter, WritesWhatJuceWritesForEveryPresetOfARealBank)
{
    ASSERT_TRUE (timGM6mb.existsAsFile()) << "install the package timgm6mb-soundfont (scripts/setup.sh does)";

    qvtest::TempFolder folder;
    QVSf2Bank bank;
    juce::String reason;
    ASSERT_TRUE (bank.loadFromFile (timGM6mb, reason)) << reason;

    const auto presets = bank.getPresetHeaders();
    ASSERT_GT (presets.size(), 100u);

    for (int i = 0; i < (int) presets.size(); ++i)
    {
        QVSf2ImportResult result;
        ASSERT_TRUE (bank.readPreset (i, folder / "Samples", result, reason)) << reason;

        QVPresetConverter converter;
        converter.verbose = false;
        converter.convertSf2 (result);
        ASSERT_TRUE (converter.preset.isValid());

        expectWrittenAsJuceWrites (converter.preset, presets[(size_t) i].name);
    }
}

TEST (QVPresetXmlWriter, WritesWhatJuceWritesForTheTestsPresets)
{
    const juce::String presets[] {
        qvtest::presetWithZones ({ "Samples/sine.wav", "Samples/A & B \"quoted\" <one>.wav" }),
        qvtest::presetWithZones ({ "Samples/a.wav" }, "<effects><effect type=\"convolution\" mix=\"0.5\" irFile=\"IR/hall.wav\"/></effects>"),
        "<Quorvantelisk _presetName=\"Old\" name=\"Chain\" _userVolume=\"0.5\"><groups level=\"1\" _fact=\"1\"><node level=\"2\" "
        "_fact=\"2\"><node level=\"3\" _fact=\"3\"/></node></groups><ui><tab name=\"Main\"><label text=\"Hello\"/></tab></ui>"
        "<tags><tag name=\"lead\" polyphony=\"3\"/></tags></Quorvantelisk>",
    };

    for (const auto& text : presets)
    {
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << text;
        expectWrittenAsJuceWrites (juce::ValueTree::fromXml (*xml), text);
    }
}

// What XML escapes (markup, quotes, line breaks, every character past ASCII), lines long
// enough to wrap many times, values of every kind a tree holds (binary data goes as
// base64), host state at every depth, elements with and without children, and one name
// given twice (an element keeps the first place and the last value).
TEST (QVPresetXmlWriter, WritesWhatJuceWritesForEscapesWrapsAndEveryKindOfValue)
{
    juce::ValueTree root ("Root");
    root.setProperty ("text", "a < b & c > \"d\" 'e' \t tab\r\nnext line\n", nullptr);
    root.setProperty ("unicode", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\xb9 \xe6\xa5\xbd"), nullptr);
    root.setProperty ("legal", " .,;:-()_+=?!$#@[]/|*%~{}'\\", nullptr);
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("double", 0.1, nullptr);
    root.setProperty ("tiny", 1.0e-300, nullptr);
    root.setProperty ("bool", true, nullptr);
    root.setProperty ("empty", "", nullptr);
    root.setProperty ("_host", "state", nullptr);
    root.setProperty ("data", juce::var (juce::MemoryBlock ("\x01\x02\x03binary", 9)), nullptr);
    root.setProperty ("_data", juce::var (juce::MemoryBlock ("\xff\x00", 2)), nullptr);
    root.setProperty (juce::String::fromUTF8 ("n\xc3\xa4me"), "non-ASCII name", nullptr);

    auto parent = root;

    for (int depth = 1; depth <= 14; ++depth)
    {
        juce::ValueTree child (depth % 2 == 0 ? "sample" : "group");

        for (int i = 0; i < 40; ++i)
            child.setProperty ("attribute" + juce::String (i), juce::String::repeatedString ("x", i * 7), nullptr);

        child.setProperty ("_fact", depth, nullptr);
        parent.appendChild (child, nullptr);
        parent.appendChild (juce::ValueTree ("leaf", { { "_only", 1 } }), nullptr);
        parent = child;
    }

    expectWrittenAsJuceWrites (root, "the hand-made tree");

    // Two values that are written under one name: binary data goes as "base64:" and its
    // name, which another value may carry already.
    juce::ValueTree twice ("Quorvantelisk");
    twice.setProperty ("a", juce::var (juce::MemoryBlock ("z", 1)), nullptr);
    twice.setProperty ("b", 2, nullptr);
    twice.setProperty ("base64:a", "text", nullptr);
    expectWrittenAsJuceWrites (twice, "a name written twice");
}

} // namespace qvpresetxmlwritertest

// A preset's load and checks take time in proportion to its size, whatever its shape:
// one element with very many attributes, or very many elements. Each shape is loaded at two
// sizes eight times apart; the processor time of the larger may be at most
// twenty times that of the smaller (a pass in proportion gives about eight, one that looks
// at every attribute again for each attribute about sixty-four). Processor time, the least
// of two runs, so that the machine's load does not count.

#include "loading/QVPresetLoadingTestHelpers.h"
#include "model/QVPresetFileReferences.h"
#include "loading/QVFileManager.h"
#include "importers/QVInstrumentImport.h"
#include "model/QVPresetXmlWriter.h"

#include <ctime>
#include <functional>

namespace
{
    double processorSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // n attributes, every third a decibel value written "db", every fifth host state.
    juce::String manyAttributes (int n)
    {
        juce::String text;

        for (int i = 0; i < n; ++i)
            text << (i % 5 == 0 ? " _x" : " x") << i << "=\"" << (i % 3 == 0 ? juce::String (i % 12) + "db" : juce::String (i)) << "\"";

        return text;
    }

    juce::String repeated (int n, const juce::String& text)
    {
        juce::String result;
        result.preallocateBytes ((size_t) n * text.getNumBytesAsUTF8());

        for (int i = 0; i < n; ++i)
            result << text;

        return result;
    }

    struct Shape
    {
        const char* name;
        int smallSize;
        std::function<juce::String (const juce::String& samplePath, int n)> preset;
    };

    const std::vector<Shape>& shapes()
    {
        static const std::vector<Shape> table {
            { "one zone with many attributes", 2000, [] (const juce::String& path, int n) {
                  return "<Quorvantelisk><groups><group><sample path=\"" + path + "\"" + manyAttributes (n)
                         + "/></group></groups></Quorvantelisk>";
              } },
            { "a root with many attributes", 2000, [] (const juce::String& path, int n) {
                  return "<Quorvantelisk" + manyAttributes (n) + "><groups><group><sample path=\"" + path
                         + "\"/></group></groups></Quorvantelisk>";
              } },
            { "an effect with many attributes", 6000, [] (const juce::String& path, int n) {
                  return "<Quorvantelisk><groups><group><sample path=\"" + path + "\"/></group></groups>"
                         "<effects><effect type=\"gain\"" + manyAttributes (n) + "/></effects></Quorvantelisk>";
              } },
            { "many zones", 400, [] (const juce::String& path, int n) {
                  juce::String zones;

                  for (int i = 0; i < n; ++i)
                      zones << "<sample path=\"" << path << "\" loNote=\"" << i % 128 << "\" hiNote=\"" << i % 128
                            << "\" loVel=\"" << 1 + i / 128 % 127 << "\" hiVel=\"" << 1 + i / 128 % 127 << "\" volume=\"-3db\"/>";

                  return "<Quorvantelisk><groups><group>" + zones + "</group></groups></Quorvantelisk>";
              } },
            // A value out of range or no number on every zone: each is named (up to a
            // bound), and naming a zone's place looks at its siblings.
            { "many zones with a velocity out of range", 1000, [] (const juce::String& path, int n) {
                  return "<Quorvantelisk><groups><group>" + repeated (n, "<sample path=\"" + path + "\" hiVel=\"200\"/>")
                         + "</group></groups></Quorvantelisk>";
              } },
            { "many zones with a volume that is no number", 1000, [] (const juce::String& path, int n) {
                  return "<Quorvantelisk><groups><group>" + repeated (n, "<sample path=\"" + path + "\" volume=\"nan\"/>")
                         + "</group></groups></Quorvantelisk>";
              } },
            { "many oscillators with a velocity out of range", 1000, [] (const juce::String& path, int n) {
                  return "<Quorvantelisk><groups><group><sample path=\"" + path + "\"/>"
                         + repeated (n, "<oscillator waveform=\"sine\" hiVel=\"300\"/>") + "</group></groups></Quorvantelisk>";
              } },
        };

        return table;
    }
}

class QVLoadScalingTest : public qvtest::PresetLoadingFixture
{
protected:
    // The processor time of loading the preset, the least of two runs.
    double loadSeconds (const juce::String& text)
    {
        const auto file = writePreset ("scaling.qvpreset", text);
        auto least = 1.0e9;

        for (int run = 0; run < 2; ++run)
        {
            const auto start = processorSeconds();

            if (! open (file).loaded || ! waitForLoad())
            {
                ADD_FAILURE() << "did not load";
                return 0.0;
            }

            least = juce::jmin (least, processorSeconds() - start);
        }

        return least;
    }
};

TEST_F (QVLoadScalingTest, EveryShapeLoadsInProportionToItsSize)
{
   #if defined (__SANITIZE_ADDRESS__)
    // The address sanitizer makes every allocation, fill and release of memory cost in
    // proportion to its size and keeps freed blocks in quarantine, so the large preset's
    // megabytes of text and attributes weigh far more than eight times the small one's: the
    // ratio measures the sanitizer there. The optimised build checks it.
    GTEST_SKIP() << "processor-time ratios are measured in optimised builds";
   #endif

    const auto path = qvtest::writeSineWav (folder / "Samples/sine.wav", 220.0, 0.05).getFullPathName();

    for (const auto& shape : shapes())
    {
        const auto small = loadSeconds (shape.preset (path, shape.smallSize));
        const auto large = loadSeconds (shape.preset (path, 8 * shape.smallSize));

        // Very short times are mostly fixed costs: the ratio is only taken above a floor.
        EXPECT_LT (large, 20.0 * juce::jmax (small, 0.01)) << shape.name << ": " << small << " s, then " << large << " s";
    }
}

// Saving (as a file, as a host's state) and importing scale the same way: a zone or a root of
// many attributes, many of them host state that a file leaves out; an SFZ master of many
// opcodes over sixteen groups, a region of many opcodes.
TEST_F (QVLoadScalingTest, SavingAndImportingTakeTimeInProportionToTheSize)
{
   #if defined (__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "processor-time ratios are measured in optimised builds";
   #endif

    const auto path = qvtest::writeSineWav (folder / "Samples/sine.wav", 220.0, 0.05).getFullPathName();

    const auto saveSeconds = [this] (const juce::String& text)
    {
        if (! open (writePreset ("saved.qvpreset", text)).loaded || ! waitForLoad())
        {
            ADD_FAILURE() << "did not load";
            return 0.0;
        }

        auto least = 1.0e9;

        for (int run = 0; run < 2; ++run)
        {
            const auto start = processorSeconds();
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            EXPECT_TRUE (fileManager.savePresetToFile (folder / "copy.qvpreset"));
            least = juce::jmin (least, processorSeconds() - start);
        }

        return least;
    };

    const auto importSeconds = [this] (const juce::String& text)
    {
        const auto file = folder / "imported.sfz";
        file.replaceWithText (text);
        auto least = 1.0e9;

        for (int run = 0; run < 2; ++run)
        {
            const auto start = processorSeconds();
            EXPECT_NE (importSfzFile (file).xml, nullptr);
            least = juce::jmin (least, processorSeconds() - start);
        }

        return least;
    };

    struct Case
    {
        const char* name;
        int smallSize;
        std::function<double (int)> seconds;
    };

    const Case cases[] {
        { "saving a zone with many attributes", 3000, [&] (int n) {
              return saveSeconds ("<Quorvantelisk><groups><group><sample path=\"" + path + "\"" + manyAttributes (n)
                                  + "/></group></groups></Quorvantelisk>");
          } },
        { "saving a root with many attributes", 3000, [&] (int n) {
              return saveSeconds ("<Quorvantelisk" + manyAttributes (n) + "><groups><group><sample path=\"" + path
                                  + "\"/></group></groups></Quorvantelisk>");
          } },
        { "importing a master of many opcodes over sixteen groups", 1000, [&] (int n) {
              juce::String opcodes;

              for (int i = 0; i < n; ++i)
                  opcodes << " x" << i << "=" << i;

              return importSeconds ("<master>" + opcodes + "\n" + repeated (16, "<group>\n<region> sample=" + path + "\n"));
          } },
        { "importing a region of many opcodes", 4000, [&] (int n) {
              juce::String opcodes;

              for (int i = 0; i < n; ++i)
                  opcodes << " x" << i << "=" << i;

              return importSeconds ("<region> sample=" + path + opcodes + "\n");
          } },
    };

    for (const auto& c : cases)
    {
        const auto small = c.seconds (c.smallSize);
        const auto large = c.seconds (8 * c.smallSize);
        EXPECT_LT (large, 20.0 * juce::jmax (small, 0.01)) << c.name << ": " << small << " s, then " << large << " s";
    }
}

TEST (QVLoadScalingPasses, DecibelFindingsAreNamedOnceEachInOnePass)
{
    // The findings, in order and each once, from one element's attributes and its child's.
    juce::XmlElement root ("Quorvantelisk");
    root.setAttribute ("a", "3db");
    root.setAttribute ("b", "3dB");
    root.setAttribute ("c", "-6DB");
    auto* child = root.createNewChildElement ("group");
    child->setAttribute ("volume", "2Db");
    child->createNewChildElement ("sample")->setAttribute ("volume", "2Db");

    juce::StringArray findings;
    findMiswrittenDecibelValues (&root, findings);
    findMiswrittenDecibelValues (&root, findings);
    EXPECT_EQ (findings, juce::StringArray ({ "Quorvantelisk a=\"3db\"", "Quorvantelisk c=\"-6DB\"", "group volume=\"2Db\"",
                                              "sample volume=\"2Db\"" }));

    // Host state goes, the rest stays in its order.
    juce::ValueTree state ("Quorvantelisk");

    for (const auto* name : { "_a", "b", "_c", "d", "_e" })
        state.setProperty (name, name, nullptr);

    QVPresetXmlWriter::Options options;
    options.hostStateStripDepth = 0;
    options.format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    EXPECT_EQ (QVPresetXmlWriter::toString (state, options), "<Quorvantelisk b=\"b\" d=\"d\"/>");
}

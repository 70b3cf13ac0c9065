/*
 * Loads presets whose tab holds still and animated pictures and checks what the elements draw,
 * which frame they show and how they follow their tree nodes. Each test first writes its PNG files
 * below the fixture's folder, then calls load, then reaches element and node by the same index,
 * the order of the elements in the XML. Changes made on the test's own thread are checked straight
 * away, while changes made on another thread need the message loop to run first. The last test
 * checks hit testing instead of drawing.
 */
#include "ui/performance/elements/QVButtonUIElement.h"
#include "ui/performance/elements/QVImageUIElement.h"
#include "ui/performance/elements/QVMultiFrameImageUIElement.h"

#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    namespace id = QVIdentifiers;

    // The index is the frame number: the strips are painted from this array and the snapshots are
    // compared with it, so a wrong frame shows up as a wrong colour.
    const juce::Colour frameColours[] = { juce::Colour (0xffff0000), juce::Colour (0xff00ff00), juce::Colour (0xff0000ff),
                                          juce::Colour (0xffffff00) };

    struct ImageFixture : qvtest::ElementFixture
    {
        // A strip of four frames of one colour each, 100 pixels square, stacked or side by side.
        void writeStrip (const juce::String& name, bool vertical)
        {
            // Vertical gives 100 x 400 and horizontal 400 x 100, so a frame is 100 x 100 either
            // way and both kinds of strip can share one table of expectations.
            juce::Image strip (juce::Image::ARGB, vertical ? 100 : 400, vertical ? 400 : 100, true);
            juce::Graphics g (strip);

            for (int k = 0; k < 4; ++k)
            {
                g.setColour (frameColours[k]);
                g.fillRect (vertical ? juce::Rectangle<int> (0, k * 100, 100, 100) : juce::Rectangle<int> (k * 100, 0, 100, 100));
            }

            writePng (name, strip);
        }

        void writePng (const juce::String& name, const juce::Image& picture)
        {
            const auto file = folder / name;
            file.getParentDirectory().createDirectory();
            // An output stream on an existing file appends to it, so an old picture has to go
            // first or the new bytes would land behind it.
            file.deleteFile();
            // The stream is flushed and closed when the function returns, so the file is complete
            // by the time a test calls load.
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (picture, out);
        }

        // A cast to a reference throws if the element at this index is of another kind, which ends
        // the test there instead of letting it read the wrong type.
        QVMultiFrameImageUIElement& animation (int index)  { return dynamic_cast<QVMultiFrameImageUIElement&> (element (index)); }
        QVImageUIElement& still (int index)                { return dynamic_cast<QVImageUIElement&> (element (index)); }
    };
}

TEST_F (ImageFixture, AFrameOfTheStripIsStretchedOverTheElement)
{
    writeStrip ("Images/vertical.png", true);
    writeStrip ("Images/horizontal.png", false);
    // A frame rate of 0 keeps playback from moving the frames under test. The first path is
    // written with a backslash and must still find its file.
    load (R"(<multiFrameImage path="Images\vertical.png" numFrames="4" currentFrame="2" frameRate="0" width="50" height="80"/>
             <multiFrameImage path="Images/horizontal.png" sourceFormat="horizontal_image_strip" numFrames="4" currentFrame="9"
                              frameRate="0" width="50" height="80"/>
             <multiFrameImage path="Images/vertical.png" numFrames="0" currentFrame="2" frameRate="0" width="50" height="80"/>
             <multiFrameImage path="Images/vertical.png" numFrames="4" currentFrame="1" frameRate="0" opacity="-1"/>)");

    struct Case
    {
        int element;
        int frame;
        std::optional<juce::Colour> colour;   // none: nothing drawn
    };

    // The expected frame is the requested one held within the strip: 9 of 4 frames becomes 3, and
    // 2 of 0 frames becomes 0.
    const Case cases[] = {
        { 0, 2, frameColours[2] },   // rows 200..299
        { 1, 3, frameColours[3] },   // beyond the last: the last
        { 2, 0, std::nullopt },      // no frames: nothing to cut
        { 3, 1, std::nullopt },      // invisible
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        auto& e = animation (c.element);
        e.setSize (50, 80);
        EXPECT_EQ (e.elementKind, QVUIElement::multiFrameImageKind);
        // The picture is loaded in the rows that draw nothing too, so an empty snapshot there
        // comes from the frame count or the opacity and not from a missing file.
        EXPECT_TRUE (e.getImage().isValid());
        EXPECT_EQ (e.getCurrentFrame(), c.frame);

        const auto image = qvtest::snapshot (e, "multi-frame-" + juce::String (c.element));

        if (c.colour.has_value())
        {
            // The whole element is that frame's colour (its last row and column blend with
            // the edge of the frame).
            for (const auto& p : { juce::Point (0, 0), juce::Point (48, 78), juce::Point (25, 40), juce::Point (0, 78), juce::Point (48, 0) })
                EXPECT_EQ (qvtest::argbAt (image, p.x, p.y), c.colour->getARGB()) << p.toString();
        }
        else
        {
            EXPECT_TRUE (qvtest::paintedBounds (image).isEmpty());
        }
    }

    // Bindings drive the frame.
    tabTree().getChild (0).setProperty (id::currentFrame, 1, nullptr);
    // Same thread, so the new frame is drawn without pumping the loop: frame 1 in place of frame
    // 2.
    EXPECT_EQ (qvtest::argbAt (qvtest::snapshot (animation (0), "multi-frame-bound"), 10, 10), frameColours[1].getARGB());
}

TEST_F (ImageFixture, PlaybackModesStepThroughTheFramesAtTheirRate)
{
    writeStrip ("Images/vertical.png", true);

    struct Case
    {
        const char* attributes;
        int interval;
        std::vector<int> frames;   // shown first, then after each tick
    };

    // Intervals are whole milliseconds, cut off: 1000 / 24 gives 41, and 83 without a rate matches
    // 1000 / 12. A rate of 30 also gives 41, not 33, and a negative one gives 0. The ping-pong
    // mode shows each end frame once per turn, the "once" modes stay on their final frame, and the
    // unknown mode "backwards" runs as a forward loop.
    const Case cases[] = {
        { R"(playbackMode="ping_pong_loop" frameRate="30")", 41, { 0, 1, 2, 3, 2, 1, 0, 1, 2 } },
        { R"(playbackMode="forward_once")",                   83, { 0, 1, 2, 3, 3, 3 } },
        { R"(playbackMode=" Forward_Loop " frameRate="24")",  41, { 0, 1, 2, 3, 0, 1 } },
        { R"(playbackMode="backwards")",                      83, { 0, 1, 2, 3, 0 } },
        { R"(playbackMode="reverse_loop" frameRate="1")",     1000, { 3, 2, 1, 0, 3 } },
        { R"(playbackMode="reverse_once" frameRate="-4")",    0, { 3, 2, 1, 0, 0 } },
        { R"(playbackMode="reverse_once" currentFrame="1")",  83, { 1, 0, 0 } },
        { R"(playbackMode="stopped" frameRate="0" currentFrame="2")", 0, { 2, 2, 2 } },
    };

    juce::String content;

    for (const auto& c : cases)
        content << "<multiFrameImage path=\"Images/vertical.png\" numFrames=\"4\" " << c.attributes << "/>";

    // One element per case in table order, so i serves as the index of case, element and node
    // alike.
    load (content);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.attributes);
        auto& e = animation (i);
        EXPECT_EQ (e.getFrameInterval(), c.interval);

        // The timer's own ticks are replaced by explicit steps.
        tabTree().getChild (i).setProperty (id::frameRate, 0, nullptr);
        EXPECT_EQ (e.getFrameInterval(), 0);
        // Loading ran the message loop, so playback may already have moved on; the frame is put
        // back to the start of the expected sequence.
        tabTree().getChild (i).setProperty (id::currentFrame, c.frames.front(), nullptr);

        std::vector<int> seen { e.getCurrentFrame() };

        for (size_t k = 1; k < c.frames.size(); ++k)
        {
            // A step works with the interval at 0 as well, which makes the sequence independent of
            // real time.
            e.advanceFrame();
            seen.push_back (e.getCurrentFrame());
        }

        EXPECT_EQ (seen, c.frames);
    }
}

TEST_F (ImageFixture, ChangesFromAnotherThreadReachTheAnimationOnTheNextLoopTurn)
{
    writeStrip ("Images/vertical.png", true);
    load (R"(<multiFrameImage path="Images/vertical.png" numFrames="4" frameRate="0"/>)");

    auto& e = animation (0);
    auto node = tabTree().getChild (0);

    // The captured tree is a handle to the same shared node, so these writes reach the element's
    // own data. The join completes them before anything is checked.
    std::thread ([node]() mutable
    {
        node.setProperty (id::frameRate, 12, nullptr);
        node.setProperty (id::visible, false, nullptr);
        node.setProperty (id::currentFrame, 3, nullptr);
    }).join();

    // The test thread has not run the loop yet, so timer and visibility are still the old ones,
    // whereas the current frame already reads as written.
    EXPECT_EQ (e.getFrameInterval(), 0);
    EXPECT_TRUE (e.isVisible());
    EXPECT_EQ (e.getCurrentFrame(), 3);
    qvtest::pumpUntil ([&e] { return e.getFrameInterval() != 0; });
    EXPECT_FALSE (e.isVisible());
    EXPECT_EQ (e.getFrameInterval(), 83);
}

TEST_F (ImageFixture, AStillPictureScalesWithTheViewAndFitsItsDeclaredSize)
{
    juce::Image small (juce::Image::ARGB, 20, 20, true);
    small.clear (small.getBounds(), juce::Colours::red);
    writePng ("Images/small.png", small);

    load (R"(<image path="Images\small.png" width="110" height="130"/>
             <image path="Images/small.png" width="110" height="130" aspectRatioMode=" Stretch "/>
             <image path="Images/small.png" opacity="1.5"/>
             <image path="Images/small.png" opacity="-1"/>
             <image path="Images/missing.png"/>)");

    struct Case
    {
        int element;
        juce::Rectangle<int> size;
        juce::Rectangle<int> painted;
    };

    // A 20 x 20 picture in 110 x 130 leaves (110 - 20) / 2 = 45 and (130 - 20) / 2 = 55 around it.
    // In 220 x 260 it grows to 40 x 40, with margins of 90 and 110.
    const Case cases[] = {
        { 0, { 110, 130 }, { 45, 55, 20, 20 } },     // not enlarged, centred
        { 0, { 220, 260 }, { 90, 110, 40, 40 } },    // at twice the size, twice as large
        { 1, { 220, 260 }, { 0, 0, 220, 260 } },     // stretched
        { 2, { 110, 130 }, { 45, 55, 20, 20 } },
        { 3, { 110, 130 }, {} },                     // fully transparent
        { 4, { 110, 130 }, {} },                     // not found
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        auto& e = still (c.element);
        EXPECT_EQ (e.elementKind, QVUIElement::imageKind);
        e.setSize (c.size.getWidth(), c.size.getHeight());
        const auto image = qvtest::snapshot (e, "image-" + juce::String (c.element) + "-" + juce::String (c.size.getWidth()));
        EXPECT_EQ (qvtest::paintedBounds (image, {}, 8), c.painted);

        if (! c.painted.isEmpty())
        {
            EXPECT_EQ (qvtest::argbAt (image, c.painted.getCentreX(), c.painted.getCentreY()), 0xffff0000u);
        }
    }

    // Opacity is held within 0..1: 1.5 becomes 1 and -1 becomes 0.
    EXPECT_EQ (still (2).getOpacity(), 1.0f);
    EXPECT_EQ (still (3).getOpacity(), 0.0f);

    // Opacity from another thread is drawn after the next loop turn; a path takes effect
    // there too.
    auto node = tabTree().getChild (0);
    std::thread ([node]() mutable
    {
        node.setProperty (id::opacity, 0.5, nullptr);
        node.setProperty (id::path, "Images/missing.png", nullptr);
    }).join();

    // The getter reports the new opacity at once, but the old picture stays until the loop has
    // run.
    EXPECT_EQ (still (0).getOpacity(), 0.5f);
    EXPECT_TRUE (still (0).getImage().isValid());
    qvtest::pumpUntil ([this] { return ! still (0).getImage().isValid(); });
    EXPECT_FALSE (still (0).getImage().isValid());
}

TEST_F (ImageFixture, ClicksOnDecorationsReachTheControlBeneath)
{
    writeStrip ("Images/vertical.png", true);
    load (R"(<button x="0" y="0" width="200" height="100"><state name="A"/><state name="B"/></button>
             <image path="Images/vertical.png" x="0" y="0" width="200" height="100"/>
             <multiFrameImage path="Images/vertical.png" numFrames="4" x="0" y="0" width="200" height="100"/>
             <rectangle x="0" y="0" width="200" height="100"/>
             <line x1="0" y1="50" x2="200" y2="50" lineThickness="20"/>
             <oscilloscope x="0" y="0" width="200" height="100"/>)");

    // Without this count, a decoration that failed to load would let the click through and the
    // test would pass for the wrong reason.
    ASSERT_EQ (tab().getNumElements(), 6);
    auto& button = element (0);
    // The middle of the shared 200 x 100 area, where the line covers y 40 to 60, so all five
    // decorations overlap the button at this point.
    auto* hit = tab().getContentComponent().getComponentAt (juce::Point (100, 50));

    ASSERT_NE (hit, nullptr);
    // The hit may be the button itself or a component nested inside it; both mean that the click
    // gets through.
    EXPECT_TRUE (hit == &button || button.isParentOf (hit)) << hit->getName();
}

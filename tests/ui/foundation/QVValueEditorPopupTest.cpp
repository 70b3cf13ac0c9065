#include "ui/foundation/QVValueEditorPopup.h"

#include "QVMessagePump.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A window holding one slider with the range 0..1, and the popup launched at it.
    struct PopupAtSlider
    {
        PopupAtSlider()
        {
            slider->setRange (0.0, 1.0);
            slider->setValue (0.25);
            slider->setTextValueSuffix (" amt");
            slider->setBounds (100, 100, 60, 60);
            window.setSize (400, 300);
            window.addAndMakeVisible (*slider);
            mouse = std::make_unique<qvtest::MouseDriver> (window);

            box = &QVValueEditorPopup::launch (*slider, window, [this] (double value) { reported.push_back (value); });

            for (auto* child : box->getChildren())
                if (auto* found = dynamic_cast<QVValueEditorPopup*> (child))
                    popup = found;

            qvtest::MouseDriver::pump();
        }

        ~PopupAtSlider()
        {
            if (box != nullptr)
            {
                box->dismiss();
                qvtest::MouseDriver::pump (30);
            }
        }

        void type (const juce::String& text, int keyCode)
        {
            popup->getEditor().setText (text, false);
            popup->getEditor().keyPressed (juce::KeyPress (keyCode));

            // The key's message, then the box's dismissal: each posted, which a fixed time
            // may not see through on a loaded machine.
            qvtest::dispatchPosted (3);
            qvtest::MouseDriver::pump (30);
        }

        juce::Component window;
        std::unique_ptr<QVSlider> slider = std::make_unique<QVSlider>();
        std::unique_ptr<qvtest::MouseDriver> mouse;
        juce::Component::SafePointer<juce::CallOutBox> box;
        QVValueEditorPopup* popup = nullptr;
        std::vector<double> reported;
    };
}

TEST (QVValueEditorPopupTest, OpensAtTheSliderWithItsValueTextSelected)
{
    PopupAtSlider at;
    ASSERT_NE (at.box.getComponent(), nullptr);
    ASSERT_NE (at.popup, nullptr);

    EXPECT_EQ (at.box->getParentComponent(), &at.window);
    EXPECT_EQ (at.popup->getBounds().getWidth(), 90);
    EXPECT_EQ (at.popup->getBounds().getHeight(), 34);
    EXPECT_EQ (at.popup->getEditor().getBounds(), juce::Rectangle<int> (6, 6, 78, 22));

    // The slider's own text, suffix included, all of it selected so that typing replaces it.
    auto& editor = at.popup->getEditor();
    EXPECT_EQ (editor.getText(), at.slider->getTextFromValue (0.25));
    EXPECT_TRUE (editor.getText().endsWith (" amt"));
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, editor.getText().length()));

    // The box points at the slider: it sits above or below it, overlapping its columns.
    EXPECT_TRUE (at.box->getBounds().getHorizontalRange().intersects (at.slider->getBounds().getHorizontalRange()));

    const auto image = qvtest::snapshot (*at.popup, "value-editor-popup");
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (2, 17), juce::Colour (0xff555555).withAlpha (0.95f), 2));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);   // the rounded corner
}

TEST (QVValueEditorPopupTest, ReturnSetsTheTypedValueAndEscapeChangesNothing)
{
    struct Case
    {
        const char* text;
        int key;
        double expected;
        bool reports;
    };

    const Case cases[] = {
        { "0.5", juce::KeyPress::returnKey, 0.5, true },
        { "0.75 amt", juce::KeyPress::returnKey, 0.75, true },   // the slider's own reading of its text
        { "7", juce::KeyPress::returnKey, 1.0, true },           // kept in range by the slider
        { "0.5", juce::KeyPress::escapeKey, 0.25, false }
    };

    for (const auto& c : cases)
    {
        PopupAtSlider at;
        ASSERT_NE (at.popup, nullptr);

        at.type (c.text, c.key);
        EXPECT_DOUBLE_EQ (at.slider->getValue(), c.expected) << c.text;
        EXPECT_EQ (at.reported, c.reports ? std::vector<double> { c.expected } : std::vector<double>()) << c.text;
        EXPECT_EQ (at.box.getComponent(), nullptr) << c.text << ": the box is closed";
    }
}

TEST (QVValueEditorPopupTest, ASliderGoneBeforeReturnIsLeftAlone)
{
    PopupAtSlider at;
    ASSERT_NE (at.popup, nullptr);

    // The preset was reloaded while the popup was open: its control is gone.
    at.slider.reset();
    at.type ("0.5", juce::KeyPress::returnKey);

    EXPECT_TRUE (at.reported.empty());
    EXPECT_EQ (at.box.getComponent(), nullptr);
}

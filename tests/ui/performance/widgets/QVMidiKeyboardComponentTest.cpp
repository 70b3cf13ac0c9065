/*
 * Exercises the MIDI keyboard component at three levels: its key handling, a mouse click that ends
 * in audible output, and the repaints that follow note changes. The key tests call the handlers
 * directly and read the octave back. The click test hands the processor's own keyboard state to
 * the component, so a press on a key reaches the next processed block. The repaint test runs the
 * message loop, because painting happens there after a note change.
 */
#include "ui/performance/widgets/QVMidiKeyboardComponent.h"

#include "QVMessagePump.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "ui/foundation/QVMouseTestHelpers.h"

#include <gtest/gtest.h>

TEST (QVMidiKeyboardComponentTest, ZAndXShiftTheComputerKeysOnceEachPressWithinZeroToTen)
{
    juce::MidiKeyboardState state;
    QVMidiKeyboardComponent keyboard (state);
    ASSERT_EQ (keyboard.getComputerKeyboardOctave(), 6);

    // One call with the key down, then one with both up; true only if both were consumed. The call
    // with both up ends the press: without it the next one would count as the same held key and
    // not shift.
    auto press = [&keyboard] (bool z, bool x)
    {
        const auto down = keyboard.handleOctaveKeys (z, x);
        const auto up = keyboard.handleOctaveKeys (false, false);
        return down && up;
    };

    // Six presses take the octave from 6 down to 0, the lowest it may go.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (press (true, false));

    EXPECT_EQ (keyboard.getComputerKeyboardOctave(), 0);
    EXPECT_TRUE (press (true, false)) << "a seventh press is still consumed";
    EXPECT_EQ (keyboard.getComputerKeyboardOctave(), 0);

    // Held down, a key shifts once; the release is consumed without shifting.
    EXPECT_TRUE (keyboard.handleOctaveKeys (false, true));
    // An unchanged key state is not consumed, so the octave ends at 1 and not at 2.
    EXPECT_FALSE (keyboard.handleOctaveKeys (false, true));
    EXPECT_TRUE (keyboard.handleOctaveKeys (false, false));
    EXPECT_EQ (keyboard.getComputerKeyboardOctave(), 1);

    // From 1, nine presses reach 10 and the other three must leave it there.
    for (int i = 0; i < 12; ++i)
        press (false, true);

    EXPECT_EQ (keyboard.getComputerKeyboardOctave(), 10);
}

TEST (QVMidiKeyboardComponentTest, ConsumesOnlyTheOctaveAndNoteKeysAndNothingWhenSwitchedOff)
{
    juce::MidiKeyboardState state;
    QVMidiKeyboardComponent keyboard (state);

    // Shift does not keep z from being consumed. For q and Ctrl+o the handler returns false, which
    // in JUCE lets a parent component or a shortcut have the key.
    struct Case { juce::KeyPress key; bool consumed; };
    const Case cases[] { { juce::KeyPress ('z'), true }, { juce::KeyPress ('Z', juce::ModifierKeys::shiftModifier, 'Z'), true },
                         { juce::KeyPress ('x'), true }, { juce::KeyPress ('a'), true }, { juce::KeyPress ('s'), true },
                         { juce::KeyPress (';'), true }, { juce::KeyPress ('q'), false }, { juce::KeyPress ('o', juce::ModifierKeys::ctrlModifier, 0), false } };

    for (const auto& c : cases)
        EXPECT_EQ (keyboard.keyPressed (c.key), c.consumed) << c.key.getTextDescription();

    keyboard.setComputerKeyboardEnabled (false);

    for (const auto& c : cases)
        EXPECT_FALSE (keyboard.keyPressed (c.key)) << c.key.getTextDescription();

    EXPECT_FALSE (keyboard.keyStateChanged (true));
    EXPECT_EQ (keyboard.getComputerKeyboardOctave(), 6);
}

namespace
{
    struct KeyboardPlaysThePreset : qvtest::PresetLoadingFixture {};
}

TEST_F (KeyboardPlaysThePreset, AClickOnMiddleCSoundsInTheNextBlock)
{
    const auto sine = qvtest::writeSineWav (folder / "Samples/sine.wav", 440.0, 0.5);
    const auto preset = writePreset ("sine.qvpreset", qvtest::presetWithZones ({ sine.getFullPathName() }));
    open (preset);
    ASSERT_TRUE (waitForLoad());
    processor->prepareToPlay (48000.0, 512);

    QVMidiKeyboardComponent keyboard (processor->getKeyboardState());
    keyboard.setSize (742, 100);
    keyboard.setLowestVisibleKey (48);

    const auto middleC = keyboard.getRectangleForKey (60).toNearestInt();
    {
        qvtest::MouseDriver mouse (keyboard);
        // Black keys cover only the upper part of a white key, so ten pixels above the bottom edge
        // hits key 60 itself.
        mouse.press ({ middleC.getCentreX(), middleC.getBottom() - 10 });
        EXPECT_TRUE (processor->getKeyboardState().isNoteOn (1, 60));

        // The MIDI buffer stays empty, so the sound can only come from the press held in the
        // shared keyboard state.
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
        EXPECT_GT (block.getMagnitude (0, 0, 512), 0.01f);

        mouse.release ({ middleC.getCentreX(), middleC.getBottom() - 10 });
    }

    EXPECT_FALSE (processor->getKeyboardState().isNoteOn (1, 60));
}

namespace
{
    // Counts the paints that cover one key.
    struct PaintCountingKeyboard : QVMidiKeyboardComponent
    {
        using QVMidiKeyboardComponent::QVMidiKeyboardComponent;

        // Looks at the clip's bounding box, so a repaint confined to distant keys is not counted.
        void paint (juce::Graphics& g) override
        {
            if (g.getClipBounds().intersects (getRectangleForKey (watchedKey).toNearestInt()))
                ++paintsOfKey;

            QVMidiKeyboardComponent::paint (g);
        }

        int watchedKey = 60;
        int paintsOfKey = 0;
    };
}

// Nothing looks at the keyboard state on a timer; a note that starts or stops (from the
// blocks, a click or a key) redraws its key at once, on the window.
TEST (QVMidiKeyboardComponentTest, ANoteRedrawsItsKeyWithoutATimerLookingAtTheState)
{
    juce::MidiKeyboardState state;
    PaintCountingKeyboard keyboard (state);
    keyboard.setSize (742, 100);
    keyboard.setLowestVisibleKey (48);
    EXPECT_FALSE (keyboard.isPollingState());

    qvtest::MouseDriver window (keyboard);
    // A first paint has to arrive before counting makes sense; otherwise the opening paint could
    // pass for the note's redraw.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return keyboard.paintsOfKey > 0; }));

    for (const auto on : { true, false })
    {
        // Lets work that is already posted run before the count is taken, so it is not mistaken
        // for this note's redraw.
        qvtest::dispatchPosted();
        const auto before = keyboard.paintsOfKey;

        if (on)
            state.noteOn (1, 60, 1.0f);
        else
            state.noteOff (1, 60, 0.0f);

        EXPECT_TRUE (qvtest::pumpUntil ([&] { return keyboard.paintsOfKey > before; })) << (on ? "note on" : "note off");
    }
}

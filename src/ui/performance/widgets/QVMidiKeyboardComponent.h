#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <vector>

// The piano keyboard under the player: JUCE's keyboard on the processor's keyboard state,
// with a colour of its own for every key, Z and X shifting the computer keys' octave, a
// switch for computer-keyboard playing, and framed octave buttons. Message thread only;
// the notes reach the audio thread through the keyboard state. A key is redrawn when the
// state tells that its note started or stopped, not by looking at the state on a timer.
//
// The computer keys' notes are the keyboard's own: each key remembers the note it started,
// which its release ends whatever the octave is by then. A key-up can miss the keyboard (a
// pop-up menu takes the keys without taking the focus, a dialog over the player takes them
// on its own): while a computer key's note sounds, the keyboard looks at that key every
// 50 ms and ends the note once the key is up. Losing the focus ends them at once.
class QVMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    // A key colour that means "no colour of its own".
    static constexpr juce::uint32 noKeyColour = 0x00ffffffu;

    explicit QVMidiKeyboardComponent (juce::MidiKeyboardState& keyState);
    ~QVMidiKeyboardComponent() override;

    // Whether JUCE's own look at the state (twenty times a second) runs: it does not.
    bool isPollingState() const noexcept;

    // One colour per MIDI note; the owner writes it and repaints.
    std::vector<juce::Colour> keyColours;

    // Switched off, the computer keys play nothing and their sounding notes end.
    void setComputerKeyboardEnabled (bool shouldBeEnabled);
    bool isComputerKeyboardEnabled() const noexcept  { return computerKeyboardEnabled; }

    // While held off (a dialog is open over the player), no computer key starts a note,
    // whatever has the focus, and the notes they started end at once. Keys then pass on as
    // they do with computer-keyboard playing switched off.
    void setComputerKeysHeldOff (bool shouldBeHeldOff);

    // The octave the computer keys start at, 0 to 10.
    int getComputerKeyboardOctave() const noexcept  { return computerKeyboardOctave; }

    // The octave keys' part of a key-state change, given whether Z and X are down now:
    // whether the change was theirs (then it is consumed).
    bool handleOctaveKeys (bool zDown, bool xDown);

    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;
    void drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp) override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    // Redraws the key of each note the state starts or stops: at once on the message thread,
    // the whole keyboard from a posted update when a note comes from elsewhere.
    class KeyRedraw : public juce::MidiKeyboardState::Listener,
                      private juce::AsyncUpdater
    {
    public:
        explicit KeyRedraw (QVMidiKeyboardComponent& keyboardToRedraw) : keyboard (keyboardToRedraw) {}
        ~KeyRedraw() override  { cancelPendingUpdate(); }

        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override  { redraw (note); }
        void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { redraw (note); }

    private:
        void redraw (int note);
        void handleAsyncUpdate() override  { keyboard.repaint(); }

        QVMidiKeyboardComponent& keyboard;
    };

    // Looks at the keys of sounding notes while there are any, and ends those let go.
    class ReleaseWatch : public juce::Timer
    {
    public:
        explicit ReleaseWatch (QVMidiKeyboardComponent& keyboardToWatch) : keyboard (keyboardToWatch) {}
        void timerCallback() override  { keyboard.followComputerKeys (false); }

    private:
        QVMidiKeyboardComponent& keyboard;
    };

    // Ends the notes of computer keys now up and, when asked, starts those of keys now down
    // (a key that went down unseen, while something else took the keys, starts nothing
    // until the keyboard hears of a key again); whether any note started or ended.
    bool followComputerKeys (bool startNotes);

    // Ends every note a computer key started (the notes of the mouse are left alone).
    void endComputerKeyNotes();
    int getNumComputerKeyNotes() const noexcept;
    bool computerKeysPlay() const noexcept  { return computerKeyboardEnabled && ! computerKeysHeldOff; }

    // JUCE's computer-key mapping, from C upwards.
    static constexpr const char* noteKeys = "awsedftgyhujkolp;";
    static constexpr size_t numNoteKeys = 17;
    static constexpr float computerKeyVelocity = 1.0f;

    static constexpr float labelKeyWidth = 16.0f;
    static constexpr int lastKey = 127;

    const juce::KeyPress octaveKeys[2] { juce::KeyPress ('z'), juce::KeyPress ('x') };
    bool zHeld = false, xHeld = false;
    int computerKeyboardOctave = 6;
    bool computerKeyboardEnabled = true;
    bool computerKeysHeldOff = false;

    // The note each computer key started, -1 where none sounds.
    std::array<int, numNoteKeys> computerKeyNotes;
    ReleaseWatch releaseWatch { *this };

    juce::MidiKeyboardState& keyboardState;
    KeyRedraw keyRedraw { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMidiKeyboardComponent)
};

/*
 * Extends JUCE's keyboard with its own handling of the computer keys, per-key colours and
 * redrawing driven by note events. A key change arrives in keyStateChanged, which tries the octave
 * keys first and then lets followComputerKeys start or end notes in the shared keyboard state. The
 * state reports each note to KeyRedraw, which repaints. The table computerKeyNotes ties a held key
 * to the note it started; release, focus loss, the two switches and the destructor all end notes
 * through it.
 */
#include "ui/performance/widgets/QVMidiKeyboardComponent.h"

#include <algorithm>

namespace
{
    // JUCE's keyboard keeps its timer to itself (a private base); the cast reaches it anyway,
    // as a C-style cast may reach an inaccessible base.
    juce::Timer& stateLookOf (juce::MidiKeyboardComponent& keyboard) noexcept
    {
        return *((juce::Timer*) &keyboard);
    }
}

// The keyboard state must outlive this component, which still ends notes and removes its listener
// there when destroyed.
QVMidiKeyboardComponent::QVMidiKeyboardComponent (juce::MidiKeyboardState& keyState)
    : juce::MidiKeyboardComponent (keyState, juce::KeyboardComponentBase::horizontalKeyboard),
      keyColours (128, juce::Colour (noKeyColour)),
      keyboardState (keyState)
{
    setWantsKeyboardFocus (true);
    setOctaveForMiddleC (3);
    // JUCE's base octave and computerKeyboardOctave are changed together, here and in
    // handleOctaveKeys; notes started here are computed from the latter.
    setKeyPressBaseOctave (computerKeyboardOctave);
    // The array has no initial values of its own, and any entry of 0 or more would count as a
    // sounding note.
    computerKeyNotes.fill (-1);

    // JUCE's keyboard looks at the state twenty times a second for keys to redraw, also
    // while nothing plays; the state tells of every note anyway.
    stateLookOf (*this).stopTimer();
    keyboardState.addListener (&keyRedraw);
}

QVMidiKeyboardComponent::~QVMidiKeyboardComponent()
{
    // Without this, a key held during destruction would leave its note sounding in the state, with
    // nothing left to end it.
    endComputerKeyNotes();
    keyboardState.removeListener (&keyRedraw);
}

bool QVMidiKeyboardComponent::isPollingState() const noexcept
{
    return stateLookOf (const_cast<QVMidiKeyboardComponent&> (*this)).isTimerRunning();
}

void QVMidiKeyboardComponent::KeyRedraw::redraw (int note)
{
    // Component geometry and repainting belong to the message thread. The key's rectangle is
    // rounded outwards to whole pixels so that its edges are redrawn too. From another thread the
    // note number is not kept, which is why the posted update repaints the whole keyboard; several
    // notes may share one update.
    if (juce::MessageManager::existsAndIsCurrentThread())
        keyboard.repaint (keyboard.getRectangleForKey (note).getSmallestIntegerContainer());
    else
        triggerAsyncUpdate();
}

void QVMidiKeyboardComponent::setComputerKeyboardEnabled (bool shouldBeEnabled)
{
    computerKeyboardEnabled = shouldBeEnabled;

    // Asks for both switches together: enabling the keys during a hold-off still leaves them
    // silent.
    if (! computerKeysPlay())
        endComputerKeyNotes();
}

void QVMidiKeyboardComponent::setComputerKeysHeldOff (bool shouldBeHeldOff)
{
    computerKeysHeldOff = shouldBeHeldOff;

    // Lifting the hold-off starts nothing by itself; a key already down sounds at the next
    // key-state change.
    if (! computerKeysPlay())
        endComputerKeyNotes();
}

void QVMidiKeyboardComponent::endComputerKeyNotes()
{
    releaseWatch.stopTimer();

    for (auto& note : computerKeyNotes)
    {
        if (note >= 0)
            keyboardState.noteOff (getMidiChannel(), note, 0.0f);

        note = -1;
    }
}

int QVMidiKeyboardComponent::getNumComputerKeyNotes() const noexcept
{
    return (int) std::count_if (computerKeyNotes.begin(), computerKeyNotes.end(), [] (int note) { return note >= 0; });
}

bool QVMidiKeyboardComponent::followComputerKeys (bool startNotes)
{
    bool changed = false;

    // The index is the semitone above the base octave's C: at octave 6 the first key, A, plays 72
    // and the next, W, plays 73.
    for (size_t i = 0; i < numNoteKeys; ++i)
    {
        auto& sounding = computerKeyNotes[i];
        // When the keys may not play, each counts as up, so this same loop ends what still sounds.
        const auto down = computerKeysPlay() && juce::KeyPress (noteKeys[i]).isCurrentlyDown();

        // A key that already has a note is skipped, so repeated key-state changes do not start it
        // again.
        if (down && sounding < 0 && startNotes)
        {
            const auto note = 12 * computerKeyboardOctave + (int) i;

            // At octave 10 the notes begin at 120, so only the first eight keys reach a valid
            // note; the others stay silent.
            if (note <= lastKey)
            {
                keyboardState.noteOn (getMidiChannel(), note, computerKeyVelocity);
                sounding = note;
                changed = true;
            }
        }
        else if (! down && sounding >= 0)
        {
            keyboardState.noteOff (getMidiChannel(), sounding, 0.0f);
            sounding = -1;
            changed = true;
        }
    }

    // The watch runs only while a note sounds. It is not restarted when already running, as that
    // would put off its next look with every key change.
    if (getNumComputerKeyNotes() == 0)
        releaseWatch.stopTimer();
    else if (! releaseWatch.isTimerRunning())
        releaseWatch.startTimer (50);

    return changed;
}

void QVMidiKeyboardComponent::focusLost (FocusChangeType cause)
{
    endComputerKeyNotes();
    juce::MidiKeyboardComponent::focusLost (cause);
}

bool QVMidiKeyboardComponent::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent components.
    if (! computerKeysPlay())
        return false;

    // Lower case makes the test independent of whether the key code is given as z or Z.
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    // Only claims the two keys so that nothing else acts on them; the octave itself moves in
    // keyStateChanged.
    if (code == 'z' || code == 'x')
        return true;

    return juce::MidiKeyboardComponent::keyPressed (key);
}

// Turns the up or down state of Z and X into single steps by remembering what was held: Z going
// down at octave 6 gives 5, and further calls while it stays down change nothing. One call handles
// one change, so when both keys change together the second waits for the next call. At the limits
// 0 and 10 the press is still consumed but the octave stays.
bool QVMidiKeyboardComponent::handleOctaveKeys (bool zDown, bool xDown)
{
    if (zDown && ! zHeld)
    {
        zHeld = true;

        if (computerKeyboardOctave > 0)
            setKeyPressBaseOctave (--computerKeyboardOctave);

        return true;
    }

    if (! zDown && zHeld)
    {
        zHeld = false;
        return true;
    }

    if (xDown && ! xHeld)
    {
        xHeld = true;

        if (computerKeyboardOctave <= 9)
            setKeyPressBaseOctave (++computerKeyboardOctave);

        return true;
    }

    if (! xDown && xHeld)
    {
        xHeld = false;
        return true;
    }

    return false;
}

// The base class's version is not called, because it would play the same keys through its own
// mapping. The argument is ignored, since each key's state is asked for directly.
bool QVMidiKeyboardComponent::keyStateChanged (bool)
{
    if (! computerKeysPlay())
        return false;

    if (handleOctaveKeys (octaveKeys[0].isCurrentlyDown(), octaveKeys[1].isCurrentlyDown()))
        return true;

    return followComputerKeys (true);
}

void QVMidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed,
                                                bool movesOctavesUp)
{
    juce::MidiKeyboardComponent::drawUpDownButton (g, w, h, isMouseOver, isButtonPressed, movesOctavesUp);

    g.setColour (findColour (keySeparatorLineColourId));
    // The vertical line goes on the right edge of the up button and the left edge of the down
    // button; the opposite edge gets none.
    g.fillRect (movesOctavesUp ? w - 1 : 0, 0, 1, h);
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, h - 1, w, 1);
}

void QVMidiKeyboardComponent::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                             bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    // The alpha is replaced, not multiplied, so the transparent noKeyColour turns into white at 75
    // percent. The index reaches 127, so the owner must keep 128 entries in keyColours.
    auto fill = keyColours[(size_t) juce::jlimit (0, 127, midiNoteNumber)].withAlpha (0.75f);

    if (isDown)  fill = fill.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)  fill = fill.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (fill);
    g.fillRect (area);

    const auto keyboardOrientation = getOrientation();
    const auto text = getWhiteNoteText (midiNoteNumber);

    if (text.isNotEmpty())
    {
        // The label keeps one size whatever the keys' width.
        g.setColour (textColour);
        // With labelKeyWidth at 16 this is the smaller of 12 and 14.4, so 12.
        g.setFont (juce::Font (juce::jmin (12.0f, labelKeyWidth * 0.9f)).withHorizontalScale (0.8f));

        if (keyboardOrientation == horizontalKeyboard)
            g.drawText (text, area.withTrimmedLeft (1.0f).withTrimmedBottom (2.0f), juce::Justification::centredBottom, false);
        else if (keyboardOrientation == verticalKeyboardFacingLeft)
            g.drawText (text, area.reduced (2.0f), juce::Justification::centredLeft, false);
        else
            g.drawText (text, area.reduced (2.0f), juce::Justification::centredRight, false);
    }

    // A transparent line colour also drops the closing line of the last key.
    if (lineColour.isTransparent())
        return;

    g.setColour (lineColour);

    // Each key draws only the separator on its lower-note side; the next white key supplies the
    // other.
    if (keyboardOrientation == horizontalKeyboard)
        g.fillRect (area.withWidth (1.0f));
    else if (keyboardOrientation == verticalKeyboardFacingLeft)
        g.fillRect (area.withHeight (1.0f));
    else
        g.fillRect (area.withTop (area.getBottom() - 1.0f));

    // No key follows the last one, so it draws its far edge itself, one pixel outside its own
    // area.
    if (midiNoteNumber == lastKey)
    {
        if (keyboardOrientation == horizontalKeyboard)
            g.fillRect (area.expanded (1.0f, 0.0f).removeFromRight (1.0f));
        else if (keyboardOrientation == verticalKeyboardFacingLeft)
            g.fillRect (area.expanded (0.0f, 1.0f).removeFromBottom (1.0f));
        else
            g.fillRect (area.expanded (0.0f, 1.0f).removeFromTop (1.0f));
    }
}

void QVMidiKeyboardComponent::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                             bool isDown, bool isOver, juce::Colour noteFillColour)
{
    auto base = noteFillColour;
    const auto own = keyColours[(size_t) juce::jlimit (0, 127, midiNoteNumber)];

    // A coloured black key shows its colour at a third of the brightness, opaque.
    if (own.getARGB() != noKeyColour)
        base = juce::Colour ((juce::uint8) (own.getRed() / 3), (juce::uint8) (own.getGreen() / 3),
                             (juce::uint8) (own.getBlue() / 3), (juce::uint8) 255);

    auto fill = base;

    if (isDown)  fill = fill.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)  fill = fill.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (fill);
    g.fillRect (area);

    // A pressed key is drawn flat with an outline, without the raised face below.
    if (isDown)
    {
        g.setColour (noteFillColour);
        g.drawRect (area);
        return;
    }

    g.setColour (fill.brighter());
    const auto w = area.getWidth(), h = area.getHeight();

    // The lighter face leaves an eighth free on both long sides and at the front end: a horizontal
    // key of 16 by 80 gets a face of 12 by 70.
    switch (getOrientation())
    {
        case horizontalKeyboard:          g.fillRect (area.reduced (w / 8.0f, 0.0f).removeFromTop (h * 7.0f / 8.0f)); break;
        case verticalKeyboardFacingLeft:  g.fillRect (area.reduced (0.0f, h / 8.0f).removeFromRight (w * 7.0f / 8.0f)); break;
        case verticalKeyboardFacingRight: g.fillRect (area.reduced (0.0f, h / 8.0f).removeFromLeft (w * 7.0f / 8.0f)); break;
        default: break;
    }
}

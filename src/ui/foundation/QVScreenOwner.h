#pragma once

#include "loading/QVFileManagerOwner.h"

namespace juce { class AudioFormatManager; }

class QVDemoTrackPlayer;
class QVLevelStatistics;
class QVModalManager;
class QVOnlineManager;
class QVPitchBendModWheelState;

// What the screens (the player, the library browser, the preset editor, the store pages and
// their dialogs) need of the processor that owns the instrument: the screens sit below the
// shell that creates them, so they reach it only through this. The processor implements it;
// it outlives every screen. Message thread unless a function says.
class QVScreenOwner : public QVFileManagerOwner
{
public:
    // Told on the message thread about things the main view shows.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void memoryWarning() {}
        virtual void midiLearnStateChanged() {}
    };

    // What MIDI learn maps the next controller to: a performance control, or one of the
    // two instrument-wide targets.
    enum MidiLearnType
    {
        learnControl = 0,
        learnGlobalTuning = -1,
        learnMainVolume = -2
    };

    // One learned mapping of a target: the `cc` element's index among the children of
    // `midi`, the binding's index among that element's `binding` children, and the
    // controller number.
    struct MidiLearnAssignment
    {
        int ccIndex = -1;
        int bindingIndex = -1;
        int controllerNumber = -1;
    };

    static constexpr int oscilloscopeSize = 2048;

    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;

    // The parts the screens show and play.
    virtual juce::MidiKeyboardState& getKeyboardState() noexcept = 0;
    virtual QVPitchBendModWheelState& getPitchBendModWheelState() noexcept = 0;
    virtual QVLevelStatistics& getStatistics() noexcept = 0;
    virtual juce::AudioFormatManager& getFormatManager() noexcept = 0;
    virtual QVOnlineManager& getOnlineManager() noexcept = 0;
    virtual QVDemoTrackPlayer& getDemoTrackPlayer() noexcept = 0;

    // The oscilloscope rings: read them under the capture lock.
    virtual juce::CriticalSection& getOscilloscopeLock() noexcept = 0;
    virtual const float* getOscilloscopeRing (int channel) const noexcept = 0;
    virtual int getOscilloscopeWriteIndex() const noexcept = 0;

    // MIDI learn. A control is learned by its element in the first `tab` of `ui`; the
    // global targets by the preset's `groups` element.
    virtual void startMidiLearn (juce::ValueTree target, MidiLearnType type) = 0;
    virtual void cancelMidiLearn() = 0;
    virtual const juce::ValueTree& getMidiLearnTarget() const noexcept = 0;
    virtual bool isMidiLearnArmed() const noexcept = 0;

    // The learned mappings of a target, in tree order.
    virtual juce::Array<MidiLearnAssignment> getMidiLearnAssignments (MidiLearnType type, const juce::ValueTree& target) const = 0;

    // Lets the tuning follow an MTS-ESP master, or stops it; stored in the settings either way.
    virtual void setMTSClientEnabled (bool enabled) = 0;

    // The developer's random-notes test.
    virtual void toggleRandomNotesTest() = 0;

    // The settings dialogs of the application (the preferences and the MIDI input
    // settings), which belong to the shell, shown in the given modal manager.
    virtual void showPreferences (QVModalManager& modalManager) = 0;
    virtual void showMidiInputSettings (QVModalManager& modalManager) = 0;

    //==============================================================================
    // The player's and the library screen's own sizes; one counts when both values are above 0.
    int playerScreenWidth = 812, playerScreenHeight = 375;
    int browserScreenWidth = -1, browserScreenHeight = -1;
    int currentScreen = 1;   // 1 player, 2 library browser, 3 preset editor

    bool selectSamplesBasedOnAdjustedTuning = false;
};

#pragma once

#include "editor/inspector/QVPanelSections.h"
#include "editor/panels/QVDX7Voice.h"
#include "model/QVOscillatorSound.h"
#include "ui/foundation/QVDualTextButton.h"
#include "ui/foundation/QVNumericInput.h"
#include "ui/foundation/QVSlider.h"
#include "ui/performance/widgets/QVDrawbars.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class QVFileManager;

// The inspector panel of the selected oscillator zones. Every row edits all the zones at
// once through the editor's undo history; the first zone decides what is shown, including
// which rows its waveform needs, and each row tells whether its value is the zones' own or
// comes from their group, from all groups or from the default. It also holds the harmonic
// partial drawbars and imports DX7 voices as six-operator FM oscillators. Message thread
// only.
class QVSampleEditorOscillatorDetails : public juce::Component,
                                        public juce::Button::Listener,
                                        public QVSlider::Listener,
                                        public juce::ValueTree::Listener
{
public:
    QVSampleEditorOscillatorDetails (juce::UndoManager& undoManager, QVFileManager& fileManager);
    ~QVSampleEditorOscillatorDetails() override;

    // Called after the set of visible rows changed, so the host can re-flow its column.
    std::function<void()> onLayoutChanged;

    // The zones to edit and, in the same order, their sounds (which tell where an inherited
    // value comes from; a zone without one counts only its own tree).
    void setZones (const juce::Array<juce::ValueTree>& zones, const juce::ReferenceCountedArray<QVOscillatorSound>& sounds = {});
    void clearZones();
    const juce::Array<juce::ValueTree>& getZones() const noexcept  { return zones; }
    const juce::ReferenceCountedArray<QVOscillatorSound>& getSounds() const noexcept  { return sounds; }

    void refreshAllFields();
    void refreshField (const juce::Identifier& property);

    // Shows the rows of the first zone's waveform, lays the panel out again and tells the
    // host.
    void updateRowVisibility();

    // The sections of the rows shown now; the height follows from them.
    std::vector<QVPanelSection> buildSections() const;
    int getContentHeight() const;

    // The first zone's value: its own, else its group's, else its `groups` element's, else
    // the default. `wavetableFile` and `wavetableFrameSize` are never inherited.
    juce::var getZoneValue (const juce::Identifier& property, const juce::var& defaultValue) const;

    // Where the shown value comes from: 0 own, 1 group, 2 all groups, 3 default, 4 the zones
    // disagree.
    int getValueSource (const juce::Identifier& property) const;

    // Writes the value to every zone through the undo history, then refreshes its row.
    void setPropertyOnZones (const juce::Identifier& property, const juce::var& value, juce::UndoManager* undoManager);

    //==============================================================================
    enum class Menu { waveform, glideMode, vowel };

    juce::PopupMenu createMenu (Menu menu) const;
    void applyMenuResult (Menu menu, int result);

    // Whether the row's attribute can drop the zones' own values for an inherited one.
    bool canRevert (const juce::Identifier& property) const;
    void revertToInherited (const juce::Identifier& property);

    void chooseWavetableFile();

    // Asks for a .syx file, offers its voices and imports the chosen one into every zone.
    void importDX7Sysex();

    // The voice menu and what a choice in it does.
    static juce::PopupMenu createVoiceMenu (const juce::Array<QVDX7Voice>& voices);
    void applyVoiceMenuResult (const juce::Array<QVDX7Voice>& voices, int result);

    // How the panel shows a menu (at the target, or at the mouse when it is null) and a
    // warning. Both are asynchronous; tests put their own in place.
    std::function<void (const juce::PopupMenu&, juce::Component*, std::function<void (int)>)> showMenu;
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;

    //==============================================================================
    QVNumericInput* findNumericRow (const juce::Identifier& property) noexcept;
    QVDualTextButton& getWaveformButton() noexcept      { return waveformButton; }
    QVDualTextButton& getGlideModeButton() noexcept     { return glideModeButton; }
    QVDualTextButton& getWavetableButton() noexcept     { return wavetableButton; }
    QVDualTextButton& getRandomPhaseButton() noexcept   { return randomPhaseButton; }
    QVDualTextButton& getVowelButton() noexcept         { return vowelButton; }
    QVDualTextButton& getDX7Button() noexcept           { return dx7Button; }
    QVDrawbars& getDrawbars() noexcept                  { return drawbars; }
    const std::vector<QVSectionHeader>& getHeaders() const noexcept  { return headers; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void rightClicked (const QVSlider& slider, const juce::MouseEvent& e) override;
    void buttonClicked (juce::Button* button) override;

private:
    struct NumericRow
    {
        QVNumericInput* input;
        juce::Identifier property;
        juce::String name;
        juce::var defaultValue;
        bool integer;
    };

    void addNumericRow (QVNumericInput& input, const juce::String& name, const juce::Identifier& property,
                        juce::NormalisableRange<double> range, const juce::String& suffix, const juce::var& defaultValue,
                        bool integer, int valueBar = QVNumericInput::noValueBar);
    void addButtonRow (QVDualTextButton& button, const juce::String& name, bool withArrow, bool visible);
    const NumericRow* findRowOfSlider (const juce::Slider* slider) const noexcept;
    void refreshNumericRow (const NumericRow& row);
    void refreshButtonSource (QVDualTextButton& button, const juce::Identifier& property);
    std::vector<juce::Component*> getTypeSpecificRows() const;
    bool showsEnvelopeAndGlide() const;
    void removePropertyFromZones (const juce::Identifier& property);

    juce::UndoManager& undoManager;
    QVFileManager& fileManager;
    std::vector<QVSectionHeader> headers;
    juce::Array<juce::ValueTree> zones;
    juce::ReferenceCountedArray<QVOscillatorSound> sounds;

    QVDualTextButton waveformButton, glideModeButton;
    QVNumericInput tuningInput, volumeInput, panInput, voicesInput, attackInput, decayInput, sustainInput, releaseInput,
                   glideTimeInput, dampingInput, pluckTypeInput;
    QVDualTextButton wavetableButton, randomPhaseButton, vowelButton, dx7Button;
    QVNumericInput positionInput, frameSizeInput, partialsInput, tiltInput, oddEvenInput, normalizationInput,
                   modAttackInput, modDecayInput, carrierAttackInput, carrierDecayInput, algorithmInput, feedbackInput;
    QVDrawbars drawbars;

    std::vector<NumericRow> numericRows;

    // Set while the panel writes, so that its own changes do not come back to it as
    // notifications; changes by undo, redo and others still do.
    bool writing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorOscillatorDetails)
};

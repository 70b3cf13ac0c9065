/*
 * Keeps a play button, a view switch and a line of file details in step with the sample details
 * panel, and lays them out above the waveform view borrowed from it. Clicks are passed on as
 * presses of that panel's own buttons, and refreshStatus reads the resulting state back. A 250 ms
 * timer runs refreshStatus too, which is how changes made elsewhere reach the controls. The
 * strings it builds and the infoBounds that resized computes are what paint draws.
 */
#include "editor/panels/QVSampleEditorWaveformPanel.h"

#include "editor/QVEditorFonts.h"
#include "editor/panels/QVSampleEditorSampleDetails.h"
#include "ui/foundation/QVEditorTheme.h"

namespace
{
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

QVSampleEditorWaveformPanel::QVSampleEditorWaveformPanel (QVSampleEditorSampleDetails& panel)
    : details (panel)
{
    playButton.setTooltip ("Play the loop");
    playButton.onClick = [this] { playClicked(); };
    viewSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    viewSwitch.onSelectionChanged = [this] (int index) { viewSwitchChanged (index); };

    // The view belongs to the details panel and is a child here just for this panel's lifetime, so
    // the details panel must outlive this one. The children stay hidden until setZoneKind reports
    // a sample zone.
    addChildComponent (details.waveformView);
    addChildComponent (playButton);
    addChildComponent (viewSwitch);
    startTimer (250);
}

QVSampleEditorWaveformPanel::~QVSampleEditorWaveformPanel()
{
    stopTimer();
    removeChildComponent (&details.waveformView);
}

void QVSampleEditorWaveformPanel::setZoneKind (int kind)
{
    sampleZone = kind == 1;
    oscillatorZone = kind == 2;
    details.waveformView.setVisible (sampleZone);
    // refreshStatus has to follow this line: it hides the button again when the details panel is
    // in slice mode.
    playButton.setVisible (sampleZone);
    refreshStatus();
    resized();
    repaint();
}

void QVSampleEditorWaveformPanel::playClicked()
{
    details.buttonClicked (&details.getLoopPreviewButton());
    // Refreshing at once changes the icon without waiting for the next timer tick.
    refreshStatus();
}

void QVSampleEditorWaveformPanel::viewSwitchChanged (int index)
{
    const auto wantTuner = index == 1;

    // The press is sent only when the view is not yet in the wanted mode, so picking the segment
    // already shown changes nothing.
    if (wantTuner != (details.waveformView.getMode() == QVWaveformComponent::tunerMode))
        details.buttonClicked (&details.getViewButton());
}

void QVSampleEditorWaveformPanel::timerCallback()
{
    refreshStatus();

    // The preview's state is followed only while the panel is in a window: the editor is taken
    // off the screen while the player shows, and an idle player should not wake for it.
    if (getPeer() == nullptr)
        stopTimer();
}

void QVSampleEditorWaveformPanel::parentHierarchyChanged()
{
    // Takes up the polling that timerCallback gave up, with a refresh first because the state may
    // have moved on in between.
    if (getPeer() != nullptr && ! isTimerRunning())
    {
        refreshStatus();
        startTimer (250);
    }
}

void QVSampleEditorWaveformPanel::refreshStatus()
{
    const auto playing = details.isPreviewPlaying();
    playButton.icon = playing ? 10 : 9;
    playButton.setTooltip (playing ? "Stop" : "Play the loop");
    playButton.repaint();

    const auto controls = sampleZone && ! details.isInSliceMode();
    viewSwitch.setVisible (controls);
    playButton.setVisible (controls);

    // Slice mode counts as segment 0, like the plain waveform.
    const auto segment = juce::jmin (viewSwitch.getSegments().size() - 1,
                                     details.waveformView.getMode() == QVWaveformComponent::tunerMode ? 1 : 0);

    if (viewSwitch.selectedIndex != segment)
    {
        viewSwitch.selectedIndex = segment;
        viewSwitch.repaint();
    }

    juce::String name, text;

    if (auto* sound = details.getSound())
        if (const auto file = sound->getWaveCacheFile())
            name = file->getResolvedFile().getFileName();

    const auto length = details.getFileLength();
    const auto rate = details.getFileSampleRate();

    // 96000 frames at 48000 Hz give "2.00 s" and "48.0 kHz". Without a length or a rate the text
    // stays empty, which also keeps the division from a zero rate.
    if (length >= 1 && rate > 0.0)
    {
        text << juce::String (length / rate, 2) << " s" << separator << juce::String (rate / 1000.0, 1) << " kHz";

        if (details.getZones().size() > 1)
            text << separator << "showing the first of " << details.getZones().size();
    }

    // This runs four times a second, so the info area is repainted only when one of its strings
    // has changed.
    if (name != fileName || text != detailsText)
    {
        fileName = name;
        detailsText = text;
        repaint (infoBounds);
    }
}

void QVSampleEditorWaveformPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (QVThemeColourIds::panelBackground));
    g.setColour (findColour (QVThemeColourIds::separator));
    g.fillRect (0, 0, getWidth(), 1);

    if (! sampleZone)
    {
        g.setColour (findColour (QVThemeColourIds::textMuted));
        g.setFont (makeEditorTextFont (false, 12.0f));
        g.drawText (oscillatorZone ? "Oscillators have no waveform to show." : "Select a sample zone to see its waveform.",
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto nameFont = makeEditorTextFont (true, 12.0f);
    g.setFont (nameFont);
    g.setColour (findColour (QVThemeColourIds::textPrimary));
    g.drawText (fileName, infoBounds, juce::Justification::centredLeft, true);

    // The details start 10 pixels after the name's measured width. A name that fills the area
    // leaves them a width of zero.
    const auto detailsX = infoBounds.getX() + juce::roundToInt (nameFont.getStringWidthFloat (fileName)) + 10;
    g.setFont (makeEditorTextFont (false, 11.0f));
    g.setColour (findColour (QVThemeColourIds::textMuted));
    g.drawText (detailsText, juce::Rectangle<int> (detailsX, infoBounds.getY(), juce::jmax (0, infoBounds.getRight() - detailsX), infoBounds.getHeight()),
                juce::Justification::centredLeft, true);
}

void QVSampleEditorWaveformPanel::resized()
{
    const int x = 0, y = 0, w = getWidth(), h = getHeight();
    const auto hh = h - 1;
    int stripHeight, offset, waveformTop, waveformHeight;

    if (hh <= 0)
    {
        stripHeight = 0;
        offset = -13;
        waveformTop = y + 1;
        waveformHeight = 0;
    }
    else if (hh <= 33)
    {
        // Too low for a waveform: the strip shrinks and the 26 pixel controls are centred on it.
        // With h = 30 the strip is 21 high and the offset is -2.
        stripHeight = juce::jmax (0, hh - 8);
        offset = (stripHeight - 26) / 2;
        waveformTop = y + h;
        waveformHeight = 0;
    }
    else
    {
        stripHeight = 26;
        offset = 0;
        waveformTop = y + 35;
        waveformHeight = hh - 34;
    }

    const juce::Rectangle<int> strip (x + 8, y + 5, juce::jmax (0, w - 16), stripHeight);
    int freeStart = strip.getX(), freeWidth = 0;

    // From 42 pixels on, the strip (w - 16) holds the 26 pixel button; below that the button is
    // centred and nothing is left for the switch or the text.
    if (w > 41)
    {
        playButton.setBounds (strip.getX(), strip.getY() + offset, 26, 26);
        freeStart = strip.getX() + 26;
        freeWidth = juce::jmax (0, strip.getRight() - freeStart);
    }
    else
    {
        playButton.setBounds (strip.getCentreX() - 13, strip.getY() + offset, 26, 26);
    }

    const auto idealWidth = viewSwitch.getIdealWidth();
    const auto switchWidth = juce::jmin (idealWidth, freeWidth);
    // The switch keeps its ideal width and sits at the right. When there is less room it is
    // centred on what is free: 150 wanted in 100 free starts 25 pixels early.
    viewSwitch.setBounds (freeStart + freeWidth - switchWidth + (switchWidth - idealWidth) / 2, strip.getY() + offset, idealWidth, 26);
    freeWidth -= switchWidth;

    infoBounds = { freeStart + 8, strip.getY(), freeWidth > 8 ? juce::jmax (0, freeWidth - 16) : 0, stripHeight };
    details.waveformView.setBounds (x + 8, waveformTop, juce::jmax (0, w - 16), juce::jmax (0, waveformHeight - 8));
}

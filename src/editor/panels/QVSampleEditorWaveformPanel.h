#pragma once

#include "ui/foundation/QVEditorTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel under the zone table or map that shows the first selected sample's waveform.
// For now it paints its background; the waveform view comes with the zone panels.
class QVSampleEditorWaveformPanel : public juce::Component
{
public:
    void setEditsSamples (bool samples)  { editsSamples = samples; refreshStatus(); }
    void refreshStatus()                 { repaint(); }

    void paint (juce::Graphics& g) override  { g.fillAll (findColour (QVThemeColourIds::panelBackground)); }

private:
    bool editsSamples = false;
};

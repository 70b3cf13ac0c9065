#pragma once

#include "editor/tools/QVFirstDropWizardModal.h"

#include <juce_data_structures/juce_data_structures.h>

class QVSampleEditorSampleListBox;

// What each answer of the first-drop wizard works on: the zone list, the wizard and the
// dropped zones. The answers chain the editor's tools on the dropped zones (root notes,
// loops, velocity layers or levelling, note ranges); each does nothing once the zone list
// or the wizard has gone, so a job that ends after the editor closed changes nothing.
// Message thread only.
class QVFirstDropWizardContext
{
public:
    // Offers the wizard for the zones just dropped, unless there are none or the user
    // asked not to be asked again; the offer is made once per new preset.
    static void offer (QVSampleEditorSampleListBox& zoneList, const juce::Array<juce::ValueTree>& dropped);

    void answerStart (bool walkThrough) const;
    void answerFileNames (bool detectPitch) const;
    void answerLoop (bool loop) const;
    void answerVelocityLayers (bool layers) const;
    void close() const;

    // After the loop question: the velocity question for several zones; for one, levelling
    // and note ranges and the done step.
    void finishAfterLoopStep (const juce::StringArray& items) const;

    juce::WeakReference<QVSampleEditorSampleListBox> zoneList;
    juce::WeakReference<QVFirstDropWizardModal> wizard;
    juce::Array<juce::ValueTree> dropped;

private:
    bool isAlive() const  { return zoneList.get() != nullptr && wizard.get() != nullptr; }
    void mapRangesOfDropped() const;
    void setShowWizard (bool show) const;
};

/*
 * Leads the first dropped zones through a chain of questions: start, file names, looping, then
 * velocity layers for two or more zones. Each answer runs editor tools and picks the wizard's next
 * step or ends it. The tools work on the zone list's selection, so most steps select the dropped
 * zones again first. The context is a small bundle of weak references and zones, copied into the
 * callbacks, so nothing has to keep it alive while a detection job runs.
 */
#include "editor/QVFirstDropWizardContext.h"

#include "editor/QVSampleEditorSampleListBox.h"
#include "editor/tools/QVZoneAudioOpening.h"
#include "editor/tools/QVZoneMapping.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVModalManager.h"

namespace id = QVIdentifiers;

void QVFirstDropWizardContext::offer (QVSampleEditorSampleListBox& list, const juce::Array<juce::ValueTree>& dropped)
{
    auto& instrument = list.instrument;
    const auto* settings = instrument.processor.getUserSettings();

    // Without user settings, or without a stored value, the wizard counts as wanted.
    if (dropped.isEmpty() || (settings != nullptr && ! settings->getBoolValue ("showFirstDropWizard", true)))
        return;

    // Cleared only when the wizard really opens; an empty drop or a switched-off wizard leaves the
    // flag as it was.
    instrument.isNewPreset = false;

    auto wizard = std::make_shared<QVFirstDropWizardModal>();
    // The callbacks below are stored in the wizard itself, so the context must hold it weakly: a
    // shared pointer there would keep the wizard alive for good.
    const QVFirstDropWizardContext context { &list, wizard.get(), dropped };

    wizard->onStartAnswer = [context] (bool answer)          { context.answerStart (answer); };
    wizard->onFilenamesAnswer = [context] (bool answer)      { context.answerFileNames (answer); };
    wizard->onLoopAnswer = [context] (bool answer)           { context.answerLoop (answer); };
    wizard->onVelocityLayersAnswer = [context] (bool answer) { context.answerVelocityLayers (answer); };
    wizard->onClose = [zoneList = context.zoneList, weakWizard = context.wizard]
    {
        const QVFirstDropWizardContext references { zoneList, weakWizard, {} };
        references.close();
    };

    list.modalManager.showModal (wizard, 540, 235, true);
}

void QVFirstDropWizardContext::setShowWizard (bool show) const
{
    zoneList->instrument.processor.setShowFirstDropWizard (show);
}

void QVFirstDropWizardContext::answerStart (bool walkThrough) const
{
    if (! isAlive())
        return;

    if (! walkThrough)
    {
        if (wizard->isDontAskAgainOn())
            setShowWizard (false);

        wizard->closeSelf();
        return;
    }

    // Every step reads the dropped zones' audio, which the loading thread may not have
    // reached yet.
    openZoneAudioNow (zoneList->instrument, dropped);
    zoneList->selectZones (dropped);
    wizard->setStep (QVFirstDropWizardModal::fileNames);
}

void QVFirstDropWizardContext::answerFileNames (bool detectPitch) const
{
    if (! isAlive())
        return;

    if (! detectPitch)
    {
        // This answer ends the wizard: the file name dialog takes over and the later questions are
        // not asked.
        wizard->closeSelf();
        zoneList->selectZones (dropped);
        zoneList->mappingCommands.showMapFromFilenameModal();
        return;
    }

    wizard->setWorkingText ("Detecting pitch...");
    wizard->setStep (QVFirstDropWizardModal::working);

    // The callback takes a copy because this context belongs to the wizard's own callback and may
    // be gone when detection ends.
    const auto self = *this;
    zoneList->mapBox.regionEditBar.runPitchDetection ([self]
    {
        if (self.isAlive())
            self.wizard->setStep (QVFirstDropWizardModal::looping);
    });
}

void QVFirstDropWizardContext::answerLoop (bool loop) const
{
    if (! isAlive())
        return;

    if (! loop)
    {
        finishAfterLoopStep ({});
        return;
    }

    auto& bar = zoneList->mapBox.regionEditBar;
    zoneList->selectZones (dropped);
    wizard->setWorkingText ("Reading loop metadata...");
    wizard->setStep (QVFirstDropWizardModal::working);
    bar.readLoopPointsFromFileMetadata();

    // Detection is only for zones still without a loop after the metadata was read. With five
    // dropped and three already looped, two are detected; a missing property counts as no loop.
    juce::Array<juce::ValueTree> unlooped;

    for (const auto& zone : dropped)
        if (! (bool) zone.getProperty (id::loopEnabled, false))
            unlooped.add (zone);

    if (unlooped.isEmpty())
    {
        finishAfterLoopStep ({ "loop points (from file metadata)" });
        return;
    }

    zoneList->selectZones (unlooped);
    wizard->setWorkingText ("Detecting loop points...");
    wizard->setStep (QVFirstDropWizardModal::working);

    const auto self = *this;
    bar.runLoopDetection ([self]
    {
        if (! self.isAlive())
            return;

        auto& editBar = self.zoneList->mapBox.regionEditBar;
        // Detection ran on the unlooped zones alone; crossfades and snapping are for all dropped
        // zones, so the selection widens again.
        self.zoneList->selectZones (self.dropped);
        editBar.autoSuggestCrossfadeLength();
        editBar.snapLoopPointsToZeroCrossings();
        self.finishAfterLoopStep ({ "loop points" });
    });
}

void QVFirstDropWizardContext::mapRangesOfDropped() const
{
    zoneList->selectZones (dropped);
    // Ranges come from the root notes first; closing gaps needs those ranges in place.
    zoneList->mapNoteRangesFromRootNotes (QVZoneMapping::rootAtTop);
    zoneList->closeNoteRangeGaps (dropped);
}

void QVFirstDropWizardContext::finishAfterLoopStep (const juce::StringArray& items) const
{
    if (! isAlive())
        return;

    if (dropped.size() >= 2)
    {
        wizard->setStep (QVFirstDropWizardModal::velocityLayers);
        return;
    }

    zoneList->selectZones (dropped);
    zoneList->mapBox.regionEditBar.balanceVolumes();
    mapRangesOfDropped();

    auto applied = items;
    applied.addArray ({ "leveled volume", "note ranges mapped" });
    wizard->showDone (applied);
}

void QVFirstDropWizardContext::answerVelocityLayers (bool layers) const
{
    if (! isAlive())
        return;

    auto& bar = zoneList->mapBox.regionEditBar;
    zoneList->selectZones (dropped);

    // One or the other: loudness differences either become velocity layers or are levelled out.
    if (layers)
        bar.setVelocityLayersFromLoudness();
    else
        bar.balanceVolumes();

    mapRangesOfDropped();
    wizard->showDone ({ layers ? "velocity layers" : "leveled volumes", "note ranges mapped" });
}

void QVFirstDropWizardContext::close() const
{
    // Only ever switches the wizard off; an unticked box leaves the setting alone.
    if (isAlive() && wizard->isDontAskAgainOn())
        setShowWizard (false);
}

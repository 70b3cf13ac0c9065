/*
 * Registers the three per-instrument pages with the base panel and builds the one asked for by
 * matching its button's title.
 */
#include "plugin/preferences/QVPerInstrumentUserSettingsPanel.h"

#include "plugin/preferences/QVAdvancedMPESettingsScreen.h"
#include "plugin/preferences/QVMainMIDISettingsScreen.h"
#include "plugin/preferences/QVSettingsArt.h"
#include "plugin/preferences/QVVelocitySettingsScreen.h"

QVPerInstrumentUserSettingsPanel::QVPerInstrumentUserSettingsPanel (QVAudioProcessor& owner, QVModal& owningDialog)
    : QVSettingsPanel ({ 10, 15, buttonSize }),
      processor (owner),
      dialog (owningDialog),
      mainIcon (QVSettingsArt::asDrawable (QVSettingsArt::createMidiSocket())),
      velocityIcon (QVSettingsArt::asDrawable (QVSettingsArt::createVelocityBars())),
      mpeIcon (QVSettingsArt::asDrawable (QVSettingsArt::createPressureWave()))
{
    // This first call already builds the "Main" page through createPage, so processor must be set
    // by then; the titles must match those compared there.
    addSettingsPage ("Main", mainIcon.get());
    addSettingsPage ("Velocity", velocityIcon.get());
    addSettingsPage ("MPE", mpeIcon.get());
}

QVPerInstrumentUserSettingsPanel::~QVPerInstrumentUserSettingsPanel()
{
    // The base destructor deletes the page too, but only after this class's members are gone.
    deletePage();
}

std::unique_ptr<juce::Component> QVPerInstrumentUserSettingsPanel::createPage (const juce::String& name)
{
    if (name == "Main")
        return std::make_unique<QVMainMIDISettingsScreen> (processor);

    if (name == "Velocity")
        return std::make_unique<QVVelocitySettingsScreen> (processor);

    if (name == "MPE")
        return std::make_unique<QVAdvancedMPESettingsScreen> (processor, dialog);

    // An empty pointer leaves the panel showing no page.
    return {};
}

/*
 * Supplies the "General" and "Engine" pages to the base panel, which asks createPage for one by
 * its button's title.
 */
#include "plugin/preferences/QVPreferencesPanel.h"

#include "plugin/preferences/QVEnginePreferencesScreen.h"
#include "plugin/preferences/QVGeneralPreferencesScreen.h"
#include "plugin/preferences/QVSettingsArt.h"

QVPreferencesPanel::QVPreferencesPanel (QVAudioProcessor& owner)
    : QVSettingsPanel ({ 0, 0, buttonSize + 2 }),
      processor (owner),
      generalIcon (QVSettingsArt::asDrawable (QVSettingsArt::createClipboard())),
      engineIcon (QVSettingsArt::asDrawable (QVSettingsArt::createGears()))
{
    // Adding the first page calls createPage from within this constructor, so processor must
    // already be set.
    addSettingsPage ("General", generalIcon.get());
    addSettingsPage ("Engine", engineIcon.get());
}

QVPreferencesPanel::~QVPreferencesPanel()
{
    // Runs while this class's members still exist, which is no longer so in the base destructor.
    deletePage();
}

std::unique_ptr<juce::Component> QVPreferencesPanel::createPage (const juce::String& name)
{
    if (name == "General")
        return std::make_unique<QVGeneralPreferencesScreen> (processor);

    if (name == "Engine")
        return std::make_unique<QVEnginePreferencesScreen> (processor);

    return {};
}

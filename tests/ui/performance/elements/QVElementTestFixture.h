#pragma once

#include "QVMessagePump.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/performance/QVMainViewScreen.h"
#include "ui/performance/elements/QVUIElement.h"

namespace qvtest
{
    // A player on a one-zone sine preset whose `ui` holds the tab content given. The volume
    // binding maps a control's range onto the instrument's volume 0..1.
    struct ElementFixture : PresetLoadingFixture
    {
        void SetUp() override
        {
            PresetLoadingFixture::SetUp();
            sine = writeSineWav (folder / "Samples/sine.wav", 440.0, 0.2);
            editor = openEditor (*processor);
        }

        void TearDown() override
        {
            editor.reset();
            PresetLoadingFixture::TearDown();
        }

        static juce::String volumeBinding()
        {
            return R"(<binding level="instrument" type="amp" position="0" parameter="AMP_VOLUME" translation="linear"
                               translationOutputMin="0" translationOutputMax="1"/>)";
        }

        void load (const juce::String& tabContent, const juce::String& uiAttributes = R"(width="812" height="375")")
        {
            const auto text = "<Quorvantelisk><groups><group><sample path=\"" + sine.getFullPathName()
                            + "\" loNote=\"0\" hiNote=\"127\" rootNote=\"69\"/></group></groups><ui " + uiAttributes + "><tab>"
                            + tabContent + "</tab></ui></Quorvantelisk>";
            open (writePreset ("elements-" + juce::String (++presets) + ".qvpreset", text));
            ASSERT_TRUE (waitForLoad());

            // The editor's timer does the first start's work and verifies the loaded preset on
            // its next ticks; either may show a dialog, which would take the mouse, as the
            // loading dialog would.
            ASSERT_TRUE (pumpUntil ([this] { return editor->hasDoneStartupWork() && fileManager.loadState.verificationRan.load(); },
                                    10000));
            editor->getModalManager().closeAllModals();
            dispatchPosted();
            pumpFor (10);
        }

        QVMainViewScreen& screen()  { return editor->getMainViewScreen(); }

        QVPerformanceViewTab& tab()
        {
            auto* first = screen().getPerformanceView().getTab (0);
            jassert (first != nullptr);
            return *first;
        }

        QVUIElement& element (int index)  { return *tab().getElements()[index]; }

        juce::ValueTree tabTree()  { return processor->getInstrument().uiTree.getChildWithName (QVIdentifiers::tab); }

        juce::File sine;
        OpenEditor editor;
        int presets = 0;
    };
}

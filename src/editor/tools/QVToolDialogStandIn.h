#pragma once

#include "ui/foundation/QVModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Holds the place of a tool dialog that comes with the editor's tool set (Generate
// In-Between Notes, Extend Range Upward): it opens at the tool's size with the
// tool's name and what it was given, and hands a result on when asked to, so the command
// that opens it can be seen to work. Message thread only.
class QVToolDialogStandIn : public QVModal
{
public:
    QVToolDialogStandIn (const juce::String& toolName, const juce::StringArray& givenTokens,
                         std::function<void (const juce::var&)> resultCallback)
        : name (toolName), tokens (givenTokens), onResult (std::move (resultCallback)) {}

    bool usesEditorLookAndFeel() const override  { return true; }

    void paint (juce::Graphics& g) override
    {
        paintBackground (g);
        g.setColour (findColour (juce::Label::textColourId));
        g.drawText (name, getLocalBounds().reduced (16), juce::Justification::centredTop, true);
    }

    // What the tool would hand back when the user confirms.
    void finish (const juce::var& result)
    {
        const auto keepAlive = keepAliveDuringCallback();

        if (onResult)
            onResult (result);

        closeSelf();
    }

    const juce::String name;
    const juce::StringArray tokens;

private:
    std::function<void (const juce::var&)> onResult;
};

/*
 * Answers sizing questions from JUCE's desktop through whichever display object is current. One
 * static pointer, shared by the whole program, starts at the built-in display and is swapped only
 * by a scoped override, so callers need not know which object answers. The area calculation is
 * static and touches no screen.
 */
#include "ui/performance/QVEditorDisplay.h"

#include <cmath>

namespace
{
    QVEditorDisplay desktopDisplay;
    QVEditorDisplay* currentDisplay = &desktopDisplay;
}

std::optional<juce::Rectangle<int>> QVEditorDisplay::getUserArea (const juce::Component& component) const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;

    // Screen bounds mean little for a component that is not on screen, so a hidden one is judged
    // by the primary display.
    if (component.isShowing())
        display = displays.getDisplayForRect (component.getScreenBounds());
    else
        display = displays.getPrimaryDisplay();

    if (display == nullptr)
        return std::nullopt;

    return display->userArea;
}

std::optional<juce::Rectangle<int>> QVEditorDisplay::getUserAreaFor (juce::Rectangle<int> screenBounds) const
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenBounds))
        return display->userArea;

    return std::nullopt;
}

float QVEditorDisplay::getScaleFactor (const juce::Component& component) const
{
    return juce::Component::getApproximateScaleFactorForComponent (&component);
}

juce::BorderSize<int> QVEditorDisplay::getFrame (const juce::Component& window) const
{
    // A window that draws its own title bar has no frame from the window manager; asking
    // the X server anyway fails where no window manager runs.
    const auto* resizable = dynamic_cast<const juce::ResizableWindow*> (&window);

    if (resizable == nullptr || ! resizable->isUsingNativeTitleBar())
        return {};

    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;

    return {};
}

juce::Rectangle<int> QVEditorDisplay::availableArea (std::optional<juce::Rectangle<int>> userArea, float scaleFactor)
{
    if (! userArea.has_value())
        return { 1920, 1080 };

    // A factor below 1 does not enlarge the area. A 1920 x 1080 user area at scale 2 gives 1880 /
    // 2 = 940 by 960 / 2 = 480.
    const auto scale = juce::jmax (1.0f, scaleFactor);
    const auto fit = [scale] (int size) { return juce::jmax (1, (int) std::lrint ((float) size / scale)); };

    return { fit (userArea->getWidth() - 40), fit (userArea->getHeight() - 120) };
}

QVEditorDisplay& QVEditorDisplay::current()
{
    return *currentDisplay;
}

QVEditorDisplay::ScopedOverride::ScopedOverride (QVEditorDisplay& replacement)
    : previous (currentDisplay)
{
    // Only the address is kept, so the replacement must outlive the override, and nested overrides
    // must end in reverse order.
    currentDisplay = &replacement;
}

QVEditorDisplay::ScopedOverride::~ScopedOverride()
{
    currentDisplay = previous;
}

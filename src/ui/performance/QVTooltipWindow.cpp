#include "ui/performance/QVTooltipWindow.h"

namespace
{
    // JUCE's tooltip window keeps its timer to itself (a private base); the cast reaches it
    // anyway, as a C-style cast may reach an inaccessible base.
    juce::Timer& mouseLookOf (juce::TooltipWindow& window) noexcept
    {
        return *((juce::Timer*) &window);
    }

    // The interval JUCE's tooltip window looks at.
    constexpr int tooltipLookIntervalMs = 123;
}

QVTooltipWindow::QVTooltipWindow (juce::Component& areaToWatch, int millisecondsBeforeTipAppears)
    : juce::TooltipWindow (nullptr, millisecondsBeforeTipAppears),
      area (areaToWatch)
{
    restTimer.onRest = [this] { rest(); };

    // Until the mouse moves there is nothing to look at.
    rest();
    area.addMouseListener (&activity, true);
}

QVTooltipWindow::~QVTooltipWindow()
{
    area.removeMouseListener (&activity);
    restTimer.stopTimer();
}

bool QVTooltipWindow::isLooking() const noexcept
{
    return mouseLookOf (const_cast<QVTooltipWindow&> (*this)).isTimerRunning();
}

void QVTooltipWindow::rest()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    mouseLookOf (*this).stopTimer();
}

void QVTooltipWindow::mouseActivity()
{
    // Only a source that can hover shows tips (JUCE's window looks only then).
    if (! juce::Desktop::getInstance().getMainMouseSource().canHover())
        return;

    if (auto& look = mouseLookOf (*this); ! look.isTimerRunning())
    {
        // Its own handling of clicks and wheel moves (they dismiss a tip) comes back too.
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        look.startTimer (tooltipLookIntervalMs);
    }

    restTimer.startTimer (lookAfterMouseMs);
}

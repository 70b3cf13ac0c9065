#pragma once

namespace qvtest
{
    // Whether this run has an X display that could be opened (the test script gives every
    // run one under Xvfb).
    bool hasDisplay();

    // Without a display, ends the running test here as skipped, with the reason: windows of
    // their own, pop-up menus and the pointer need one, and JUCE crashes reaching for them
    // without one. The helpers that put something on the desktop call it first, so a test
    // needs nothing of its own to skip. With a display it does nothing.
    void skipTestWithoutDisplay();
}

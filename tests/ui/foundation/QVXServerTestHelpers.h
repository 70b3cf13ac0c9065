#pragma once

#include <cstdint>
#include <vector>

// The X server as a person meets it: keys pressed and let go on its own keyboard (XTEST),
// which it sends to the window that has the X focus and repeats while held; and what a
// window shows on its screen. Xlib is kept in the helpers' source alone: its macros clash
// with JUCE's names.
namespace qvtest
{
    // The pixels a window shows now, row by row, as 0xFFRRGGBB, read from the server (what
    // the toolkit last drew there, not a fresh paint). False without an X display or when
    // the window cannot be read.
    bool grabWindowPixels (void* nativeWindowHandle, int width, int height, std::vector<std::uint32_t>& pixels);

    // Presses or releases the key that types this character (a letter, a digit, ";").
    // Without an X display or the XTEST extension, does nothing and returns false.
    bool pressKey (char key);
    bool releaseKey (char key);

    // The toolkit's own display connection (a Display*); null without an X display.
    void* toolkitDisplay();

    // Counts, while it lives, the releases of one key that the server sends to a display
    // connection (the toolkit's, whose Display* is given), as they arrive and whatever the
    // connection's reader then makes of them. One at a time.
    class ScopedKeyReleaseCounter
    {
    public:
        ScopedKeyReleaseCounter (void* display, char key);
        ~ScopedKeyReleaseCounter();

        int getCount() const;

        ScopedKeyReleaseCounter (const ScopedKeyReleaseCounter&) = delete;
        ScopedKeyReleaseCounter& operator= (const ScopedKeyReleaseCounter&) = delete;

    private:
        void* display = nullptr;
    };

    // While it lives, the server repeats held keys after `delayMs` every `intervalMs`; the
    // repeat settings before are restored afterwards.
    class ScopedServerKeyRepeat
    {
    public:
        ScopedServerKeyRepeat (unsigned delayMs, unsigned intervalMs);
        ~ScopedServerKeyRepeat();

        ScopedServerKeyRepeat (const ScopedServerKeyRepeat&) = delete;
        ScopedServerKeyRepeat& operator= (const ScopedServerKeyRepeat&) = delete;

    private:
        unsigned previousDelay = 0, previousInterval = 0;
        bool changed = false, wasOn = false;
    };
}

#pragma once

// A key held down on the computer keyboard stays down for the program.
//
// While a key is held, the X server repeats it. By default it reports each repeat as a release
// followed by a press; the toolkit takes such a release for part of a repeat only when the
// press behind it has already arrived, so most repeats reach the windows as a real release and
// a new press, and a held key that plays a note ends and starts it again many times a second.
// Asked for detectable autorepeat (as other toolkits ask), the server reports the repeats as
// presses alone and the one release when the key is let go. Typing still repeats: a text field
// takes every press.
//
// Message thread only. Without an X display, or with a server that cannot do it, nothing
// changes.
namespace QVX11KeyRepeat
{
    // Asks the server, once per display connection, to report a held key's repeats as
    // presses alone. Whether the server does so (false without an X display).
    bool reportHeldKeysAsHeld();
}

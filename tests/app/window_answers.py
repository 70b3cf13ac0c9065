#!/usr/bin/env python3
# Asks a window of another program whether its event loop answers, the way a file dragged
# over it would: an XdndEnter message, which the window's toolkit answers from its event loop
# with XdndStatus, then XdndLeave. A program whose event loop waits on something else answers
# only once it is free again, so the time to the answer is how long its loop was held.
#
#   window_answers.py once <window id> <seconds>
#       exits 0 once the window has answered, 1 when it has not within the seconds;
#   window_answers.py watch <window id> <seconds>
#       asks again and again for that long (a new question 20 ms after each answer) and prints
#       the longest wait for an answer in milliseconds, and how many answers came; exits 1
#       when the last question stays unanswered for 60 seconds after the time is up.
#
# Talks to the display named by DISPLAY through libX11 itself (no Python X module needed).
import ctypes
import select
import sys
import time

CLIENT_MESSAGE = 33


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Probe:
    def __init__(self, target):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 \
            + [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]

        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")

        self.target = target
        self.source = self.x.XCreateSimpleWindow(self.display, self.x.XDefaultRootWindow(self.display),
                                                 0, 0, 1, 1, 0, 0, 0)
        atom = lambda name: self.x.XInternAtom(self.display, name, 0)
        self.enter, self.leave, self.status = atom(b"XdndEnter"), atom(b"XdndLeave"), atom(b"XdndStatus")
        self.uri_list = atom(b"text/uri-list")
        self.fd = self.x.XConnectionNumber(self.display)

    def send(self, message_type, data):
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = self.target
        event.xclient.message_type = message_type
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.l[i] = value
        self.x.XSendEvent(self.display, self.target, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.display)

    def ask(self):
        """Sends the question; the answer is awaited with wait_for_answer."""
        self.send(self.enter, [self.source, 3 << 24, self.uri_list, 0, 0])

    def wait_for_answer(self, seconds):
        deadline = time.monotonic() + seconds
        event = XEvent()
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                if event.type == CLIENT_MESSAGE and event.xclient.message_type == self.status:
                    self.send(self.leave, [self.source, 0, 0, 0, 0])
                    return True
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            select.select([self.fd], [], [], min(remaining, 0.05))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("once", "watch"):
        print("usage: window_answers.py once|watch <window id> <seconds>", file=sys.stderr)
        return 2

    probe = Probe(int(sys.argv[2], 0))
    seconds = float(sys.argv[3])

    if sys.argv[1] == "once":
        probe.ask()
        return 0 if probe.wait_for_answer(seconds) else 1

    end = time.monotonic() + seconds
    longest, answers = 0.0, 0
    while time.monotonic() < end:
        asked = time.monotonic()
        probe.ask()
        if not probe.wait_for_answer(max(end - asked, 0) + 60):
            print(f"longest {max(longest, time.monotonic() - asked) * 1000:.0f} ms, {answers} answers, the last unanswered")
            return 1
        longest = max(longest, time.monotonic() - asked)
        answers += 1
        time.sleep(0.02)

    print(f"longest {longest * 1000:.0f} ms, {answers} answers")
    return 0


if __name__ == "__main__":
    sys.exit(main())

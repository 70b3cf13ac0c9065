#!/usr/bin/env python3
# Exits 0 when the JACK server named by JACK_DEFAULT_SERVER (the default one without it)
# answers a client and its driver's playback ports are there, 1 otherwise. Asked through the
# JACK library itself (libjack.so.0), so it holds for every JACK server installed (the two
# JACK implementations or PipeWire's), whose sockets, files and log lines all differ. Never
# starts a server of its own.
import ctypes
import sys

JACK_NO_START_SERVER = 0x01
JACK_PORT_IS_INPUT = 0x1


def main():
    try:
        jack = ctypes.CDLL("libjack.so.0")
    except OSError as error:
        print(f"no JACK library: {error}", file=sys.stderr)
        return 1

    jack.jack_client_open.restype = ctypes.c_void_p
    jack.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    jack.jack_get_ports.restype = ctypes.POINTER(ctypes.c_char_p)
    jack.jack_get_ports.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong]
    jack.jack_free.argtypes = [ctypes.c_void_p]
    jack.jack_client_close.argtypes = [ctypes.c_void_p]

    status = ctypes.c_int(0)
    client = jack.jack_client_open(b"qv-jack-ready", JACK_NO_START_SERVER, ctypes.byref(status))
    if not client:
        return 1

    try:
        # The app opens the output device "system": the server is ready for it once the
        # driver has registered its playback ports.
        ports = jack.jack_get_ports(client, b"^system:playback_", None, JACK_PORT_IS_INPUT)
        if not ports:
            return 1
        found = bool(ports[0])
        jack.jack_free(ports)
        return 0 if found else 1
    finally:
        jack.jack_client_close(client)


if __name__ == "__main__":
    sys.exit(main())

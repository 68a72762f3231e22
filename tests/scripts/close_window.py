#!/usr/bin/python3
"""Asks a window to close as a desktop does: sends it the window-manager protocol message
WM_DELETE_WINDOW (a ClientMessage of type WM_PROTOCOLS), with libX11 through ctypes.
Exits with 0 once the message is sent, and with 1 when the window does not advertise
WM_DELETE_WINDOW among its WM_PROTOCOLS (a close request would go unheard).

usage: close_window.py WINDOW_ID   (decimal or 0x hexadecimal)
"""
import ctypes
import ctypes.util
import sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetWMProtocols.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_int)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XFree.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


def main():
    window = int(sys.argv[1], 0)
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display")
        return 1

    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

    listed = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_int(0)
    advertised = []
    if x11.XGetWMProtocols(display, window, ctypes.byref(listed), ctypes.byref(count)):
        advertised = [listed[i] for i in range(count.value)]
        x11.XFree(listed)
    if delete not in advertised:
        print("the window does not advertise WM_DELETE_WINDOW:", advertised)
        x11.XCloseDisplay(display)
        return 1

    event = Event()
    event.message.type = CLIENT_MESSAGE
    event.message.window = window
    event.message.message_type = protocols
    event.message.format = 32
    event.message.data[0] = delete
    event.message.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    print("WM_DELETE_WINDOW sent")
    return 0


if __name__ == "__main__":
    sys.exit(main())

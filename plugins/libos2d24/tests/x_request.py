#!/usr/bin/env python3
# Window-manager requests to an X window, for a display without a manager:
#   x_request.py DISPLAY WINDOW_ID close   a WM_PROTOCOLS client message
#                                          carrying WM_DELETE_WINDOW
#   x_request.py DISPLAY WINDOW_ID focus   the input focus taken away, then
#                                          given to the window
import ctypes
import sys

display_name, window, request = sys.argv[1].encode(), int(sys.argv[2], 0), sys.argv[3]
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


dpy = x.XOpenDisplay(display_name)
if not dpy:
    sys.exit("cannot open display %s" % sys.argv[1])
if request == "focus":
    x.XSetInputFocus(dpy, 0, 0, 0)  # None, RevertToNone, CurrentTime
    x.XSync(dpy, 0)
    x.XSetInputFocus(dpy, window, 2, 0)  # RevertToParent
    x.XSync(dpy, 0)
    x.XCloseDisplay(dpy)
    sys.exit(0)
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
event.client.data[1] = 0  # CurrentTime
if not x.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x.XFlush(dpy)
x.XCloseDisplay(dpy)

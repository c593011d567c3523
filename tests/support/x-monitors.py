#!/usr/bin/env python3
"""Splits the one RandR output of an X server (Xvfb) into several RandR 1.5 monitors.

    x-monitors.py WxH+X+Y [WxH+X+Y ...]

The first rectangle is the primary monitor and takes the screen's output. The server drops the
monitors a client made when that client disconnects, so this stays connected: it prints "ready"
once the server lists exactly the monitors asked for, and holds them until it is killed or the
server goes away. The server's Xinerama answer follows the RandR monitors, which is what
Wine reads when its own XRandR use is off.
"""
import ctypes as C
import re
import select
import sys


class Monitor(C.Structure):
    _fields_ = [("name", C.c_ulong), ("primary", C.c_int), ("automatic", C.c_int),
                ("noutput", C.c_int), ("x", C.c_int), ("y", C.c_int), ("width", C.c_int),
                ("height", C.c_int), ("mwidth", C.c_int), ("mheight", C.c_int),
                ("outputs", C.POINTER(C.c_ulong))]


def parse(texts):
    rects = []
    for text in texts:
        m = re.fullmatch(r"(\d{1,5})x(\d{1,5})\+(\d{1,5})\+(\d{1,5})", text)
        if not m or int(m[1]) == 0 or int(m[2]) == 0:
            raise ValueError(f"not a monitor rectangle WxH+X+Y: {text!r}")
        rects.append(tuple(int(g) for g in m.groups()))
    if not rects:
        raise ValueError("no monitor rectangles given")
    return rects


def main():
    try:
        rects = parse(sys.argv[1:])
    except ValueError as e:
        print(f"x-monitors.py: {e}", file=sys.stderr)
        return 2

    x = C.CDLL("libX11.so.6")
    r = C.CDLL("libXrandr.so.2")
    x.XOpenDisplay.restype = C.c_void_p
    x.XOpenDisplay.argtypes = [C.c_char_p]
    x.XDefaultRootWindow.restype = C.c_ulong
    x.XDefaultRootWindow.argtypes = [C.c_void_p]
    x.XInternAtom.restype = C.c_ulong
    x.XInternAtom.argtypes = [C.c_void_p, C.c_char_p, C.c_int]
    x.XSync.argtypes = [C.c_void_p, C.c_int]
    r.XRRGetMonitors.restype = C.POINTER(Monitor)
    r.XRRGetMonitors.argtypes = [C.c_void_p, C.c_ulong, C.c_int, C.POINTER(C.c_int)]
    r.XRRFreeMonitors.argtypes = [C.POINTER(Monitor)]
    r.XRRSetMonitor.argtypes = [C.c_void_p, C.c_ulong, C.POINTER(Monitor)]

    errors = []
    handler_type = C.CFUNCTYPE(C.c_int, C.c_void_p, C.c_void_p)
    handler = handler_type(lambda display, event: errors.append(1) or 0)
    x.XSetErrorHandler(handler)

    display = x.XOpenDisplay(None)
    if not display:
        print("x-monitors.py: cannot open the display", file=sys.stderr)
        return 1
    root = x.XDefaultRootWindow(display)

    count = C.c_int()
    current = r.XRRGetMonitors(display, root, 1, C.byref(count))
    if not current or count.value < 1 or current[0].noutput < 1:
        print("x-monitors.py: the server lists no monitor with an output", file=sys.stderr)
        return 1
    output = (C.c_ulong * 1)(current[0].outputs[0])
    r.XRRFreeMonitors(current)

    # About 96 dpi, so that nothing reading the physical size gets a zero.
    for i, (w, h, left, top) in enumerate(rects):
        first = i == 0
        monitor = Monitor(x.XInternAtom(display, f"test-{i + 1}".encode(), 0), 1 if first else 0, 0,
                          1 if first else 0, left, top, w, h, w * 254 // 960, h * 254 // 960,
                          C.cast(output, C.POINTER(C.c_ulong)) if first else None)
        r.XRRSetMonitor(display, root, C.byref(monitor))
    x.XSync(display, 0)

    listed = r.XRRGetMonitors(display, root, 1, C.byref(count))
    got = sorted((listed[i].width, listed[i].height, listed[i].x, listed[i].y)
                 for i in range(count.value))
    r.XRRFreeMonitors(listed)
    if errors or got != sorted(rects):
        print(f"x-monitors.py: the server lists {got}, not {sorted(rects)}", file=sys.stderr)
        return 1

    print("ready", flush=True)
    # Nothing is selected, so the connection only becomes readable when the server closes it;
    # XPending then ends the process through Xlib's I/O error handler.
    x.XConnectionNumber.argtypes = [C.c_void_p]
    x.XPending.argtypes = [C.c_void_p]
    fd = x.XConnectionNumber(display)
    while True:
        select.select([fd], [], [])
        x.XPending(display)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Real pointer motion on the X display at a steady rate, for the lock benchmark.

    xmoves.py RATE [--ready FILE] [--stop FILE] [--seconds N] [--report FILE]

Each move is an XTest relative motion of one pixel along x, right and left in turn, so the
pointer stays where it is (inside the locked client area) however long it runs. Moves are due at
fixed times (start + i / RATE), so a late one does not shift the rest; after a stall of more than
10 ms the schedule starts again from then rather than catching up in a burst. Runs until the
--stop file exists (looked for every 50 ms) or for N seconds (default 600, a bound should the stop
never come). --ready is written once the display is open and the first move is due; --report gets
"MOVES SECONDS STALLS" at the end (standard output without it).
"""
import ctypes
import os
import sys
import time


def fail(message):
    sys.stderr.write("xmoves: %s\n" % message)
    sys.exit(1)


def main(argv):
    if len(argv) < 2:
        fail("usage: xmoves.py RATE [--ready FILE] [--stop FILE] [--seconds N] [--report FILE]")
    rate = float(argv[1])
    if rate <= 0:
        fail("the rate must be above 0")
    options = {"--ready": None, "--stop": None, "--seconds": "600", "--report": None}
    rest = argv[2:]
    while rest:
        if rest[0] not in options or len(rest) < 2:
            fail("unknown or incomplete option %s" % rest[0])
        options[rest[0]] = rest[1]
        rest = rest[2:]
    seconds = float(options["--seconds"])

    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the display %s" % os.environ.get("DISPLAY", "(DISPLAY unset)"))

    period = 1.0 / rate
    # The stop file is looked for about every 50 ms: a stat a move would cost more than the move.
    look_every = max(1, int(rate / 20))
    stop = options["--stop"]
    start = time.monotonic()
    if options["--ready"]:
        with open(options["--ready"], "w") as ready:
            ready.write("%d\n" % os.getpid())
    due = start
    moves = 0
    stalls = 0
    step = 1
    while True:
        now = time.monotonic()
        if now - start >= seconds:
            break
        if moves % look_every == 0 and stop and os.path.exists(stop):
            break
        if due > now:
            time.sleep(due - now)
        elif now - due > 0.010:
            stalls += 1
            due = now
        xtst.XTestFakeRelativeMotionEvent(display, step, 0, 0)
        x11.XFlush(display)
        step = -step
        moves += 1
        due += period
    elapsed = time.monotonic() - start
    x11.XCloseDisplay(display)
    line = "%d %.3f %d\n" % (moves, elapsed, stalls)
    if options["--report"]:
        with open(options["--report"] + ".new", "w") as report:
            report.write(line)
        # Whole or not there: the reader polls for it.
        os.replace(options["--report"] + ".new", options["--report"])
    else:
        sys.stdout.write(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

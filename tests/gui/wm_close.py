#!/usr/bin/python3
"""Asks a top-level window to close as a window manager does: a WM_PROTOCOLS client message
carrying WM_DELETE_WINDOW. No window manager runs under Xvfb, so the message goes straight to the
window, which must list WM_DELETE_WINDOW among its protocols.

Usage: wm_close.py <window id>
"""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    screen = display.Display()
    window = screen.create_resource_object("window", int(sys.argv[1], 0))
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    if delete not in (window.get_wm_protocols() or []):
        print("the window does not take WM_DELETE_WINDOW", file=sys.stderr)
        return 1
    message = event.ClientMessage(window=window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    screen.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())

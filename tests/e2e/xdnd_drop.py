#!/usr/bin/python3
"""Drops data on a window as a file manager does, through the XDND protocol
(xdotool cannot drag).

    xdnd_drop.py WINDOW TYPE DATA [--drop-anyway] [--offered=FILE]

Offers DATA as TYPE (for instance text/uri-list) over the middle of WINDOW,
and drops it if the window accepts; with --drop-anyway it drops even when
refused, as a careless source would. With --offered=FILE it creates FILE
once the offer has reached the X server, answered or not. Prints one line
of what the window did:

    status=accepted|refused asked=yes|no finished=yes|no

(status: its answer to the offer; asked: whether it asked for the data;
finished: whether it said it is done with the drop). Waits up to 30 s for
each answer,
so that a window held by SIGSTOP answers once let go. Exits 1 when the
window never answers.
"""

import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

TIMEOUT = 30.0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    drop_anyway = "--drop-anyway" in sys.argv
    offered = [a[len("--offered="):] for a in sys.argv[1:] if a.startswith("--offered=")]
    if len(args) != 3:
        sys.stderr.write(__doc__)
        return 2
    target_id, type_name, data = int(args[0], 0), args[1], args[2].encode("utf-8")

    d = display.Display()
    atom = lambda name: d.intern_atom(name)
    root = d.screen().root
    target = d.create_resource_object("window", target_id)
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    data_type = atom(type_name)
    selection = atom("XdndSelection")
    source.set_selection_owner(selection, X.CurrentTime)

    aware = target.get_full_property(atom("XdndAware"), Xatom.ATOM)
    if not aware:
        print("status=refused asked=no finished=no (the window takes no drop)")
        return 0
    version = min(5, aware.value[0])

    def send(message, values):
        values = (values + [0] * 5)[:5]
        target.send_event(
            event.ClientMessage(window=target, client_type=atom(message), data=(32, values)))
        d.flush()

    # The middle of the window, on the screen.
    geometry = target.get_geometry()
    origin = target.translate_coords(root, 0, 0)
    x = -origin.x + geometry.width // 2
    y = -origin.y + geometry.height // 2

    def wait_for(handle):
        """Runs handle on each event until it gives a result, or TIMEOUT."""
        end = time.time() + TIMEOUT
        while time.time() < end:
            while d.pending_events():
                result = handle(d.next_event())
                if result is not None:
                    return result
            select.select([d.fileno()], [], [], 0.1)
        return None

    asked = [False]

    def give_data(e):
        """Answers the window's request for the data."""
        if e.type != X.SelectionRequest or e.selection != selection:
            return False
        requestor = e.requestor
        prop = e.property or e.target
        if e.target == data_type:
            requestor.change_property(prop, data_type, 8, data)
            asked[0] = True
        else:
            prop = X.NONE
        requestor.send_event(event.SelectionNotify(
            time=e.time, requestor=requestor, selection=e.selection, target=e.target,
            property=prop))
        d.flush()
        return True

    send("XdndEnter", [source.id, version << 24, data_type])
    send("XdndPosition", [source.id, 0, (x << 16) | y, X.CurrentTime, atom("XdndActionCopy")])
    if offered:
        d.sync()  # the server has the messages: they wait in the window's queue
        open(offered[0], "w").close()

    def status(e):
        if e.type == X.ClientMessage and e.client_type == atom("XdndStatus"):
            return "accepted" if e.data[1][1] & 1 else "refused"
        return None

    got = wait_for(status)
    if got is None:
        print("status=none asked=no finished=no")
        return 1
    if got == "refused" and not drop_anyway:
        send("XdndLeave", [source.id])
        print("status=refused asked=no finished=no")
        return 0

    send("XdndDrop", [source.id, 0, X.CurrentTime])

    def finished(e):
        if give_data(e):
            return None
        if e.type == X.ClientMessage and e.client_type == atom("XdndFinished"):
            return "yes"
        return None

    done = wait_for(finished)
    print("status=%s asked=%s finished=%s" % (got, "yes" if asked[0] else "no", done or "no"))
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())

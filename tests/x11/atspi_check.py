#!/usr/bin/python3
"""What a screen reader sees of the running monitor over AT-SPI: the names
of its controls, the readings' descriptions, the hidden controls left out,
and no state changes announced for the wink. Exits non-zero on a fault.
Usage: atspi_check.py SECONDS_TO_WAIT_FOR_THE_WINDOW"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def find_app(deadline):
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "qm471" and app.get_child_count() > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node, found):
    found.append((node.get_role_name(), node.get_name() or "", node.get_description() or ""))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, found)


def main():
    app = find_app(time.monotonic() + float(sys.argv[1]))
    if app is None:
        print("no qm471 application on the accessibility bus")
        return 1
    time.sleep(1.0)  # a few readings, so that the labels hold numbers
    found = []
    walk(app, found)
    names = {(role, name) for role, name, _ in found}
    faults = []
    for role, name in [("scroll bar", "Sensitivity"), ("scroll bar", "S/M boundary"),
                       ("scroll bar", "M/L boundary"), ("label", "Channel A"), ("label", "Channel B"),
                       ("label", "Channel C"), ("label", "Channel D"), ("text", "Log")]:
        if (role, name) not in names:
            faults.append("no %s named %r" % (role, name))
    for role, name, description in found:
        if name.startswith("Channel ") and not description.endswith(" V"):
            faults.append("%s has no voltage: %r" % (name, description))
        if role == "text" and name not in ("Log", "Help"):
            faults.append("a text offered without a name (a hidden memo?): %r" % name)
        if role in ("radio button", "check box"):
            faults.append("the wink is offered as a %s" % role)

    # The wink changes three times a second; none of it may reach a reader.
    wink_events = []
    other_events = []

    def on_event(event):
        source = event.source
        name = source.get_name() if source is not None else ""
        (wink_events if name == "Winks to show program is running" else other_events).append(event.type)

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed")
    loop = GLib.MainLoop()
    GLib.timeout_add(3000, loop.quit)
    loop.run()
    listener.deregister("object:state-changed")
    if wink_events:
        faults.append("%d state changes announced for the wink: %s" % (len(wink_events), wink_events[:3]))

    for line in faults:
        print(line)
    print("%d accessible objects, %d faults" % (len(found), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The trend window as a person meets it over AT-SPI: each new row that the
service writes shows in the cursor readout by itself; the presets,
zoom, pan and following by keys on the picture; a legend entry reached by
Tab and switched by Space. Exits non-zero on a fault.
Usage: trend_atspi_check.py RECORD_FOLDER SECONDS_TO_WAIT_FOR_THE_WINDOW"""

import glob
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

KEYS = {"1": 0x31, "2": 0x32, "5": 0x35, "=": 0x3D, "-": 0x2D, "Page_Up": 0xFF55, "End": 0xFF57,
        "Tab": 0xFF09, "space": 0x20}


def find_app(deadline):
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "qm471-plot" and app.get_child_count() > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node, found):
    found.append(node)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, found)


def named(nodes, role, name):
    for node in nodes:
        if node.get_role_name() == role and node.get_name() == name:
            return node
    return None


def description(node):
    node.clear_cache()
    return node.get_description() or ""


def has(node, state):
    node.clear_cache()
    return node.get_state_set().contains(state)


def press(key):
    Atspi.generate_keyboard_event(KEYS[key], None, Atspi.KeySynthType.SYM)


def until(check, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.02)
    return check()


def last_row(folder):
    files = sorted(glob.glob(os.path.join(folder, "QM471log-*.csv")))
    if not files:
        return ""
    with open(files[-1], "rb") as f:
        lines = f.read().decode().splitlines()
    return lines[-1] if len(lines) > 1 else ""


def main():
    folder = sys.argv[1]
    app = find_app(time.monotonic() + float(sys.argv[2]))
    if app is None:
        print("no qm471-plot application on the accessibility bus")
        return 1
    nodes = []
    walk(app, nodes)
    readout = named(nodes, "label", "Cursor readout")
    picture = named(nodes, "panel", "Trend") or next((n for n in nodes if n.get_name() == "Trend"), None)
    legend_b = named(nodes, "check box", "B (V)")
    faults = []
    for what, node in [("the cursor readout", readout), ("the picture named Trend", picture),
                       ("the legend entry B (V)", legend_b), ("the legend entry Battery (V)",
                                                              named(nodes, "check box", "Battery (V)"))]:
        if node is None:
            faults.append("no %s" % what)
    if faults:
        print("\n".join(faults))
        return 1

    # Following: each new row in the file shows in the readout by itself.
    # How soon is measured (and said here); a loaded machine may take longer
    # than the second it usually takes, so only a generous limit is a fault.
    latencies = []
    seen = last_row(folder)
    for _ in range(3):
        if not until(lambda: last_row(folder) != seen, 10):
            faults.append("the service wrote no new row")
            break
        seen = last_row(folder)
        written = time.monotonic()
        at = seen.split(",")[0][:23].replace("T", " ")
        if not until(lambda: description(readout).startswith(at), 10):
            faults.append("row at %s not in the readout: %r" % (at, description(readout)))
        else:
            latencies.append(time.monotonic() - written)
    if latencies:
        print("new rows in the readout after %s s" % ", ".join("%.2f" % t for t in latencies))

    # The keys on the picture, which has the focus when the window opens.
    if not until(lambda: has(picture, Atspi.StateType.FOCUSED)):
        faults.append("the picture does not have the keyboard when the window opens")
    steps = [("2", "(60 min), following new rows"), ("-", "(2 h), paused"), ("End", "(60 min), following new rows"),
             ("=", "(30 min), paused"), ("1", "(10 min), following new rows"), ("Page_Up", "(10 min), paused"),
             ("5", ", following new rows")]
    for key, want in steps:
        press(key)
        if not until(lambda: description(picture).endswith(want)):
            faults.append("after %s the picture says %r, not ...%r" % (key, description(picture), want))
    # The legend: Tab to the entry, Space switches it off and on.
    for _ in range(20):
        if has(legend_b, Atspi.StateType.FOCUSED):
            break
        press("Tab")
        time.sleep(0.1)
    if not has(legend_b, Atspi.StateType.FOCUSED):
        faults.append("Tab never reached the legend entry B")
    else:
        press("space")
        if not until(lambda: not has(legend_b, Atspi.StateType.CHECKED)):
            faults.append("Space did not switch channel B off")
        press("space")
        if not until(lambda: has(legend_b, Atspi.StateType.CHECKED)):
            faults.append("Space did not switch channel B on again")

    for line in faults:
        print(line)
    print("%d accessible objects, %d faults" % (len(nodes), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
